/*
 * Carries the stored hide-Dock choice to the program's windows: applyActivationPolicy() turns the
 * flag into a Kind, and set() limits it by the tray and retypes the windows.
 */
#include "uploader/app/ActivationPolicy.h"

#include "uploader/app/AppWindows.h"

#include "shared/UserDefaults.h"

namespace uploader {

void applyActivationPolicy(vantrel::UserDefaults& defaults, ActivationPolicy& policy)
{
    policy.set(defaults.boolValue(hideDockKey) ? ActivationPolicy::Kind::accessory
                                               : ActivationPolicy::Kind::regular);
}

TaskListActivationPolicy::TaskListActivationPolicy(AppWindows& windows, bool trayAvailable)
    : m_windows(windows)
    , m_trayAvailable(trayAvailable)
{
}

void TaskListActivationPolicy::set(Kind kind)
{
    // kind() reports this limited value, so accessory asked for without a tray reads back as
    // regular.
    m_kind = m_trayAvailable ? kind : Kind::regular;
    const bool tool = m_kind == Kind::accessory;
    for (QWidget* window : m_windows.all()) {
        // Windows already of the right type are left alone, so repeating a set() does not make
        // them flicker.
        if ((window->windowType() == Qt::Tool) == tool)
            continue;
        // Changing a window's type takes it off screen.
        const bool visible = window->isVisible();
        window->setWindowFlag(Qt::Tool, tool);
        if (visible)
            window->show();
    }
}

} // namespace uploader
