#pragma once

#include <QIcon>

namespace vantrel {

// The program's own icon (the same drawing the desktop entry installs), drawn from its SVG at
// the usual icon sizes.
QIcon applicationIcon();

} // namespace vantrel
