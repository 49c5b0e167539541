#pragma once

#include "show/FieldGroup.h"
#include "show/mics/MicPlotCue.h"
#include "show/mics/MicPlotRecord.h"

#include <QHash>
#include <QString>

#include <vector>

namespace vantrel {

// The mic plot of the connected workspace and the state of the crawl that lists its cues.
// (Whether the mic plot is used at all is the setting `micPlotEnabled`.) Main thread only.
struct MicPlotFields : FieldGroup {
    using FieldGroup::FieldGroup;

    Published<qint64> micCount{m_owner, 8};
    Published<QHash<QString, std::vector<qint64>>> micAssignments{m_owner}; // cue id → mics
    Published<std::vector<MicPlotRecord>> micPlotRecords{m_owner};
    Published<std::vector<MicPlotCue>> micPlotCues{m_owner};
    Published<bool> micPlotLoading{m_owner, false};
    Published<QString> micPlotMessage{m_owner};
};

} // namespace vantrel
