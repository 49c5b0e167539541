/*
 * Holds the values shown for the next cue, each in a Published field tied to the owner kept by
 * FieldGroup.
 */
#pragma once

#include "show/FieldGroup.h"

#include <QString>

#include <optional>

namespace vantrel {

// The playhead (next) cue as the main display shows it. Main thread only.
struct PlayheadCueFields : FieldGroup {
    using FieldGroup::FieldGroup;

    // The same starting text as the active cue's name, so there is something to show before a cue
    // is known.
    Published<QString> playheadCueName{m_owner, QStringLiteral("未连接")};
    // Optional, so an unknown state stays apart from a disarmed cue.
    Published<std::optional<bool>> playheadCueArmed{m_owner};
    Published<std::optional<QString>> playheadCueFilePath{m_owner};
    Published<std::optional<QString>> playheadCueTargetNumber{m_owner};
    Published<std::optional<double>> playheadCueActionElapsed{m_owner};
    Published<std::optional<double>> playheadCueDuration{m_owner};
    Published<std::optional<double>> playheadCueStartTime{m_owner};
    Published<std::optional<double>> playheadCueEndTime{m_owner};
    Published<std::optional<QString>> playheadCueType{m_owner};
    Published<std::optional<qint64>> playheadCueContinueMode{m_owner};
    Published<std::optional<QString>> playheadCueID{m_owner};
};

} // namespace vantrel
