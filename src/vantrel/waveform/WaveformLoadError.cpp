#include "WaveformLoadError.h"

namespace vantrel {

QString WaveformLoadError::description() const
{
    switch (kind) {
    case Kind::missingFile:
        return QStringLiteral("no file at this path");
    case Kind::unreadable:
        return message.isEmpty() ? QStringLiteral("the file cannot be read as audio") : message;
    case Kind::readFailed:
        return message.isEmpty() ? QStringLiteral("reading the file failed") : message;
    }
    return message;
}

} // namespace vantrel
