/*
 * Keeps an index of the model's three cue lists current on demand. The subscriptions only raise a
 * flag per list, and snapshot() indexes the flagged lists before it pairs the index with the
 * model.
 */
#include "IndexedShow.h"

#include "show/OSCManager.h"

namespace vantrel {

IndexedShow::IndexedShow(OSCManager& model)
    : m_model(model)
    , m_timelineObserver(
          model.timelineCues.subscribe([this](const auto&) { m_timelineChanged = true; }))
    , m_playingObserver(
          model.playingCues.subscribe([this](const auto&) { m_playingChanged = true; }))
    , m_micPlotObserver(
          model.micPlotCues.subscribe([this](const auto&) { m_micPlotChanged = true; }))
{
}

ShowSnapshot IndexedShow::snapshot()
{
    // All three flags start out true, so the first snapshot indexes every list.
    if (m_timelineChanged) {
        // Re-links the other two lists as they were last indexed.
        m_index.indexTimelineCues(m_model.timelineCues());
        m_timelineChanged = false;
    }
    if (m_playingChanged) {
        m_index.indexPlayingCues(m_model.playingCues());
        m_playingChanged = false;
    }
    if (m_micPlotChanged) {
        m_index.indexMicPlotCues(m_model.micPlotCues());
        m_micPlotChanged = false;
    }
    return ShowSnapshot::of(m_model, m_index);
}

} // namespace vantrel
