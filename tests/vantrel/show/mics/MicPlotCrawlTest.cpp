#include "show/mics/MicPlotCrawl.h"
#include "show/mics/MicPlotFields.h"
#include "show/mics/MicPlotStore.h"

#include "shared/UserDefaults.h"

#include "CrawlTestSupport.h"
#include "support/LinkTestSupport.h"
#include "support/ManualScheduler.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

QStringList micPlotCueIds(const std::vector<MicPlotCue>& cues)
{
    QStringList ids;
    for (const MicPlotCue& cue : cues)
        ids.append(cue.id);
    return ids;
}

struct MicPlotCrawlTest : ::testing::Test {
    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + "/defaults.json"};
    ObservableObject owner;
    MicPlotFields fields{&owner};
    ManualScheduler scheduler;
    FakeCrawlLink link;
    ScriptedQLab qlab;
    std::vector<std::vector<MicPlotCue>> published;
    MicPlotStore store{fields, defaults, [this] { return link.link().workspaceId(); }};
    MicPlotCrawl crawl{fields, store, scheduler,
                       MicPlotCrawl::Services{
                           link.link(), [this](const auto& cues) { published.push_back(cues); }}};

    // A cue list L holding 1, a group G with 2a and 2b, and 3.
    void buildShow()
    {
        qlab.cueLists = {"L"};
        qlab.add({"L", "Cue List", "Main", "", 0, "", {"1", "G", "3"}});
        qlab.add({"1", "Audio", "One", "1", 5});
        qlab.add({"G", "Group", "Both", "2", 8, "", {"2a", "2b"}});
        qlab.add({"2a", "Audio", "Two A", "2a", 4});
        qlab.add({"2b", "Audio", "Two B", "2b", 8});
        qlab.add({"3", "Memo", "Three", "3", 0});
    }
    void settle()
    {
        for (int round = 0; round < 100; ++round) {
            runPostedWork();
            qlab.answer(link, nullptr, &crawl);
            runPostedWork();
            if (!link.hasOutbox())
                return;
        }
        FAIL() << "the crawl keeps asking";
    }
    void pass(std::chrono::milliseconds time)
    {
        for (auto done = 0ms; done < time; done += 100ms) {
            scheduler.advance(100ms);
            settle();
        }
    }
};

} // namespace

TEST(MicPlotRequests, KeysAndAddresses)
{
    struct Row {
        const char* key;
        std::optional<QString> address;
    };
    const Row rows[] = {
        {"cueListIDs", "/workspace/W/cueLists/uniqueIDs/shallow"},
        {"X/children", "/workspace/W/cue_id/X/children/uniqueIDs/shallow"},
        {"X/type", "/workspace/W/cue_id/X/type"},
        {"X/duration", "/workspace/W/cue_id/X/duration"},
        {"X", std::nullopt},
        {"X/", std::nullopt},
        {"/type", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(micPlotRequestAddress(row.key, "W"), row.address);
        // Every address the crawl asks answers to its own key.
        if (row.address) {
            EXPECT_EQ(micPlotRequestKey("/reply" + *row.address), QString(row.key));
        }
    }
    struct KeyRow {
        const char* address;
        std::optional<QString> key;
    };
    const KeyRow replies[] = {
        {"/workspace/W/cue_id/X/children/uniqueIDs", "X/children"},
        {"/workspace/W/cue_id/X/children", std::nullopt},
        {"/cue_id/X/name", "X/name"},
        {"/cue_id/X/number", "X/number"},
        {"/cue_id/X/actionElapsed", std::nullopt},
        {"/cue_id//type", std::nullopt},
        {"/cue/1/type", std::nullopt},
    };
    for (const KeyRow& row : replies) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(micPlotRequestKey(row.address), row.key);
    }
}

TEST_F(MicPlotCrawlTest, AGroupGivesItsCuesAndIsNeverAskedItsDuration)
{
    buildShow();
    crawl.loadMicPlot("W");
    EXPECT_TRUE(fields.micPlotLoading);
    EXPECT_EQ(fields.micPlotMessage.get(), "正在读取 QLab 的播放 CUE…");
    EXPECT_TRUE(crawl.isScanning());
    settle();

    EXPECT_EQ(micPlotCueIds(fields.micPlotCues), (QStringList{"1", "2a", "2b", "3"}));
    EXPECT_FALSE(fields.micPlotLoading);
    EXPECT_EQ(fields.micPlotMessage.get(), "");
    EXPECT_FALSE(crawl.isScanning());
    EXPECT_EQ(link.count("/workspace/W/cue_id/G/duration"), 0);
    EXPECT_EQ(link.count("/workspace/W/cue_id/G/children/uniqueIDs/shallow"), 1);
    EXPECT_EQ(link.count("/workspace/W/cue_id/L/type"), 0); // known: a cue list
    const MicPlotCue& twoA = fields.micPlotCues.get()[1];
    EXPECT_EQ(twoA.name, "Two A");
    EXPECT_EQ(twoA.number, "2a");
    EXPECT_EQ(twoA.type, "Audio");
    EXPECT_EQ(twoA.duration, 4.0);
    EXPECT_FALSE(twoA.colorName);
    EXPECT_FALSE(twoA.filePath);
    EXPECT_EQ(fields.micPlotCues.get()[3].duration, 0.0); // a memo has no length
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], fields.micPlotCues.get());
}

TEST_F(MicPlotCrawlTest, AWorkspaceIsLoadedAndCrawledOnce)
{
    buildShow();
    crawl.loadMicPlot("W");
    settle();
    const std::vector<MicPlotCue> first = fields.micPlotCues;
    link.clear();
    crawl.loadMicPlot("W");
    settle();
    EXPECT_TRUE(link.addresses().isEmpty());
    EXPECT_EQ(fields.micPlotCues.get(), first);
    EXPECT_EQ(published.size(), 1u);

    // Starting for another workspace in the cache loads that one's plot first.
    defaults.setData("micPlot.V", R"({"micCount": 3})");
    link.workspace = "V";
    crawl.start();
    EXPECT_EQ(store.workspaceID(), "V");
    EXPECT_EQ(fields.micCount.get(), 3);
    EXPECT_EQ(link.addresses(), QStringList{"/workspace/V/cueLists/uniqueIDs/shallow"});
}

TEST_F(MicPlotCrawlTest, WithoutWorkspaceOrCueLists)
{
    link.workspace.reset();
    crawl.start();
    EXPECT_FALSE(fields.micPlotLoading);
    EXPECT_EQ(fields.micPlotMessage.get(), "还没有连上 QLab");
    EXPECT_TRUE(link.addresses().isEmpty());

    link.workspace = "W";
    crawl.start(); // no cue lists at all
    settle();
    EXPECT_TRUE(fields.micPlotCues.get().empty());
    EXPECT_EQ(fields.micPlotMessage.get(), "这个工作区里没有播放 CUE");
    EXPECT_FALSE(crawl.isScanning());

    // An error reply to the cue-list query ends the crawl the same way.
    crawl.start();
    crawl.handleMicPlotCueListIDsReply(std::nullopt);
    runPostedWork();
    EXPECT_EQ(fields.micPlotMessage.get(), "这个工作区里没有播放 CUE");
    EXPECT_FALSE(crawl.isScanning());
}

TEST_F(MicPlotCrawlTest, ErrorsAndOddValues)
{
    qlab.cueLists = {"L"};
    qlab.add({"L", "Cue List", "Main", "", 0, "", {"a", "u", "a", "z", "n", "t"}});
    qlab.add({"a", "Audio", "A", "1", 2});
    qlab.add({"z", "Audio", "Zero", "2", 0});
    qlab.add({"n", "Audio", "Negative", "3", -1});
    qlab.add({"t", "Audio", "Text", "4", 0});
    // "u" is unknown to QLab: every question about it is an error.
    qlab.override = [](const SentQuery& query) -> std::optional<QJsonValue> {
        if (query.address.endsWith("/t/duration"))
            return QJsonValue("long");
        return std::nullopt;
    };
    crawl.loadMicPlot("W");
    settle();
    // A cue listed twice is listed once; a cue whose type is an error is listed without one.
    EXPECT_EQ(micPlotCueIds(fields.micPlotCues), (QStringList{"a", "u", "z", "n", "t"}));
    const auto& cues = fields.micPlotCues.get();
    EXPECT_FALSE(cues[1].type);
    EXPECT_FALSE(cues[1].duration);
    EXPECT_EQ(cues[1].name, "");
    EXPECT_EQ(cues[2].duration, 0.0);
    EXPECT_EQ(cues[3].duration, 0.0);
    EXPECT_EQ(cues[4].duration, 0.0);
    EXPECT_EQ(link.count("/workspace/W/cue_id/a/type"), 1); // asked once, listed twice
}

// Replies that list a container inside itself end, with each cue once.
TEST_F(MicPlotCrawlTest, ContainersListedInsideThemselves)
{
    buildShow();
    qlab.cues["G"].children = {"2a", "G", "L", "2b"};
    crawl.loadMicPlot("W");
    settle();
    EXPECT_EQ(micPlotCueIds(fields.micPlotCues), (QStringList{"1", "2a", "2b", "3"}));
}

TEST_F(MicPlotCrawlTest, ALinkThatIsNotReadyEndsAfterThirtySeconds)
{
    buildShow();
    link.ready = false;
    crawl.loadMicPlot("W");
    pass(29900ms);
    EXPECT_TRUE(crawl.isScanning());
    EXPECT_TRUE(fields.micPlotLoading);
    pass(100ms);
    EXPECT_FALSE(crawl.isScanning());
    EXPECT_TRUE(fields.micPlotCues.get().empty());
    // Nothing was learnt: that is not a workspace without cues.
    EXPECT_EQ(fields.micPlotMessage.get(), "QLab 没有回答这个工作区有哪些 CUE 列表");
    // Replies after the end are ignored.
    link.ready = true;
    crawl.handleMicPlotCueListIDsReply(QStringList{"L"});
    EXPECT_TRUE(link.addresses().isEmpty());
}

// A show on a slow link: answers keep coming, one every 0.2 s, for longer than the 30 s in which
// a crawl that hears nothing ends. It is not cut short, and ends complete.
TEST_F(MicPlotCrawlTest, ACrawlThatKeepsBeingAnsweredIsNotCutShort)
{
    QStringList ids;
    for (int i = 0; i < 60; ++i) {
        ids.append(QStringLiteral("c%1").arg(i));
        qlab.add({ids.back(), "Audio", "Cue " + ids.back(), QString::number(i + 1), 2});
    }
    qlab.cueLists = {"L"};
    qlab.add({"L", "Cue List", "Main", "", 0, "", ids});
    link.stream = 1;
    crawl.loadMicPlot("W");
    auto took = 0ms;
    for (; crawl.isScanning() && took < 120s; took += 200ms) {
        link.streamHeardAt = scheduler.clock().now();
        scheduler.advance(200ms);
        if (const auto query = link.takeNext())
            qlab.reply(*query, nullptr, &crawl);
        runPostedWork();
    }
    EXPECT_GT(took, 30s);
    EXPECT_EQ(fields.micPlotCues.get().size(), 60u);
    EXPECT_EQ(fields.micPlotMessage.get(), "");
}

// Replies travel by UDP: a key whose answer did not come is asked again, so one lost reply
// does not cut the mic plot short.
TEST_F(MicPlotCrawlTest, UnansweredQuestionsAreAskedAgain)
{
    buildShow();
    QSet<QString> lostOnce;
    qlab.lose = [&lostOnce](const SentQuery& query) {
        if (lostOnce.contains(query.address))
            return false;
        lostOnce.insert(query.address);
        return true; // every question's first answer is lost
    };
    crawl.loadMicPlot("W");
    settle();
    EXPECT_TRUE(crawl.isScanning());
    pass(20s);
    EXPECT_FALSE(crawl.isScanning());
    EXPECT_EQ(micPlotCueIds(fields.micPlotCues), (QStringList{"1", "2a", "2b", "3"}));
    EXPECT_EQ(fields.micPlotCues.get()[2].name, "Two B");
    EXPECT_EQ(link.count("/workspace/W/cueLists/uniqueIDs/shallow"), 2);
    EXPECT_EQ(link.count("/workspace/W/cue_id/2b/name"), 2);
}

// A show of thousands of cues never has more than 48 questions out at once, however fast the
// replies come; each answer lets one more go.
TEST_F(MicPlotCrawlTest, AtMost48QuestionsAreOutAtOnce)
{
    QStringList ids;
    for (int i = 0; i < 2000; ++i) {
        const QString id = QStringLiteral("c%1").arg(i);
        ids.append(id);
        qlab.add({id, "Audio", "Cue " + id, QString::number(i + 1), 2});
    }
    qlab.cueLists = {"L"};
    qlab.add({"L", "Cue List", "Main", "", 0, "", ids});
    crawl.loadMicPlot("W");
    int mostOut = 0;
    while (const auto query = link.takeNext()) {
        mostOut = std::max(mostOut, int(link.outbox.size()) + 1);
        qlab.reply(*query, nullptr, &crawl);
    }
    runPostedWork();
    EXPECT_EQ(mostOut, 48);
    EXPECT_FALSE(crawl.isScanning());
    EXPECT_EQ(fields.micPlotCues.get().size(), 2000u);
    EXPECT_EQ(fields.micPlotCues.get().back().name, "Cue c1999");
    EXPECT_EQ(link.count("/workspace/W/cue_id/c0/type"), 1);
}

// A question unanswered after its last try is given up: the crawl ends with what it knows, and
// names the list whose cues QLab never told, instead of saying the workspace has none.
TEST_F(MicPlotCrawlTest, AListNeverAnsweredIsNamed)
{
    buildShow();
    qlab.cueLists = {"L", "M"};
    qlab.add({"M", "Cue List", "Spot", "", 0, "", {"4"}});
    qlab.add({"4", "Audio", "Four", "4", 1});
    qlab.lose = [](const SentQuery& query) { return query.address.contains("/cue_id/L/children"); };
    crawl.loadMicPlot("W");
    settle();
    pass(7900ms);
    EXPECT_TRUE(crawl.isScanning());
    pass(200ms);
    EXPECT_FALSE(crawl.isScanning());
    EXPECT_EQ(link.count("/workspace/W/cue_id/L/children/uniqueIDs/shallow"), 8);
    EXPECT_EQ(micPlotCueIds(fields.micPlotCues), QStringList{"4"});
    EXPECT_EQ(fields.micPlotMessage.get(),
              "QLab 没有回答第 1 个 CUE 列表里有哪些 CUE，播放 CUE 不完整");

    // A group's name says which: on one line, cut short.
    qlab.lose = [](const SentQuery& query) { return query.address.contains("/cue_id/G/children"); };
    qlab.cues["G"].name = "第二幕\nAct Two: the very long name of a group of cues";
    crawl.start();
    settle();
    pass(8100ms);
    EXPECT_EQ(fields.micPlotMessage.get(),
              "QLab 没有回答「第二幕 Act Two: the very long nam…」里有哪些 CUE，播放 CUE 不完整");
    EXPECT_EQ(micPlotCueIds(fields.micPlotCues), (QStringList{"1", "3", "4"}));
}

TEST_F(MicPlotCrawlTest, ANewCrawlHidesTheLateEndOfTheOldOne)
{
    buildShow();
    crawl.loadMicPlot("W");
    crawl.handleMicPlotCueListIDsReply(QStringList()); // ends: its publication is on its way
    crawl.start();
    runPostedWork();
    EXPECT_TRUE(fields.micPlotLoading);
    EXPECT_EQ(fields.micPlotMessage.get(), "正在读取 QLab 的播放 CUE…");
    EXPECT_TRUE(published.empty());
    // The old crawl's time-out finds a newer generation and does nothing; the new one, its cue
    // lists answered and nothing after, ends 30 s after that answer.
    link.ready = false;
    pass(31s);
    EXPECT_EQ(published.size(), 1u);
}
