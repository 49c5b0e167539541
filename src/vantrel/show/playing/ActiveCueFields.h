#pragma once

#include "show/FieldGroup.h"

#include <QString>

#include <optional>

namespace vantrel {

// The active (playing) cue as the main display shows it. Main thread only.
struct ActiveCueFields : FieldGroup {
    using FieldGroup::FieldGroup;

    // Also carries the link's status texts; "未连接" until the link first opens.
    Published<QString> activeCueName{m_owner, QStringLiteral("未连接")};
    Published<std::optional<QString>> activeCueFilePath{m_owner};
    Published<std::optional<QString>> activeCueTargetNumber{m_owner};
    Published<double> activeCueElapsedTime{m_owner, 0};        // as last reported, seconds
    Published<double> activeCueElapsedTimeDisplay{m_owner, 0}; // as shown, seconds
    Published<double> activeCueRemainingTime{m_owner, 0};
    Published<std::optional<double>> activeCueDuration{m_owner};
    Published<bool> activeCueHasAutoContinue{m_owner, false};
    Published<bool> activeCueHasAutoFollow{m_owner, false};
    Published<bool> activeCueHasLoop{m_owner, false};
    Published<bool> activeCueIsPaused{m_owner, false};
    Published<bool> activeCueIsRunning{m_owner, false};
    Published<bool> activeCueIsPanicking{m_owner, false};
    Published<double> activeCuePercentElapsed{m_owner, 0};
    Published<std::optional<double>> activeCueStartTime{m_owner}; // seconds into the file
    Published<std::optional<double>> activeCueEndTime{m_owner};
};

} // namespace vantrel
