// The display bench's preload meter: when the waveform preload of a walk counts as ended.
#include "app/PreloadMeter.h"

#include "show/crawls/PreloadCrawl.h"
#include "waveform/WaveformStore.h"

#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// The meter's lines: workspace id, start, end, files.
QList<QByteArrayList> statsLines(const QString& path)
{
    QFile file(path);
    QList<QByteArrayList> lines;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                lines << line.split(' ');
    return lines;
}

} // namespace

// On a loaded machine, or with a QLab that answers late, the walk's first question can stay
// unanswered for long: nothing is queued then because nothing is known yet. The end counts only
// once the cue lists have come, and the files handed over after that are counted.
TEST(PreloadMeter, AWalkEndsOnlyOnceItHasHadItsFirstAnswer)
{
    QTemporaryDir dir;
    const QString stats = dir.filePath("preload-stats");
    WaveformStore store;
    PreloadCrawl crawl(store);
    PreloadMeter meter(stats, crawl, store);
    ASSERT_TRUE(crawl.start("W"));

    // Three times the half second of quiet that ends a walk, and more: still no answer, no end.
    const QDeadlineTimer unanswered(1800);
    while (!unanswered.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(statsLines(stats).size(), 0) << "an unanswered walk was taken for its end";

    // The answers: one list of two audio cues, whose files go to the store.
    crawl.handleCueListIDs({"L"});
    crawl.handleChildIDs({"A", "B"});
    for (const QString id : {"A", "B"}) {
        const QString cue = "/workspace/W/cue_id/" + id;
        crawl.handleProperty(id, cue + "/type", QStringLiteral("Audio"));
        crawl.handleProperty(id, cue + "/fileTarget", "/show/audio/missing-" + id + ".wav");
        crawl.handleProperty(id, cue + "/startTime", 0.0);
        crawl.handleProperty(id, cue + "/endTime", 0.0);
    }
    crawl.takeRequests(1000); // sent, and answered above
    ASSERT_TRUE(test::waitUntil([&] { return !statsLines(stats).isEmpty(); }, 5000));
    const QList<QByteArrayList> lines = statsLines(stats);
    ASSERT_EQ(lines.size(), 1);
    ASSERT_EQ(lines[0].size(), 4);
    EXPECT_EQ(lines[0][0], "W");
    // The unanswered time is in the preload (its start is the meter's first look, within 0.25 s).
    EXPECT_GE(lines[0][2].toDouble() - lines[0][1].toDouble(), 1.8 - 0.25);
    EXPECT_EQ(lines[0][3], "2");
    store.waitForPreloads();
}
