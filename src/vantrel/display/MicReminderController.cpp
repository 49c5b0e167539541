/*
 * Carries a mic reminder from trigger to clearing by comparing the model's values with those last
 * seen. A refresh handles cue, enable and window changes first and the reminder's start last,
 * since the earlier steps may change it. A changed start, whoever set it, opens or closes the
 * window and replaces the pending clearing. The current cue's id and the fired flag, kept between
 * calls, hold the once-per-cue rule.
 */
#include "MicReminderController.h"

#include "MicReminderWindowView.h"

#include "cueviews/MicReminderBadges.h"

#include "show/OSCManager.h"
#include "show/cues/CueText.h"

#include "ui/MarkerWindowDelegate.h"
#include "ui/ViewRefresh.h"

#include <QWidget>

#include <algorithm>
#include <chrono>
#include <iterator>

namespace vantrel {

// The model's values whose changes the controller reacts to, as last seen.
struct MicReminderController::Watched {
    std::vector<PlayingCue> playingCues;
    double activeCueRemainingTime = 0;
    bool activeCueIsRunning = false;
    bool activeCueIsPaused = false;
    bool micReminderEnabled = false;
    bool micReminderSeparateWindow = false;
    std::optional<Clock::TimePoint> micReminderStart;
};

MicReminderController::MicReminderController(OSCManager& model, Options options, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_options(std::move(options))
    , m_autoClear(model.scheduler())
    , m_seen(std::make_unique<Watched>(watched()))
    , m_refresh(new ViewRefresh(this, [this] { refresh(); }))
{
    m_refresh->observeChanges(model);
    // The seen values were taken before this call, so a start that it changes is noticed just
    // below and handled as in refresh().
    updateMicReminder();
    const std::optional<Clock::TimePoint> start = m_model.micReminderStart();
    if (start != m_seen->micReminderStart) {
        m_seen->micReminderStart = start;
        reminderStarted(start);
    }
    scheduleClear(start); // a reminder already showing still clears itself
}

MicReminderController::~MicReminderController()
{
    m_delegate.reset(); // the window's going reports nothing any more
    // Pointers to windows already deleted have become null, and deleting null does nothing.
    for (const QPointer<QWidget>& window : m_built)
        delete window.data();
}

MicReminderController::Watched MicReminderController::watched() const
{
    const OSCManager& m = m_model;
    return {m.playingCues(),       m.activeCueRemainingTime(), m.activeCueIsRunning(),
            m.activeCueIsPaused(), m.micReminderEnabled(),     m.micReminderSeparateWindow(),
            m.micReminderStart()};
}

void MicReminderController::refresh()
{
    const Watched now = watched();
    Watched& seen = *m_seen;
    const bool cueChanged = now.playingCues != seen.playingCues ||
                            !(now.activeCueRemainingTime == seen.activeCueRemainingTime) ||
                            now.activeCueIsRunning != seen.activeCueIsRunning ||
                            now.activeCueIsPaused != seen.activeCueIsPaused;
    const bool enabledChanged = now.micReminderEnabled != seen.micReminderEnabled;
    const bool separateChanged = now.micReminderSeparateWindow != seen.micReminderSeparateWindow;
    // Recorded before the reactions run, so a refresh entered from one of them does not act on the
    // same change again. The start is left out here because it is compared at the end.
    seen.playingCues = now.playingCues;
    seen.activeCueRemainingTime = now.activeCueRemainingTime;
    seen.activeCueIsRunning = now.activeCueIsRunning;
    seen.activeCueIsPaused = now.activeCueIsPaused;
    seen.micReminderEnabled = now.micReminderEnabled;
    seen.micReminderSeparateWindow = now.micReminderSeparateWindow;

    // The trigger reads the lead time and mic assignments afresh, but a change to those alone does
    // not run it from here; it takes effect with the next change of a cue value.
    if (cueChanged)
        updateMicReminder();
    if (enabledChanged)
        reminderSwitched(now.micReminderEnabled);
    if (separateChanged)
        separateWindowSwitched(now.micReminderSeparateWindow);
    // Read again: the steps above may have fired or cleared a reminder.
    const std::optional<Clock::TimePoint> start = m_model.micReminderStart();
    if (start != seen.micReminderStart) {
        seen.micReminderStart = start;
        reminderStarted(start);
        scheduleClear(start);
    }
}

// Uses the cue list once the model reports it ready, and otherwise the single active cue's own
// values. Empty means no running countdown: nothing runs, the cue is paused, or no remaining time
// is known.
std::optional<std::pair<QString, double>> MicReminderController::runningCueCountdown() const
{
    const OSCManager& m = m_model;
    const auto& cues = m.playingCues();
    if (m.runningCueListReady()) {
        // Only the first cue counts; a later one that runs does not.
        if (cues.empty() || !cues.front().isRunning || cues.front().isPaused)
            return std::nullopt;
        const TenthsTimes times = tenthsTimes(cues.front().elapsed, cues.front().duration);
        if (!times.remaining)
            return std::nullopt;
        return std::pair{cues.front().id, *times.remaining};
    }
    if (!m.activeCueIsRunning() || m.activeCueIsPaused())
        return std::nullopt;
    // The id only has to tell one cue from another for the once-per-cue rule, so it falls back
    // from the first listed cue to the active cue's number and then to this fixed word.
    QString id = QStringLiteral("active");
    if (!cues.empty())
        id = cues.front().id;
    else if (m.activeCueTargetNumber())
        id = *m.activeCueTargetNumber();
    return std::pair{id, double(m.activeCueRemainingTime())};
}

namespace {

bool reminderShows(const OSCManager& m)
{
    return m.micReminderStart().has_value() || !m.micReminderNumbers().empty() ||
           m.micReminderPreviewOnMain();
}

} // namespace

// Works through the cases in order: switched off resets everything, no countdown changes nothing,
// another cue starts afresh, and only then is the remaining time compared with the lead. The fired
// flag is set only when there are mics to show.
void MicReminderController::updateMicReminder()
{
    OSCManager& m = m_model;
    if (!m.micReminderEnabled() || !m.micPlotEnabled()) {
        m_cueID.clear();
        m_fired = false;
        if (reminderShows(m)) // clearing what is already clear would only wake every view
            m.clearMicReminder();
        return;
    }
    const auto countdown = runningCueCountdown();
    // The id and fired flag are kept, so a cue paused after firing does not fire again when it
    // resumes within the lead time.
    if (!countdown)
        return;
    const auto& [id, remaining] = *countdown;
    // A new first cue also takes down what the previous one was showing. Each value is written
    // only when it is set, which spares the model needless changes.
    if (id != m_cueID) {
        m_cueID = id;
        m_fired = false;
        if (m.micReminderStart())
            m.micReminderStart = std::nullopt;
        if (!m.micReminderNumbers().empty())
            m.micReminderNumbers = {};
    }
    const double lead = m.micReminderLeadTime();
    // With a lead of 10, a remaining time of 11.5 arms again, 10.4 does nothing and 10 fires. The
    // second in between keeps a time wavering around the lead from firing repeatedly.
    if (remaining > lead + 1) {
        m_fired = false; // armed again
        return;
    }
    // Phrased as a negation so that a remaining time that is not a number returns here too.
    if (!(remaining > 0 && remaining <= lead) || m_fired)
        return;

    // The mics come from the cue at the playhead, not the running one. Numbers outside 1 to the
    // mic count are dropped: with 8 mics, 0, 3 and 9 leave just 3.
    std::vector<qint64> numbers;
    if (const auto key = m.resolvedCueID(m.playheadCueID(), m.playheadCueTargetNumber())) {
        const auto& assignments = m.micAssignments();
        if (const auto it = assignments.constFind(*key); it != assignments.cend())
            std::copy_if(it->begin(), it->end(), std::back_inserter(numbers),
                         [count = m.micCount()](qint64 n) { return n > 0 && n <= count; });
    }
    if (numbers.empty())
        return; // stays armed: mics assigned later in the window still fire it
    // Set before firing, so an update entered during that call cannot fire a second time.
    m_fired = true;
    m.fireMicReminder(numbers);
    if (m.micReminderSeparateWindow())
        showMicReminderWindow();
}

bool MicReminderController::usesSeparateReminderWindow() const
{
    return m_model.micReminderSeparateWindow() && !m_model.micReminderPreviewOnMain();
}

void MicReminderController::showMicReminderWindow()
{
    // An open window is reused, so repeated reminders do not stack up windows or undo where the
    // user placed it.
    if (m_window) {
        if (m_window->isMinimized())
            m_window->showNormal();
        else
            m_window->show();
        m_window->raise(); // to the front, never taking the focus
        return;
    }
    QWidget* window = makeAuxiliaryWindow(
        windowTitle, windowSize, new MicReminderWindowView(m_model), m_options.fillMenuBar);
    window->setObjectName(QStringLiteral("micReminderWindow"));
    window->setAttribute(Qt::WA_ShowWithoutActivating); // the content is black; the menu bar not
    // A close of an older window (whose delegate this one replaces) leaves the newer one be.
    m_delegate =
        std::make_unique<MarkerWindowDelegate>(window, [this, closing = QPointer<QWidget>(window)] {
            if (m_window == closing)
                m_window = nullptr;
        });
    m_window = window;
    // Entries of windows already freed are dropped here, which keeps the list from growing with
    // each reopening.
    std::erase_if(m_built, [](const QPointer<QWidget>& built) { return built.isNull(); });
    m_built.emplace_back(window);
    if (m_options.windowBuilt)
        m_options.windowBuilt(window);
    window->show();
    window->raise();
}

void MicReminderController::reminderSwitched(bool enabled)
{
    // Switching off resets the same state as the trigger does, without waiting for a cue change.
    // If the trigger already cleared the reminder in this refresh, the check below avoids a second
    // clearing.
    if (enabled)
        return; // the next trigger arms it
    m_cueID.clear();
    m_fired = false;
    if (reminderShows(m_model))
        m_model.clearMicReminder();
}

void MicReminderController::separateWindowSwitched(bool separate)
{
    // Switching on opens the window even with no reminder showing. During a preview on the main
    // window neither branch acts.
    if (separate && !m_model.micReminderPreviewOnMain())
        showMicReminderWindow();
    else if (!separate)
        closeReminderWindow();
}

void MicReminderController::reminderStarted(const std::optional<Clock::TimePoint>& start)
{
    if (start) {
        if (usesSeparateReminderWindow()) {
            showMicReminderWindow();
            return;
        }
        // Reached with the separate window switched off, or with a preview on the main window,
        // which closes the separate one even when the setting is on.
        closeReminderWindow();
        if (m_model.micReminderPreviewOnMain())
            raiseMainWindow();
        return;
    }
    // With the separate window on, it stays open, empty, for the next reminder.
    if (!m_model.micReminderSeparateWindow())
        closeReminderWindow();
}

void MicReminderController::scheduleClear(const std::optional<Clock::TimePoint>& start)
{
    // Cancelling first leaves at most one clearing pending, and none once the reminder is gone.
    m_autoClear.cancel();
    if (!start)
        return;
    const OSCManager& m = m_model;
    const double total = micReminderShowingSeconds(
        m.micReminderBlinkCount(), m.micReminderBlinkDuration(), m.micReminderPreviewOnMain());
    // Time already passed counts: of 6 s in total, a reminder started 2 s ago waits 4 s more, and
    // one started 8 s ago is cleared with no further delay.
    const double passed = std::chrono::duration<double>(m.clock().now() - *start).count();
    const double delay = std::clamp(total - passed, 0.0, total); // total is at most a day
    const Scheduler::Duration wait = toDuration(std::chrono::duration<double>(delay));
    // Stays set after the clearing runs or is cancelled; clearDue() therefore returns it only
    // while one is pending.
    m_clearDue = m.clock().now() + wait;
    m_autoClear.schedule(wait, [this, noted = *start] {
        // A newer reminder is left to its own clearing.
        if (m_model.micReminderStart() == noted)
            m_model.clearMicReminder();
    });
}

void MicReminderController::closeReminderWindow()
{
    if (m_window)
        m_window->close(); // its delegate forgets it
}

void MicReminderController::raiseMainWindow()
{
    // Both a missing callback and a null window are allowed; the preview then simply raises
    // nothing.
    QWidget* window = m_options.mainWindow ? m_options.mainWindow() : nullptr;
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->raise(); // brought forward, not activated
}

} // namespace vantrel
