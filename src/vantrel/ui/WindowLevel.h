#pragma once

class QWidget;

namespace vantrel {

// Window levels as the program names them. Linux window managers know only "above other
// windows", so every level from floating up maps to Qt::WindowStaysOnTopHint; the level itself
// is kept on the window so callers can read back what they set.
namespace WindowLevel {
inline constexpr int normal = 0;
inline constexpr int floating = 3;     // pinned windows
inline constexpr int aboveFloating = 4; // the About window: above ordinary and pinned windows
} // namespace WindowLevel

// Sets the window's level (on the top-level window of `widget`). A visible window stays visible.
// Main thread only.
void setWindowLevel(QWidget* widget, int level);
// The level last set on the window; normal when none was set.
int windowLevel(const QWidget* widget);

} // namespace vantrel
