#pragma once

#include "show/FieldGroup.h"

#include "shared/Clock.h"

#include <optional>
#include <vector>

namespace vantrel {

// The mic reminder as it is shown now (its settings are part of ShowSettings). Not persisted.
// Main thread only.
struct MicReminderFields : FieldGroup {
    using FieldGroup::FieldGroup;

    Published<bool> micReminderPreviewOnMain{m_owner, false};
    Published<std::optional<Clock::TimePoint>> micReminderStart{m_owner}; // when it began
    Published<std::vector<qint64>> micReminderNumbers{m_owner};
};

} // namespace vantrel
