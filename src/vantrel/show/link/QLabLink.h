#pragma once

#include "show/link/OscSender.h"
#include "show/link/QLabStream.h"

#include "shared/DelayedWork.h"
#include "shared/MainThreadInbox.h"
#include "shared/Published.h"
#include "shared/Scheduler.h"
#include "shared/SerialQueue.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace vantrel {

class ReplyListener;

// The UDP link to one running QLab. Messages go out from an ephemeral port to QLab's host and
// port (OscSender); replies arrive on the reply port, where a listener on the receive queue
// hands each datagram from the QLab machine to the reply intake. There is no login: the link
// counts as connected as soon as QLab answers anything.
//
//   idle --reconnect--> opening --sender ready--> awaiting reply --first reply--> connected
//   opening/awaiting --sender failed--> failed ("连接失败")
//   awaiting --3 s without a reply--> idle ("未收到 QLab 回复"; the listener stays open)
//   connected --3 s without a reply--> silent ("未收到 QLab 回复"; polling goes on)
//   silent --a reply--> connected
//   any --reconnect--> opening; any --disconnect--> idle
// While the sender is ready the poll tick runs every 0.1 s (once at once); it stops on
// reconnect, disconnect and handshake expiry, and keeps ticking after a failure, its sends
// dropped.
//
// Replies are accepted only from the address the sender is connected to (from any loopback
// address when that is a loopback address), so no other machine can steer the display, and
// `isConnected` becomes true only while a live (not failed) sender exists, so a reply that
// comes after the handshake gave up does not show a frozen display as live. For the same
// reason a QLab that falls silent (quit, crashed, cable pulled) does not stay connected: as
// long as the handshake's wait passes without a reply, the link counts as silent.
//
// Threads: reconnect, disconnect, the sender's states, the handshake, the poll tick and every
// write of `isConnected` and of the status texts run on the main thread. send() may be called
// from any thread; markReplyReceived() from the receive queue (any thread). The datagram
// handler runs on the receive queue. Work posted to the main thread is dropped once the link
// is gone; destruction stops the receive queue before anything else of the link goes.
//
// The cue-tree crawls ask over QLab's TCP transport on the same host and port (QLabStream),
// opened once the sender is ready and closed with it, its time rules run by the poll tick; its
// replies reach the reply intake on the receive queue too, but only UDP replies are the link's
// sign of life. What the crawls need to tell that a road they asked on died: roadLosses()
// counts the roads lost (QLab falling silent, the sender failing, a stream connection that was
// up ending), and the roadOpened hook says when one opens (QLab answering after the link opened
// or fell silent, a stream connection coming up).
//
// QLab answers a dozen questions a tick: a reply must not cost the main thread a wake-up of its
// own. While the link is live a reply only records its time, which the silence check reads; the
// work replies hand to the main thread goes through one inbox (post()).
class QLabLink {
public:
    static constexpr quint16 defaultReplyPort = 53001;
    static constexpr std::chrono::milliseconds pollingInterval{100};
    static constexpr std::chrono::milliseconds defaultHandshakeTimeout{3000};

    static inline const QString connectFailedText = QStringLiteral("连接失败");
    static inline const QString listenerFailedText = QStringLiteral("监听器启动失败");
    static inline const QString noReplyText = QStringLiteral("未收到 QLab 回复");
    static inline const QString disconnectedText = QStringLiteral("未连接");

    struct Options {
        quint16 replyPort = defaultReplyPort;
        Scheduler::Duration handshakeTimeout = defaultHandshakeTimeout;
        OscSenderFactory senderFactory; // empty: UdpOscSender
    };

    struct Hooks {
        std::function<void()> connectionReady;          // main; the sender became ready
        std::function<void()> pollTick;                 // main; every 0.1 s while polling
        std::function<void(const QString&)> showStatus; // main; a status text for both names
        std::function<void(const QByteArray&)> datagramReceived; // receive queue
        std::function<void()> fellSilent; // main; connected, then no reply for the wait
        std::function<void(const QByteArray&)> streamPacketReceived; // receive queue; may be empty
        std::function<void()>
            roadOpened; // main; QLab answers again, or a stream came up; may be empty
    };

    // `isConnected` is the published flag the link keeps; it must outlive the link.
    QLabLink(Scheduler& scheduler, Published<bool>& isConnected, Options options, Hooks hooks);
    ~QLabLink();
    QLabLink(const QLabLink&) = delete;
    QLabLink& operator=(const QLabLink&) = delete;

    // Closes whatever is open, then listens on the reply port and opens the sender to
    // host:port. Main thread.
    void reconnect(const QString& host, quint16 port);
    // Closes everything and sets `isConnected` false. Main thread.
    void disconnect();

    // Sends one datagram while the sender is ready; otherwise drops it. Any thread.
    void send(const QByteArray& message);
    // Sends one message over the stream while the sender is ready and the stream is up, and
    // answers the stream connection's number (QLabStream::liveConnection); otherwise sends
    // nothing and answers 0. Any thread.
    std::uint64_t sendOverStream(const QByteArray& message);
    // The roads to QLab lost since the link was made: QLab fell silent or the sender failed, or a
    // stream connection that was up ended. Any thread.
    std::uint64_t roadLosses() const;
    // Whether a datagram sent now would go out. Any thread.
    bool isSenderReady() const;
    // The datagrams handed to the sender and the replies recognised since the link was made:
    // what QLab has not answered (yet). Any thread.
    struct Traffic {
        std::uint64_t sent = 0;
        std::uint64_t answered = 0;
    };
    Traffic traffic() const { return {m_sent.load(), m_answered.load()}; }
    // A datagram was recognised as QLab's reply: ends the handshake wait and, on the main
    // thread, marks the link connected. Any thread.
    void markReplyReceived();
    // Hands work to the main thread, in order with the link's own main-thread work; a burst of
    // it wakes the main thread once. Dropped once the link is gone. Any thread.
    void post(std::function<void()> work) { m_inbox.post(std::move(work)); }

    SerialQueue& receiveQueue() { return m_receiveQueue; }
    // Which link is open: a new value at every reconnect and disconnect, taken once the earlier
    // link's listener has stopped, so that no datagram of that link is still being handled.
    // Work that a reply queued compares it where the work lands and does nothing under another
    // link. Any thread.
    std::uint64_t generation() const { return m_generation.load(); }

    // For diagnostics and tests. Main thread.
    bool isListening() const { return m_listening; }
    bool hasSender() const;
    bool isPolling() const { return m_pollingTimer.isRunning(); }
    bool isHandshakePending() const;
    // Polling on after QLab stopped answering; the next reply ends it.
    bool isSilent() const { return m_silent; }
    // Any thread.
    const QLabStream& stream() const { return m_stream; }

private:
    void startListener();
    void stopListener();
    void openSender(const QString& host, quint16 port);
    void dropSender();
    void senderStateChanged(const OscSender* reporter, OscSender::State state);
    void startPollingTimer();
    void armHandshake();
    void handshakeExpired(std::uint64_t generation);
    void replyArrived();
    void watchForSilence(Scheduler::Duration delay);
    void checkSilence();
    void acceptDatagram(const QByteArray& datagram, const QHostAddress& source);
    void pollTick();
    void roadOpened();
    std::shared_ptr<OscSender> currentSender() const;

    MainThreadInbox m_inbox; // main-thread work; dropped with the link
    Published<bool>& m_isConnected;
    const Options m_options;
    const Hooks m_hooks;

    const Clock& m_clock;
    RepeatingTimer m_pollingTimer;
    DelayedWork m_handshake;
    std::uint64_t m_handshakeGeneration = 0;
    bool m_listening = false;
    std::atomic<std::uint64_t> m_generation{0};
    DelayedWork m_silenceWatch; // wakes when the wait may have passed since the last reply
    std::atomic<Clock::TimePoint::rep> m_lastReplyAt{0}; // written by the receive queue
    std::atomic<std::uint64_t> m_sent{0};
    std::atomic<std::uint64_t> m_answered{0};
    bool m_silent = false;
    // Connected, not silent, handshake over, silence watched: a reply needs no main-thread work.
    std::atomic<bool> m_live{false};

    mutable std::mutex m_senderMutex; // the sender is replaced on main, read by any sender
    std::shared_ptr<OscSender> m_sender;

    quint16 m_port = 0; // QLab's, for the stream
    std::atomic<std::uint64_t> m_datagramRoadLosses{0};
    std::uint64_t m_shownStreamConnection = 0; // the stream connection last told as opened

    SerialQueue m_receiveQueue;
    std::unique_ptr<ReplyListener> m_listener; // created, used and destroyed on the queue
    QLabStream m_stream;                       // its connection lives on the queue
};

// Whether a datagram from `source` may be a reply of the QLab machine at `peer`.
bool acceptsReplyFrom(const QHostAddress& peer, const QHostAddress& source);

} // namespace vantrel
