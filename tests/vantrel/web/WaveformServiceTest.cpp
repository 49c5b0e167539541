// The waveform routes end to end: HTTP requests to the web service, the process's waveform
// store behind it, and the ids the status snapshot hands out.
#include "web/WaveformIdTable.h"

#include "WebTestSupport.h"

#include "support/WebServiceFixture.h"

#include "shared/GzipCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vantrel;
using test::httpGet;
using test::httpPost;
using test::waitUntil;

namespace {

// Builds one upload item as compact JSON, so that it can be joined as text into a batch. An empty
// right channel leaves the key out and sets stereo to false.
QByteArray item(const QString& path, const QJsonArray& left, const QString& fingerprint,
                const QJsonArray& right = {})
{
    QJsonObject object{{"paths", QJsonArray{path}},
                       {"duration", 42.5},
                       {"stereo", !right.isEmpty()},
                       {"left", left},
                       {"fingerprint", fingerprint}};
    if (!right.isEmpty())
        object["right"] = right;
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// 0.25, 0.75, 0.25, 0.75, ... times scale.
QJsonArray ramp(int count, double scale = 1)
{
    // Quarters and their halves are exact in binary floating point, so tests can compare with ==
    // after the trip through the store. The larger value of each pair is at the odd index.
    QJsonArray values;
    for (int i = 0; i < count; ++i)
        values.append(scale * (i % 2 ? 0.75 : 0.25));
    return values;
}

// A valid item whose JSON is padded with spaces to inflate to more than `size` bytes.
QByteArray paddedGzipItem(const QString& path, qsizetype size)
{
    QByteArray json = item(path, ramp(3), "9|9");
    // The spaces go after the opening brace, where JSON allows them. The added 1 puts the text one
    // byte over: size 2000001 gives 2,000,002 bytes. Such padding shrinks to little under gzip, so
    // the upload itself stays small.
    json.insert(1, QByteArray(size - json.size() + 1, ' '));
    return GzipCodec::compress(json);
}

// Starts the service before each test and records the paths that stored-waveform notifications
// carry. Requests go over HTTP to the port the server reports.
class WaveformServiceTest : public test::WebServiceFixture {
protected:
    void SetUp() override
    {
        // The setting is in place before the server is made, and the port is read only once
        // attachAndWait has returned.
        show.store.setBool(WebStatusServer::enabledKey, true);
        makeServer();
        attachAndWait();
        port = server->port();
        stored = show.notifications.addObserver(WaveformStore::kRemoteWaveformStored,
                                                [this](const Notification& n) {
                                                    storedPaths << n.userInfo.value("paths").toStringList();
                                                });
    }
    QJsonObject getJson(const QByteArray& target)
    {
        // A reply that is no JSON object becomes an empty object, so a failed request shows up as
        // missing fields.
        return QJsonDocument::fromJson(httpGet(port, target).body).object();
    }
    // The id that a status snapshot puts on the next cue showing this file.
    QString idFromStatus(const QString& path)
    {
        // Asking has a lasting effect: building the snapshot enters the path in the id table, and
        // from then on the waveform route accepts the id.
        model->playheadCueFilePath = path;
        return getJson("/api/status")["next"].toObject()["waveformID"].toString();
    }

    quint16 port = 0;
    QStringList storedPaths;
    // Last member, hence destroyed before the list that its callback appends to.
    Subscription stored;
};

} // namespace

TEST_F(WaveformServiceTest, UploadsListsServesAndRemoves)
{
    EXPECT_EQ(httpGet(port, "/api/waveform/inventory").body, R"({"files":{}})");
    waveforms.noteNeededWaveform("/show/a.wav");
    EXPECT_EQ(httpGet(port, "/api/waveform/needed").body, R"({"paths":["/show/a.wav"]})");

    // A plain batch with one bad item, and a gzip batch of one long stereo item.
    const QByteArray plain = R"({"waveforms":[)" + item("/show/a.wav", ramp(1500), "100|1") +
                             R"(,{"paths":["/show/bad.wav"],"duration":-1,"left":[0.5]}]})";
    // The negative duration drops only its own item: the batch still answers ok, and the inventory
    // below has a.wav but no bad.wav.
    EXPECT_EQ(httpPost(port, "/api/waveform/batch", plain).body, R"({"ok":true})");
    const QByteArray zipped = GzipCodec::compress(
        R"({"waveforms":[)" + item("/show/C.wav", ramp(4000), "300|3", ramp(4000, 0.5)) + "]}");
    EXPECT_EQ(httpPost(port, "/api/waveform/batch", zipped).body, R"({"ok":true})");

    // The inventory goes by lower-cased file name without the folder, so /show/C.wav is listed as
    // c.wav.
    EXPECT_EQ(getJson("/api/waveform/inventory"),
              QJsonObject({{"files", QJsonObject{{"a.wav", "100|1"}, {"c.wav", "300|3"}}}}));
    EXPECT_EQ(httpGet(port, "/api/waveform/needed").body, R"({"paths":[]})");
    // The notification is waited for, as the reply alone does not show that the observer has run.
    ASSERT_TRUE(waitUntil([&] { return storedPaths.contains("/show/C.wav"); }));

    // A waveform is served by an id that a snapshot handed out, and only then.
    const QString id = *WaveformIdTable::idOf("/show/C.wav");
    EXPECT_EQ(httpGet(port, "/api/waveform?id=" + id.toUtf8()).body, R"({"ready":false})");
    ASSERT_EQ(idFromStatus("/show/C.wav"), id);
    const QJsonObject payload = getJson("/api/waveform?id=" + id.toUtf8());
    EXPECT_EQ(payload["ready"], true);
    EXPECT_EQ(payload["duration"], 42.5);
    EXPECT_EQ(payload["stereo"], true);
    const QJsonArray left = payload["left"].toArray();
    ASSERT_EQ(left.size(), 2000);
    // Thinned to the larger of each pair.
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](const QJsonValue& v) { return v == 0.75; }));
    const QJsonArray right = payload["right"].toArray();
    ASSERT_EQ(right.size(), 2000);
    // At half scale the first pair is 0.125 and 0.375.
    EXPECT_EQ(right[0], 0.375);
    // Fewer than 2000 values come back as they are.
    const QJsonObject shorter = getJson("/api/waveform?id=" + idFromStatus("/show/a.wav").toUtf8());
    EXPECT_EQ(shorter["left"].toArray().size(), 1500);
    EXPECT_EQ(shorter["stereo"], false);

    // Removal, by one path and by a list.
    EXPECT_EQ(httpPost(port, "/api/waveform/remove", R"({"path":"  /show/C.wav "})").body,
              R"({"ok":true})");
    EXPECT_EQ(httpGet(port, "/api/waveform/inventory").body, R"({"files":{"a.wav":"100|1"}})");
    // This id was served a moment ago; with the waveform gone from the store it is not ready
    // again.
    EXPECT_EQ(httpGet(port, "/api/waveform?id=" + id.toUtf8()).body, R"({"ready":false})");
    EXPECT_EQ(httpPost(port, "/api/waveform/remove", R"({"paths":["/show/a.wav"]})").status, 200);
    EXPECT_EQ(httpGet(port, "/api/waveform/inventory").body, R"({"files":{}})");
    // A path of spaces trims to nothing, which leaves no path to remove.
    EXPECT_EQ(httpPost(port, "/api/waveform/remove", R"({"path":" "})").status, 400);
}

TEST_F(WaveformServiceTest, StoresOneItemPlainOrCompressed)
{
    EXPECT_EQ(httpPost(port, "/api/waveform", item("/show/one.wav", ramp(10), "1|1")).body,
              R"({"ok":true})");
    EXPECT_EQ(httpPost(port, "/api/waveform",
                       GzipCodec::compress(item("/show/two.wav", ramp(10), "2|2")))
                  .body,
              R"({"ok":true})");
    // The batch form is not an item.
    EXPECT_EQ(httpPost(port, "/api/waveform",
                       R"({"waveforms":[)" + item("/show/three.wav", ramp(10), "3|3") + "]}")
                  .status,
              400);
    // keys() comes back sorted, so the order is fixed; three.wav is absent because the refused
    // body stored nothing.
    EXPECT_EQ(getJson("/api/waveform/inventory")["files"].toObject().keys(),
              (QStringList{"one.wav", "two.wav"}));
}

TEST_F(WaveformServiceTest, BoundsWhatABodyInflatesTo)
{
    struct Row {
        const char* name;
        QByteArray target;
        QByteArray body;
        int status;
    };
    // The limit belongs to the route: the same 2,000,002 bytes fail as a single upload but pass on
    // the batch route, which also accepts a bare item. The last row cuts a gzip stream to 40
    // bytes, so it cannot be inflated to its end.
    const Row rows[] = {
        {"one item within 2,000,000 bytes", "/api/waveform", paddedGzipItem("/show/s1.wav", 1999000), 200},
        {"one item beyond 2,000,000 bytes", "/api/waveform", paddedGzipItem("/show/s2.wav", 2000001), 400},
        {"the same on the batch route", "/api/waveform/batch", paddedGzipItem("/show/b1.wav", 2000001), 200},
        {"a batch beyond 32,000,000 bytes", "/api/waveform/batch",
         paddedGzipItem("/show/b2.wav", 32000001), 400},
        {"a damaged stream", "/api/waveform/batch", GzipCodec::compress(item("/show/b3.wav", ramp(3), "x")).left(40), 400},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(httpPost(port, row.target, row.body).status, row.status);
    }
    EXPECT_EQ(getJson("/api/waveform/inventory")["files"].toObject().keys(),
              (QStringList{"b1.wav", "s1.wav"}));
}

// A congested Wi-Fi brings a batch of 600 KB at 16 KiB/s, for half a minute and more: it is
// taken in whole and its waveforms land.
TEST_F(WaveformServiceTest, ABatchComingInAtSixteenKibibytesASecondLands)
{
    QByteArray batch = R"({"waveforms":[)";
    for (int i = 0; i < 10; ++i)
        batch += (i ? "," : "") + item(QStringLiteral("/show/slow%1.wav").arg(i), ramp(12000),
                                       QStringLiteral("%1|1").arg(i));
    batch += "]}";
    // 12000 values at 5 characters each make about 60,000 bytes an item, so ten items just pass
    // the mark.
    ASSERT_GT(batch.size(), 600'000);

    QTcpSocket upload;
    upload.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(upload.waitForConnected());
    upload.write("POST /api/waveform/batch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                 QByteArray::number(batch.size()) + "\r\n\r\n");
    // About 601,000 bytes in pieces of 16384 make 37 rounds, so the web side is advanced by 37
    // seconds in all. mid() cuts the last piece short.
    for (qsizetype sent = 0; sent < batch.size(); sent += 16384) {
        upload.write(batch.mid(sent, 16384));
        // The piece must have left the socket's buffer before time moves on, or the server would
        // see the second pass with bytes still held back here.
        while (upload.bytesToWrite() > 0 && upload.waitForBytesWritten(10000)) {
        }
        advanceWeb(std::chrono::seconds(1));
    }
    QByteArray answer;
    // The test takes the reply as complete when the server closes the connection. Data is gathered
    // on each poll, and the read after the wait picks up what came with the close.
    EXPECT_TRUE(waitUntil(
        [&] {
            upload.waitForReadyRead(10);
            answer += upload.readAll();
            return upload.state() == QAbstractSocket::UnconnectedState;
        },
        10000));
    answer += upload.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.left(100).constData();
    EXPECT_TRUE(answer.endsWith(R"({"ok":true})"));
    const QJsonObject files = getJson("/api/waveform/inventory")["files"].toObject();
    EXPECT_EQ(files.size(), 10);
    EXPECT_EQ(files["slow9.wav"], "9|1");
}
