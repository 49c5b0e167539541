#pragma once

#include "timeline/TimelineState.h"

#include <QUuid>

namespace vantrel {

class TimelineMarkStore;

// What the mark tracks and the two editors do to the timeline's state and the mark store. The
// state's `timelineFlags` and `timelineTexts` mirror the store (the view copies them on every
// change of the store); a drag moves a mark in the state's list only, and the store takes the
// new time when the drag ends. Main thread only.

// A double click on a track at time t: opens the editor of a new mark unless the track is
// locked. A new flag starts with the last flag colour, a new text with the stored style.
void requestNewFlag(TimelineState& state, const TimelineMarkStore& store, double seconds);
void requestNewText(TimelineState& state, const TimelineMarkStore& store, double seconds);
// A click or "设置…" on a mark (also on a locked track).
void editFlag(TimelineState& state, const TimelineFlagMark& mark);
void editText(TimelineState& state, const TimelineTextMark& mark);
// "删除": removes the mark; the editor no longer edits it.
void deleteFlag(TimelineState& state, TimelineMarkStore& store, const QUuid& id);
void deleteText(TimelineState& state, TimelineMarkStore& store, const QUuid& id);

// The editors' buttons. "完成" applies the draft, "取消" stores nothing; all three close the
// editor. An edited mark that has vanished meanwhile is added again as a new one.
void saveFlagDraft(TimelineState& state, TimelineMarkStore& store);
void cancelFlagEditor(TimelineState& state);
void deleteEditedFlag(TimelineState& state, TimelineMarkStore& store);
// Stores the style and colour as the next text's defaults whatever follows; an empty (trimmed)
// text makes no mark and deletes an edited one.
void saveTextDraft(TimelineState& state, TimelineMarkStore& store);
void cancelTextEditor(TimelineState& state);
void deleteEditedText(TimelineState& state, TimelineMarkStore& store);

// A mark drag: `startTime` is the mark's time when the pointer went down, dx the pointer's
// horizontal travel since, in points. Nothing moves on a locked track; the time never goes
// below 0. The end hands the time to the store (sorted and saved); nothing when no drag ran.
void flagDragChanged(TimelineState& state, const QUuid& id, double startTime, double dx);
void flagDragEnded(TimelineState& state, TimelineMarkStore& store);
void textDragChanged(TimelineState& state, const QUuid& id, double startTime, double dx);
void textDragEnded(TimelineState& state, TimelineMarkStore& store);

} // namespace vantrel
