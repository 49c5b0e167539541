// The status snapshot's hop to the main thread, and the answers made of a snapshot.
#include "web/ShowModelAccess.h"
#include "web/StatusAnswers.h"
#include "web/WaveformIdTable.h"

#include "support/ShowModelFixture.h"
#include "support/TestUtil.h"

#include "shared/GzipCodec.h"
#include "shared/SerialQueue.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace vantrel;
using vantrel::test::waitUntil;

namespace {

// A wall clock one second later at each reading, which can act at a reading: the main thread
// reads it once a build, once the build has begun.
class SteppingWallClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    QDateTime wallNow() const override
    {
        const int reading = m_readings++;
        if (onReading)
            onReading(reading);
        return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC).addSecs(reading);
    }
    int readings() const { return m_readings; }

    std::function<void(int)> onReading;

private:
    mutable std::atomic<int> m_readings = 0;
};

} // namespace

TEST(ShowModelAccessTest, RequestsShareABuildOnlyUntilItHasBegun)
{
    test::ShowModelHolder show;
    OSCManager& model = show.buildSettled();
    WaveformIdTable ids;
    SteppingWallClock clock;
    SerialQueue web(QStringLiteral("test.web"));
    ShowModelAccess access(ids, clock, web.context());
    access.setManager(&model);

    std::mutex mutex;
    std::map<int, QString> clocks; // by request
    const auto request = [&](int number) {
        access.snapshotJSON([&, number](QByteArray json) {
            const auto timer = QJsonDocument::fromJson(json).object()["timer"].toObject();
            std::lock_guard lock(mutex);
            clocks[number] = timer["clock"].toString();
        });
    };
    const auto answered = [&] {
        std::lock_guard lock(mutex);
        return clocks.size();
    };

    // Two requests before the main thread turns: one build for both. Two more come while that
    // build is under way, after it has read the model's time: they wait for the next build.
    web.sync([&] {
        request(0);
        request(1);
    });
    clock.onReading = [&](int reading) {
        if (reading == 0)
            web.sync([&] {
                request(2);
                request(3);
            });
    };
    ASSERT_TRUE(waitUntil([&] { return answered() == 4; }));
    web.sync([] {}); // the answers have returned
    EXPECT_EQ(clocks[0], clocks[1]);
    EXPECT_EQ(clocks[2], clocks[3]);
    EXPECT_NE(clocks[2], clocks[0]);
    EXPECT_EQ(clock.readings(), 2);
}

TEST(StatusAnswersTest, AnswersEachSnapshotAsAFreshEncodingWould)
{
    const QString json = QStringLiteral("application/json; charset=utf-8");
    const QByteArray compressible = "{\"cues\":\"" + QByteArray(400, 'a') + "\"}";
    StatusAnswers answers;
    // Twice each, so that the kept answers are checked as well as the new ones.
    for (const QByteArray& snapshot :
         {compressible, compressible, QByteArray(R"({"cue":1})"), QByteArray(R"({"cue":1})")}) {
        SCOPED_TRACE(snapshot.left(20).constData());
        const QString tag = entityTag(snapshot);
        struct Row {
            std::optional<QString> offered;
            bool gzip;
            HttpResponse expected;
        };
        const Row rows[] = {
            {std::nullopt, false, {200, json, snapshot, tag, false}},
            {std::nullopt, true, {200, json, snapshot, tag, true}},
            {tag, true, {304, json, {}, tag, false}},
            {"W/" + tag, false, {200, json, snapshot, tag, false}},
            {entityTag("{}"), true, {200, json, snapshot, tag, true}},
        };
        for (const Row& row : rows) {
            const HttpResponse answer = answers.answer(snapshot, row.offered, row.gzip);
            EXPECT_EQ(answer.status, row.expected.status);
            EXPECT_EQ(answer.entityTag, tag);
            EXPECT_EQ(answer.encode(), row.expected.encode());
        }
    }
    // The compressed answer is the one a client that accepts gzip gets.
    const QByteArray wire = answers.answer(compressible, std::nullopt, true).encode();
    EXPECT_TRUE(wire.contains("\r\nContent-Encoding: gzip\r\n"));
    EXPECT_EQ(GzipCodec::decompress(wire.mid(wire.indexOf("\r\n\r\n") + 4), 1 << 20), compressible);
}
