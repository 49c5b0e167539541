#pragma once

#include "shared/OscStreamConnection.h"
#include "shared/Scheduler.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vantrel {

class SerialQueue;

// The cue-tree crawls' road to QLab: QLab's TCP transport, on QLab's own port. The crawls'
// answers grow with the show (a cue list of a few hundred cues answers in more than a UDP
// datagram holds), and their questions come by the hundred (more at once than QLab's UDP socket
// takes in). Over TCP an answer has no size limit and none is lost, so the crawls ask here while
// the stream is up and over UDP otherwise. The show's poll stays on UDP.
//
// One connection to the QLab the link follows, opened with the link, bounded as any read of
// QLab (OscStreamConnection: a packet of at most 8 MiB, 64 MiB in all) and given up when no
// answer comes for `answerDeadline` while answers are awaited. QLab answers in order on the
// connection, so an answer also settles every question asked before it (a question QLab
// ignores, as one about a workspace it closed, holds nothing up). A connection that fails
// (refused, closed, a limit broken, the deadline passed) is tried again, on demand, no sooner
// than `retryAfter` later; meanwhile send() says no.
//
//   closed --open--> connecting --connected--> up --failure--> down --retryAfter, a send-->
//   connecting any --close--> closed
//
// Replies are handed over on the receive queue, in the order they came. They are not the link's
// sign of life: that stays with the poll's UDP replies, so a display never shows as live on
// answers that only TCP brought.
//
// Threads: open() and close() on the main thread, send() on any thread; the connection and the
// packet handler on the receive queue. shutDown() on the receive queue, before it stops.
class QLabStream {
public:
    struct Options {
        OscStreamConnection::Limits limits;
        Scheduler::Duration answerDeadline = toDuration(OscStreamConnection::defaultDeadline);
        Scheduler::Duration retryAfter = toDuration(std::chrono::seconds(10));
    };
    using PacketHandler = std::function<void(const QByteArray& packet)>;

    QLabStream(SerialQueue& queue, Options options, PacketHandler handler);
    ~QLabStream();
    QLabStream(const QLabStream&) = delete;
    QLabStream& operator=(const QLabStream&) = delete;

    // Connects to QLab at host:port, dropping any earlier connection. Main thread.
    void open(const QHostAddress& host, quint16 port);
    // Drops the connection; nothing of it is handed over any more. Main thread.
    void close();
    // Sends one message when the connection is up and says so; otherwise says no (and, when
    // the stream is down and its wait is over, starts connecting again). Any thread.
    bool send(const QByteArray& message);

    enum class State { closed, connecting, up, down };
    // Any thread.
    State state() const;
    bool isUp() const { return state() == State::up; }
    // For tests: what went out and came back so far. Any thread.
    struct Counts {
        qint64 queued = 0;     // sends waiting for the receive queue
        qint64 written = 0;    // messages written to a connection
        qint64 handedOver = 0; // packets handed over
    };
    Counts counts() const;

    // Ends the connection for good. On the receive queue.
    void shutDown();

private:
    struct Endpoint {
        QHostAddress host;
        quint16 port = 0;
    };

    void connect(std::uint64_t generation, const Endpoint& endpoint);  // on the queue
    void write(std::uint64_t generation, const QByteArray& message);   // on the queue
    void received(std::uint64_t generation, const QByteArray& packet); // on the queue
    void failed(std::uint64_t generation);                             // on the queue
    void dropConnection();                                             // on the queue

    SerialQueue& m_queue;
    const Options m_options;
    const PacketHandler m_handler;

    mutable std::mutex m_mutex; // guards the fields up to m_counts
    std::optional<Endpoint> m_endpoint;
    std::uint64_t m_generation = 0; // a new value at every open and close
    bool m_connecting = false;
    bool m_up = false;
    std::chrono::steady_clock::time_point m_retryAt;
    std::deque<QString> m_asked; // addresses written whose answers have not come, in order
    Counts m_counts;

    // On the queue.
    std::unique_ptr<OscStreamConnection> m_connection;
};

} // namespace vantrel
