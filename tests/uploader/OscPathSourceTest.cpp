// Reading QLab's cue paths over OSC, against the QLab stand-in's TCP transport and against raw
// TCP peers that misbehave.
#include "uploader/OscPathSource.h"
#include "uploader/UploaderModel.h"

#include "support/FakeOsascript.h"
#include "support/FreePorts.h"
#include "support/ManualScheduler.h"
#include "support/TestUtil.h"

#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"

#include "qlab-sim/FakeQLab.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace uploader;
using namespace std::chrono_literals;
using vantrel::qlabsim::FakeQLab;
using vantrel::qlabsim::Workspace;
using vantrel::test::ManualScheduler;
using vantrel::test::waitUntil;

namespace {

// Two cue lists with groups inside groups: which cues count, and in which order.
const char* const nestedShow = R"({"uniqueID": "WS-NESTED", "displayName": "Nested.qlab5",
  "cueLists": [
    {"uniqueID": "L-MAIN", "name": "Main", "cues": [
      {"uniqueID": "Q-1", "type": "Audio", "fileTarget": "/show/a.wav"},
      {"uniqueID": "G-1", "type": "Group", "fileTarget": "/show/group.wav", "cues": [
        {"uniqueID": "Q-2", "type": "AUDIO", "fileTarget": "/show/Loud.WAV"},
        {"uniqueID": "Q-3", "type": "Mic", "fileTarget": "/show/mic.wav"},
        {"uniqueID": "G-2", "type": "Group", "cues": [
          {"uniqueID": "Q-4", "type": "Video", "fileTarget": "/show/film.mov"}]}]},
      {"uniqueID": "Q-5", "type": "Audio", "fileTarget": "/show/a.wav"},
      {"uniqueID": "Q-6", "type": "Audio"},
      {"uniqueID": "Q-7", "type": "Memo", "fileTarget": "/show/memo.wav"}]},
    {"uniqueID": "L-SPOT", "name": "Spot", "cues": [
      {"uniqueID": "Q-8", "type": "video", "fileTarget": "/show/spot/b.mov"},
      {"uniqueID": "Q-9", "type": "Audio", "fileTarget": "/show/spot/c d, \"e\" \\ f.wav"}]}]})";

// Depth-first order, with types matched whatever their case. Q-5 repeats the path of Q-1 and is
// listed once, Q-6 has no file, and the files of the group G-1, the Mic cue and the Memo cue do
// not count.
const QStringList nestedShowPaths{"/show/a.wav", "/show/Loud.WAV", "/show/film.mov",
                                  "/show/spot/b.mov", R"(/show/spot/c d, "e" \ f.wav)"};

// Bad JSON fails the test through EXPECT, but a workspace must still be returned, so the nested
// show stands in for it.
Workspace workspaceFrom(const QByteArray& json)
{
    QString error;
    auto workspace = Workspace::fromJson(json, &error);
    EXPECT_TRUE(workspace) << error.toStdString();
    return workspace ? std::move(*workspace) : *Workspace::fromJson(nestedShow, nullptr);
}

// A show of Audio cues in one list, one per path.
QByteArray audioCues(const QStringList& paths)
{
    QJsonArray cues;
    // Ids follow the position in the list, Q-0 upwards, so they stay unique even when two paths
    // are the same.
    for (qsizetype i = 0; i < paths.size(); ++i)
        cues.append(QJsonObject{{"uniqueID", QString("Q-%1").arg(i)},
                                {"type", "Audio"},
                                {"fileTarget", paths[i]}});
    const QJsonObject show{
        {"uniqueID", "WS-MANY"},
        {"cueLists", QJsonArray{QJsonObject{{"uniqueID", "L"}, {"cues", cues}}}}};
    return QJsonDocument(show).toJson(QJsonDocument::Compact);
}

// A show of `count` Audio cues in one list.
QByteArray manyAudioCues(int count)
{
    // Each path is different, so removing repeats cannot shorten the answer and its size can be
    // compared with count.
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths.append(QString("/show/%1.wav").arg(i));
    return audioCues(paths);
}

QString loopbackEndpoint(int port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// Whether this process holds a UDP socket on the port (its sockets, matched against the
// kernel's UDP tables by inode).
bool holdsUdpPort(quint16 port)
{
    QSet<QString> ours;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The socket links point to no real file, and QDir lists such dangling links only with the
    // System filter.
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        // Qt turns the relative link target into an absolute path, so only the part after the last
        // slash is the kernel's own text.
        const QString target = fd.symLinkTarget().section('/', -1);
        // For socket:[12345], skipping 8 characters and dropping the closing bracket leaves the
        // inode 12345.
        if (target.startsWith(QLatin1String("socket:[")))
            ours.insert(target.mid(8).chopped(1));
    }
    // The kernel writes ports as four upper-case hex digits after a colon: 53001 becomes :CF09.
    const QString portHex = QStringLiteral(":%1").arg(port, 4, 16, QChar('0')).toUpper();
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        // A table that does not open is passed over, as on a kernel without IPv6.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QStringList fields = QString::fromLatin1(line).simplified().split(' ');
            // After the runs of spaces are collapsed, field 1 is the local address with its port
            // and field 9 is the inode. The inode check matters because the table also lists
            // sockets of other processes.
            if (fields.size() > 9 && fields[1].endsWith(portHex) && ours.contains(fields[9]))
                return true;
        }
    }
    return false;
}

class OscPathSourceTest : public ::testing::Test {
protected:
    void startQLab(const QByteArray& json, qsizetype maxReadBytes = 64 * 1024 * 1024)
    {
        QString error;
        m_qlab = FakeQLab::start(workspaceFrom(json), FakeQLab::Options{}, &error);
        ASSERT_TRUE(m_qlab) << error.toStdString();
        m_source = std::make_unique<OscPathSource>(OscPathSource::Options{
            loopbackEndpoint(m_qlab->port()), &m_scheduler, maxReadBytes});
    }

    void startRead()
    {
        // Clears the previous answer, otherwise a second read in the same test would seem to be
        // answered at once.
        m_answer.reset();
        m_source->read([this](QLabPathRead read) { m_answer = std::move(read); });
        EXPECT_FALSE(m_answer) << "answered before read returned";
    }

    std::optional<QLabPathRead> readOnce()
    {
        startRead();
        // The read's own deadline runs on the manual scheduler, so only a slow machine is waited for.
        EXPECT_TRUE(waitUntil([&] { return m_answer.has_value(); }, 30000));
        // Empty when the wait ran out, so callers check the optional before they look inside it.
        return m_answer;
    }

    // Counts every query received, repeats included, so a cue asked for twice shows up as a higher
    // number.
    int fileTargetQueries() const
    {
        int count = 0;
        for (const std::string& address : m_qlab->receivedAddresses())
            count += address.ends_with("/fileTarget") ? 1 : 0;
        return count;
    }

    ManualScheduler m_scheduler;
    std::unique_ptr<FakeQLab> m_qlab;
    std::unique_ptr<OscPathSource> m_source;
    std::optional<QLabPathRead> m_answer;
};

} // namespace

TEST_F(OscPathSourceTest, TakesAudioAndVideoCuesOfNestedGroupsInQLabsOrder)
{
    startQLab(nestedShow);
    const auto read = readOnce();
    ASSERT_TRUE(read && read->paths) << (read ? read->failureText().toStdString() : "");
    EXPECT_EQ(*read->paths, nestedShowPaths);

    // Over TCP only, each Audio or Video cue asked for once, by the front workspace's id.
    for (const auto& message : m_qlab->received())
        EXPECT_EQ(message.transport, vantrel::qlabsim::Transport::Tcp) << message.address;
    const auto addresses = m_qlab->receivedAddresses();
    // The order matters: the workspace id from the first answer is needed to build the file target
    // addresses checked below.
    EXPECT_EQ(addresses.at(0), "/workspaces");
    EXPECT_EQ(addresses.at(1), "/cueLists");
    // Q-1, Q-2, Q-4, Q-5, Q-6 (it has no file), Q-8 and Q-9; not Q-3 (a Mic cue) nor a group.
    EXPECT_EQ(fileTargetQueries(), 7);
    EXPECT_NE(
        std::find(addresses.begin(), addresses.end(), "/workspace/WS-NESTED/cue_id/Q-9/fileTarget"),
        addresses.end());
    // The Mic cue is left out by its type before any query, not dropped after its file is known.
    EXPECT_EQ(std::count_if(addresses.begin(), addresses.end(),
                            [](const std::string& a) { return a.find("Q-3") != a.npos; }),
              0);
    // 53001 is the port on which QLab sends its UDP replies; a read over TCP has no need to hold
    // it.
    EXPECT_FALSE(holdsUdpPort(53001));
    EXPECT_TRUE(waitUntil([&] { return m_qlab->tcpConnectionCount() == 0; }));

    // The next read sees the workspace as it is now.
    ASSERT_TRUE(m_qlab->removeCue("G-1"));
    // Removing the group also removes its members, so Loud.WAV and film.mov go. The same source is
    // used again, which shows that a finished read does not prevent another and that no cue list
    // is kept between reads.
    const auto again = readOnce();
    ASSERT_TRUE(again && again->paths);
    EXPECT_EQ(*again->paths,
              (QStringList{"/show/a.wav", "/show/spot/b.mov", R"(/show/spot/c d, "e" \ f.wav)"}));
}

TEST_F(OscPathSourceTest, IdsThatCannotBeAddressedArePassedOver)
{
    startQLab(nestedShow);
    // Only the list of cues is replaced; file targets are still answered from the nested show. A
    // slash in an id would change the levels of the OSC address and an asterisk is an OSC
    // wildcard, so either could reach other cues. Q-1 alone can be put into an address, hence one
    // path and one query.
    m_qlab->overrideReplyData(
        "/cueLists",
        QJsonArray{QJsonObject{
            {"uniqueID", "L-MAIN"},
            {"type", "Cue List"},
            {"cues", QJsonArray{QJsonObject{{"uniqueID", "Q-1/../Q-8"}, {"type", "Audio"}},
                                QJsonObject{{"uniqueID", "Q-*"}, {"type", "Audio"}},
                                QJsonObject{{"uniqueID", "Q-1"}, {"type", "Audio"}}}}}});
    const auto read = readOnce();
    ASSERT_TRUE(read && read->paths);
    EXPECT_EQ(*read->paths, QStringList{"/show/a.wav"});
    EXPECT_EQ(fileTargetQueries(), 1);
}

TEST_F(OscPathSourceTest, NoWorkspaceOpenAsksToOpenOne)
{
    startQLab(nestedShow);
    m_qlab->closeWorkspace();
    // QLab answers here but has no workspace, so the read fails with a text of its own, not the
    // one that asks to open QLab.
    const auto read = readOnce();
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->paths);
    EXPECT_EQ(read->failureText(), QStringLiteral("请先在 QLab 里打开要播放的工程。"));
}

TEST_F(OscPathSourceTest, AtMost64QueriesInFlightAndAnUnansweredReadFailsAfterTenSeconds)
{
    startQLab(manyAudioCues(150));
    // 1000 is far above the 150 cues, so no file target query gets an answer at any point in this
    // test.
    m_qlab->dropNextReplies("/fileTarget", 1000);
    startRead();
    ASSERT_TRUE(waitUntil([&] { return fileTargetQueries() == OscPathSource::maxInFlight; }));
    // Nothing more goes out while none of them is answered.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(fileTargetQueries(), OscPathSource::maxInFlight);

    // The clock has not moved since the read began, so this brings it to 9.9 s. The short wait
    // after it lets the event loop deliver an answer that came too early; its result is ignored
    // because no answer is expected. The next 100 ms reach the ten seconds exactly.
    m_scheduler.advance(9900ms);
    waitUntil([&] { return m_answer.has_value(); }, 50);
    EXPECT_FALSE(m_answer);
    m_scheduler.advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return m_answer.has_value(); }));
    EXPECT_FALSE(m_answer->paths);
    // The same number as for a QLab that is not running, so the operator gets the same advice.
    EXPECT_EQ(m_answer->errorNumber, -600);
    EXPECT_EQ(m_answer->failureText(), QStringLiteral("请先打开 QLab。"));
    // A failed read has to drop its connection too, even with 64 queries still open.
    EXPECT_TRUE(waitUntil([&] { return m_qlab->tcpConnectionCount() == 0; }));
}

TEST_F(OscPathSourceTest, ManyCuesAreAllAskedForInTurn)
{
    // 300 cues are more than four times the 64 allowed in flight, so the read completes only if
    // answers make room for further queries. The first and last paths show that the order survives
    // this.
    startQLab(manyAudioCues(300));
    const auto read = readOnce();
    ASSERT_TRUE(read && read->paths);
    ASSERT_EQ(read->paths->size(), 300);
    EXPECT_EQ(read->paths->front(), "/show/0.wav");
    EXPECT_EQ(read->paths->back(), "/show/299.wav");
}

TEST_F(OscPathSourceTest, APathLongerThan4096BytesIsLeftOutAlone)
{
    // One slash and 4095 letters make exactly 4096 bytes, the longest path that is kept; one more
    // letter makes 4097.
    const QString longest = "/" + QString(4095, 'a');
    const QString wide = "/" + QString(1365, QChar(0x00E9)) + "b"; // 2 + 2730 + 1 bytes
    // Only 2049 characters, but é takes two bytes in UTF-8: 1 + 2048 × 2 = 4097. It is left out,
    // which shows that the limit counts bytes and not characters.
    const QString tooWide = "/" + QString(2048, QChar(0x00E9));   // 4097 bytes
    startQLab(audioCues({"/show/a.wav", longest + "a", longest, tooWide, wide, "/show/b.wav"}));
    const auto read = readOnce();
    ASSERT_TRUE(read && read->paths);
    EXPECT_EQ(*read->paths, (QStringList{"/show/a.wav", longest, wide, "/show/b.wav"}));
    // The cleaning function has the same limit and applies it after trimming: with its two spaces
    // the second text has 4098 characters, without them 4096, so it stays.
    EXPECT_EQ(cleanQLabPaths({longest + "a", " " + longest + " "}), QStringList{longest});
}

TEST_F(OscPathSourceTest, AReadAnsweredWithMoreThanItsLimitFailsAsAnUnansweredOne)
{
    // 60 cues of 4,000-byte paths: each fits, together they pass the limit of this read.
    QStringList paths;
    // Each path has 3998 or 3999 bytes, below the limit for a single path, so it is the sum that
    // fails. Together they come to 239,930 bytes, against a read limit of 131,072.
    for (int i = 0; i < 60; ++i)
        paths.append(QString("/show/%1/").arg(i) + QString(3990, 'p'));
    startQLab(audioCues(paths), 128 * 1024);
    const auto read = readOnce();
    ASSERT_TRUE(read);
    // Paths received before the limit was passed are not handed out; a failed read has no list at
    // all.
    EXPECT_FALSE(read->paths);
    EXPECT_EQ(read->errorNumber, -600);
    EXPECT_EQ(read->failureText(), QStringLiteral("请先打开 QLab。"));
    EXPECT_TRUE(waitUntil([&] { return m_qlab->tcpConnectionCount() == 0; }));

    // The same show inside the limit reads whole.
    startQLab(audioCues(paths), 1024 * 1024);
    // 1 MiB leaves ample room for the same paths and the text around them.
    const auto whole = readOnce();
    ASSERT_TRUE(whole && whole->paths);
    EXPECT_EQ(whole->paths->size(), 60);
}

// A TCP peer in QLab's place that does one thing wrong.
TEST(OscPathSourcePeers, RefusedClosedOversizedAndMalformedAnswers)
{
    // With none, no server is started and the connection goes to a port that nothing listens on.
    enum class Peer { none, closes, oversized, unreadable };
    // The first two peers look like a QLab that is not there and give -600. The last two do
    // answer, so their number is 0 and the text says what was wrong with the answer.
    const struct {
        const char* name;
        Peer peer;
        int number;
        QString text;
    } cases[] = {
        {"nothing listens", Peer::none, -600, QStringLiteral("请先打开 QLab。")},
        {"closes the connection", Peer::closes, -600, QStringLiteral("请先打开 QLab。")},
        {"a frame over 8 MiB", Peer::oversized, 0, QStringLiteral("QLab 的回复过大，无法读取")},
        {"an answer that is no list", Peer::unreadable, 0, QStringLiteral("没有读到 QLab 的工程")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer server;
        quint16 port = vantrel::test::freeTcpPort();
        if (c.peer != Peer::none) {
            ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
            port = server.serverPort();
            QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, &c] {
                QTcpSocket* socket = server.nextPendingConnection();
                // The peer does not parse the query; any bytes that arrive set off its one kind of
                // answer.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &c] {
                    socket->readAll();
                    if (c.peer == Peer::closes) {
                        socket->disconnectFromHost();
                    } else if (c.peer == Peer::oversized) {
                        // 0xC0 is the SLIP byte that marks the ends of a frame. No closing mark
                        // follows, so the source must give up on size alone, one byte past its
                        // limit, instead of waiting for the end.
                        socket->write(QByteArray(1, char(0xC0)) +
                                      QByteArray(OscPathSource::maxFrameBytes + 1, 'x'));
                    } else {
                        // The size is given because the literal contains NUL bytes. OSC pads
                        // strings to a multiple of four: the 17-byte address takes 3 NULs to reach
                        // 20, and the type tag takes 2 to reach 4, which makes 24.
                        QByteArray message("/reply/workspaces\0\0\0,s\0\0", 24);
                        QByteArray json(R"({"address":"/workspaces","status":"ok","data":7})");
                        // An OSC string needs at least one NUL and a length that divides by four,
                        // so 1 to 4 are added. This text has 48 bytes, already a multiple of four,
                        // and grows to 52.
                        json.append(4 - json.size() % 4, '\0');
                        // The message is plain ASCII with NULs, so none of its bytes needs SLIP
                        // escaping. It is a well-formed reply whose data is a number where a list
                        // is expected.
                        socket->write(QByteArray(1, char(0xC0)) + message + json +
                                      QByteArray(1, char(0xC0)));
                    }
                });
            });
        }
        ManualScheduler scheduler;
        // This scheduler is never advanced, so each failure must come from what the peer did and
        // not from the read's deadline.
        OscPathSource source({loopbackEndpoint(port), &scheduler});
        std::optional<QLabPathRead> answer;
        source.read([&](QLabPathRead read) { answer = std::move(read); });
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 10000));
        EXPECT_FALSE(answer->paths);
        EXPECT_EQ(answer->errorNumber, c.number);
        EXPECT_EQ(answer->failureText(), c.text);
    }
}

TEST(OscPathSourceEndpoint, HostAndPortText)
{
    // A port is required and lies between 1 and 65535. An IPv6 host needs brackets, which are not
    // part of the stored host; without them the colons of ::1:53000 would not show where the port
    // begins. An empty host, a space or anything after the port makes the whole text invalid.
    const struct {
        const char* text;
        std::optional<QLabOscEndpoint> endpoint;
    } cases[] = {
        {"127.0.0.1:53000", QLabOscEndpoint{"127.0.0.1", 53000}},
        {"localhost:1", QLabOscEndpoint{"localhost", 1}},
        {"[::1]:65535", QLabOscEndpoint{"::1", 65535}},
        {"qlab-mac.local:53000", QLabOscEndpoint{"qlab-mac.local", 53000}},
        {"127.0.0.1", std::nullopt},
        {"127.0.0.1:0", std::nullopt},
        {"127.0.0.1:65536", std::nullopt},
        {":53000", std::nullopt},
        {"::1:53000", std::nullopt},
        {"a b:53000", std::nullopt},
        {"127.0.0.1:53000/x", std::nullopt},
        {"127.0.0.1: 53000", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseQLabOscEndpoint(QString::fromUtf8(c.text)), c.endpoint);
    }

    // A wrong text is told to the operator, from the event loop.
    OscPathSource source({QStringLiteral("qlab:port"), nullptr});
    EXPECT_FALSE(source.endpoint());
    std::optional<QLabPathRead> answer;
    source.read([&](QLabPathRead read) { answer = std::move(read); });
    // Even a failure known from the start comes later, so callers can rely on read returning
    // first.
    EXPECT_FALSE(answer);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->failureText().contains(QStringLiteral("qlab:port")));

    // Without a text of its own the source follows VANTREL_QLAB_OSC, else QLab's port here.
    qputenv("VANTREL_QLAB_OSC", "127.0.0.1:9");
    // The variable is read when a source is built: two sources made in the same process, before
    // and after it is unset, get different endpoints.
    EXPECT_EQ(OscPathSource().endpoint(), (QLabOscEndpoint{"127.0.0.1", 9}));
    qunsetenv("VANTREL_QLAB_OSC");
    EXPECT_EQ(OscPathSource().endpoint(), (QLabOscEndpoint{"127.0.0.1", 53000}));
}

TEST(OscPathSourceLifetime, ASourceGoneBeforeTheAnswerNeverAnswers)
{
    // Connections are accepted by the system but never taken up or answered, so the read stays
    // open until the source is destroyed.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    ManualScheduler scheduler;
    bool answered = false;
    {
        OscPathSource source({loopbackEndpoint(silent.serverPort()), &scheduler});
        source.read([&](QLabPathRead) { answered = true; });
        // Lets the connection come about first, so the source is destroyed in the middle of a read
        // and not before it has begun.
        waitUntil([&] { return silent.hasPendingConnections(); });
    }
    // Twice the ten seconds a read may take: a deadline left behind by the source would run now.
    // The wait after it gives queued calls their chance as well.
    scheduler.advance(20s);
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(answered);
}

// The watch with nothing listening where QLab would: the operator is told to open QLab, the
// next read follows a second later, and no UDP socket is opened on QLab's reply port.
TEST(OscPathSourceWatch, NothingListeningAsksForQLabOnceASecond)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    vantrel::UserDefaults defaults(dir.filePath("defaults.json"));
    vantrel::NotificationCenter notifications;
    ManualScheduler scheduler;

    // Passes each read on unchanged and counts it as it is asked for, so the test sees when the
    // model starts a read without waiting for its answer.
    struct CountingSource : QLabPathSource {
        explicit CountingSource(QLabPathSource& inner)
            : inner(inner)
        {
        }
        void read(Done done) override
        {
            ++reads;
            inner.read(std::move(done));
        }
        QLabPathSource& inner;
        int reads = 0;
    };
    OscPathSource osc({loopbackEndpoint(vantrel::test::freeTcpPort()), &scheduler});
    CountingSource source(osc);
    UploaderModel model({&source, &scheduler, &defaults, &notifications, {}});
    // A sync pass that is done as soon as it is called, so it cannot keep the watch waiting.
    model.setSyncPass([](const QStringList&, std::function<void()> done) { done(); });
    model.startWatching();

    const QString expected = QStringLiteral("请先打开 QLab。（值守中）");
    // The refused connection is reported by the real event loop, while the pause before the next
    // read runs on the manual clock.
    ASSERT_TRUE(waitUntil([&] { return model.status.get() == expected; }));
    EXPECT_EQ(model.phase.get(), SyncPhase::failed);
    EXPECT_EQ(source.reads, 1);
    EXPECT_FALSE(holdsUdpPort(53001));

    // At 999 ms the count is still 1, and the last millisecond makes it 2.
    scheduler.advance(999ms);
    EXPECT_EQ(source.reads, 1);
    scheduler.advance(1ms);
    EXPECT_EQ(source.reads, 2);
    // The status may still hold the text of the first failure, so waiting for that text would
    // prove nothing; the end of the second read is waited for instead.
    ASSERT_TRUE(waitUntil([&] { return !model.isReading.get(); }));
    EXPECT_EQ(model.status.get(), expected);
    EXPECT_FALSE(holdsUdpPort(53001));
    model.stopWatching();
}

TEST(OscPathSourceChoice, OsascriptOnThePathIsAskedElseQLabOverOsc)
{
    {
        vantrel::test::FakeOsascript osascript;
        const auto source = makeQLabPathSource();
        EXPECT_TRUE(dynamic_cast<AppleScriptPathSource*>(source.get()));
    }
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    // A PATH of one empty directory hides osascript even on a Mac that has it.
    qputenv("PATH", empty.path().toUtf8());
    const auto source = makeQLabPathSource();
    // Put back as soon as the source is made, so that later tests find their programs again.
    qputenv("PATH", path);
    EXPECT_TRUE(dynamic_cast<OscPathSource*>(source.get()));
}
