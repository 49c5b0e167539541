#pragma once

#include "ui/AuxiliaryWindow.h"

#include "shared/Clock.h"
#include "shared/DelayedWork.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace vantrel {

class MarkerWindowDelegate;
class OSCManager;
class ViewRefresh;
struct PlayingCue;

// The mic reminder of the process: decides when a reminder fires, shows it in the separate
// window when the settings ask for one, and clears it once its blinks have run. The main windows
// only draw the overlay; there is one controller however many main windows are open, so a
// reminder fires once and one window opens.
//
// A reminder fires for the first running cue once its remaining time is at most the lead time
// (and above 0), with the mics that the mic plot assigns to the next cue, once per cue: it arms
// again when the remaining time rises above lead + 1 s or another cue runs first. The model's
// changes reach it a turn later, as the views' do; refresh() runs the pending reaction now.
//
// The separate window ("话筒提醒", 980 × 460) is built on first need, shown without taking the
// focus, and freed when closed; the next need builds another.
//
// Main thread only. The model outlives it; it closes its window when it goes.
class MicReminderController : public QObject {
    Q_OBJECT
public:
    struct Options {
        MenuBarFiller fillMenuBar;                 // the reminder window's menu bar, if any
        std::function<void(QWidget*)> windowBuilt; // told of each new reminder window
        std::function<QWidget*()> mainWindow;      // the main window a preview brings forward
    };
    static constexpr QSize windowSize{980, 460};
    static inline const QString windowTitle = QStringLiteral("话筒提醒");

    explicit MicReminderController(OSCManager& model, Options options = {},
                                   QObject* parent = nullptr);
    ~MicReminderController() override;

    // Reacts now to what changed since the last reaction.
    void refresh();

    // The trigger: arms, fires or disarms the reminder for the running cue.
    void updateMicReminder();
    // The first running cue's id and remaining seconds, when it counts down.
    std::optional<std::pair<QString, double>> runningCueCountdown() const;
    bool usesSeparateReminderWindow() const;
    void showMicReminderWindow();

    QString armedCueID() const { return m_cueID; }
    bool hasFired() const { return m_fired; }
    QWidget* reminderWindow() const { return m_window; }
    bool isClearPending() const { return m_autoClear.isPending(); }
    // When the shown reminder clears itself, by the model's clock.
    std::optional<Clock::TimePoint> clearDue() const
    {
        return isClearPending() ? m_clearDue : std::nullopt;
    }

private:
    struct Watched;
    Watched watched() const;
    void reminderSwitched(bool enabled);
    void separateWindowSwitched(bool separate);
    void reminderStarted(const std::optional<Clock::TimePoint>& start);
    void scheduleClear(const std::optional<Clock::TimePoint>& start);
    void closeReminderWindow();
    void raiseMainWindow();

    OSCManager& m_model;
    Options m_options;
    QString m_cueID;
    bool m_fired = false;
    QPointer<QWidget> m_window;
    std::vector<QPointer<QWidget>> m_built; // closed ones too, until their deferred deletion
    std::unique_ptr<MarkerWindowDelegate> m_delegate;
    DelayedWork m_autoClear;
    std::optional<Clock::TimePoint> m_clearDue;
    std::unique_ptr<Watched> m_seen;
    ViewRefresh* m_refresh;
};

} // namespace vantrel
