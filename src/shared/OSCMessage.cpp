/*
 * Builds messages by appending to one byte array: the address, the type tags, then the arguments
 * in the order of the tags. Each appended piece is a multiple of four bytes long, so the next one
 * starts aligned. Reading goes the other way, one string at a time, with the caller's position
 * carried from call to call. Splitting a time yields the three numbers that a time message
 * carries.
 */
#include "shared/OSCMessage.h"

#include <QStringDecoder>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <limits>

namespace vantrel {

void appendOSCString(const QString& text, QByteArray& message)
{
    const QByteArray utf8 = text.toUtf8();
    message.append(utf8);
    // The terminating NUL, then padding to the next multiple of four.
    const qsizetype nuls = 4 - utf8.size() % 4;
    // Between one and four NULs: 3 bytes of text get 1, while 4 bytes get 4, so the terminator is
    // there even when the text fills its last group.
    message.append(nuls, '\0');
}

void appendOSCInt32(std::int32_t value, QByteArray& message)
{
    const std::int32_t bigEndian = qToBigEndian(value);
    message.append(reinterpret_cast<const char*>(&bigEndian), sizeof bigEndian);
}

void appendOSCFloat32(float value, QByteArray& message)
{
    // Swapped as an integer, since the reversed bytes need not form a meaningful float.
    const std::uint32_t bigEndian = qToBigEndian(std::bit_cast<std::uint32_t>(value));
    message.append(reinterpret_cast<const char*>(&bigEndian), sizeof bigEndian);
}

QByteArray encodeOSCMessage(const QString& address)
{
    QByteArray message;
    appendOSCString(address, message);
    appendOSCString(QStringLiteral(","), message);
    return message;
}

QByteArray encodeOSCStringMessage(const QString& address, const QString& argument)
{
    QByteArray message;
    appendOSCString(address, message);
    appendOSCString(QStringLiteral(",s"), message);
    appendOSCString(argument, message);
    return message;
}

QByteArray encodeOSCTimeMessage(const QString& address, std::int32_t hours, std::int32_t minutes,
                                float seconds)
{
    QByteArray message;
    appendOSCString(address, message);
    appendOSCString(QStringLiteral(",iif"), message);
    appendOSCInt32(hours, message);
    appendOSCInt32(minutes, message);
    appendOSCFloat32(seconds, message);
    return message;
}

std::optional<QString> readOSCString(const QByteArray& data, qsizetype& position)
{
    if (position < 0 || position >= data.size())
        return std::nullopt;
    const qsizetype nul = data.indexOf('\0', position);
    if (nul < 0)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(data).sliced(position, nul - position));
    if (decoder.hasError())
        return std::nullopt;
    const qsizetype length = nul - position;
    // The NUL counts too: 3 bytes of text advance the position by 4, 4 bytes by 8.
    position += 4 * ((length + 1 + 3) / 4);
    return text;
}

std::optional<OSCTimePosition> splitSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    const double whole = std::trunc(seconds);
    const double hours = std::trunc(whole / 3600);
    // Whole hours beyond 32 bits cannot be sent; checked on the double so that no conversion
    // overflows.
    if (hours < double(std::numeric_limits<std::int32_t>::min()) ||
        hours > double(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    const auto wholeSeconds = static_cast<std::int64_t>(whole);
    // Integer division and fmod both keep the sign: -3725.5 gives -1 hours, -2 minutes and -5.5
    // seconds.
    return OSCTimePosition{static_cast<std::int32_t>(wholeSeconds / 3600),
                           static_cast<std::int32_t>(wholeSeconds % 3600 / 60),
                           static_cast<float>(std::fmod(seconds, 60.0))};
}

} // namespace vantrel
