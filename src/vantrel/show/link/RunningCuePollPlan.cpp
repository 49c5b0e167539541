#include "show/link/RunningCuePollPlan.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace vantrel {
namespace {

using Duration = Clock::TimePoint::duration;

// Overdue enough to go before anything asked before.
constexpr Duration neverAsked = std::chrono::hours(24);

// The asks of one question kept while unanswered: a progress question asked every tick has
// this many on their way over a link of 1.6 s.
constexpr std::size_t maxUnanswered = 16;

// The order in which questions get the budget; within a rank the most overdue go first.
enum Rank {
    newCueName,       // the name and number of a shown cue never answered
    followedProgress, // the progress of a cue a window follows, every tick
    newCueTime,       // the elapsed time and duration of a shown cue never answered
    newCueDetails,    // what else a shown cue was never answered
    turns,            // the progress of the other shown cues, the followed cues' details again
    spare,            // the other cues' details again, the progress of cues not shown
};

struct Candidate {
    Rank rank = spare;
    Duration overdue = Duration::zero();
    qsizetype position = 0;
    bool shown = true;
    QString cueID;
    std::vector<int> questions;
};

// The rank of a question never answered about a shown cue.
Rank newCueRank(int question)
{
    static const int name = *CueQuestions::indexOf(QStringLiteral("name"));
    static const int number = *CueQuestions::indexOf(QStringLiteral("number"));
    static const int elapsed = *CueQuestions::indexOf(QStringLiteral("actionElapsed"));
    static const int duration = *CueQuestions::indexOf(QStringLiteral("duration"));
    if (question == name || question == number)
        return newCueName;
    return question == elapsed || question == duration ? newCueTime : newCueDetails;
}

bool isNewCueRank(Rank rank)
{
    return rank == newCueName || rank == newCueTime || rank == newCueDetails;
}

} // namespace

std::vector<RunningCuePollPlan::Question>
RunningCuePollPlan::next(const QStringList& shown, const QStringList& others,
                         const QHash<QString, CueAnswers>& answers, Clock::TimePoint now,
                         int allowance)
{
    m_spent = 0;
    return choose(shown, others, answers, now, allowance, false);
}

std::vector<RunningCuePollPlan::Question>
RunningCuePollPlan::forNewCues(const QStringList& shown, const QStringList& others,
                               const QHash<QString, CueAnswers>& answers, Clock::TimePoint now)
{
    return choose(shown, others, answers, now, budget - m_spent, true);
}

std::optional<RunningCuePollPlan::AnswerTimes> RunningCuePollPlan::takeAnswerTimes()
{
    return std::exchange(m_answerTimes, std::nullopt);
}

void RunningCuePollPlan::noteAnswers(Asked& question, qint64 came,
                                     const std::optional<Clock::TimePoint>& last,
                                     Clock::TimePoint now)
{
    std::vector<Clock::TimePoint>& asks = question.unanswered;
    if (came < 0) {
        asks.clear(); // the answers were forgotten: the cue starts afresh
    } else if (came > 0) {
        // In order: the oldest asks are answered. When none is left, the last answer is to the
        // last ask.
        if (std::size_t(came) == asks.size() && last) {
            const Duration took = *last - asks.back();
            if (!m_answerTimes)
                m_answerTimes = AnswerTimes{took, took};
            m_answerTimes->fastest = std::min(m_answerTimes->fastest, took);
            m_answerTimes->slowest = std::max(m_answerTimes->slowest, took);
        }
        asks.erase(asks.begin(), asks.begin() + std::min<qsizetype>(came, qsizetype(asks.size())));
    }
    std::erase_if(asks, [now](Clock::TimePoint at) { return now - at > answerLostAfter; });
}

std::vector<RunningCuePollPlan::Question>
RunningCuePollPlan::choose(const QStringList& shown, const QStringList& others,
                           const QHash<QString, CueAnswers>& answers, Clock::TimePoint now,
                           int allowance, bool newCuesOnly)
{
    // What was asked about a cue that left the set is nobody's business any more.
    QSet<QString> inSet(shown.begin(), shown.end());
    inSet.unite(QSet<QString>(others.begin(), others.end()));
    m_asked.removeIf([&inSet](const auto& entry) { return !inSet.contains(entry.key()); });

    std::vector<Candidate> candidates;
    const auto consider = [&](const QString& id, qsizetype position, bool isShown) {
        CueAsked& asked = m_asked[id];
        const CueAnswers answered = answers.value(id);
        const bool followed = isShown && position < followedCount;
        std::array<Candidate, spare + 1> byRank;
        for (int q = 0; q < CueQuestions::count; ++q) {
            const std::size_t i = std::size_t(q);
            // An answer that came since the question was asked closes it (answers carry no
            // number, so a late one counts for the last question asked).
            Asked& question = asked[i];
            const qint64 came =
                answered.count[i] - std::exchange(question.answersSeen, answered.count[i]);
            if (came != 0)
                question.open = false;
            noteAnswers(question, came, answered.last[i], now);
            const Duration wait =
                CueQuestions::isProgress(q) ? Duration(progressWait) : Duration(detailWait);
            if (question.open && now - *question.at < wait)
                continue;
            const bool progress = CueQuestions::isProgress(q);
            if (!isShown && !progress)
                continue; // details matter once a cue shows
            // Asked again as soon as it is due, or once a period after it was last asked or
            // answered.
            Rank rank = spare;
            Duration period = Duration::zero();
            if (followed && progress) {
                rank = followedProgress;
            } else if (isShown && answered.count[i] == 0) {
                rank = newCueRank(q);
            } else if (isShown && progress) {
                rank = turns;
            } else {
                rank = followed ? turns : spare;
                period = refreshPeriod;
            }
            const auto& a = asked[i].at;
            const auto& r = answered.last[i];
            Duration late = neverAsked;
            if (a || r) {
                late = now - (!a ? *r : !r ? *a : std::max(*a, *r)) - period;
                if (late < Duration::zero())
                    continue;
            }
            Candidate& c = byRank[std::size_t(rank)];
            c.overdue = std::max(c.overdue, late);
            c.questions.push_back(q);
        }
        for (int rank = 0; rank <= spare; ++rank) {
            Candidate& c = byRank[std::size_t(rank)];
            if (c.questions.empty() || (newCuesOnly && !isNewCueRank(Rank(rank))))
                continue;
            c.rank = Rank(rank);
            c.position = position;
            c.shown = isShown;
            c.cueID = id;
            candidates.push_back(std::move(c));
        }
    };
    for (qsizetype i = 0; i < shown.size(); ++i)
        consider(shown[i], i, true);
    for (qsizetype i = 0; i < others.size(); ++i)
        consider(others[i], shown.size() + i, false);

    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.overdue != b.overdue)
            return a.overdue > b.overdue;
        return a.position < b.position;
    });

    // Chosen by rank, sent cue by cue in display order, each cue's questions in their order.
    struct Chosen {
        qsizetype position;
        int question;
        QString cueID;
    };
    // The cues not shown have a share of their own; what either side leaves, the other takes.
    const int room = std::clamp(allowance, 0, budget);
    int notShownWanted = 0;
    for (const Candidate& c : candidates)
        notShownWanted += c.shown ? 0 : int(c.questions.size());
    const int notShownRoom = std::min({notShownShare, notShownWanted, room});
    const int shownRoom = room - notShownRoom;
    std::vector<Chosen> chosen;
    std::vector<Chosen> left; // over a side's share, in rank order
    int shownTaken = 0;
    int notShownTaken = 0;
    for (const Candidate& c : candidates) {
        int& sideTaken = c.shown ? shownTaken : notShownTaken;
        const int sideRoom = c.shown ? shownRoom : notShownRoom;
        for (int q : c.questions) {
            if (sideTaken < sideRoom) {
                chosen.push_back({c.position, q, c.cueID});
                ++sideTaken;
            } else {
                left.push_back({c.position, q, c.cueID});
            }
        }
    }
    for (Chosen& c : left) {
        if (int(chosen.size()) >= room)
            break;
        chosen.push_back(std::move(c));
    }
    std::sort(chosen.begin(), chosen.end(), [](const Chosen& a, const Chosen& b) {
        return a.position != b.position ? a.position < b.position : a.question < b.question;
    });
    std::vector<Question> questions;
    questions.reserve(chosen.size());
    for (const Chosen& c : chosen) {
        Asked& asked = m_asked[c.cueID][std::size_t(c.question)];
        asked.open = true;
        asked.at = now;
        asked.unanswered.push_back(now);
        if (asked.unanswered.size() > maxUnanswered)
            asked.unanswered.erase(asked.unanswered.begin()); // taken as lost
        questions.push_back({c.cueID, CueQuestions::all()[c.question]});
    }
    m_spent += int(questions.size());
    return questions;
}

} // namespace vantrel
