#pragma once

#include "timeline/ShowSnapshot.h"
#include "timeline/TimelineIndex.h"

#include "shared/Subscription.h"

namespace vantrel {

class OSCManager;

// The show model with a TimelineIndex over its three cue lists, rebuilt at the first snapshot
// after a list was replaced (only the list that changed), so that a view that refreshes on its
// own schedule reads the model as it stands. Main thread only; the model must outlive it.
class IndexedShow {
public:
    explicit IndexedShow(OSCManager& model);
    IndexedShow(const IndexedShow&) = delete;
    IndexedShow& operator=(const IndexedShow&) = delete;

    OSCManager& model() const { return m_model; }
    // Valid until the model publishes again or this object changes.
    ShowSnapshot snapshot();

private:
    OSCManager& m_model;
    TimelineIndex m_index;
    // A list's subscriber runs before the list is stored: mark it, index it when next asked.
    bool m_timelineChanged = true;
    bool m_playingChanged = true;
    bool m_micPlotChanged = true;
    Subscription m_timelineObserver;
    Subscription m_playingObserver;
    Subscription m_micPlotObserver;
};

} // namespace vantrel
