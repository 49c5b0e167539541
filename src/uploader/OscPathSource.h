#pragma once

#include "uploader/QLabPathReader.h"

#include "shared/OscStreamConnection.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace vantrel {
class Scheduler;
}

namespace uploader {

// Where QLab's OSC port is: a host (a name, an IPv4 address or a bracketed IPv6 address) and a
// port from 1 to 65535.
struct QLabOscEndpoint {
    QString host;
    quint16 port = 0;
    bool operator==(const QLabOscEndpoint&) const = default;
};

// "host:port" or "[v6]:port"; nothing for any other text.
std::optional<QLabOscEndpoint> parseQLabOscEndpoint(const QString& text);

// Asks the QLab on this computer for its cue paths over OSC, where there is no osascript. It
// speaks QLab's TCP transport (SLIP-framed OSC, answered on the connection) and never binds a
// UDP port: QLab answers UDP on port 53001 of the sender, where Vantrel listens with address
// reuse, so a socket of ours there would take Vantrel's replies.
//
// One read: the open workspaces ("/workspaces"; none is an error), the front workspace's cue
// lists ("/cueLists", flattened in QLab's order), then the file target of each Audio or Video
// cue (type compared without case; ids that cannot go into an address are passed over), at most
// 64 queries in flight. A file target longer than maxQLabPathBytes is passed over like a cue
// without one. A read that has not ended 10 s after it began, that was answered with more than
// maxReadBytes in all, or a QLab that refuses or drops the connection, fails as error -600 (QLab
// is not running): a partial list would read as cues that left the workspace. Each read opens
// its own connection and closes it when done.
// Main thread only.
class OscPathSource : public QLabPathSource {
public:
    static constexpr quint16 qlabPort = 53000;
    static constexpr int maxInFlight = 64;
    static constexpr std::chrono::seconds readDeadline =
        vantrel::OscStreamConnection::defaultDeadline;
    // A frame larger than this ends the read: nothing QLab says about paths is that long.
    static constexpr qsizetype maxFrameBytes = vantrel::OscStreamConnection::defaultMaxPacketBytes;

    struct Options {
        // "host:port"; when empty, the environment's VANTREL_QLAB_OSC, else 127.0.0.1:53000.
        QString endpoint;
        vantrel::Scheduler* scheduler = nullptr; // the system's when absent; times the deadline
        // All the answers of one read.
        qsizetype maxReadBytes = vantrel::OscStreamConnection::defaultMaxReadBytes;
    };

    OscPathSource();
    explicit OscPathSource(Options options);
    ~OscPathSource() override;

    void read(Done done) override;

    // The endpoint reads go to; nothing when the configured text is not "host:port".
    const std::optional<QLabOscEndpoint>& endpoint() const { return m_endpoint; }

private:
    class Session;

    std::optional<QLabOscEndpoint> m_endpoint;
    QString m_endpointText;
    vantrel::Scheduler* m_scheduler;
    qsizetype m_maxReadBytes;
    QObject m_context; // owns the sessions; their answers die with it
};

// The source the program uses: osascript where it is on PATH, else OSC.
std::unique_ptr<QLabPathSource> makeQLabPathSource();

} // namespace uploader
