#pragma once

#include "show/settings/DisplayChoices.h"

#include <QFont>
#include <QString>

#include <optional>

namespace vantrel {

// The font of every text whose face the operator configures: the installed face with the
// PostScript name `fontName` at `size` points when there is one (weight and design are then
// ignored: the face is what was chosen); otherwise the system font of that size and weight in
// the design's face. An empty or unknown name falls back; family names never match. Sizes are
// held to 512 points. Main thread only.
//
// Designs: serif and monospaced map to fontconfig's "serif" and "monospace" aliases; this
// platform has no rounded system face, so rounded is the default sans face.
QFont settingsFont(const std::optional<QString>& fontName, double size, QFont::Weight weight,
                   FontDesign design);

} // namespace vantrel
