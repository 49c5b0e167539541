#pragma once

#include "qlab-sim/Playback.h"
#include "qlab-sim/QLabOscApi.h"
#include "qlab-sim/Workspace.h"

#include "shared/Clock.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantrel::qlabsim {

class DelayLine;
class TcpOscServer;

// How a message reached the stand-in: a UDP datagram, or a SLIP-framed packet on a TCP
// connection (answered on that connection).
enum class Transport { Udp, Tcp };

// One OSC message as the stand-in received it.
struct ReceivedMessage {
    std::string address;
    std::string typeTags; // without the leading ","
    std::vector<OscArgument> args;
    std::string sourceHost;
    int sourcePort = 0;
    Clock::TimePoint at{};
    Transport transport = Transport::Udp;
};

// One reply the stand-in made, sent or dropped.
struct SentReply {
    std::string requestAddress;
    std::string path; // "/reply" + the request address
    std::string json;
    bool dropped = false;
};

// How replies travel: as QLab sends them (an OSC message whose string argument holds the JSON
// object), or as the bare JSON text in a datagram.
enum class ReplyForm { OscMessage, JsonText };

// How the lost share of replies is drawn: one draw per reply in the order replies are made, or
// one per reply to each request address, from the address and how many replies it has had (so
// which replies a client loses does not depend on how its requests to different addresses
// interleave, whatever the thread timing).
enum class DropDraw { InReplyOrder, PerAddress };

// A QLab stand-in on a UDP and a TCP port: it plays a workspace in time and answers QLab's OSC
// queries in QLab's reply form, so the show model can be tested, and tried, without QLab.
//
// QLab listens on UDP port 53000 and answers a UDP message to the address it came from, on
// port 53001 (QLab 5 can be told another reply port). The stand-in listens on the port of its
// options (0: a free one, see port()) and answers to the sender's address on `replyPort`
// (0: on the sender's own port, which suits clients that send and receive on one socket).
// QLab also listens for TCP on the same port number: there each OSC packet travels SLIP-framed
// (OSC 1.1, an END byte before and after it) and is answered on its own connection; so does the
// stand-in's (Options::tcp).
//
// Threads: liblo's server thread receives UDP and the TCP server's thread TCP; each message is
// handled as it arrives, under one mutex that also guards the operator controls, the workspace
// edits and the getters below, which may be called from any thread. Playback runs on the
// injected clock: with a ManualClock nothing moves until the test advances it, and every
// message or call sees the show exactly as it stands at the clock's current time, whatever the
// thread timing. A message is handled when it arrives, so a test that sends a command and then
// moves the clock waits until the stand-in has it first (countReceived, or the answer to a
// later query: messages from one socket or connection are handled and answered in order).
// The message observer runs on the server's thread, outside the mutex.
class FakeQLab {
public:
    struct Options {
        int port = 0;                 // 0: a free port
        int replyPort = 53001;        // 0: the port each message came from
        const Clock* clock = nullptr; // nullptr: the system clock; must outlive the stand-in
        bool record = true;           // keep every message and reply for assertions
        // Messages from other machines are ignored unless allowed: whoever reaches the port
        // works the show. Without it the TCP port listens on the loopback address only.
        bool acceptRemote = false;
        bool tcp = true; // also listen for TCP, on the UDP port's number
        // UDP messages read a second at most (0: as fast as they come), as a busy QLab reads:
        // what comes faster waits in the socket's receive buffer, and is lost once it is full.
        int udpReadsPerSecond = 0;
        // UDP replies go out this long after their message was read (0: at once), in real time
        // whatever the clock, as over a slow link: the stand-in reads on meanwhile. TCP replies
        // are not delayed.
        std::chrono::milliseconds replyDelay{0};
    };

    // Starts listening. On failure (port taken, …) returns nothing and says why in *error.
    static std::unique_ptr<FakeQLab> start(Workspace workspace, const Options& options,
                                           QString* error);
    ~FakeQLab();

    FakeQLab(const FakeQLab&) = delete;
    FakeQLab& operator=(const FakeQLab&) = delete;

    // The UDP port, and the TCP port when Options::tcp is set.
    int port() const { return m_port; }
    // TCP connections open now.
    int tcpConnectionCount() const;
    // While held, TCP answers wait unsent, as behind a lost packet on Wi-Fi or from a QLab busy
    // at connect (messages are still taken in, answered and counted); on release what waited
    // goes out, on the connections still open. UDP is not held.
    void holdTcpReplies(bool held);
    // OSC messages that came over TCP, and replies that went back over it (dropped ones not
    // counted), since the start. Any thread.
    int tcpMessageCount() const { return m_tcpMessages.load(); }
    int tcpReplyCount() const { return m_tcpReplies.load(); }
    // The workspace open now (the last one open while none is). Asked on the thread that makes
    // the edits below; a reference taken stays valid for the stand-in's life but does not follow
    // later edits.
    const Workspace& workspace() const { return *m_workspace; }

    // Edits while the stand-in runs, as the operator makes them at QLab. After each the show
    // starts afresh: nothing runs and every playhead is back at the top of its list (QLab
    // keeps its running cues; the stand-in does not try to).
    // Another workspace becomes the one open (the previous one is closed).
    void replaceWorkspace(Workspace workspace);
    // The cue and the cues inside it leave the workspace; cues that targeted them keep no
    // target. False, with the reason in *error, for an unknown id or the last cue list.
    bool removeCue(const std::string& uniqueID, QString* error = nullptr);
    // No workspace is open: "/workspaces" lists none and nothing else is answered.
    void closeWorkspace();
    bool hasOpenWorkspace() const;

    // Behaviour.
    void setReplyPort(int port);
    void setReplyForm(ReplyForm form);
    void setAlwaysReply(bool alwaysReply);
    void setNestedRunningCues(bool nested);
    // QLab's documented running-cue form (QLabOscApi::Settings::containersListAllChildren).
    void setContainersListAllChildren(bool all);
    void setChildValuesSupported(bool supported);
    void setPanicDuration(Seconds duration);
    void setPlayheadFollowsSelection(bool follows);

    // Lost replies, for robustness tests. A reply is dropped when a pending rule for its request
    // address applies (each rule drops the next `count` replies whose request address ends with
    // `addressSuffix`), else with probability `rate`, drawn from a generator seeded with `seed`
    // so that one message sequence always loses the same replies (see DropDraw). The rate loses
    // UDP replies only: TCP delivers what was sent, or closes the connection.
    void setReplyDropRate(double rate, std::uint32_t seed, DropDraw draw = DropDraw::InReplyOrder);
    void dropNextReplies(const std::string& addressSuffix, int count);
    int droppedReplyCount() const;
    // Messages that never reached the stand-in: the datagrams the system dropped because the UDP
    // socket's receive buffer was full (a client sending faster than QLab reads). Linux only
    // (/proc/net/udp); nothing elsewhere.
    std::optional<std::uint64_t> udpReceiveDrops() const;

    // Replies QLab would never give, for tests of what the client makes of them: every query
    // whose address ends with `addressSuffix` is answered with `data` and status "ok" instead of
    // the workspace's answer (a group listed among its own children, a malformed list, …).
    void overrideReplyData(const std::string& addressSuffix, const QJsonValue& data);
    void clearReplyOverrides();

    // What arrived and what went out, in order (kept while Options::record is set).
    std::vector<ReceivedMessage> received() const;
    std::vector<std::string> receivedAddresses() const;
    int countReceived(const std::string& address) const;
    int countReceived(const std::string& address, Transport transport) const;
    int receivedCount() const;
    std::vector<SentReply> replies() const;
    void clearRecords();
    using MessageObserver =
        std::function<void(const ReceivedMessage&, const std::vector<SentReply>&)>;
    void setMessageObserver(MessageObserver observer);

    // QLab's own controls, as the operator at the QLab machine uses them.
    void go();
    void pause();
    void resume();
    void stop();
    void panic();
    void playheadNext();
    void playheadPrevious();
    bool setPlayhead(const std::string& uniqueID);
    bool startCue(const std::string& uniqueID);
    bool stopCue(const std::string& uniqueID);

    // The show as it stands at the clock's current time.
    std::optional<std::string> playheadCueId() const;
    std::optional<std::string> selectedCueId() const;
    std::vector<std::string> activeCueIds() const; // running or paused, in start order
    bool isRunning(const std::string& uniqueID) const;
    bool isPaused(const std::string& uniqueID) const;
    // Any property as QLab's getter answers it ("actionElapsed", "isLoaded", …).
    std::optional<QJsonValue> cueProperty(const std::string& uniqueID,
                                          const std::string& key) const;

private:
    friend struct ServerCallbacks;

    using Deliver = std::function<void(const OscReply&, ReplyForm, int replyPort)>;

    FakeQLab(Workspace workspace, const Options& options);
    void handle(ReceivedMessage message, const Deliver& deliver);
    std::vector<QByteArray> handleTcpPacket(const QByteArray& packet, const std::string& host,
                                            int port);
    void openLocked(std::unique_ptr<const Workspace> workspace);
    void applyOverride(OscReply& reply) const;
    bool shouldDrop(const std::string& requestAddress, Transport transport);
    void send(const OscReply& reply, ReplyForm form, const std::string& host, int port);
    template <typename Op> bool withCue(const std::string& uniqueID, Op op);

    struct DropRule {
        std::string addressSuffix;
        int count = 0;
    };
    struct Override {
        std::string addressSuffix;
        QJsonValue data;
    };

    // On the server thread, after each UDP message: waits out the rest of its share of a second
    // at Options::udpReadsPerSecond.
    void paceUdpReads();

    const Clock& m_clock;
    const bool m_record;
    const std::chrono::nanoseconds m_udpReadInterval;
    std::chrono::steady_clock::time_point m_nextUdpRead{}; // server thread only
    const bool m_acceptRemote;
    void* m_serverThread = nullptr; // lo_server_thread
    std::unique_ptr<TcpOscServer> m_tcp;
    std::unique_ptr<DelayLine> m_replyDelay; // while replies go out late
    int m_port = 0;
    std::atomic<int> m_tcpMessages{0};
    std::atomic<int> m_tcpReplies{0};

    mutable std::mutex m_mutex;
    std::unique_ptr<const Workspace> m_workspace;
    // Kept for the stand-in's life: workspace() may still refer to them.
    std::vector<std::unique_ptr<const Workspace>> m_closedWorkspaces;
    bool m_open = true;
    std::unique_ptr<Playback> m_playback; // brought up to the clock by every reader
    std::unique_ptr<QLabOscApi> m_api;
    int m_replyPort;
    ReplyForm m_replyForm = ReplyForm::OscMessage;
    double m_dropRate = 0;
    DropDraw m_dropDraw = DropDraw::InReplyOrder;
    std::uint32_t m_dropSeed = 0;
    std::mt19937 m_random;
    std::unordered_map<std::string, std::uint64_t> m_repliesPerAddress;
    std::vector<DropRule> m_dropRules;
    std::vector<Override> m_overrides;
    int m_dropped = 0;
    std::vector<ReceivedMessage> m_received;
    std::vector<SentReply> m_replies;
    MessageObserver m_observer;
};

} // namespace vantrel::qlabsim
