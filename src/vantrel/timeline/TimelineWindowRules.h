#pragma once

#include "timeline/ShowSnapshot.h"
#include "timeline/TimelineState.h"

#include <QString>

#include <optional>
#include <vector>

namespace vantrel {

// The timeline window's frame: its header title, its placeholder and what it does when shown.
// Pure functions and transitions; main thread only.

// The workspace's cleaned name; without one, the scan's state or the link's. When a finished
// scan's cues are shown but QLab left the list incomplete, the scan's message follows the name.
QString headerTitle(const QString& workspaceDisplayName, bool timelineLoading,
                    const QString& timelineMessage, bool isConnected, bool hasCues = false);
// The text shown instead of the rows while there are none: while scanning, that it reads; when
// QLab left the list unanswered, the scan's message saying which; else that there is nothing.
QString placeholderText(bool timelineLoading, const QString& timelineMessage = {});

// What showing the window does to its state: the cue that plays now becomes the last followed
// one (without a flash) unless one is known. Returns whether the cue list must be scanned
// (none is known yet). Marks are loaded by the view.
bool appearActions(TimelineState& state, const ShowSnapshot& show);

// The file of the followed cue's level meter: the cue's own, else its row's (waveformFilePath);
// none without a followed cue or a path.
std::optional<QString> followedMeterPath(const ShowSnapshot& show,
                                         const std::vector<TimelineRow>& rows);

} // namespace vantrel
