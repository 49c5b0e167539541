#pragma once

#include "show/playing/CueQuestions.h"

#include "shared/Clock.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <optional>
#include <vector>

namespace vantrel {

// Which questions about the playing cues one poll tick asks QLab: at most `budget`, however many
// cues play, so a show that starts a hundred cues at once never floods QLab's receive buffer
// (the tail of a burst is lost there, the same tail on every tick).
//
// The questions (CueQuestions) are ranked:
//   1. the name and number of a shown cue never answered (a cue that has just started);
//   2. the progress of the first `followedCount` shown cues (the card and the rows a window
//      shows), on every tick;
//   3. the elapsed time and duration of a shown cue never answered, then its other questions;
//   4. in turns, the most overdue first: the progress of the other shown cues (due every tick)
//      and the followed cues' details again (due `refreshPeriod` after they were last asked);
//   5. with what is left, the other shown cues' details again.
// The cues in the set that are not shown (a running list's idle children) are asked their
// progress in turns, each at most about once a second, with a share of the budget of their own:
// they never take it from the cues shown, nor those from them, and either takes what the other
// leaves. A cue not shown is never asked its details (one that starts shows at once: the
// running-cue list or the active cue says so, PlayingCueTracker).
//
// A question whose answer is still due (asked, no answer since, within `progressWait` or
// `detailWait`) is never asked again meanwhile; a lost answer is asked again once its wait is
// over. A tick may allow fewer questions than the budget (QueryBacklog: a QLab that reads
// slower than it is asked). A couple of cues fit the budget whole: each is asked its progress
// on every tick and its details once a second.
//
// A plain value owned by the poll tick; main thread only.
class RunningCuePollPlan {
public:
    static constexpr int budget = 40;
    static constexpr int followedCount = 8;
    // Of the budget, the questions a tick keeps for the cues not shown: two cues' progress.
    static constexpr int notShownShare = 8;
    // A progress answer is due by the next tick (less its timer's jitter), a detail's sooner
    // than its next refresh.
    static constexpr std::chrono::milliseconds progressWait{90};
    static constexpr std::chrono::milliseconds detailWait{500};
    // A second, less half a tick: a timer that fires a little early still finds it due.
    static constexpr std::chrono::milliseconds refreshPeriod{950};

    struct Question {
        QString cueID;
        QString property;
        bool operator==(const Question&) const = default;
    };

    // The questions of this tick, at most `allowance` (and the budget), noted as asked at
    // `now`. `shown` in display order, `others` the rest of the set; `answers` by cue id
    // (PlayingCueTracker::pollView).
    std::vector<Question> next(const QStringList& shown, const QStringList& others,
                               const QHash<QString, CueAnswers>& answers, Clock::TimePoint now,
                               int allowance = budget);
    // Between two ticks, when cues have entered the set (QLab has just answered): what they
    // were never answered, with what the tick left of the budget, so a new cue is named without
    // waiting for the next tick.
    std::vector<Question> forNewCues(const QStringList& shown, const QStringList& others,
                                     const QHash<QString, CueAnswers>& answers,
                                     Clock::TimePoint now);

    // How long answers to the plan's questions took, from the question to its answer, since the
    // last call: the fastest and the slowest; nothing when none told. Only an answer known to be
    // to the question it closes tells: one that leaves none of its question's asks unanswered
    // (answers come in order; asks unanswered for `answerLostAfter` were lost). A question asked
    // again while its answers are on their way (a cue's progress, every tick over a slow link)
    // tells nothing until they have all come. Answers later than the link's own delay show a
    // QLab that reads slower than it is asked (QueryBacklog).
    struct AnswerTimes {
        Clock::TimePoint::duration fastest{};
        Clock::TimePoint::duration slowest{};
    };
    std::optional<AnswerTimes> takeAnswerTimes();
    static constexpr std::chrono::seconds answerLostAfter{2};

private:
    // One question about one cue: when it was last asked, and whether an answer came since.
    struct Asked {
        std::optional<Clock::TimePoint> at;
        bool open = false;
        qint64 answersSeen = 0;                   // of CueAnswers::count
        std::vector<Clock::TimePoint> unanswered; // asks, oldest first (at most a few)
    };
    using CueAsked = std::array<Asked, CueQuestions::count>;

    std::vector<Question> choose(const QStringList& shown, const QStringList& others,
                                 const QHash<QString, CueAnswers>& answers, Clock::TimePoint now,
                                 int allowance, bool newCuesOnly);

    // Answers that came to `question` (`came`, the last at `last`), and asks lost by `now`.
    void noteAnswers(Asked& question, qint64 came, const std::optional<Clock::TimePoint>& last,
                     Clock::TimePoint now);

    QHash<QString, CueAsked> m_asked;
    int m_spent = 0; // of this tick's budget
    std::optional<AnswerTimes> m_answerTimes;
};

} // namespace vantrel
