#include "show/OSCManager.h"

#include "text/LocalizedString.h"

#include "shared/MainThread.h"
#include "shared/Scheduler.h"
#include "shared/ThreadCheck.h"
#include "shared/UserDefaults.h"

#include <QPointer>

namespace vantrel {

OSCManager::OSCManager(QObject* parent)
    : OSCManager(UserDefaults::standard(), LocalizedString::shared(), Scheduler::system(), parent)
{
}

OSCManager::OSCManager(UserDefaults& defaults, LocalizedString& text, Scheduler& scheduler,
                       QObject* parent)
    : ObservableObject(parent)
    , ShowSettings(this)
    , LinkFields(this)
    , ActiveCueFields(this)
    , PlayheadCueFields(this)
    , PlayingCueFields(this)
    , TimelineFields(this)
    , MicPlotFields(this)
    , MicReminderFields(this)
    , MarkerFields(this)
    , Stopwatch(this, scheduler.clock())
    , m_defaults(defaults)
    , m_text(text)
    , m_settingsStore(defaults, text)
    , m_uiUpdateTimer(scheduler)
{
    VANTREL_ASSERT_MAIN_THREAD();
    m_text.registerStringsInto();
    loadSettings();
    m_settingsStore.bind(*this);
    startUIUpdateTimer();
}

OSCManager::~OSCManager()
{
    m_uiUpdateTimer.stop();
}

void OSCManager::loadSettings()
{
    m_settingsStore.load(*this);
    // Written only by the show-mode switch; anything but the two raw values leaves rehearsal.
    if (const auto mode =
            showModeFromRawValue(m_defaults.text(QStringLiteral("showMode")).value_or(QString())))
        showMode = *mode;
}

void OSCManager::startUIUpdateTimer()
{
    m_uiUpdateTimer.start(uiUpdateInterval, [this] { uiTick(); });
}

void OSCManager::uiTick()
{
    // Runs on the main thread; the published state is written one event-loop turn later, as
    // work that comes back from the reply thread is.
    runOnMain(this, [this] { publishUIState(); });
}

void OSCManager::publishUIState()
{
    // The reply cache's names, times and playing cues are published here ahead of the
    // stopwatch once the QLab link brings them.
    Stopwatch::updateReading();
}

void OSCManager::startTimer()
{
    runOnMain(this, [this] { Stopwatch::start(); });
}

void OSCManager::pauseTimer()
{
    runOnMain(this, [this] { Stopwatch::pause(); });
}

void OSCManager::resetTimer()
{
    runOnMain(this, [this] { Stopwatch::reset(); });
}

} // namespace vantrel
