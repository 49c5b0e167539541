/*
 * Moves mark edits between TimelineState, which holds the editor drafts and the marks as shown,
 * and TimelineMarkStore, which receives the finished changes. An editor is opened by a request for
 * a new mark or by an edit of an existing one; both fill the draft, and the editing id tells them
 * apart when the draft is saved. Saving or cancelling clears that id and closes the editor. A drag
 * changes only the state's copy of the mark while it runs, and its end passes the final time to
 * the store.
 */
#include "TimelineMarkEditing.h"

#include "timeline/TimelineMarkStore.h"

#include "cueviews/DrawingRules.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vantrel {
namespace {

// The first mark with the id, in a mutable or a read-only list.
template <typename List> auto findMark(List& marks, const QUuid& id) -> decltype(&marks[0])
{
    // The pointer leads into the list itself, so it holds only until the list changes. It is null
    // when no mark has the id, and read-only for a read-only list.
    const auto it =
        std::find_if(marks.begin(), marks.end(), [&](const auto& m) { return m.id == id; });
    return it == marks.end() ? nullptr : &*it;
}

// Works from the time at the start of the drag and the whole distance since then, so repeated
// calls do not add up rounding. At 28 points per second, a start at 10 s and dx = −56 give (280 −
// 56) / 28 = 8 s.
double draggedTime(const TimelineState& state, double startTime, double dx)
{
    // The lower limit keeps the division below away from zero.
    const double pps = std::max(0.01, state.pixelsPerSecond);
    const double time = (startTime * pps + dx) / pps;
    return drawing::bounded(time, 0, std::numeric_limits<double>::max(), startTime);
}

template <typename Mark> void applyColor(Mark& mark, const SRGBComponents& color)
{
    mark.red = color.red;
    mark.green = color.green;
    mark.blue = color.blue;
    mark.alpha = color.alpha;
}

} // namespace

void requestNewFlag(TimelineState& state, const TimelineMarkStore& store, double seconds)
{
    if (state.flagTrackLocked)
        return;
    // No editing id means that saving adds a new mark. The colour offered is the last one saved.
    state.editingFlagID.reset();
    state.flagDraftTime = seconds;
    state.flagDraftColor = store.lastFlagColor();
    state.showFlagEditor = true;
}

void requestNewText(TimelineState& state, const TimelineMarkStore& store, double seconds)
{
    if (state.textTrackLocked)
        return;
    const TextStyleDefaults style = store.textStyleDefaults();
    state.editingTextID.reset();
    state.textDraftTime = seconds;
    // Cancelling leaves the old draft in the state, so the text has to be emptied here; the font,
    // size and style come from the stored defaults.
    state.textDraft.clear();
    state.textDraftFont = style.fontName;
    state.textDraftSize = style.fontSize;
    state.textDraftBold = style.bold;
    state.textDraftItalic = style.italic;
    state.textDraftUnderline = style.underline;
    state.textDraftColor = store.lastTextColor();
    state.showTextEditor = true;
}

// Copies the mark into the draft, so the mark itself stays as it is until the draft is saved.
void editFlag(TimelineState& state, const TimelineFlagMark& mark)
{
    state.editingFlagID = mark.id;
    state.flagDraftTime = mark.time;
    state.flagDraftColor = {mark.red, mark.green, mark.blue, mark.alpha};
    state.showFlagEditor = true;
}

void editText(TimelineState& state, const TimelineTextMark& mark)
{
    state.editingTextID = mark.id;
    state.textDraftTime = mark.time;
    state.textDraft = mark.text;
    state.textDraftFont = mark.fontName;
    state.textDraftSize = mark.fontSize;
    state.textDraftBold = mark.bold;
    state.textDraftItalic = mark.italic;
    state.textDraftUnderline = mark.underline;
    state.textDraftColor = {mark.red, mark.green, mark.blue, mark.alpha};
    state.showTextEditor = true;
}

void deleteFlag(TimelineState& state, TimelineMarkStore& store, const QUuid& id)
{
    if (state.editingFlagID == id)
        state.editingFlagID.reset();
    store.deleteFlag(id);
}

void deleteText(TimelineState& state, TimelineMarkStore& store, const QUuid& id)
{
    if (state.editingTextID == id)
        state.editingTextID.reset();
    store.deleteText(id);
}

void saveFlagDraft(TimelineState& state, TimelineMarkStore& store)
{
    bool updated = false;
    if (state.editingFlagID) {
        if (const TimelineFlagMark* stored = findMark(store.flags(), *state.editingFlagID)) {
            // A changed copy is handed back to the store. Only the colour comes from the draft; id
            // and time stay as stored.
            TimelineFlagMark mark = *stored;
            applyColor(mark, state.flagDraftColor);
            updated = store.updateFlag(mark);
        }
    }
    // Reached for a new flag, and also when the edited one is no longer in the store or the update
    // is refused. The draft is then added under a fresh id instead of being lost.
    if (!updated) {
        TimelineFlagMark mark;
        mark.id = QUuid::createUuid();
        mark.time = state.flagDraftTime;
        applyColor(mark, state.flagDraftColor);
        store.addFlag(mark);
    }
    // Remembered for updates as well as new flags; requestNewFlag starts the next draft with it.
    store.setLastFlagColor(state.flagDraftColor);
    state.editingFlagID.reset();
    state.showFlagEditor = false;
}

void cancelFlagEditor(TimelineState& state)
{
    state.showFlagEditor = false;
    state.editingFlagID.reset();
}

void deleteEditedFlag(TimelineState& state, TimelineMarkStore& store)
{
    if (state.editingFlagID)
        deleteFlag(state, store, *state.editingFlagID);
    state.showFlagEditor = false;
}

void saveTextDraft(TimelineState& state, TimelineMarkStore& store)
{
    const QString text = state.textDraft.trimmed();
    // Style and colour become the defaults before the text is looked at, so they are kept even
    // when the text turns out to be empty.
    store.setTextStyleDefaults({state.textDraftFont, state.textDraftSize, state.textDraftBold,
                                state.textDraftItalic, state.textDraftUnderline});
    store.setLastTextColor(state.textDraftColor);
    // Tested after trimming, so a text of spaces counts as empty, and a new one of that kind adds
    // no mark.
    if (text.isEmpty()) {
        if (state.editingTextID)
            deleteText(state, store, *state.editingTextID);
    } else {
        TimelineTextMark mark;
        mark.id = state.editingTextID.value_or(QUuid());
        mark.time = state.textDraftTime;
        // An existing text keeps its stored time, not the draft's: with 12 s in the draft and 15 s
        // in the store, 15 s stays.
        if (state.editingTextID) {
            if (const auto* stored = findMark(store.texts(), *state.editingTextID))
                mark.time = stored->time;
        }
        mark.text = text;
        mark.fontName = state.textDraftFont;
        mark.fontSize = state.textDraftSize;
        mark.bold = state.textDraftBold;
        mark.italic = state.textDraftItalic;
        mark.underline = state.textDraftUnderline;
        applyColor(mark, state.textDraftColor);
        // Without an editing id the update is not tried. The null id set above therefore never
        // reaches the store, since a new id replaces it here.
        if (!state.editingTextID || !store.updateText(mark)) {
            mark.id = QUuid::createUuid();
            // Set again because the lookup above may have put the stored time in its place.
            mark.time = state.textDraftTime;
            store.addText(mark);
        }
    }
    state.editingTextID.reset();
    state.showTextEditor = false;
}

void cancelTextEditor(TimelineState& state)
{
    state.showTextEditor = false;
    state.editingTextID.reset();
}

void deleteEditedText(TimelineState& state, TimelineMarkStore& store)
{
    if (state.editingTextID)
        deleteText(state, store, *state.editingTextID);
    state.showTextEditor = false;
}

// Called for each step of a drag, with dx counted from its start. On a locked track no drag id is
// recorded, so flagDragEnded then finds nothing to finish.
void flagDragChanged(TimelineState& state, const QUuid& id, double startTime, double dx)
{
    if (state.flagTrackLocked)
        return;
    state.dragFlagID = id;
    state.dragFlagStartTime = startTime;
    if (TimelineFlagMark* mark = findMark(state.timelineFlags, id))
        mark->time = draggedTime(state, startTime, dx);
}

void flagDragEnded(TimelineState& state, TimelineMarkStore& store)
{
    if (!state.dragFlagID)
        return;
    // Takes the id and clears it in one step, so the drag is already over in the state when the
    // store is called. Without a preceding drag the function has returned above.
    const QUuid id = *std::exchange(state.dragFlagID, std::nullopt);
    // If the mark has vanished from the state during the drag, nothing is stored.
    if (const TimelineFlagMark* mark = findMark(state.timelineFlags, id))
        store.moveFlag(id, mark->time);
}

// Same course as flagDragChanged, with the text track's own lock, drag id and list, so the two
// kinds of drag do not disturb each other.
void textDragChanged(TimelineState& state, const QUuid& id, double startTime, double dx)
{
    if (state.textTrackLocked)
        return;
    state.dragTextID = id;
    state.dragTextStartTime = startTime;
    if (TimelineTextMark* mark = findMark(state.timelineTexts, id))
        mark->time = draggedTime(state, startTime, dx);
}

void textDragEnded(TimelineState& state, TimelineMarkStore& store)
{
    if (!state.dragTextID)
        return;
    const QUuid id = *std::exchange(state.dragTextID, std::nullopt);
    // The time comes from the state's copy, where textDragChanged left it; the store learns only
    // this last position, not the steps between.
    if (const TimelineTextMark* mark = findMark(state.timelineTexts, id))
        store.moveText(id, mark->time);
}

} // namespace vantrel
