#pragma once

#include "show/FieldGroup.h"
#include "show/mics/MicPlotCue.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vantrel {

// The cue list as the timeline window maps it, and the state of the crawl that fills it.
// Main thread only.
struct TimelineFields : FieldGroup {
    using FieldGroup::FieldGroup;

    Published<std::vector<MicPlotCue>> timelineCues{m_owner};
    Published<bool> timelineLoading{m_owner, false};
    Published<QString> timelineMessage{m_owner};

    // The cue properties the timeline asks QLab for, and the same list as the JSON text that
    // goes out as the query's argument.
    static inline const QStringList timelineKeys{"uniqueID", "name",      "number",    "duration",
                                                 "type",     "colorName", "fileTarget"};
    static inline const QString timelineValueKeys = QStringLiteral(
        R"(["uniqueID","name","number","duration","type","colorName","fileTarget"])");
};

} // namespace vantrel
