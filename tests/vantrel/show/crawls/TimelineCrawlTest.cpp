#include "show/crawls/TimelineCrawl.h"
#include "show/crawls/TimelineFields.h"

#include "CrawlTestSupport.h"
#include "support/LinkTestSupport.h"
#include "support/ManualScheduler.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

QStringList timelineCueIds(const std::vector<MicPlotCue>& cues)
{
    QStringList ids;
    for (const MicPlotCue& cue : cues)
        ids.append(cue.id);
    return ids;
}

const QString listChildValues = "/workspace/W/cue_id/L/children/valuesForKeys";
const QString listChildIDs = "/workspace/W/cue_id/L/children/uniqueIDs/shallow";
const QString cueLists = "/workspace/W/cueLists/uniqueIDs/shallow";

struct TimelineCrawlTest : ::testing::Test {
    ObservableObject owner;
    TimelineFields fields{&owner};
    ManualScheduler scheduler;
    FakeCrawlLink link;
    ScriptedQLab qlab;
    QStringList preloaded;
    QStringList scriptQueries;
    QStringList scriptAnswer;
    TimelineCrawl crawl{fields, scheduler,
                        TimelineCrawl::Services{
                            link.link(), [this](const QString& path) { preloaded.append(path); },
                            [this](const QString& id) {
                                scriptQueries.append(id);
                                return scriptAnswer;
                            }}};

    // Answers what the crawl asked, runs the posted publications, and repeats until quiet.
    void settle()
    {
        for (int round = 0; round < 100; ++round) {
            runPostedWork();
            qlab.answer(link, &crawl, nullptr);
            runPostedWork();
            if (!link.hasOutbox())
                return;
        }
        FAIL() << "the crawl keeps asking";
    }
    // Moves time on in small steps, answering and publishing in between.
    void pass(std::chrono::milliseconds time)
    {
        for (auto done = 0ms; done < time; done += 50ms) {
            scheduler.advance(50ms);
            settle();
        }
    }
    QJsonArray childValues(std::initializer_list<const char*> ids) const
    {
        QJsonArray items;
        for (const char* id : ids)
            items.append(qlab.values(qlab.cues.value(id)));
        return items;
    }
};

} // namespace

TEST_F(TimelineCrawlTest, WithoutWorkspaceItOnlySaysSo)
{
    link.workspace.reset();
    MicPlotCue old;
    old.id = "old";
    fields.timelineCues = {old};
    crawl.start();
    EXPECT_FALSE(fields.timelineLoading);
    EXPECT_EQ(fields.timelineMessage.get(), "还没有连上 QLab");
    EXPECT_TRUE(fields.timelineCues.get().empty());
    EXPECT_TRUE(link.addresses().isEmpty());
    EXPECT_FALSE(crawl.isTimelineScanning());
}

TEST_F(TimelineCrawlTest, AGroupIsWalkedAndNotListed)
{
    qlab.addSmallShow();
    crawl.start();
    EXPECT_TRUE(crawl.isTimelineScanning());
    EXPECT_TRUE(fields.timelineLoading);
    EXPECT_EQ(fields.timelineMessage.get(), "正在读取名称和时长…");
    settle();

    EXPECT_EQ(timelineCueIds(fields.timelineCues), (QStringList{"1", "2a", "2b", "3"}));
    EXPECT_FALSE(fields.timelineLoading);
    EXPECT_EQ(fields.timelineMessage.get(), "");
    EXPECT_FALSE(crawl.isTimelineScanning());
    EXPECT_EQ(link.addresses(), (QStringList{cueLists, listChildValues,
                                             "/workspace/W/cue_id/G/children/valuesForKeys"}));
    EXPECT_EQ(link.sent[1].argument, TimelineFields::timelineValueKeys);
    // Everything came with the children's values: no per-cue query, no waveform preload.
    EXPECT_TRUE(preloaded.isEmpty());
    const MicPlotCue& first = fields.timelineCues.get().front();
    EXPECT_EQ(first.name, "One");
    EXPECT_EQ(first.number, "1");
    EXPECT_EQ(first.duration, 5.0);
    EXPECT_EQ(first.filePath, "/s/1.wav");
    EXPECT_FALSE(first.colorName);
}

TEST_F(TimelineCrawlTest, AnEmptyWorkspaceEndsAtOnce)
{
    crawl.start();
    crawl.handleTimelineCueLists(QStringList());
    runPostedWork();
    EXPECT_FALSE(fields.timelineLoading);
    EXPECT_TRUE(fields.timelineCues.get().empty());
    EXPECT_EQ(fields.timelineMessage.get(), "这个工作区里没有 CUE");
    EXPECT_FALSE(crawl.isTimelineScanning());

    // So does an error reply to the cue-list query.
    crawl.start();
    crawl.handleTimelineCueLists(std::nullopt);
    runPostedWork();
    EXPECT_EQ(fields.timelineMessage.get(), "这个工作区里没有 CUE");
    EXPECT_FALSE(crawl.isTimelineScanning());
}

TEST_F(TimelineCrawlTest, ACueUnderTwoContainersIsListedOnceAtItsFirstPlace)
{
    qlab.addSmallShow();
    qlab.cues["G"].children = {"2a", "1", "2b"};
    crawl.start();
    settle();
    EXPECT_EQ(timelineCueIds(fields.timelineCues), (QStringList{"1", "2a", "2b", "3"}));
}

// A children reply that lists a container inside itself (or inside its own child) ends, with
// each cue once.
TEST_F(TimelineCrawlTest, ContainersListedInsideThemselvesDoNotRecurse)
{
    qlab.addSmallShow();
    qlab.cues["G"].children = {"2a", "G", "2b", "H"};
    qlab.add({"H", "Group", "Inner", "", 0, "", {"G", "4"}});
    qlab.add({"4", "Memo", "Four", "4"});
    crawl.start();
    settle();
    EXPECT_EQ(timelineCueIds(fields.timelineCues), (QStringList{"1", "2a", "2b", "4", "3"}));
    EXPECT_FALSE(crawl.isTimelineScanning());
}

TEST_F(TimelineCrawlTest, ChildValuesWithoutIdsAreAskedThriceThenByIds)
{
    qlab.addSmallShow();
    qlab.override = [](const SentQuery& query) -> std::optional<QJsonValue> {
        if (query.address == listChildValues)
            return QJsonArray{QJsonObject{{"name", "no id"}}};
        return std::nullopt;
    };
    crawl.start();
    settle();
    EXPECT_EQ(link.count(listChildValues), 3);
    EXPECT_EQ(link.count(listChildIDs), 1);
    EXPECT_EQ(timelineCueIds(fields.timelineCues), (QStringList{"1", "2a", "2b", "3"}));

    // An error reply skips the retries: the id query goes out at once.
    link.clear();
    qlab.override = nullptr;
    crawl.start();
    runPostedWork();
    crawl.handleTimelineCueLists(QStringList{"L"});
    link.clear();
    crawl.handleTimelineChildValues(listChildValues, QJsonValue(), true);
    EXPECT_EQ(link.addresses(), QStringList{listChildIDs});
}

TEST_F(TimelineCrawlTest, TheIdFallbackAsksEachChildAndFindsNestedGroups)
{
    qlab.addSmallShow();
    qlab.cues["G"].type = "GROUP";
    qlab.lose = [](const SentQuery& query) {
        return query.address.endsWith("/children/valuesForKeys");
    };
    crawl.start();
    settle();
    // Nothing has come back for L yet.
    EXPECT_TRUE(fields.timelineCues.get().empty());
    EXPECT_EQ(link.count(listChildIDs), 0);

    pass(1200ms); // the 1.2 s check: L's children by id, then each child's own values
    EXPECT_EQ(link.count(listChildIDs), 1);
    EXPECT_EQ(link.count("/workspace/W/cue_id/1/valuesForKeys"), 1);
    EXPECT_EQ(link.count("/workspace/W/cue_id/G/valuesForKeys"), 1);
    // G turned out to be a group: its children are asked for, and later by id as well.
    EXPECT_EQ(link.count("/workspace/W/cue_id/G/children/valuesForKeys"), 1);
    pass(1200ms);
    EXPECT_EQ(link.count("/workspace/W/cue_id/G/children/uniqueIDs/shallow"), 1);
    EXPECT_EQ(timelineCueIds(fields.timelineCues), (QStringList{"1", "2a", "2b", "3"}));
    EXPECT_FALSE(fields.timelineLoading);
    EXPECT_FALSE(crawl.isTimelineScanning());
    EXPECT_TRUE(scriptQueries.isEmpty());
    EXPECT_EQ(fields.timelineCues.get()[1].name, "Two A");
}

TEST_F(TimelineCrawlTest, AppleScriptIsTheLastResortForAChildList)
{
    qlab.addSmallShow();
    qlab.lose = [](const SentQuery& query) { return query.address.contains("/cue_id/L/children"); };
    crawl.start();
    settle();
    pass(1200ms);
    EXPECT_TRUE(scriptQueries.isEmpty());
    scriptAnswer = {}; // an empty answer changes nothing
    pass(450ms);
    EXPECT_EQ(scriptQueries, QStringList{"L"});
    EXPECT_TRUE(crawl.isTimelineScanning());

    // The next time, the script's ids are taken as the reply to the id query.
    crawl.start();
    settle();
    scriptAnswer = {"1", "3"};
    pass(1650ms);
    EXPECT_EQ(scriptQueries, (QStringList{"L", "L"}));
    EXPECT_EQ(timelineCueIds(fields.timelineCues), (QStringList{"1", "3"}));
    EXPECT_FALSE(crawl.isTimelineScanning());
}

TEST_F(TimelineCrawlTest, IdRepliesOutsideTheFallbackSetAreIgnored)
{
    qlab.addSmallShow();
    crawl.start();
    crawl.handleTimelineCueLists(QStringList{"L"});
    link.clear();
    crawl.handleTimelineChildIDs(listChildIDs, QStringList{"1"}, false);
    EXPECT_TRUE(link.addresses().isEmpty()); // not in the fallback set

    scheduler.advance(1200ms); // the check puts L into the fallback set
    crawl.handleTimelineChildIDs(listChildIDs, QStringList{"1"}, false);
    crawl.handleTimelineChildIDs(listChildIDs, QStringList{"1", "3"}, false); // a second reply
    EXPECT_EQ(link.count("/workspace/W/cue_id/1/valuesForKeys"), 1);
    EXPECT_EQ(link.count("/workspace/W/cue_id/3/valuesForKeys"), 0);
}

// Status texts while the crawl runs, from the cues known so far.
TEST_F(TimelineCrawlTest, ProgressTexts)
{
    qlab.cueLists = {"L"};
    QStringList children;
    for (int i = 1; i <= 12; ++i) {
        const QString id = QString::number(i);
        // Cues 10 to 12 lack their file.
        qlab.add({id, "Audio", "Cue " + id, id, 1, i < 10 ? "/s/" + id + ".wav" : ""});
        children.append(id);
    }
    qlab.add({"G", "Group", "Late", "", 0, "", {}});
    qlab.add({"L", "Cue List", "Main", "", 0, "", children + QStringList{"G"}});
    qlab.lose = [](const SentQuery& query) {
        return query.address.contains("/cue_id/G/") ||
               (query.address.endsWith("/valuesForKeys") && !query.address.contains("children"));
    };
    crawl.start();
    settle();
    // G's child list is outstanding: nothing is published yet, the count is shown.
    EXPECT_TRUE(fields.timelineCues.get().empty());
    EXPECT_EQ(fields.timelineMessage.get(), "正在读取名称和时长… 12 条");
    EXPECT_TRUE(fields.timelineLoading);

    // G's children arrive empty by id: the crawl ends, then reopens for the missing paths.
    scheduler.advance(1200ms);
    crawl.handleTimelineChildIDs("/workspace/W/cue_id/G/children/uniqueIDs/shallow", QStringList(),
                                 false);
    runPostedWork();
    runPostedWork();
    EXPECT_TRUE(crawl.isTimelineScanning());
    EXPECT_EQ(link.count("/workspace/W/cue_id/10/valuesForKeys"), 1);
    EXPECT_EQ(link.count("/workspace/W/cue_id/1/valuesForKeys"), 0);
    EXPECT_EQ(fields.timelineCues.get().size(), 12u);

    // One of them answers, still without a path.
    crawl.handleTimelineCueValues("10", qlab.values(qlab.cues.value("10")), false);
    runPostedWork();
    EXPECT_TRUE(fields.timelineLoading);
    EXPECT_EQ(fields.timelineMessage.get(), "正在读取文件路径… 9/12");
}

TEST_F(TimelineCrawlTest, LaterRepliesNeverEraseKnownValues)
{
    qlab.addSmallShow();
    qlab.lose = [](const SentQuery& query) { return query.address.endsWith("/valuesForKeys"); };
    crawl.start();
    settle();
    scheduler.advance(1200ms);
    crawl.handleTimelineChildIDs(listChildIDs, QStringList{"1", "3"}, false);
    crawl.handleTimelineCueValues(
        "1", QJsonObject{{"uniqueID", "1"}, {"name", "One"}, {"duration", 5}, {"type", "Audio"}},
        false);
    // A late children-values reply for L (no longer pending) still merges, with blanks.
    crawl.handleTimelineChildValues(
        listChildValues,
        QJsonArray{QJsonObject{
            {"uniqueID", "1"}, {"name", ""}, {"duration", 0}, {"fileTarget", "/s/one.wav"}}},
        false);
    crawl.handleTimelineCueValues("3", QJsonObject{{"uniqueID", "3"}, {"type", "Memo"}}, false);
    runPostedWork();
    ASSERT_EQ(timelineCueIds(fields.timelineCues), (QStringList{"1", "3"}));
    const MicPlotCue& one = fields.timelineCues.get().front();
    EXPECT_EQ(one.name, "One");
    EXPECT_EQ(one.duration, 5.0);
    EXPECT_EQ(one.filePath, "/s/one.wav");
    // Only a path that updates a known cue starts a waveform preload.
    EXPECT_EQ(preloaded, QStringList{"/s/one.wav"});
    EXPECT_FALSE(crawl.isTimelineScanning());
}

TEST_F(TimelineCrawlTest, AContainerWhoseChildrenNeverComeIsLeftOutWithItsCues)
{
    qlab.addSmallShow();
    qlab.lose = [](const SentQuery& query) { return query.address.contains("/cue_id/G/children"); };
    crawl.start();
    settle();
    EXPECT_TRUE(crawl.isTimelineScanning());
    // Asked once with values, then by id after 1.2 s and again each second, eight times in all.
    pass(9100ms);
    EXPECT_TRUE(crawl.isTimelineScanning());
    pass(200ms);
    EXPECT_FALSE(crawl.isTimelineScanning());
    EXPECT_EQ(timelineCueIds(fields.timelineCues), (QStringList{"1", "3"}));
    EXPECT_FALSE(fields.timelineLoading);
    // The list does not pass for the whole workspace: the group QLab never answered is named.
    EXPECT_EQ(fields.timelineMessage.get(), "QLab 没有回答「Both」里有哪些 CUE，时间线不完整");
    EXPECT_EQ(link.count("/workspace/W/cue_id/G/children/valuesForKeys"), 1);
    EXPECT_EQ(link.count("/workspace/W/cue_id/G/children/uniqueIDs/shallow"), 8);
    pass(60s);
    EXPECT_EQ(link.count("/workspace/W/cue_id/G/children/uniqueIDs/shallow"), 8);
}

// A lost cue-list reply is asked again a second later, until its last try.
TEST_F(TimelineCrawlTest, ALostCueListReplyIsAskedAgainAndTheCrawlEnds)
{
    qlab.addSmallShow();
    int lost = 0;
    qlab.lose = [&lost](const SentQuery& query) { return query.address == cueLists && lost++ < 2; };
    crawl.start();
    settle();
    pass(1500ms);
    EXPECT_EQ(link.count(cueLists), 2);
    EXPECT_EQ(fields.timelineMessage.get(), "正在读取名称和时长…");
    EXPECT_TRUE(crawl.isTimelineScanning());
    pass(1000ms);
    EXPECT_EQ(link.count(cueLists), 3);
    EXPECT_EQ(timelineCueIds(fields.timelineCues), (QStringList{"1", "2a", "2b", "3"}));
    EXPECT_FALSE(crawl.isTimelineScanning());

    // With no answer at all, the crawl ends after the last try and says what QLab did not tell.
    qlab.lose = [](const SentQuery& query) { return query.address == cueLists; };
    link.clear();
    crawl.start();
    pass(7900ms);
    EXPECT_TRUE(crawl.isTimelineScanning());
    EXPECT_TRUE(fields.timelineLoading);
    pass(200ms);
    EXPECT_EQ(link.count(cueLists), 8);
    EXPECT_FALSE(crawl.isTimelineScanning());
    EXPECT_FALSE(fields.timelineLoading);
    EXPECT_EQ(fields.timelineMessage.get(), "QLab 没有回答这个工作区有哪些 CUE 列表");
}

// A lost reply to one cue's query does not keep a cue list whose children are outstanding from
// being asked again: a watchdog pass asks again for everything outstanding.
TEST_F(TimelineCrawlTest, AWatchdogPassAsksAgainForEverythingOutstanding)
{
    qlab.addSmallShow();
    qlab.cueLists = {"L", "M"};
    qlab.add({"M", "Cue List", "Spot", "", 0, "", {"4"}});
    qlab.add({"4", "Audio", "Four", "4", 1, "/s/4.wav"});
    // L's children come only by id; cue 3's values and both of M's child lists are lost once.
    QSet<QString> lostOnce;
    qlab.lose = [&lostOnce](const SentQuery& query) {
        const QString& address = query.address;
        if (address == listChildValues)
            return true;
        const bool once =
            address.endsWith("/cue_id/3/valuesForKeys") || address.contains("/cue_id/M/children/");
        if (!once || lostOnce.contains(address))
            return false;
        lostOnce.insert(address);
        return true;
    };
    crawl.start();
    settle();
    pass(1200ms);
    EXPECT_EQ(timelineCueIds(fields.timelineCues), QStringList());
    EXPECT_EQ(fields.timelineMessage.get(), "正在读取名称和时长… 4 条");

    pass(6100ms);
    EXPECT_EQ(timelineCueIds(fields.timelineCues), (QStringList{"1", "2a", "2b", "3", "4"}));
    EXPECT_EQ(fields.timelineCues.get()[3].name, "Three");
    EXPECT_EQ(link.count("/workspace/W/cue_id/M/children/uniqueIDs/shallow"), 2);
    EXPECT_EQ(link.count("/workspace/W/cue_id/3/valuesForKeys"), 2);
    EXPECT_FALSE(crawl.isTimelineScanning());
}

// Lost replies are asked again a second later, so a crawl that loses some ends in seconds, not
// in a watchdog period per loss.
TEST_F(TimelineCrawlTest, AQueryUnansweredForASecondIsAskedAgain)
{
    const QString cue3 = "/workspace/W/cue_id/3/valuesForKeys";
    for (const int cue3Losses : {1, 2, 4, 7}) {
        SCOPED_TRACE(cue3Losses);
        link.clear();
        qlab.addSmallShow();
        // L's children come only by id, and the first id query is lost too: the ids come after
        // 2.2 s, and cue 3 a second after each of its losses.
        const auto doneBy = 2200ms + cue3Losses * 1000ms;
        int cue3Lost = 0;
        int idsLost = 0;
        qlab.lose = [&](const SentQuery& query) {
            if (query.address == listChildValues)
                return true;
            if (query.address == listChildIDs)
                return idsLost++ < 1;
            return query.address == cue3 && cue3Lost++ < cue3Losses;
        };
        crawl.start();
        settle();
        pass(doneBy - 100ms);
        EXPECT_TRUE(crawl.isTimelineScanning());
        pass(100ms);
        EXPECT_FALSE(crawl.isTimelineScanning());
        EXPECT_EQ(timelineCueIds(fields.timelineCues), (QStringList{"1", "2a", "2b", "3"}));
        EXPECT_EQ(fields.timelineCues.get()[3].name, "Three");
        EXPECT_EQ(fields.timelineMessage.get(), "");
        EXPECT_EQ(link.count(listChildIDs), 2);
        EXPECT_EQ(link.count(cue3), cue3Losses + 1);
        EXPECT_EQ(link.count("/workspace/W/cue_id/1/valuesForKeys"), 1);
    }
}

// One cue's values queries go out 48 at a time: each answer lets the next one go, and a query
// whose wait ended gives its place up and goes again before the ones never asked.
TEST_F(TimelineCrawlTest, FortyEightCueQueriesAwaitAnswersAtOnce)
{
    QStringList ids;
    for (int i = 0; i < 100; ++i)
        ids.append(QStringLiteral("c%1").arg(i));
    const auto asked = [this](int i) {
        return link.count(QStringLiteral("/workspace/W/cue_id/c%1/valuesForKeys").arg(i));
    };
    crawl.start();
    crawl.handleTimelineCueLists(QStringList{"L"});
    scheduler.advance(1200ms);
    crawl.handleTimelineChildIDs(listChildIDs, ids, false);
    runPostedWork();
    EXPECT_EQ(asked(47), 1);
    EXPECT_EQ(asked(48), 0);

    crawl.handleTimelineCueValues("c0", QJsonObject{{"uniqueID", "c0"}, {"type", "Memo"}}, false);
    EXPECT_EQ(asked(48), 1);
    EXPECT_EQ(asked(49), 0);

    scheduler.advance(1000ms); // c1 … c48 waited to the end: asked again before c49
    EXPECT_EQ(asked(0), 1);
    EXPECT_EQ(asked(1), 2);
    EXPECT_EQ(asked(48), 2);
    EXPECT_EQ(asked(49), 0);
}

// A reply that comes late, after its query was asked again, counts once: the second answer
// changes nothing, and the cue is not asked a third time.
TEST_F(TimelineCrawlTest, ALateReplyAfterARepeatCountsOnce)
{
    qlab.addSmallShow();
    crawl.start();
    crawl.handleTimelineCueLists(QStringList{"L"});
    scheduler.advance(1200ms);
    crawl.handleTimelineChildIDs(listChildIDs, QStringList{"1", "3"}, false);
    runPostedWork();
    scheduler.advance(1000ms);
    EXPECT_EQ(link.count("/workspace/W/cue_id/1/valuesForKeys"), 2);
    EXPECT_EQ(link.count("/workspace/W/cue_id/3/valuesForKeys"), 2);

    int messages = 0;
    const Subscription counting =
        fields.timelineMessage.subscribe([&](const auto&) { ++messages; });
    messages = 0;
    const QJsonObject one = qlab.values(qlab.cues.value("1"));
    crawl.handleTimelineCueValues("1", one, false); // the first ask's reply, late
    runPostedWork();
    EXPECT_EQ(messages, 1);
    QJsonObject renamed = one;
    renamed["name"] = "Renamed";
    crawl.handleTimelineCueValues("1", renamed, false); // the repeat's reply
    runPostedWork();
    EXPECT_EQ(messages, 1);
    EXPECT_TRUE(crawl.isTimelineScanning()); // 3 is still awaited

    scheduler.advance(1000ms);
    EXPECT_EQ(link.count("/workspace/W/cue_id/1/valuesForKeys"), 2);
    EXPECT_EQ(link.count("/workspace/W/cue_id/3/valuesForKeys"), 3);
    crawl.handleTimelineCueValues("3", qlab.values(qlab.cues.value("3")), false);
    runPostedWork();
    EXPECT_FALSE(crawl.isTimelineScanning());
    EXPECT_EQ(timelineCueIds(fields.timelineCues), (QStringList{"1", "3"}));
    EXPECT_EQ(fields.timelineCues.get()[0].name, "One");
}

// On the program's own timers a follow-up that adds others (a check that asks again and
// checks again) keeps what it captured until it returns.
TEST(CrawlFollowUpsTest, AFollowUpMayAddOthersWhileItRuns)
{
    FollowUps followUps(Scheduler::system());
    QStringList ran;
    const QString first = QStringLiteral("a follow-up's own text, long enough to live on the heap");
    followUps.after(0ms, [&followUps, &ran, text = first] {
        followUps.after(0ms, [&ran] { ran.append("second"); });
        followUps.after(0ms, [&ran] { ran.append("third"); });
        ran.append(text);
    });
    for (int turn = 0; turn < 100 && ran.size() < 3; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ran, (QStringList{first, "second", "third"}));
}

TEST_F(TimelineCrawlTest, InterimListsAreThrottled)
{
    qlab.cueLists = {"L"};
    qlab.add({"L", "Cue List", "Main", "", 0, "", {"a", "b"}});
    crawl.start();
    crawl.handleTimelineCueLists(QStringList{"L"});
    scheduler.advance(1200ms);
    crawl.handleTimelineChildIDs(listChildIDs, QStringList{"a", "b"}, false);
    runPostedWork();
    int publications = 0;
    const Subscription counting =
        fields.timelineCues.subscribe([&](const auto&) { ++publications; });
    publications = 0;

    const auto answer = [&](const char* id, const QString& path) {
        QJsonObject values{{"uniqueID", id}, {"type", "Audio"}};
        if (!path.isEmpty())
            values.insert("fileTarget", path);
        crawl.handleTimelineCueValues(id, values, false);
        runPostedWork();
    };
    scheduler.advance(500ms);
    answer("a", ""); // b still pending: an interim list of the two cues
    EXPECT_EQ(publications, 1);
    scheduler.advance(200ms);
    crawl.handleTimelineChildValues(listChildValues, QJsonArray{QJsonObject{{"uniqueID", "a"}}},
                                    false);
    runPostedWork();
    EXPECT_EQ(publications, 1); // same count, same paths, within 0.45 s: skipped
    crawl.handleTimelineChildValues(
        listChildValues, QJsonArray{QJsonObject{{"uniqueID", "a"}, {"fileTarget", "/a.wav"}}},
        false);
    runPostedWork();
    EXPECT_EQ(publications, 2); // one more path: published
}

// Read again while a show runs, the list shown stays, through the interim lists, until the new
// one is whole, and then gives way to it; a start clears it at once, as ever.
TEST_F(TimelineCrawlTest, AReReadShowsTheListItHasUntilTheNewOneIsWhole)
{
    MicPlotCue shown;
    shown.id = "shown";
    for (const bool reread : {true, false}) {
        SCOPED_TRACE(reread ? "re-read" : "start");
        fields.timelineCues = {shown};
        const QStringList before = reread ? QStringList{"shown"} : QStringList{};
        if (reread)
            EXPECT_TRUE(crawl.reread());
        else
            crawl.start();
        EXPECT_TRUE(fields.timelineLoading);
        EXPECT_EQ(timelineCueIds(fields.timelineCues), before);
        crawl.handleTimelineCueLists(QStringList{"L"});
        scheduler.advance(1200ms); // the children's values never come: asked by ids
        crawl.handleTimelineChildIDs(listChildIDs, QStringList{"a", "b"}, false);
        runPostedWork();

        const auto answer = [&](const char* id) {
            crawl.handleTimelineCueValues(
                id, QJsonObject{{"uniqueID", id}, {"type", "Audio"}, {"fileTarget", "/x.wav"}},
                false);
            runPostedWork();
        };
        answer("a"); // an interim list of both cues
        EXPECT_EQ(timelineCueIds(fields.timelineCues),
                  (reread ? QStringList{"shown"} : QStringList{"a", "b"}));
        EXPECT_TRUE(fields.timelineLoading);
        answer("b");
        EXPECT_EQ(timelineCueIds(fields.timelineCues), (QStringList{"a", "b"}));
        EXPECT_FALSE(fields.timelineLoading);
        EXPECT_FALSE(crawl.isTimelineScanning());
    }
}

TEST_F(TimelineCrawlTest, TheFilePathFillRunsOncePerCrawl)
{
    qlab.cueLists = {"L"};
    qlab.add({"L", "Cue List", "Main", "", 0, "", {"a", "b"}});
    qlab.add({"a", "Audio", "A", "1", 2});
    qlab.add({"b", "Video", "B", "2", 2});
    crawl.start();
    settle();
    // The crawl ended without paths, reopened once for them, and ended again.
    EXPECT_EQ(link.count("/workspace/W/cue_id/a/valuesForKeys"), 1);
    EXPECT_EQ(link.count("/workspace/W/cue_id/b/valuesForKeys"), 1);
    EXPECT_FALSE(crawl.isTimelineScanning());
    EXPECT_FALSE(fields.timelineLoading);
    EXPECT_EQ(timelineCueIds(fields.timelineCues), (QStringList{"a", "b"}));
    pass(30s);
    EXPECT_EQ(link.count("/workspace/W/cue_id/a/valuesForKeys"), 1);
}

// Per-cue queries that could not leave because the link was not ready go out with the next
// re-ask.
TEST_F(TimelineCrawlTest, QueriesTheLinkCouldNotSendAreAskedAgain)
{
    qlab.addSmallShow();
    crawl.start();
    crawl.handleTimelineCueLists(QStringList{"L"});
    scheduler.advance(1200ms);
    link.clear();
    link.ready = false;
    crawl.handleTimelineChildIDs(listChildIDs, QStringList{"1", "3"}, false);
    runPostedWork();
    EXPECT_EQ(link.count("/workspace/W/cue_id/1/valuesForKeys"), 0);
    link.ready = true;
    link.clear();
    pass(6s); // the watchdog's re-ask
    EXPECT_EQ(link.count("/workspace/W/cue_id/1/valuesForKeys"), 1);
    EXPECT_EQ(link.count("/workspace/W/cue_id/3/valuesForKeys"), 1);
}

// Progress computed before a later publication never overrides it.
TEST_F(TimelineCrawlTest, AnOlderUpdateNeverOverridesANewerOne)
{
    qlab.addSmallShow();
    crawl.start();
    settle();
    ASSERT_FALSE(crawl.isTimelineScanning());
    // A late reply of the finished crawl posts an update; a new crawl starts before it shows.
    crawl.start();
    crawl.handleTimelineCueLists(QStringList{"L"});
    crawl.handleTimelineChildValues(listChildValues, childValues({"1", "3"}), false);
    crawl.start();
    runPostedWork();
    EXPECT_TRUE(fields.timelineLoading);
    EXPECT_EQ(fields.timelineMessage.get(), "正在读取名称和时长…");
    EXPECT_TRUE(fields.timelineCues.get().empty());
}

// A long list whose child values never come is read one cue at a time: the replies that arrive
// between two turns of the main thread make one publication, not one each (with one each the
// crawl of a few thousand cues grows with the square of their number).
TEST_F(TimelineCrawlTest, ABurstOfCueRepliesIsPublishedOnce)
{
    constexpr int cueCount = 300;
    QStringList ids;
    for (int i = 0; i < cueCount; ++i) {
        const QString id = QString::number(i);
        ids.append(id);
        qlab.add({id, "Audio", "Cue " + id, id, 2, "/s/" + id + ".wav"});
    }
    qlab.cueLists = {"L"};
    qlab.add({"L", "Cue List", "Main", "", 0, "", ids});
    qlab.lose = [](const SentQuery& query) { return query.address == listChildValues; };
    int publications = 0;
    const Subscription counting =
        fields.timelineCues.subscribe([&](const auto&) { ++publications; });
    crawl.start();
    settle();
    publications = 0;

    pass(1200ms); // the id fallback, then every cue's own query
    EXPECT_LE(publications, 2);
    EXPECT_EQ(timelineCueIds(fields.timelineCues), ids);
    EXPECT_EQ(fields.timelineCues.get().back().name, "Cue 299");
    EXPECT_FALSE(fields.timelineLoading);
    EXPECT_FALSE(crawl.isTimelineScanning());
    EXPECT_EQ(link.count("/workspace/W/cue_id/0/valuesForKeys"), 1);
    EXPECT_EQ(link.count("/workspace/W/cue_id/299/valuesForKeys"), 1);
}

// A cue list too long for one datagram, where only UDP reaches QLab, never answers either child
// query: the crawl gives up with nothing listed and names the list, instead of saying that the
// workspace is empty. A new crawl that is answered clears the warning.
TEST_F(TimelineCrawlTest, AListThatNeverAnswersEndsIncompleteNotEmpty)
{
    qlab.addSmallShow();
    qlab.cueLists = {"L", "M"};
    qlab.add({"M", "Cue List", "Spot", "", 0, "", {"4"}});
    qlab.add({"4", "Audio", "Four", "4", 1, "/s/4.wav"});
    qlab.lose = [](const SentQuery& query) { return query.address.contains("/cue_id/L/children"); };
    crawl.start();
    settle();
    pass(10s);
    EXPECT_FALSE(crawl.isTimelineScanning());
    EXPECT_FALSE(fields.timelineLoading);
    EXPECT_EQ(timelineCueIds(fields.timelineCues), QStringList{"4"});
    EXPECT_EQ(fields.timelineMessage.get(),
              "QLab 没有回答第 1 个 CUE 列表里有哪些 CUE，时间线不完整");

    qlab.lose = nullptr;
    crawl.start();
    settle();
    EXPECT_EQ(timelineCueIds(fields.timelineCues), (QStringList{"1", "2a", "2b", "3", "4"}));
    EXPECT_EQ(fields.timelineMessage.get(), "");
}

namespace {

// The timeline of a show that runs, read again after an edit (a cue added), while QLab goes
// away under the re-read: the rows shown never become fewer, and once QLab is back the re-read
// ends with the new list.
struct ReReadUnderWayTest : TimelineCrawlTest {
    const QStringList before{"1", "2a", "2b", "3"};
    const QStringList after{"1", "2a", "2b", "3", "4"};
    QStringList fewest = before; // the fewest rows shown while the re-read ran
    QString missing;             // what the status line said, the re-read not loading
    bool streamBringing = false; // the stream brings a piece of an answer at every step

    // The small show read and shown, then edited.
    void showAndEdit()
    {
        qlab.addSmallShow();
        crawl.start();
        settle();
        ASSERT_EQ(timelineCueIds(fields.timelineCues), before);
        qlab.cues["L"].children.append("4");
        qlab.add({"4", "Audio", "Four", "4", 3, "/s/4.wav"});
    }
    // Moves time on as pass() does, watching the rows and the status line at every step.
    void watch(std::chrono::milliseconds time)
    {
        for (auto done = 0ms; done < time; done += 50ms) {
            if (streamBringing) {
                std::lock_guard lock(link.mutex);
                link.streamHeardAt = scheduler.clock().now();
            }
            scheduler.advance(50ms);
            settle();
            const QStringList shown = timelineCueIds(fields.timelineCues);
            if (shown.size() < fewest.size())
                fewest = shown;
            if (!fields.timelineLoading && shown == before)
                missing = fields.timelineMessage;
        }
    }
};

} // namespace

// QLab falls silent for 15 s as the re-read asks for the list's cues (the link tells after 3 s):
// the re-read is given up, the rows stay and the status line names the list QLab left
// unanswered; QLab back, the re-read runs again and shows the new list.
TEST_F(ReReadUnderWayTest, QLabSilentForFifteenSecondsLeavesTheRowsShown)
{
    showAndEdit();
    ASSERT_FALSE(HasFatalFailure());
    bool silent = false;
    qlab.lose = [&](const SentQuery& query) {
        silent = silent || query.address.contains("/children/");
        return silent;
    };
    crawl.reread();
    watch(3s);
    {
        std::lock_guard lock(link.mutex);
        ++link.losses;
        link.answering = false;
    }
    crawl.roadOpened(); // nothing is owed yet
    watch(12s);
    EXPECT_FALSE(fields.timelineLoading);
    EXPECT_EQ(missing, "QLab 没有回答第 1 个 CUE 列表里有哪些 CUE，时间线不完整");
    EXPECT_EQ(link.count(cueLists), 2);

    silent = false;
    qlab.lose = nullptr;
    link.answering = true;
    crawl.roadOpened();
    EXPECT_TRUE(fields.timelineLoading);
    watch(1s);
    EXPECT_EQ(timelineCueIds(fields.timelineCues), after);
    EXPECT_EQ(fields.timelineMessage.get(), "");
    EXPECT_FALSE(fields.timelineLoading);
    EXPECT_EQ(fewest, before);
    EXPECT_EQ(link.count(cueLists), 3);
}

// The stream dies with the re-read's question for the list out on it, and UDP cannot carry the
// list's answer: asked again over UDP and given up, the re-read runs again at once (the road that
// died: QLab still answers over UDP), is given up again, and waits for a stream, which comes
// after 25 s; the rows stay all along.
TEST_F(ReReadUnderWayTest, ARerunAfterTheStreamDiedLeavesTheRowsShown)
{
    link.stream = 1;
    showAndEdit();
    ASSERT_FALSE(HasFatalFailure());
    qlab.lose = [&](const SentQuery& query) {
        return query.address.contains("/children/") && (query.road == 1 || link.stream == 0);
    };
    crawl.reread();
    settle();
    ASSERT_EQ(link.count(listChildValues), 2); // the re-read's, out on the stream
    link.loseStream();
    watch(20s);
    EXPECT_FALSE(fields.timelineLoading);
    EXPECT_EQ(missing, "QLab 没有回答第 1 个 CUE 列表里有哪些 CUE，时间线不完整");
    EXPECT_EQ(link.count(cueLists), 3); // the re-read, and once again
    crawl.roadOpened(); // QLab answers over UDP: the list still cannot come there
    watch(5s);
    EXPECT_EQ(link.count(cueLists), 3);

    link.stream = 2;
    crawl.roadOpened();
    watch(1s);
    EXPECT_EQ(timelineCueIds(fields.timelineCues), after);
    EXPECT_EQ(fields.timelineMessage.get(), "");
    EXPECT_EQ(fewest, before);
    EXPECT_EQ(link.count(cueLists), 4);
}

// A QLab whose answer for the list trickles for ever on the stream, the show edited under it:
// the re-read ends by itself, leaving the rows shown. Then the cues without rows that would have
// the list read again do not begin a re-read while the stream that held the last one has answered
// nothing since (the timeline stays out of loading, its refresh usable); one begins once it has.
TEST_F(ReReadUnderWayTest, AStreamThatNeverAnsweredHoldsReReadsBack)
{
    link.stream = 1;
    showAndEdit();
    ASSERT_FALSE(HasFatalFailure());
    bool trickling = true;
    qlab.lose = [&](const SentQuery& query) {
        return trickling && query.address.contains("/children/");
    };
    streamBringing = true;
    EXPECT_TRUE(crawl.reread());
    for (auto waited = 0s; waited < CrawlNews::answerUnderWayLimit + 2min && fields.timelineLoading;
         waited += 1s)
        watch(1s);
    ASSERT_FALSE(fields.timelineLoading);
    EXPECT_EQ(missing, "QLab 没有回答第 1 个 CUE 列表里有哪些 CUE，时间线不完整");
    const int asked = link.count(cueLists);

    for (int cue = 0; cue < 3; ++cue) {
        watch(10s);
        EXPECT_TRUE(crawl.rereadWaitsOnStream());
        EXPECT_FALSE(crawl.reread());
        EXPECT_FALSE(fields.timelineLoading);
        EXPECT_FALSE(crawl.isTimelineScanning());
    }
    EXPECT_EQ(link.count(cueLists), asked);
    EXPECT_EQ(fewest, before);

    // QLab answers on the stream again.
    trickling = false;
    streamBringing = false;
    ++link.streamAnswers;
    EXPECT_FALSE(crawl.rereadWaitsOnStream());
    EXPECT_TRUE(crawl.reread());
    watch(1s);
    EXPECT_EQ(timelineCueIds(fields.timelineCues), after);
    EXPECT_EQ(fields.timelineMessage.get(), "");
    EXPECT_FALSE(crawl.rereadWaitsOnStream());
}
