/*
 * Chooses the timeline window's texts and first state from a show snapshot and a few flags. The
 * two text functions test their cases in order of precedence and return at the first match.
 * appearActions is the one function that writes, and it writes to the state passed in;
 * followedMeterPath finds its cue the same way, through followedCue.
 */
#include "TimelineWindowRules.h"

#include "timeline/CueMatching.h"

#include "show/crawls/UnansweredLists.h"
#include "show/link/WorkspaceName.h"

namespace vantrel {

QString headerTitle(const QString& workspaceDisplayName, bool timelineLoading,
                    const QString& timelineMessage, bool isConnected, bool hasCues)
{
    const QString name = cleanWorkspaceName(workspaceDisplayName);
    if (!name.isEmpty()) {
        if (hasCues && !timelineLoading && isUnansweredText(timelineMessage))
            return name + QStringLiteral(" · ") + timelineMessage;
        return name;
    }
    // Without a name the scan comes first: isConnected matters only when no scan runs and the
    // message is empty.
    if (timelineLoading)
        return timelineMessage.isEmpty() ? QStringLiteral("正在读取名称和时长…") : timelineMessage;
    if (timelineMessage.isEmpty())
        return isConnected ? QStringLiteral("正在获取工程名…")
                           : QStringLiteral("连上 QLab 后会显示时间线");
    return timelineMessage;
}

QString placeholderText(bool timelineLoading, const QString& timelineMessage)
{
    if (timelineLoading)
        return QStringLiteral("正在读取名称和时长…");
    return isUnansweredText(timelineMessage) ? timelineMessage
                                             : QStringLiteral("还没有可显示的 CUE");
}

bool appearActions(TimelineState& state, const ShowSnapshot& show)
{
    // A cue already recorded stays, even if another one plays now.
    if (!state.lastFollowedCueID) {
        if (const PlayingCue* cue = followedCue(show.playingCues))
            state.lastFollowedCueID = cue->id;
    }
    return show.timelineCues.empty();
}

std::optional<QString> followedMeterPath(const ShowSnapshot& show,
                                         const std::vector<TimelineRow>& rows)
{
    const PlayingCue* cue = followedCue(show.playingCues);
    if (!cue)
        return std::nullopt;
    // An empty path counts as none, so the cue's row is tried next.
    if (cue->filePath && !cue->filePath->isEmpty())
        return cue->filePath;
    if (const TimelineRow* row = rowOf(show, rows, *cue))
        return waveformFilePath(show, *row);
    return std::nullopt;
}

} // namespace vantrel
