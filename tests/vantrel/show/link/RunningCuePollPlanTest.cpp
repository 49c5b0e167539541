// Which questions about the playing cues each poll tick asks, against a QLab that answers at
// once, late, or not at all.
#include "show/link/RunningCuePollPlan.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <utility>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

using Question = RunningCuePollPlan::Question;

QStringList cues(int count, const QString& prefix = QStringLiteral("C"))
{
    QStringList ids;
    for (int i = 1; i <= count; ++i)
        ids << prefix + QString::number(i);
    return ids;
}

// The plan against a QLab that answers every question after `delay`, except those `lost`
// says it loses; ticks of 0.1 s on a manual clock.
struct PlanDriver {
    RunningCuePollPlan plan;
    Clock::TimePoint now{};
    std::chrono::milliseconds delay{0};
    std::function<bool(const Question&)> lost = [](const Question&) { return false; };
    QHash<QString, CueAnswers> answers;
    std::deque<std::pair<Clock::TimePoint, Question>> inFlight;
    std::vector<std::vector<Question>> asked; // per tick

    std::vector<Question> tick(const QStringList& shown, const QStringList& others = {})
    {
        now += 100ms;
        while (!inFlight.empty() && inFlight.front().first <= now) {
            const Question& q = inFlight.front().second;
            answers[q.cueID].note(*CueQuestions::indexOf(q.property), inFlight.front().first);
            inFlight.pop_front();
        }
        std::vector<Question> questions = plan.next(shown, others, answers, now);
        for (const Question& q : questions) {
            if (!lost(q))
                inFlight.emplace_back(now + delay, q);
        }
        asked.push_back(questions);
        return questions;
    }

    bool answered(const QString& cueID, const QString& property) const
    {
        return answers.value(cueID).count[std::size_t(*CueQuestions::indexOf(property))] > 0;
    }
};

int countOf(const std::vector<Question>& questions, const QString& cueID,
            const QString& property = {})
{
    return int(std::count_if(questions.begin(), questions.end(), [&](const Question& q) {
        return q.cueID == cueID && (property.isEmpty() || q.property == property);
    }));
}

} // namespace

namespace vantrel {
void PrintTo(const RunningCuePollPlan::Question& q, std::ostream* os)
{
    *os << q.cueID.toStdString() << '/' << q.property.toStdString();
}
} // namespace vantrel

// A couple of cues fits the budget whole: progress on every tick, the details at once and
// again once a second, each cue's questions together in their order.
TEST(RunningCuePollPlanTest, AHandfulOfCuesKeepsTheFullCadence)
{
    PlanDriver qlab;
    const QStringList playing = cues(2);
    for (int tick = 1; tick <= 21; ++tick) {
        SCOPED_TRACE(tick);
        const std::vector<Question> questions = qlab.tick(playing);
        std::vector<Question> expected;
        for (const QString& id : playing) {
            for (const QString& p : CueQuestions::progress())
                expected.push_back({id, p});
            if (tick % 10 == 1) {
                for (const QString& p : CueQuestions::details())
                    expected.push_back({id, p});
            }
        }
        EXPECT_EQ(questions, expected);
    }
}

// A hundred cues started at once: never more than the budget in a tick; every name and number
// asked within five ticks, every elapsed time and duration within three seconds, every other
// detail within twenty; the followed cues' progress on every tick after the names, and then the
// other 92 cues' progress in turns, each about every five and a half seconds.
TEST(RunningCuePollPlanTest, AHundredCuesStayWithinTheBudget)
{
    PlanDriver qlab;
    const QStringList playing = cues(100);
    const auto allAnswered = [&](const QStringList& properties) {
        for (const QString& id : playing) {
            for (const QString& property : properties) {
                if (!qlab.answered(id, property))
                    return false;
            }
        }
        return true;
    };
    std::map<QString, int> firstTick; // when every cue had these answered
    for (int tick = 1; tick <= 300; ++tick) {
        const std::vector<Question> questions = qlab.tick(playing);
        EXPECT_LE(int(questions.size()), RunningCuePollPlan::budget);
        if (tick > 6) {
            for (const QString& id : playing.first(RunningCuePollPlan::followedCount))
                EXPECT_EQ(countOf(questions, id, "actionElapsed"), 1) << tick << id.toStdString();
        }
        for (const auto& [label, properties] :
             {std::pair{"names", QStringList{"name", "number"}},
              std::pair{"times", QStringList{"actionElapsed", "duration"}},
              std::pair{"all", CueQuestions::all()}}) {
            if (!firstTick.count(label) && allAnswered(properties))
                firstTick[label] = tick;
        }
    }
    // Answers are seen at the tick after they were asked.
    EXPECT_LE(firstTick["names"], 6);
    EXPECT_LE(firstTick["times"], 30);
    EXPECT_LE(firstTick["all"], 200);
    ASSERT_TRUE(firstTick.count("all"));

    // Over the last seven seconds every cue's progress was asked.
    std::map<QString, int> progress;
    for (std::size_t t = qlab.asked.size() - 70; t < qlab.asked.size(); ++t) {
        for (const Question& q : qlab.asked[t]) {
            if (q.property == "isRunning")
                ++progress[q.cueID];
        }
    }
    for (const QString& id : playing)
        EXPECT_GE(progress[id], 1) << id.toStdString();
}

// What QLab has not answered yet is not asked again while its answer is due, and a QLab that
// answers late is asked only as fast as it answers. A lost answer is asked again once its wait
// is over.
TEST(RunningCuePollPlanTest, NothingIsAskedTwiceWhileItsAnswerIsDue)
{
    // One cue: its progress is due by the next tick, its name within half a second.
    struct Row {
        const char* name;
        std::chrono::milliseconds delay;
        int nameAsks; // over two seconds
    };
    const Row rows[] = {
        {"answers at once", 0ms, 2}, // and again a second later
        {"answers after 0.3 s", 300ms, 2},
        {"answers after 2 s", 2000ms, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PlanDriver qlab;
        qlab.delay = row.delay;
        int progressAsks = 0;
        int nameAsks = 0;
        for (int tick = 0; tick < 20; ++tick) {
            const std::vector<Question> questions = qlab.tick({"A"});
            progressAsks += countOf(questions, "A", "actionElapsed");
            nameAsks += countOf(questions, "A", "name");
        }
        EXPECT_EQ(progressAsks, 20);
        EXPECT_EQ(nameAsks, row.nameAsks);
    }

    // A tick that allows fewer questions asks fewer. Cues entering between ticks (QLab has just
    // answered) take what the tick left of the budget: whatever shown cues were never answered.
    struct Allowed {
        int allowance;
        int asked;   // of two cues, 28 questions wanted
        int entered; // then, a third cue having entered: its ten details, and what the two lack
    };
    for (const Allowed& row : {Allowed{5, 5, 26}, Allowed{30, 28, 10}, Allowed{40, 28, 10}}) {
        SCOPED_TRACE(row.allowance);
        RunningCuePollPlan plan;
        const Clock::TimePoint now{};
        EXPECT_EQ(int(plan.next(cues(2), {}, {}, now, row.allowance).size()), row.asked);
        const auto entered = plan.forNewCues(cues(3), {}, {}, now);
        EXPECT_EQ(int(entered.size()), row.entered);
        EXPECT_EQ(countOf(entered, "C3"), 10);
    }

    // A name QLab lost is asked again each half second until it comes.
    PlanDriver lossy;
    int nameLosses = 3;
    lossy.lost = [&](const Question& q) { return q.property == "name" && nameLosses-- > 0; };
    int ticksToName = 0;
    while (!lossy.answered("A", "name") && ticksToName < 50) {
        lossy.tick({"A"});
        ++ticksToName;
    }
    EXPECT_EQ(ticksToName, 17); // asked at ticks 1, 6, 11 and 16, answered by the next
}

// The cues in the set that are not shown (a running list's idle children) are asked their
// progress about once a second, never their details, and only after the shown cues' needs;
// a cue that leaves the set is forgotten.
TEST(RunningCuePollPlanTest, CuesNotShownTakeTurnsForTheirProgressOnly)
{
    PlanDriver qlab;
    const QStringList idle = cues(20, "I");
    for (int tick = 0; tick < 30; ++tick) {
        const std::vector<Question> questions = qlab.tick({"A"}, idle);
        EXPECT_EQ(countOf(questions, "A", "isRunning"), 1);
        for (const Question& q : questions) {
            if (q.cueID != "A") {
                EXPECT_TRUE(CueQuestions::progress().contains(q.property));
            }
        }
    }
    for (const QString& id : idle) {
        int asks = 0;
        for (const auto& questions : qlab.asked)
            asks += countOf(questions, id, "isRunning");
        EXPECT_GE(asks, 2) << id.toStdString();
        EXPECT_LE(asks, 3) << id.toStdString();
    }

    // "A" left (the tracker forgets its answers) and came back: a new cue, its name asked at once.
    qlab.tick({}, idle);
    qlab.answers.remove("A");
    EXPECT_EQ(countOf(qlab.tick({"A"}, idle), "A", "name"), 1);

    // A hundred cues shown want more than the budget: the cues not shown keep their share of
    // it, and take no more; five hundred not shown never take the shown cues' share.
    struct Row {
        int shown;
        int notShown;
    };
    for (const Row row : {Row{100, 20}, Row{2, 500}}) {
        SCOPED_TRACE(row.shown);
        PlanDriver crowded;
        const QStringList shown = cues(row.shown, "A");
        const QStringList others = cues(row.notShown, "I");
        std::map<QString, int> asks;
        for (int tick = 0; tick < 50; ++tick) {
            const std::vector<Question> questions = crowded.tick(shown, others);
            int notShownAsked = 0;
            for (const Question& q : questions) {
                notShownAsked += q.cueID.startsWith('I');
                ++asks[q.cueID];
            }
            if (tick >= 20) {
                EXPECT_EQ(int(questions.size()), RunningCuePollPlan::budget) << tick;
                if (row.shown == 100)
                    EXPECT_EQ(notShownAsked, RunningCuePollPlan::notShownShare) << tick;
                else // the two shown cues' progress, every tick
                    EXPECT_GE(int(questions.size()) - notShownAsked, 8) << tick;
            }
        }
        if (row.shown == 100) {
            for (const QString& id : others)
                EXPECT_GE(asks[id], 4) << id.toStdString(); // its progress at least once
        }
    }
}

// How late the answers to its questions came, whatever was lost meanwhile: what shows a QLab
// whose receive buffer keeps them waiting. Over a slow link a cue's progress is asked again while
// its answers are on their way; an answer that comes then is to an earlier ask, and tells
// nothing of its own (it would make a link of 0.25 s look like one of 0.05 s, and its details'
// answers look 0.2 s late).
TEST(RunningCuePollPlanTest, TellsHowLateTheAnswersCame)
{
    using Times = std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>>;
    struct Row {
        std::chrono::milliseconds delay;
        bool allLost;
        Times times; // fastest and slowest, over a second of ticks
    };
    for (const Row& row :
         {Row{0ms, false, std::pair{0ms, 0ms}}, Row{50ms, false, std::pair{50ms, 50ms}},
          Row{250ms, false, std::pair{250ms, 250ms}}, Row{300ms, false, std::pair{300ms, 300ms}},
          Row{800ms, false, std::pair{800ms, 800ms}}, Row{300ms, true, std::nullopt}}) {
        SCOPED_TRACE(row.delay.count());
        PlanDriver qlab;
        qlab.delay = row.delay;
        if (row.allLost)
            qlab.lost = [](const Question&) { return true; };
        std::optional<RunningCuePollPlan::AnswerTimes> seen;
        for (int i = 0; i < 30; ++i) {
            qlab.tick(cues(3));
            if (const auto times = qlab.plan.takeAnswerTimes()) {
                if (!seen)
                    seen = times;
                seen->fastest = std::min(seen->fastest, times->fastest);
                seen->slowest = std::max(seen->slowest, times->slowest);
            }
        }
        ASSERT_EQ(seen.has_value(), row.times.has_value());
        if (seen) {
            EXPECT_EQ(seen->fastest, row.times->first);
            EXPECT_EQ(seen->slowest, row.times->second);
        }
        EXPECT_FALSE(qlab.plan.takeAnswerTimes());
    }

    // A fifth of the answers lost: never an answer taken for a later ask's, or an earlier one's.
    PlanDriver lossy;
    lossy.delay = 250ms;
    int n = 0;
    lossy.lost = [&n](const Question&) { return ++n % 5 == 0; };
    for (int i = 0; i < 100; ++i) {
        lossy.tick(cues(8));
        if (const auto times = lossy.plan.takeAnswerTimes()) {
            EXPECT_EQ(times->fastest, 250ms) << i;
            EXPECT_EQ(times->slowest, 250ms) << i;
        }
    }
}
