/*
 * Records the requested level as a dynamic property on the widget's top-level window, then maps it
 * to the stay-on-top flag; reading back uses the property, not the flag.
 */
#include "WindowLevel.h"

#include <QWidget>

namespace vantrel {
namespace {

const char* const levelProperty = "vantrelWindowLevel";

} // namespace

void setWindowLevel(QWidget* widget, int level)
{
    if (!widget)
        return;
    QWidget* window = widget->window();
    window->setProperty(levelProperty, level);

    const bool onTop = level >= WindowLevel::floating;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Read before the flag changes, as that may hide the window; one that was hidden stays hidden.
    const bool wasVisible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // Changing a window's flags may recreate and hide it.
    if (wasVisible && !window->isVisible())
        window->show();
}

int windowLevel(const QWidget* widget)
{
    if (!widget)
        return WindowLevel::normal;
    const QVariant level = widget->window()->property(levelProperty);
    return level.isValid() ? level.toInt() : WindowLevel::normal;
}

} // namespace vantrel
