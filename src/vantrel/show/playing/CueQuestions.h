#pragma once

#include "shared/Clock.h"

#include <QString>
#include <QtGlobal>
#include <QStringList>

#include <array>
#include <optional>

namespace vantrel {

// The questions the poll asks QLab about each playing cue, by property name: four that follow
// its progress, then the ten details asked when it enters the set and again now and then.
struct CueQuestions {
    static constexpr int progressCount = 4;
    static constexpr int detailCount = 10;
    static constexpr int count = progressCount + detailCount;

    // "actionElapsed", "percentActionElapsed", "isPaused", "isRunning".
    static const QStringList& progress();
    // "name", "number", "type", "fileTarget", "duration", "startTime", "endTime",
    // "continueMode", "infiniteLoop", "preWait".
    static const QStringList& details();
    // Progress first, then the details: the index of a question everywhere.
    static const QStringList& all();
    static std::optional<int> indexOf(const QString& property);
    static bool isProgress(int index) { return index < progressCount; }
};

// What QLab answered about one cue, question by question (by index): when it last did, and how
// many answers came in all. A refusal counts; so does an answer to somebody else's question.
struct CueAnswers {
    std::array<std::optional<Clock::TimePoint>, CueQuestions::count> last;
    std::array<qint64, CueQuestions::count> count{};

    void note(int question, Clock::TimePoint at)
    {
        last[std::size_t(question)] = at;
        ++count[std::size_t(question)];
    }
};

} // namespace vantrel
