// Vantrel as a user runs it, its web service on, while LAN peers keep uploads going at the least
// rate the service takes: a phone beside them, or on the same IPv6 /64 as their host, gets every
// status it asks for, each before the page would give it up. The program and its peers run in a
// network of their own (loopback only, with the peers' addresses). The answer times are printed:
// a sanitized program on a busy two-core machine takes longer than the release program, whose
// bound of a second bench/lan-limits.sh holds it to.
#include "shared/UserDefaults.h"
#include "support/ChildProgram.h"
#include "support/OwnNetwork.h"
#include "support/TestUtil.h"
#include "vantrel/web/WebTestSupport.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

constexpr quint16 webPort = 8787;
// How long the uploads run while the phone asks.
constexpr auto phase = 20s;
// The page gives a status request up after 2 s.
constexpr qint64 pageAbortMilliseconds = 2000;

// A TCP connection from source to the loopback address of the same family on webPort; -1 when
// it cannot be made within a second. Reads time out after timeout.
int connectFrom(const QString& source, std::chrono::milliseconds timeout)
{
    const QHostAddress from(source);
    const bool v6 = from.protocol() == QAbstractSocket::IPv6Protocol;
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t length = 0;
    if (v6) {
        auto& l = reinterpret_cast<sockaddr_in6&>(local);
        auto& r = reinterpret_cast<sockaddr_in6&>(remote);
        l.sin6_family = r.sin6_family = AF_INET6;
        const Q_IPV6ADDR bytes = from.toIPv6Address();
        std::memcpy(&l.sin6_addr, &bytes, 16);
        r.sin6_addr = in6addr_loopback;
        r.sin6_port = htons(webPort);
        length = sizeof(sockaddr_in6);
    } else {
        auto& l = reinterpret_cast<sockaddr_in&>(local);
        auto& r = reinterpret_cast<sockaddr_in&>(remote);
        l.sin_family = r.sin_family = AF_INET;
        l.sin_addr.s_addr = htonl(from.toIPv4Address());
        r.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        r.sin_port = htons(webPort);
        length = sizeof(sockaddr_in);
    }
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto ms = timeout.count();
    const timeval reads{time_t(ms / 1000), suseconds_t(ms % 1000 * 1000)};
    const timeval connects{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &reads, sizeof reads);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &connects, sizeof connects);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), length) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Peers that each announce a 24 MiB batch and send 3.6 KiB of it every 0.1 s (36 KiB/s, above
// the least rate), from a thread of their own; a peer the service closes or refuses connects
// again at its next turn.
class UploadPeers {
public:
    UploadPeers(const QStringList& addresses, int perAddress)
    {
        for (const QString& address : addresses)
            for (int i = 0; i < perAddress; ++i)
                m_peers.push_back({address, -1});
        m_thread = std::thread([this] { run(); });
    }
    ~UploadPeers()
    {
        m_stopping = true;
        m_thread.join();
        for (const Peer& peer : m_peers)
            if (peer.fd >= 0)
                ::close(peer.fd);
    }
    UploadPeers(const UploadPeers&) = delete;
    UploadPeers& operator=(const UploadPeers&) = delete;

    int connections() const { return m_connections; }
    int refused() const { return m_refused; }

private:
    struct Peer {
        QString address;
        int fd;
    };

    void run()
    {
        const QByteArray head =
            "POST /api/waveform/batch HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(webPort) +
            "\r\nContent-Type: application/json\r\nContent-Length: " +
            QByteArray::number(24 << 20) + "\r\n\r\n";
        const QByteArray chunk(3686, ' ');
        while (!m_stopping) {
            const auto turn = std::chrono::steady_clock::now();
            for (Peer& peer : m_peers) {
                if (peer.fd >= 0 && ended(peer.fd)) {
                    ::close(peer.fd);
                    peer.fd = -1;
                    continue; // again at its next turn
                }
                if (peer.fd < 0) {
                    peer.fd = connectFrom(peer.address, 1000ms);
                    if (peer.fd < 0)
                        continue;
                    ++m_connections;
                    ::send(peer.fd, head.constData(), size_t(head.size()),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                ::send(peer.fd, chunk.constData(), size_t(chunk.size()),
                       MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            std::this_thread::sleep_until(turn + 100ms);
        }
    }

    // Whether the service has answered or closed the connection.
    bool ended(int fd)
    {
        char buffer[512];
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0)
            return errno != EAGAIN && errno != EWOULDBLOCK;
        if (count >= 12 && std::memcmp(buffer, "HTTP/1.1 503", 12) == 0)
            ++m_refused;
        return true;
    }

    std::vector<Peer> m_peers;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_refused{0};
    std::thread m_thread;
};

// A phone asking for the status every period for the phase, as the page does (a request that
// takes 2 s is given up). The status line and time of each answer.
struct PhoneAnswer {
    QByteArray statusLine;
    qint64 milliseconds = 0;
};

std::vector<PhoneAnswer> askAsAPhone(const QString& address, std::chrono::milliseconds period)
{
    const QByteArray host = address.contains(u':') ? "[::1]" : "127.0.0.1";
    const QByteArray request = "GET /api/status HTTP/1.1\r\nHost: " + host + ':' +
                               QByteArray::number(webPort) + "\r\nAccept-Encoding: gzip\r\n\r\n";
    std::vector<PhoneAnswer> answers;
    const auto end = std::chrono::steady_clock::now() + phase;
    while (std::chrono::steady_clock::now() < end) {
        const auto turn = std::chrono::steady_clock::now();
        QElapsedTimer asked;
        asked.start();
        QByteArray answer;
        const int fd = connectFrom(address, std::chrono::milliseconds(pageAbortMilliseconds));
        if (fd >= 0) {
            ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
            char buffer[65536];
            for (ssize_t count; asked.elapsed() < pageAbortMilliseconds &&
                                (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, count);
            ::close(fd);
        }
        answers.push_back({answer.left(answer.indexOf("\r\n")), asked.elapsed()});
        std::this_thread::sleep_until(turn + period);
    }
    return answers;
}

// The program offscreen in this network, its web service and page on webPort.
class ProgramUnderUploadsTest : public ::testing::Test {
protected:
    void startProgram()
    {
        {
            UserDefaults defaults(home.filePath("defaults.json"));
            defaults.setBool("httpServiceEnabled", true);
            defaults.setInteger("httpServicePort", webPort);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("VANTREL_DEFAULTS_FILE", home.filePath("defaults.json"));
        environment.insert("XDG_CONFIG_HOME", home.path());
        program = std::make_unique<test::ChildProgram>(QStringLiteral(VANTREL_EXECUTABLE),
                                                       QStringList(), environment);
        // A sanitizer build: its start takes seconds.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return test::exchange(webPort, "GET /api/ready HTTP/1.1\r\n\r\n", 1000).status ==
                       200;
            },
            30000))
            << program->output().toStdString();
    }

    // Every answer the phone got was the status, before the page would have given it up.
    static void expectEveryStatus(const std::vector<PhoneAnswer>& answers)
    {
        ASSERT_FALSE(answers.empty());
        qint64 slowest = 0;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(answers[i].statusLine.toStdString(), "HTTP/1.1 200 OK");
            EXPECT_LT(answers[i].milliseconds, pageAbortMilliseconds);
            slowest = std::max(slowest, answers[i].milliseconds);
        }
        std::printf("%zu phone requests, the slowest answered in %lld ms\n", answers.size(),
                    static_cast<long long>(slowest));
    }

    QTemporaryDir home;
    std::unique_ptr<test::ChildProgram> program;
};

} // namespace

// A LAN that uses SLAAC puts every device in one /64: one host's uploads leave its neighbours
// their own places.
TEST_F(ProgramUnderUploadsTest, APhoneOnTheUploadersSlash64GetsEveryStatus)
{
    if (!test::inOwnNetwork())
        return test::runInOwnNetwork();
    const QString uploader = QStringLiteral("fd00:0:0:99::2");
    const QString phone = QStringLiteral("fd00:0:0:99::20");
    test::raiseLoopback({uploader, phone});
    startProgram();

    UploadPeers uploads({uploader}, 16);
    ASSERT_TRUE(test::waitUntil([&] { return uploads.connections() >= 16; }, 5000));
    expectEveryStatus(askAsAPhone(phone, 500ms));
}

// More uploads than the service takes, from sixteen addresses, reconnecting when refused: the
// page's requests keep their own half of the service.
TEST_F(ProgramUnderUploadsTest, APhoneBesideUploadsFromSixteenAddressesGetsEveryStatus)
{
    if (!test::inOwnNetwork())
        return test::runInOwnNetwork();
    test::raiseLoopback();
    startProgram();

    QStringList addresses;
    for (int i = 2; i < 18; ++i)
        addresses << QStringLiteral("127.0.0.%1").arg(i);
    UploadPeers uploads(addresses, 16);
    ASSERT_TRUE(test::waitUntil([&] { return uploads.connections() >= 256; }, 10000));
    expectEveryStatus(askAsAPhone(QStringLiteral("127.0.0.100"), 250ms));
    EXPECT_GT(uploads.refused(), 0) << "more uploads than places";
}
