/*
 * Holds the property names the poll asks about and maps a name to its index. The progress names
 * come first, so 0 to 3 are progress and 4 to 13 are details; isProgress and the arrays in
 * CueAnswers depend on that order.
 */
#include "show/playing/CueQuestions.h"

namespace vantrel {

const QStringList& CueQuestions::progress()
{
    static const QStringList keys{QStringLiteral("actionElapsed"),
                                  QStringLiteral("percentActionElapsed"),
                                  QStringLiteral("isPaused"), QStringLiteral("isRunning")};
    return keys;
}

const QStringList& CueQuestions::details()
{
    static const QStringList keys{
        QStringLiteral("name"),         QStringLiteral("number"),
        QStringLiteral("type"),         QStringLiteral("fileTarget"),
        QStringLiteral("duration"),     QStringLiteral("startTime"),
        QStringLiteral("endTime"),      QStringLiteral("continueMode"),
        QStringLiteral("infiniteLoop"), QStringLiteral("preWait"),
    };
    return keys;
}

const QStringList& CueQuestions::all()
{
    // A name added to either list needs the header's counts raised too, since they size those
    // arrays.
    static const QStringList keys = progress() + details();
    return keys;
}

std::optional<int> CueQuestions::indexOf(const QString& property)
{
    // "isPaused" gives 2 and "preWait" 13; an unlisted name gives nothing.
    const qsizetype index = all().indexOf(property);
    return index < 0 ? std::nullopt : std::optional(int(index));
}

} // namespace vantrel
