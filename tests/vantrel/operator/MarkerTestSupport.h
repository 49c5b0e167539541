/*
 * Builds marker and cue values for tests and turns the OSC datagrams a model sends into readable
 * strings. Sent datagrams are drained from the fixture, decoded one by one and filtered by
 * address, so a test can compare a plain list of commands in sending order.
 */
#pragma once

#include "show/OSCManager.h"
#include "shared/OSCMessage.h"
#include "show/markers/MarkerRecord.h"

#include "support/ReadyLinkFixture.h"

#include <QDateTime>
#include <QStringList>
#include <QtEndian>

#include <memory>
#include <optional>

namespace vantrel::test {

// Each call makes a new id, so two records with equal arguments still differ by id; the timestamp
// is fixed.
inline std::shared_ptr<MarkerRecord> markerRecord(std::optional<QString> cueNumber,
                                                  double elapsed = 83.25,
                                                  const QString& cueName = "Song")
{
    return std::make_shared<MarkerRecord>(
        QUuid::createUuid(), cueName, std::move(cueNumber), "Marker 1", 1,
        QDateTime(QDate(2024, 5, 1), QTime(20, 0), Qt::UTC), elapsed);
}

inline PlayingCue playingCue(const QString& number, bool paused)
{
    PlayingCue cue;
    cue.id = "id-" + number;
    cue.name = "Cue " + number;
    cue.number = number;
    cue.isRunning = !paused;
    cue.isPaused = paused;
    return cue;
}

// A datagram as text: its address, then the hours, minutes and seconds of a time position.
inline QString describeDatagram(const QByteArray& datagram)
{
    qsizetype position = 0;
    const QString address = readOSCString(datagram, position).value_or("<unreadable>");
    const QString tags = readOSCString(datagram, position).value_or(QString());
    // Three arguments of four bytes need 12 bytes after the tags; anything else is described by
    // its address alone.
    if (tags != ",iif" || datagram.size() < position + 12)
        return address;
    const char* args = datagram.constData() + position;
    const qint32 hours = qFromBigEndian<qint32>(args);
    const qint32 minutes = qFromBigEndian<qint32>(args + 4);
    // The byte order is swapped as an integer before the bits become a float: 3F 80 00 00 reads as
    // 0x3F800000, which is 1.0.
    const quint32 bits = qFromBigEndian<quint32>(args + 8);
    float seconds;
    std::memcpy(&seconds, &bits, sizeof seconds);
    return QStringLiteral("%1 %2 %3 %4").arg(address).arg(hours).arg(minutes).arg(seconds);
}

// The marker commands among what the model sent since the last call (the link's own polls
// are left out).
inline QStringList takeMarkerDatagrams(ReadyLinkFixture& fixture)
{
    QStringList commands;
    for (const QByteArray& datagram : fixture.takeSent()) {
        const QString text = describeDatagram(datagram);
        // The suffix tests need the bare address, because a time position puts numbers after it,
        // as in "/loadAt 0 1 23.25".
        const QString address = text.section(' ', 0, 0);
        if (text.startsWith("/select/") || address.endsWith("/loadAt") ||
            address.endsWith("/loadActionAt") || text == "/panic")
            commands << text;
    }
    return commands;
}

} // namespace vantrel::test
