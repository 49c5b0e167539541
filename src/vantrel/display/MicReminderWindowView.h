#pragma once

#include <QWidget>

namespace vantrel {

class MicReminderBadges;
class OSCManager;
class ViewRefresh;

// The content of the separate mic reminder window: black, with the reminder's blinking badges
// centred while a reminder shows (never as a steady preview, which belongs to the main window),
// and the window's pin. Follows the model a turn after it changes. Main thread only; the model
// outlives it.
class MicReminderWindowView : public QWidget {
    Q_OBJECT
public:
    explicit MicReminderWindowView(OSCManager& model, QWidget* parent = nullptr);

    void refresh();
    MicReminderBadges* badges() const { return m_badges; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    OSCManager& m_model;
    MicReminderBadges* m_badges;
    ViewRefresh* m_refresh;
};

} // namespace vantrel
