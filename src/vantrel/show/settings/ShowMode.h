#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vantrel {

// Rehearsal allows transport and location-memory commands; performance refuses them so a
// stray click cannot disturb the show. Stored under "showMode" as its raw value.
enum class ShowMode { rehearsal, performance };

QString rawValue(ShowMode mode); // "rehearsal", "performance"
// Exact, case-sensitive; any other text gives none.
std::optional<ShowMode> showModeFromRawValue(const QString& raw);
const std::array<ShowMode, 2>& allShowModes();

} // namespace vantrel
