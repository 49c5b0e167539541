/*
 * Stands in for QLab on the network: start() opens a liblo UDP server and, if asked, a TCP server
 * on the same port number, and both feed handle(). That gets the replies from the OSC API under
 * the mutex, applies overrides and planned losses, records the exchange, and then, unlocked,
 * passes what is left to the transport's own deliver function. UDP replies leave through send(),
 * at once or by way of the delay line; TCP replies go back as the return value of
 * handleTcpPacket(). The operator controls work on the same playback under the same mutex.
 */
#include "FakeQLab.h"

#include "DelayLine.h"
#include "TcpOscServer.h"
#include "UdpReceiveDrops.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <lo/lo.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vantrel::qlabsim {
namespace {

// A number in [0, 1) fixed by the seed, the address and the reply's count (FNV-1a, then the
// SplitMix64 finaliser to spread the bits).
double perAddressDraw(std::uint32_t seed, const std::string& address, std::uint64_t count)
{
    // Written out rather than left to std::hash, whose values may differ between libraries: the
    // same seed, address and count give the same draw everywhere.
    std::uint64_t hash = 0xcbf29ce484222325ull ^ seed;
    for (const unsigned char c : address)
        hash = (hash ^ c) * 0x100000001b3ull;
    hash ^= count + 0x9e3779b97f4a7c15ull;
    hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ull;
    hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebull;
    hash ^= hash >> 31;
    // Keeps the top 53 of the 64 bits, as many as a double holds exactly, and divides by 2^53. The
    // largest result is (2^53 - 1) / 2^53, still below 1, so a drop rate of 1 loses every reply
    // drawn for.
    return static_cast<double>(hash >> 11) / 9007199254740992.0;
}

// liblo reports errors through a plain callback; server creation happens on the caller's thread.
thread_local std::string lastServerError;

void onServerError(int number, const char* message, const char* where)
{
    // Either text may be null. Number 7, message "busy" and where "bind" give "busy (bind) [7]";
    // without a where the middle part is left out.
    lastServerError = std::string(message ? message : "error") +
                      (where ? std::string(" (") + where + ")" : std::string()) + " [" +
                      std::to_string(number) + "]";
}

// liblo hands out arguments at their place in the packet, aligned to 4 bytes only, so they are
// copied out rather than read through lo_arg's (8-byte aligned) union.
template <typename T> T read(const lo_arg* value)
{
    T out;
    std::memcpy(&out, value, sizeof out);
    return out;
}

// Numeric types all end up in `number`, a double, so a 64-bit integer beyond 2^53 may be rounded.
// Types without a case keep only their tag.
OscArgument argumentFrom(char type, const lo_arg* value)
{
    const char* bytes = reinterpret_cast<const char*>(value);
    OscArgument arg;
    arg.type = type;
    switch (type) {
    case 'i':
        arg.number = read<std::int32_t>(value);
        break;
    case 'h':
        arg.number = static_cast<double>(read<std::int64_t>(value));
        break;
    case 'f':
        arg.number = read<float>(value);
        break;
    case 'd':
        arg.number = read<double>(value);
        break;
    case 's':
    case 'S':
        // The assignment copies up to the terminating null, so the argument outlives the packet.
        arg.text = bytes;
        break;
    case 'c':
        // OSC carries a character in 32 bits, so it is read as an integer and cut down to one
        // char.
        arg.text = std::string(1, static_cast<char>(read<std::int32_t>(value)));
        break;
    case 'T':
        // True and false have no bytes in the packet; the tag alone is the value, so `value` must
        // not be read here.
        arg.number = 1;
        break;
    case 'F':
        arg.number = 0;
        break;
    case 'b':
        arg.number = read<std::int32_t>(value);
        break; // a blob starts with its size
    default:
        break;
    }
    return arg;
}

bool isLoopback(const std::string& host)
{
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// Compares plain text, not address parts: "1/go" matches "/cue/1/go" but "/cue/11/go" as well,
// while "/1/go" matches only the first of them.
bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Copies everything out of liblo's memory, so the result can be kept after the message is freed.
// Arguments are read only as far as both the count and the type string reach.
ReceivedMessage receivedMessage(const char* path, const char* types, lo_arg** argv, int argc)
{
    ReceivedMessage received;
    received.address = path ? path : "";
    received.typeTags = types ? types : "";
    for (int i = 0; i < argc && types && types[i]; ++i)
        received.args.push_back(argumentFrom(types[i], argv[i]));
    return received;
}

// A reply as it travels on a TCP connection, before framing.
QByteArray encodedReply(const OscReply& reply, ReplyForm form)
{
    if (form == ReplyForm::JsonText)
        return QByteArray::fromStdString(reply.json);
    lo_message message = lo_message_new();
    lo_message_add_string(message, reply.json.c_str());
    std::size_t size = 0;
    // Given no buffer, liblo allocates one with malloc; the QByteArray makes its own copy, so the
    // buffer is freed right after.
    void* bytes = lo_message_serialise(message, reply.path.c_str(), nullptr, &size);
    QByteArray packet(static_cast<const char*>(bytes), static_cast<qsizetype>(size));
    std::free(bytes);
    lo_message_free(message);
    return packet;
}

} // namespace

// liblo's entry point: turns the message into a ReceivedMessage on the server thread.
struct ServerCallbacks {
    static int onMessage(const char* path, const char* types, lo_arg** argv, int argc,
                         lo_message message, void* self)
    {
        ReceivedMessage received = receivedMessage(path, types, argv, argc);
        if (lo_address source = lo_message_get_source(message)) {
            const char* host = lo_address_get_hostname(source);
            const char* port = lo_address_get_port(source);
            received.sourceHost = host ? host : "";
            received.sourcePort = port ? std::atoi(port) : 0;
        }
        auto* fake = static_cast<FakeQLab*>(self);
        // Copied before `received` is moved away. handle() delivers before it returns, so the
        // outer lambda may refer to this local; the delayed work runs later on another thread and
        // captures copies instead.
        const std::string host = received.sourceHost;
        fake->handle(std::move(received),
                     [fake, &host](const OscReply& reply, ReplyForm form, int replyPort) {
                         if (fake->m_replyDelay)
                             fake->m_replyDelay->post([fake, reply, form, host, replyPort] {
                                 fake->send(reply, form, host, replyPort);
                             });
                         else
                             fake->send(reply, form, host, replyPort);
                     });
        // Sleeps on the thread that reads the socket, so further datagrams wait in the system's
        // buffer meanwhile. The replies to this message are already sent or queued and are not
        // held up by it.
        fake->paceUdpReads();
        return 0; // handled; no other method sees it
    }
};

std::unique_ptr<FakeQLab> FakeQLab::start(Workspace workspace, const Options& options,
                                          QString* error)
{
    if (options.port < 0 || options.port > 65535 || options.replyPort < 0 ||
        options.replyPort > 65535) {
        if (error)
            *error = "ports run from 0 to 65535";
        return nullptr;
    }
    std::unique_ptr<FakeQLab> fake(new FakeQLab(std::move(workspace), options));
    const std::string port = std::to_string(options.port);
    auto tcpHandler = [raw = fake.get()](const QByteArray& packet, const TcpOscServer::Peer& peer) {
        return raw->handleTcpPacket(packet, peer.host, peer.port);
    };
    lo_server_thread thread = nullptr;
    // A free UDP port may be taken for TCP: then another free one is tried.
    for (int attempt = 1;; ++attempt) {
        lastServerError.clear();
        // Without a port liblo picks a free one, and the TCP server is then asked to take the same
        // number.
        thread = lo_server_thread_new(options.port == 0 ? nullptr : port.c_str(), onServerError);
        if (!thread) {
            if (error)
                *error = QString("cannot listen on UDP port %1: %2")
                             .arg(options.port)
                             .arg(QString::fromStdString(lastServerError));
            return nullptr;
        }
        if (!options.tcp)
            break;
        bool taken = false;
        QString tcpError;
        fake->m_tcp = TcpOscServer::start(lo_server_thread_get_port(thread), options.acceptRemote,
                                          tcpHandler, &tcpError, &taken);
        if (fake->m_tcp)
            break;
        lo_server_thread_free(thread);
        // Another round helps only when the system chose the number and TCP found it taken. A port
        // the caller asked for, any other failure or the twentieth attempt ends with the error.
        // The UDP server was freed just above, so a new round starts without one.
        if (options.port != 0 || !taken || attempt == 20) {
            if (error)
                *error = tcpError;
            return nullptr;
        }
    }
    // From here on the destructor frees the thread, so the failure path below must not. Inside the
    // loop `fake` did not know of it yet, which is why it was freed by hand there.
    fake->m_serverThread = thread;
    fake->m_port = lo_server_thread_get_port(thread);
    // A null path and null types match every message, so unknown addresses reach handle() too.
    // Registered before the thread starts, so that no message is read without a handler.
    lo_server_thread_add_method(thread, nullptr, nullptr, &ServerCallbacks::onMessage, fake.get());
    if (lo_server_thread_start(thread) != 0) {
        if (error)
            *error = "cannot start the OSC server thread";
        return nullptr;
    }
    return fake;
}

// The read interval is one second divided by the rate, in whole nanoseconds: 4 reads a second give
// 250,000,000 ns. Zero stands for no limit, and the delay line and its thread exist only for a
// positive delay.
FakeQLab::FakeQLab(Workspace workspace, const Options& options)
    : m_clock(options.clock ? *options.clock : Clock::system())
    , m_record(options.record)
    , m_udpReadInterval(options.udpReadsPerSecond > 0
                            ? std::chrono::nanoseconds(std::chrono::seconds(1)) /
                                  options.udpReadsPerSecond
                            : std::chrono::nanoseconds::zero())
    , m_acceptRemote(options.acceptRemote)
    , m_replyPort(options.replyPort)
{
    if (options.replyDelay > std::chrono::milliseconds::zero())
        m_replyDelay = std::make_unique<DelayLine>(options.replyDelay);
    openLocked(std::make_unique<const Workspace>(std::move(workspace)));
}

void FakeQLab::paceUdpReads()
{
    if (m_udpReadInterval == std::chrono::nanoseconds::zero())
        return;
    // Real time, whatever the show's clock: it is the machine that is slow, not the show.
    const auto now = std::chrono::steady_clock::now();
    // Time spent idle earns no burst. At 100 reads a second (10 ms each) with the last slot at
    // 1000 ms, a message at 1003 ms gets max(1000, 993) + 10 = 1010 and waits 7 ms. After a pause,
    // at 2000 ms, it is max(1010, 1990) + 10 = 2000: no wait, and the next slot counts from there.
    m_nextUdpRead = std::max(m_nextUdpRead, now - m_udpReadInterval) + m_udpReadInterval;
    std::this_thread::sleep_until(m_nextUdpRead);
}

FakeQLab::~FakeQLab()
{
    // Stopped but not yet destroyed: the UDP server thread still runs and may post to it until it
    // is joined below.
    if (m_replyDelay)
        m_replyDelay->stop(); // sends on the server's socket: ends first, drops what waits
    m_tcp.reset();            // closes its connections and joins its thread
    if (m_serverThread)
        lo_server_thread_free(static_cast<lo_server_thread>(m_serverThread)); // stops and joins
}

// Puts a workspace in front with a fresh playback; the API keeps its settings. Called under
// the mutex, or before the servers start.
void FakeQLab::openLocked(std::unique_ptr<const Workspace> workspace)
{
    // A copy, as the API that holds the settings is destroyed below. In the constructor's call
    // there is no API or playback yet, and the defaults apply.
    const QLabOscApi::Settings settings = m_api ? m_api->settings() : QLabOscApi::Settings();
    const bool followsSelection = m_playback ? m_playback->playheadFollowsSelection() : true;
    if (m_workspace)
        m_closedWorkspaces.push_back(std::move(m_workspace));
    m_workspace = std::move(workspace);
    // Taken down in reverse order of building: the API was made from the old playback, so it goes
    // before the playback is replaced. The old playback was made from the old workspace, which is
    // still alive in m_closedWorkspaces.
    m_api.reset();
    m_playback = std::make_unique<Playback>(*m_workspace);
    m_playback->setPlayheadFollowsSelection(followsSelection);
    m_api = std::make_unique<QLabOscApi>(*m_workspace, *m_playback);
    m_api->settings() = settings;
    m_open = true;
}

void FakeQLab::replaceWorkspace(Workspace workspace)
{
    auto replacement = std::make_unique<const Workspace>(std::move(workspace));
    std::lock_guard lock(m_mutex);
    openLocked(std::move(replacement));
}

bool FakeQLab::removeCue(const std::string& uniqueID, QString* error)
{
    std::lock_guard lock(m_mutex);
    // The edit yields a new workspace and leaves the current one as it is, so references from
    // workspace() keep their content. One lock spans edit and swap, so no other edit can slip in
    // between and be lost.
    auto edited = m_workspace->withoutCue(uniqueID, error);
    if (!edited)
        return false;
    openLocked(std::make_unique<const Workspace>(std::move(*edited)));
    return true;
}

void FakeQLab::closeWorkspace()
{
    std::lock_guard lock(m_mutex);
    // Only the flag changes. Workspace, playback and API stay in place, so the getters and
    // controls still have something to work on; handle() reads the flag to choose how to answer.
    m_open = false;
}

bool FakeQLab::hasOpenWorkspace() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

int FakeQLab::tcpConnectionCount() const
{
    return m_tcp ? m_tcp->connectionCount() : 0;
}

void FakeQLab::holdTcpReplies(bool held)
{
    if (m_tcp)
        m_tcp->holdReplies(held);
}

std::vector<QByteArray> FakeQLab::handleTcpPacket(const QByteArray& packet, const std::string& host,
                                                  int port)
{
    QByteArray bytes = packet; // liblo takes the data as writable
    int result = 0;
    lo_message message = lo_message_deserialise(bytes.data(), bytes.size(), &result);
    if (!message)
        return {}; // not one OSC message (a bundle, or broken): QLab ignores it too
    const char* path = lo_get_path(bytes.data(), bytes.size());
    ReceivedMessage received =
        receivedMessage(path, lo_message_get_types(message), lo_message_get_argv(message),
                        lo_message_get_argc(message));
    lo_message_free(message);
    received.sourceHost = host;
    received.sourcePort = port;
    received.transport = Transport::Tcp;
    std::vector<QByteArray> replies;
    // Only collects the framing-free packets. They belong to the connection the request came on,
    // so the reply port is ignored.
    handle(std::move(received), [&replies](const OscReply& reply, ReplyForm form, int) {
        replies.push_back(encodedReply(reply, form));
    });
    // Counted once answered: a client that sees the count has its replies on the way.
    m_tcpReplies += static_cast<int>(replies.size());
    // Raised after the reply count, so whoever sees this message counted finds its replies counted
    // too.
    ++m_tcpMessages;
    return replies;
}

void FakeQLab::handle(ReceivedMessage message, const Deliver& deliver)
{
    // Such a message leaves no record, gets no reply and does not reach the observer.
    if (!m_acceptRemote && !isLoopback(message.sourceHost))
        return;
    message.at = m_clock.now();
    std::vector<SentReply> made;
    std::vector<OscReply> toSend;
    ReplyForm form;
    int replyPort;
    MessageObserver observer;
    {
        std::lock_guard lock(m_mutex);
        std::vector<OscReply> replies =
            m_open ? m_api->handle(message.address, message.args, message.at)
                   : m_api->handleWithNoWorkspace(message.address, message.args, message.at);
        for (OscReply& reply : replies) {
            // The order matters. The override comes before the record, so replies() shows the JSON
            // that was really used, and an overridden reply can still be dropped. `made` copies
            // the texts before the reply is moved into `toSend`.
            applyOverride(reply);
            const bool dropped = shouldDrop(reply.requestAddress, message.transport);
            made.push_back({reply.requestAddress, reply.path, reply.json, dropped});
            if (!dropped)
                toSend.push_back(std::move(reply));
        }
        if (m_record) {
            m_received.push_back(message);
            m_replies.insert(m_replies.end(), made.begin(), made.end());
        }
        // Copied under the lock because the setters may change them once it is released. With a
        // reply port of 0, a message from port 60123 is answered on 60123; with 53001, on 53001.
        form = m_replyForm;
        replyPort = m_replyPort == 0 ? message.sourcePort : m_replyPort;
        observer = m_observer;
    }
    for (const OscReply& reply : toSend)
        deliver(reply, form, replyPort);
    if (observer)
        observer(message, made);
}

void FakeQLab::applyOverride(OscReply& reply) const
{
    // The first match in the order added wins; a later override with the same suffix has no effect
    // until clearReplyOverrides(). Only replies the API made come here, so a request without a
    // reply does not gain one.
    for (const Override& o : m_overrides) {
        if (!endsWith(reply.requestAddress, o.addressSuffix))
            continue;
        QJsonObject object =
            QJsonDocument::fromJson(QByteArray::fromStdString(reply.json)).object();
        // Replaces these two keys and keeps the object's others as the API wrote them.
        object.insert("status", "ok");
        object.insert("data", o.data);
        reply.json = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
        return;
    }
}

bool FakeQLab::shouldDrop(const std::string& requestAddress, Transport transport)
{
    // Rules come first and apply to both transports. A reply uses up one count of the first live
    // rule that matches and takes no draw, so two rules for one suffix with counts 2 and 1 lose
    // three replies. Spent rules stay in the list and are skipped.
    for (DropRule& rule : m_dropRules) {
        if (rule.count > 0 && endsWith(requestAddress, rule.addressSuffix)) {
            --rule.count;
            ++m_dropped;
            return true;
        }
    }
    if (transport == Transport::Tcp)
        return false; // and takes no draw, so the UDP replies lose what they would alone
    double draw = 0;
    if (m_dropDraw == DropDraw::PerAddress) {
        // The n-th reply to an address always gets the same draw.
        draw = perAddressDraw(m_dropSeed, requestAddress, m_repliesPerAddress[requestAddress]++);
    } else {
        // One draw per reply, so the losses depend only on the order of replies.
        draw = static_cast<double>(m_random()) / 4294967296.0;
    }
    // Draws lie in [0, 1), so a rate of 0 loses nothing and a rate of 1 loses every reply that
    // gets here.
    if (draw < m_dropRate) {
        ++m_dropped;
        return true;
    }
    return false;
}

// Runs on the server thread, from the listening socket, as QLab answers from its own port.
void FakeQLab::send(const OscReply& reply, ReplyForm form, const std::string& host, int port)
{
    // With a reply delay this runs on the delay line's thread instead. It takes no lock and uses
    // only its arguments and the server handle, which is fixed once start() is done.
    if (host.empty() || port <= 0)
        return;
    const std::string portText = std::to_string(port);
    lo_server server = lo_server_thread_get_server(static_cast<lo_server_thread>(m_serverThread));
    if (form == ReplyForm::OscMessage) {
        lo_address target = lo_address_new(host.c_str(), portText.c_str());
        lo_message message = lo_message_new();
        lo_message_add_string(message, reply.json.c_str());
        lo_send_message_from(target, server, reply.path.c_str(), message);
        lo_message_free(message);
        lo_address_free(target);
        return;
    }
    addrinfo hints{};
    // Numeric host and port only, so no name lookup can stall the thread; the address itself
    // decides between IPv4 and IPv6. liblo sends only OSC, so the bare text goes out directly on
    // its socket.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), portText.c_str(), &hints, &found) != 0 || !found)
        return;
    ::sendto(lo_server_get_socket_fd(server), reply.json.data(), reply.json.size(), 0,
             found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
}

void FakeQLab::setReplyPort(int port)
{
    std::lock_guard lock(m_mutex);
    // Out-of-range values are moved to the nearest end: 70000 becomes 65535, and -1 becomes 0, the
    // sender's own port.
    m_replyPort = std::clamp(port, 0, 65535);
}

void FakeQLab::setReplyForm(ReplyForm form)
{
    std::lock_guard lock(m_mutex);
    m_replyForm = form;
}

void FakeQLab::setAlwaysReply(bool alwaysReply)
{
    std::lock_guard lock(m_mutex);
    // Kept in the API's settings, as with the setters below that write there; openLocked() carries
    // them over to the next workspace.
    m_api->settings().alwaysReply = alwaysReply;
}

void FakeQLab::setNestedRunningCues(bool nested)
{
    std::lock_guard lock(m_mutex);
    m_api->settings().nestedRunningCues = nested;
}

void FakeQLab::setContainersListAllChildren(bool all)
{
    std::lock_guard lock(m_mutex);
    m_api->settings().containersListAllChildren = all;
}

void FakeQLab::setChildValuesSupported(bool supported)
{
    std::lock_guard lock(m_mutex);
    m_api->settings().childValuesSupported = supported;
}

void FakeQLab::setPanicDuration(Seconds duration)
{
    std::lock_guard lock(m_mutex);
    // A negative duration counts as zero.
    m_api->settings().panicDuration = Playback::toNanos(std::max(duration.count(), 0.0));
}

void FakeQLab::setPlayheadFollowsSelection(bool follows)
{
    std::lock_guard lock(m_mutex);
    m_playback->setPlayheadFollowsSelection(follows);
}

void FakeQLab::setReplyDropRate(double rate, std::uint32_t seed, DropDraw draw)
{
    std::lock_guard lock(m_mutex);
    // std::clamp would let NaN through, so what is not finite becomes 0, infinity included; 1.5
    // becomes 1.
    m_dropRate = std::isfinite(rate) ? std::clamp(rate, 0.0, 1.0) : 0.0;
    m_dropDraw = draw;
    m_dropSeed = seed;
    // Generator and per-address counts start over together, so calling this again with the same
    // seed repeats the same losses. Pending drop rules and the dropped count stay.
    m_random.seed(seed);
    m_repliesPerAddress.clear();
}

void FakeQLab::dropNextReplies(const std::string& addressSuffix, int count)
{
    std::lock_guard lock(m_mutex);
    if (count > 0)
        m_dropRules.push_back({addressSuffix, count});
}

void FakeQLab::overrideReplyData(const std::string& addressSuffix, const QJsonValue& data)
{
    std::lock_guard lock(m_mutex);
    m_overrides.push_back({addressSuffix, data});
}

void FakeQLab::clearReplyOverrides()
{
    std::lock_guard lock(m_mutex);
    m_overrides.clear();
}

int FakeQLab::droppedReplyCount() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

std::optional<std::uint64_t> FakeQLab::udpReceiveDrops() const
{
    lo_server server = lo_server_thread_get_server(static_cast<lo_server_thread>(m_serverThread));
    struct stat socketStat {};
    if (::fstat(lo_server_get_socket_fd(server), &socketStat) != 0)
        return std::nullopt;
    // The socket's inode number identifies its row in /proc/net/udp, where the inode is the tenth
    // column, hence index 9. It is compared as text, as the table gives it.
    const QByteArray inode = QByteArray::number(static_cast<qulonglong>(socketStat.st_ino));
    return qlabsim::udpReceiveDrops(
        [&inode](const UdpSocketRow& fields) { return fields[9] == inode; });
}

std::vector<ReceivedMessage> FakeQLab::received() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can go through it while the server threads add more.
    return m_received;
}

std::vector<std::string> FakeQLab::receivedAddresses() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> addresses;
    addresses.reserve(m_received.size());
    for (const ReceivedMessage& message : m_received)
        addresses.push_back(message.address);
    return addresses;
}

int FakeQLab::countReceived(const std::string& address) const
{
    std::lock_guard lock(m_mutex);
    // Matches the whole address, unlike the suffixes of drop rules and overrides, and counts since
    // the last clearRecords(). Stays 0 when recording is off.
    return static_cast<int>(std::count_if(m_received.begin(), m_received.end(),
                                          [&](const auto& m) { return m.address == address; }));
}

int FakeQLab::countReceived(const std::string& address, Transport transport) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_received.begin(), m_received.end(), [&](const auto& m) {
        return m.address == address && m.transport == transport;
    }));
}

int FakeQLab::receivedCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_received.size());
}

std::vector<SentReply> FakeQLab::replies() const
{
    std::lock_guard lock(m_mutex);
    return m_replies;
}

void FakeQLab::clearRecords()
{
    std::lock_guard lock(m_mutex);
    // Clears the two lists only; the dropped count and the TCP counts run on.
    m_received.clear();
    m_replies.clear();
}

void FakeQLab::setMessageObserver(MessageObserver observer)
{
    std::lock_guard lock(m_mutex);
    // handle() calls its own copy outside the mutex, so the previous observer may still be
    // running, or be called once more, after this returns.
    m_observer = std::move(observer);
}

void FakeQLab::go()
{
    std::lock_guard lock(m_mutex);
    // The clock is read with the mutex held, as in the controls below, so waiting for the lock
    // does not make the time stale.
    m_playback->go(m_clock.now());
}

void FakeQLab::pause()
{
    std::lock_guard lock(m_mutex);
    m_playback->pauseAll(m_clock.now());
}

void FakeQLab::resume()
{
    std::lock_guard lock(m_mutex);
    m_playback->resumeAll(m_clock.now());
}

void FakeQLab::stop()
{
    std::lock_guard lock(m_mutex);
    m_playback->stopAll(m_clock.now());
}

void FakeQLab::panic()
{
    std::lock_guard lock(m_mutex);
    m_playback->panicAll(m_clock.now(), m_api->settings().panicDuration);
}

void FakeQLab::playheadNext()
{
    std::lock_guard lock(m_mutex);
    m_playback->playheadNext(m_clock.now());
}

void FakeQLab::playheadPrevious()
{
    std::lock_guard lock(m_mutex);
    m_playback->playheadPrevious(m_clock.now());
}

template <typename Op> bool FakeQLab::withCue(const std::string& uniqueID, Op op)
{
    // One lock covers the lookup and the operation: the index is valid only for the current
    // workspace, and an edit in between could make it point at another cue. `op` must not call a
    // public method that locks again.
    std::lock_guard lock(m_mutex);
    const auto cue = m_workspace->indexOfId(uniqueID);
    if (!cue)
        return false;
    op(*cue, m_clock.now());
    return true;
}

bool FakeQLab::setPlayhead(const std::string& uniqueID)
{
    return withCue(uniqueID, [&](int cue, auto now) { m_playback->setPlayhead(cue, now); });
}

bool FakeQLab::startCue(const std::string& uniqueID)
{
    return withCue(uniqueID, [&](int cue, auto now) { m_playback->start(cue, now); });
}

bool FakeQLab::stopCue(const std::string& uniqueID)
{
    return withCue(uniqueID, [&](int cue, auto now) { m_playback->stop(cue, now); });
}

std::optional<std::string> FakeQLab::playheadCueId() const
{
    std::lock_guard lock(m_mutex);
    // Playback moves only when it is told the time, so it is brought up to the clock before the
    // playhead is read.
    m_playback->advanceTo(m_clock.now());
    const auto cue = m_playback->playhead();
    return cue ? std::optional(m_workspace->cue(*cue).uniqueID) : std::nullopt;
}

std::optional<std::string> FakeQLab::selectedCueId() const
{
    std::lock_guard lock(m_mutex);
    const auto cue = m_playback->selected();
    return cue ? std::optional(m_workspace->cue(*cue).uniqueID) : std::nullopt;
}

std::vector<std::string> FakeQLab::activeCueIds() const
{
    std::lock_guard lock(m_mutex);
    m_playback->advanceTo(m_clock.now());
    std::vector<std::string> ids;
    for (int cue : m_playback->activeCues())
        ids.push_back(m_workspace->cue(cue).uniqueID);
    return ids;
}

bool FakeQLab::isRunning(const std::string& uniqueID) const
{
    // cueProperty() takes the lock, so none may be held here. An unknown cue gives false, the same
    // as one that is not running.
    const auto value = cueProperty(uniqueID, "isRunning");
    return value && value->toBool();
}

bool FakeQLab::isPaused(const std::string& uniqueID) const
{
    const auto value = cueProperty(uniqueID, "isPaused");
    return value && value->toBool();
}

std::optional<QJsonValue> FakeQLab::cueProperty(const std::string& uniqueID,
                                                const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    // An unknown id ends here with no value, before the playback is moved on.
    const auto cue = m_workspace->indexOfId(uniqueID);
    if (!cue)
        return std::nullopt;
    m_playback->advanceTo(m_clock.now());
    return m_api->cueProperty(*cue, key);
}

} // namespace vantrel::qlabsim
