#pragma once

#include "timeline/CueTimelineView.h"
#include "timeline/TimelineLowerRegion.h"

#include "support/LinkTestSupport.h"

#include <memory>

namespace vantrel::test {

// A timeline window over the model and stores at 1600 × 900, shown with every track.
inline std::unique_ptr<CueTimelineView> openWithEveryTrack(OSCManager& model,
                                                           TimelineMarkStore& marks,
                                                           WaveformStore& waveforms)
{
    auto view = std::make_unique<CueTimelineView>(model, marks, waveforms);
    view->resize(1600, 900);
    view->show();
    runPostedWork();
    for (TrackKind kind : {TrackKind::flag, TrackKind::text, TrackKind::reminder})
        view->lowerRegion().toggle(kind).click();
    return view;
}

} // namespace vantrel::test
