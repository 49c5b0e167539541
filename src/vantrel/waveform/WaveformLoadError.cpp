/*
 * Turns a load error into readable text: unreadable and readFailed prefer the message the error
 * carries and fall back to a fixed sentence when it is empty; the other kinds ignore it.
 */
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
    case Kind::implausibleLength:
        return QStringLiteral("the file claims an impossible length");
    }
    return message;
}

} // namespace vantrel
