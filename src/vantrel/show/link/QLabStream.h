#pragma once

#include "shared/Clock.h"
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
// One connection at a time to the QLab the link follows, opened with the link. Only a
// well-formed answer ("/reply" + an address asked on the connection), whole or arriving, counts
// as QLab speaking:
// - a new connection first asks QLab for its workspaces (the probe, answered by any QLab, its
//   answer kept here); it is up, and a road for the crawls, only once that answer has come, so
//   a port that accepts and never answers (a stuck or foreign program, a half-open middlebox)
//   or answers with junk never holds a question of theirs;
// - a connection that is up and has questions out, but brings no answer for `answerWait`, is
//   silent: it stops being the road at once, and the crawls ask its unanswered questions again
//   (they see its number leave liveConnection()). An answer that is arriving is not silence: a
//   connection whose answer under way is well-formed so far (it answers an address asked) and
//   keeps coming at `leastAnswerRate` at least (a big answer on a slow link) stays the road;
// - QLab answers in order on the connection, so an answer also settles every question asked
//   before it (a question QLab ignores, as one about a workspace it closed, holds nothing up).
// Each connection is bounded as any read of QLab (OscStreamConnection: a packet of at most 8 MiB,
// at most 64 MiB taken in from one answer to the next).
//
// A connection that ends (refused, closed or reset, silent, a limit broken, not made or not
// answering its probe within `probeWait`) is tried again once it is wanted (a send was refused,
// or it was lost with questions out) and its wait is over: after a refusal or a close (QLab
// restarting) 1 s, after silence or junk 10 s, each doubling while the failures go on and reset
// by a connection that comes up. The time rules run in tick(), on the clock given, so nothing
// is reconnected faster than once a second.
//
//   closed --open--> opening --probe answered--> up --ends or falls silent--> down
//   down --wanted, its wait over, tick--> opening;   opening --ends, or probeWait--> down
//   any --close--> closed
//
// Answers are handed over on the receive queue, in the order they came; nothing else that comes
// (the probe's answer, junk, an answer to nothing asked) is. They are not the link's
// sign of life: that stays with the poll's UDP replies, so a display never shows as live on
// answers that only TCP brought.
//
// Threads: open(), close() and tick() on the main thread, send() and the getters on any thread;
// the connection and the packet handler on the receive queue. shutDown() on the receive queue,
// before it stops. The clock must be thread-safe and outlive the stream.
class QLabStream {
public:
    // How long to wait before a connection is tried again: `first` after the first failure,
    // doubled with each failure in a row, at most `longest`.
    struct Backoff {
        Scheduler::Duration first;
        Scheduler::Duration longest;
    };
    struct Options {
        OscStreamConnection::Limits limits;
        Scheduler::Duration probeWait = toDuration(std::chrono::seconds(2));
        Scheduler::Duration answerWait = toDuration(std::chrono::seconds(3));
        // Bytes a second at which an answer under way keeps its connection up.
        qint64 leastAnswerRate = 16 * 1024;
        Backoff afterRefusal{toDuration(std::chrono::seconds(1)),
                             toDuration(std::chrono::seconds(8))};
        Backoff afterSilence{toDuration(std::chrono::seconds(10)),
                             toDuration(std::chrono::seconds(80))};
    };
    using PacketHandler = std::function<void(const QByteArray& packet)>;
    // The address of the probe, which every QLab answers, also without a workspace open.
    static inline const QString probeAddress = QStringLiteral("/workspaces");

    QLabStream(SerialQueue& queue, const Clock& clock, Options options, PacketHandler handler);
    ~QLabStream();
    QLabStream(const QLabStream&) = delete;
    QLabStream& operator=(const QLabStream&) = delete;

    // Connects to QLab at host:port, dropping any earlier connection. Main thread.
    void open(const QHostAddress& host, quint16 port);
    // Drops the connection; nothing of it is handed over any more. Main thread.
    void close();
    // The time rules: a connection that takes too long to come up, or that falls silent, is
    // given up; one that is wanted is tried again once its wait is over. Main thread, about
    // every 0.1 s (the poll tick).
    void tick();

    // Sends one message when the connection is up, and answers that connection's number; 0 when
    // nothing was sent (then a stream that is down is wanted again). Any thread.
    std::uint64_t send(const QByteArray& message);
    // The number of the connection that is up: a new one for each connection, never 0; 0 while
    // none is. A question sent on a connection whose number has left it is lost. Any thread.
    std::uint64_t liveConnection() const;
    // The same, and when that connection last brought anything: an answer, or a piece of one
    // arriving at the least rate (or, while nothing was awaited, when the next question went
    // out). Any thread.
    struct Live {
        std::uint64_t connection = 0;
        Clock::TimePoint heardAt{};
    };
    Live live() const;

    enum class State { closed, opening, up, down };
    // Any thread.
    State state() const;
    bool isUp() const { return state() == State::up; }
    // What went out and came back so far. Any thread.
    struct Counts {
        qint64 queued = 0;     // sends waiting for the receive queue
        qint64 written = 0;    // messages written to a connection, probes included
        qint64 received = 0;   // packets taken in: handed over, the probe's answer, junk
        qint64 bytesIn = 0;    // bytes of packets taken in, whole or under way (unframed)
        qint64 handedOver = 0; // packets handed over
        qint64 connects = 0;   // connections tried
        qint64 losses = 0;     // connections that were up and ended (close() aside)
    };
    Counts counts() const;
    // Why the last connection ended, for diagnostics: "probe wait", "answer wait", or the
    // connection's failure and its detail; empty while none has. Any thread.
    QString lastEnding() const;

    // Ends the connection for good. On the receive queue.
    void shutDown();

private:
    struct Endpoint {
        QHostAddress host;
        quint16 port = 0;
    };
    enum class Ending { refused, silent };

    // Under the lock.
    void end(Ending ending, Clock::TimePoint now, QString why);
    State stateLocked() const;

    void connect(std::uint64_t generation, const Endpoint& endpoint);            // on the queue
    void write(std::uint64_t generation, const QByteArray& message);             // on the queue
    void received(std::uint64_t generation, const QByteArray& packet);           // on the queue
    void arriving(std::uint64_t generation, const QByteArray& underWay);         // on the queue
    void failed(std::uint64_t generation, OscStreamConnection::Failure failure,
                const QString& detail); // on the queue
    void dropStaleConnection();                                                  // on the queue

    SerialQueue& m_queue;
    const Clock& m_clock;
    const Options m_options;
    const PacketHandler m_handler;

    mutable std::mutex m_mutex; // guards the fields up to m_counts
    std::optional<Endpoint> m_endpoint;
    // A new value at every open, close, connection tried and connection given up: the number of
    // the connection being tried or up, and what tells a stale connection's events.
    std::uint64_t m_generation = 0;
    bool m_opening = false;          // a connection tried, its probe not yet answered
    bool m_up = false;               // the connection answered its probe
    Clock::TimePoint m_openingSince; // when the connection was tried
    Clock::TimePoint m_heardAt;      // the last answer, or the first question out since
    std::deque<QString> m_asked;     // addresses written whose answers have not come, in order
    // The packet under way: whether it answers an address asked (unknown until its address has
    // come), and its bytes when m_heardAt was last moved for it.
    std::optional<bool> m_underWayAnswers;
    qsizetype m_underWayHeard = 0;
    qsizetype m_underWaySeen = 0; // its bytes counted in m_counts
    bool m_wanted = false;           // down, and something wants the road
    Clock::TimePoint m_retryAt;      // not tried again before
    int m_refusalsInARow = 0;
    int m_silencesInARow = 0;
    Counts m_counts;
    QString m_lastEnding;

    // On the queue.
    std::unique_ptr<OscStreamConnection> m_connection;
    std::uint64_t m_connectionGeneration = 0;
};

} // namespace vantrel
