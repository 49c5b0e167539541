/*
 * Decides whether playing cues without a row call for another reading of the cue lists,
 * remembering the ids already asked about.
 */
#include "TimelineReread.h"

#include "show/crawls/TimelineReplyValues.h"

#include <QStringList>

namespace vantrel {

bool TimelineReread::due(const ShowSnapshot& show, bool reading, Clock::TimePoint now)
{
    if (reading || (m_lastReading && now - *m_lastReading < interval))
        return false;
    QStringList rowless;
    for (const PlayingCue& cue : show.playingCues) {
        if (cue.id.isEmpty() || isContainerCueType(cue.type) || show.index.timelineCueFor(cue))
            continue;
        const QString id = cue.id.toCaseFolded();
        if (!m_asked.contains(id))
            rowless.append(id);
    }
    if (rowless.isEmpty())
        return false;
    // Ids are recorded only when a reading is due, so a cue first seen during the interval still
    // gets its turn.
    m_asked.unite(QSet<QString>(rowless.begin(), rowless.end()));
    m_lastReading = now;
    return true;
}

} // namespace vantrel
