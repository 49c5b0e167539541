#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vantrel {

// The OSC 1.0 messages the show model sends to QLab, one per UDP datagram and never in a
// bundle. Three shapes only:
//   bare address     type tags ","     no arguments
//   one text         type tags ",s"    one OSC-string
//   time position    type tags ",iif"  int32 hours, int32 minutes, float32 seconds
// An OSC-string is the text's UTF-8 bytes, one NUL, then NULs up to a multiple of 4 bytes;
// numbers are big-endian. A NUL inside a text ends the OSC-string for every reader, so callers
// that put outside text into an address must keep NULs out.
//
// Pure functions: no state, callable from any thread.

// The bare-address message: the address, then ",".
QByteArray encodeOSCMessage(const QString& address);
// The one-text message: the address, ",s", then the argument (the show model's argument is
// always a JSON array of QLab property names).
QByteArray encodeOSCStringMessage(const QString& address, const QString& argument);
// The time-position message used by the marker commands "loadAt" and "loadActionAt".
QByteArray encodeOSCTimeMessage(const QString& address, std::int32_t hours, std::int32_t minutes,
                                float seconds);

// Building blocks of the three shapes.
void appendOSCString(const QString& text, QByteArray& message);
void appendOSCInt32(std::int32_t value, QByteArray& message);
void appendOSCFloat32(float value, QByteArray& message);

// Reads the OSC-string that starts at `position`: the bytes up to the next NUL, as UTF-8. On
// success `position` moves past the NUL and its padding, to the next multiple of 4 counted from
// the string's first byte (it may then lie beyond the end of a truncated message). Nothing, and
// `position` unchanged, when there is no NUL before the end or the bytes are not valid UTF-8.
std::optional<QString> readOSCString(const QByteArray& data, qsizetype& position);

// A number of seconds as the three arguments of a time-position message.
struct OSCTimePosition {
    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    float seconds = 0;
    bool operator==(const OSCTimePosition&) const = default;
};

// Hours and minutes are the whole seconds divided toward zero (hours are not wrapped at 24);
// seconds is the remainder of the given value divided by 60, fraction and sign kept.
// No value for a non-finite input or one whose hours do not fit 32 bits: such a time must not
// be sent.
std::optional<OSCTimePosition> splitSeconds(double seconds);

} // namespace vantrel
