#pragma once

#include "show/ActiveCueFields.h"
#include "show/LinkFields.h"
#include "show/MarkerFields.h"
#include "show/MicPlotFields.h"
#include "show/MicReminderFields.h"
#include "show/PlayheadCueFields.h"
#include "show/PlayingCueFields.h"
#include "show/SettingsStore.h"
#include "show/ShowMode.h"
#include "show/ShowSettings.h"
#include "show/Stopwatch.h"
#include "show/TimelineFields.h"

#include "shared/DelayedWork.h"
#include "shared/ObservableObject.h"

#include <chrono>

namespace vantrel {

class LocalizedString;
class Scheduler;
class UserDefaults;

// The show model: the one object of the program that knows the QLab link and the live show.
// Every window and the web service read its published fields, grouped by what they describe:
// the persisted settings (ShowSettings), the link, the active and the next cue, the playing
// cues, the timeline, the mic plot, the mic reminder, location memory, the stopwatch and the
// show mode. Writing a published field notifies objectWillChange(), then the field's
// subscribers, then stores the value, also when it is unchanged; a setting is saved on every
// write.
//
// Construction registers the text table, loads the settings, writes each back once and starts
// the UI tick (0.1 s, first run at once). It opens no socket: the link to QLab opens only when
// the operator asks. Destruction stops everything it started.
//
// Main thread only. One instance per process, owned by AppServices; the store, the text table
// and the scheduler must outlive it.
class OSCManager : public ObservableObject,
                   public ShowSettings,
                   public LinkFields,
                   public ActiveCueFields,
                   public PlayheadCueFields,
                   public PlayingCueFields,
                   public TimelineFields,
                   public MicPlotFields,
                   public MicReminderFields,
                   public MarkerFields,
                   private Stopwatch {
    Q_OBJECT
public:
    using BlinkingMode = vantrel::BlinkingMode;
    using TimeDisplayMode = vantrel::TimeDisplayMode;
    using FontDesign = vantrel::FontDesign;

    static constexpr std::chrono::milliseconds uiUpdateInterval{100};

    // Over the process's store (UserDefaults::standard()), text table (LocalizedString::shared())
    // and real timers.
    explicit OSCManager(QObject* parent = nullptr);
    // The scheduler runs the UI tick and its clock times the stopwatch.
    OSCManager(UserDefaults& defaults, LocalizedString& text, Scheduler& scheduler,
               QObject* parent = nullptr);
    ~OSCManager() override;

    // Stopwatch. The operations hand their work to the main event loop and return at once;
    // the reading follows at the UI tick. (startTimer() hides QObject's timer of that name,
    // which the model does not use.)
    using Stopwatch::isTimerRunning;
    using Stopwatch::timerElapsedTime;
    void startTimer();
    void pauseTimer(); // the web page's "stop"
    void resetTimer();

    // Show mode: read from "showMode" at start; rehearsal unless "performance" is stored.
    Published<ShowMode> showMode{this, ShowMode::rehearsal};

private:
    void loadSettings();
    void startUIUpdateTimer();
    void uiTick();
    void publishUIState();

    UserDefaults& m_defaults;
    LocalizedString& m_text;
    SettingsStore m_settingsStore;
    RepeatingTimer m_uiUpdateTimer;
};

} // namespace vantrel
