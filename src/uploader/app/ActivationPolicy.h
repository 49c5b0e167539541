#pragma once

#include <QString>

namespace vantrel {
class UserDefaults;
}

namespace uploader {

class AppWindows;

// Whether the program has an entry in the desktop's task list (regular) or lives only in the
// tray (accessory). Main thread only.
class ActivationPolicy {
public:
    enum class Kind { regular, accessory };

    virtual ~ActivationPolicy() = default;
    virtual void set(Kind kind) = 0;
    virtual Kind kind() const = 0;
};

// Run without a task-list entry; absent is false.
inline const QString hideDockKey = QStringLiteral("uploaderHideDock");

// The policy the stored "uploaderHideDock" asks for, applied.
void applyActivationPolicy(vantrel::UserDefaults& defaults, ActivationPolicy& policy);

// Accessory makes each of the program's windows a tool window, which desktops keep out of the
// task list; a window that was on screen is shown again. Without a tray the program would have
// no way back to a window left out of the task list, so there it stays regular.
class TaskListActivationPolicy final : public ActivationPolicy {
public:
    TaskListActivationPolicy(AppWindows& windows, bool trayAvailable);

    void set(Kind kind) override;
    Kind kind() const override { return m_kind; }
    // Gives the windows made since the last change the current policy.
    void reapply() { set(m_kind); }

private:
    AppWindows& m_windows;
    bool m_trayAvailable;
    Kind m_kind = Kind::regular;
};

} // namespace uploader
