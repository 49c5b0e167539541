// A location-memory file's text through its decoder. A list it accepts must survive being
// written back: the written text reads again, and writes the same text once more.
#include "FuzzEntries.h"

#include "show/markers/LocationMemoryFile.h"

#include <cstdlib>

namespace vantrel::fuzz {

void locationMemory(QByteArrayView input)
{
    QString error;
    const auto markers = LocationMemoryFile::decode(input.toByteArray(), &error);
    if (!markers) {
        if (error.isEmpty())
            std::abort(); // a refusal always says why
        return;
    }
    const QByteArray written = LocationMemoryFile::encode(*markers);
    const auto again = LocationMemoryFile::decode(written, &error);
    if (!again || LocationMemoryFile::encode(*again) != written)
        std::abort();
}

} // namespace vantrel::fuzz
