#pragma once

#include <QWidget>

class QBoxLayout;
class QVBoxLayout;

namespace vantrel {

class ConnectButton;
class MicReminderBadges;
class NextCuePanel;
class OSCManager;
class PlayingCuePanel;
class ShowModeButton;
class TimerPanel;
class ViewRefresh;
class WaveformStore;

// The main window's content: on black, the PLAYING CUE, NEXT CUE and TIMER panels (the two cue
// panels in the order the settings choose, TIMER last), each only while its setting shows it,
// and the connect and show-mode buttons: in a top bar of their own while PLAYING CUE is hidden,
// else in its header. The panels are made once and updated in place; the model's changes reach
// them one event-loop turn later, as one refresh.
//
// Over everything, taking no clicks, the mic reminder's badges while a reminder (or a preview)
// shows on the main window rather than in its own window. When a reminder fires is not the
// window's business: one controller per process (MicReminderController) decides.
//
// The stack of panels takes its natural height at the top and is clipped below: the window may
// always shrink to 400 × 300, however much the panels would need. A new window opens at the size
// the panels ask for (openingSize).
//
// Reads the one show model, which outlives it, as does the waveform store. Constructing it has
// no other effect. Main thread only.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(OSCManager& oscManager, QWidget* parent = nullptr);
    ContentView(OSCManager& oscManager, WaveformStore& store, QWidget* parent = nullptr);
    ~ContentView() override;

    OSCManager& oscManager() const { return m_oscManager; }

    static constexpr int minimumWidth = 400;
    static constexpr int minimumHeight = 300;

    // Reads the model now (tests; otherwise it runs a turn after a change).
    void refresh();

    // The size a new window opens at, within `available`: as wide as the shown rows ask (the
    // titles, the cards with their names on one line, the waveforms, TIMER), as high as they
    // then are with room for what a playing cue adds (time row, waveform, meter); never below
    // 400 × 300.
    QSize openingSize(const QSize& available) const;

    // The stack's rows from the top: the top bar and the panels shown.
    QList<QWidget*> shownRows() const;
    QWidget* topBar() const { return m_topBar; }
    QWidget* stack() const { return m_stack; }
    PlayingCuePanel* playingCuePanel() const { return m_playing; }
    NextCuePanel* nextCuePanel() const { return m_next; }
    TimerPanel* timerPanel() const { return m_timer; }
    ConnectButton* connectButton() const { return m_connectButton; }
    ShowModeButton* showModeButton() const { return m_showModeButton; }
    MicReminderBadges* micReminderOverlay() const { return m_reminderOverlay; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* wrap(QWidget* panel, const QMargins& padding);
    void placeStack();

    OSCManager& m_oscManager;
    QWidget* m_stack;
    QVBoxLayout* m_stackLayout;
    QWidget* m_topBar;
    QBoxLayout* m_topBarLayout;
    ConnectButton* m_connectButton;
    ShowModeButton* m_showModeButton;
    PlayingCuePanel* m_playing;
    NextCuePanel* m_next;
    TimerPanel* m_timer;
    QWidget* m_playingRow;
    QWidget* m_nextRow;
    QWidget* m_timerRow;
    MicReminderBadges* m_reminderOverlay;
    ViewRefresh* m_refresh;
};

} // namespace vantrel
