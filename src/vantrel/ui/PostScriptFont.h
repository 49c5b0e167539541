#pragma once

#include <QFont>
#include <QString>

#include <optional>

namespace vantrel {

// The installed face with this PostScript name (the names FontManager lists and the settings
// keep) at the given size in layout points; none when no such face is installed. Lookups are
// cached for the life of the process, like the font list. Main thread only.
std::optional<QFont> fontWithPostScriptName(const QString& postScriptName, double points);

} // namespace vantrel
