#pragma once

#include "timeline/IndexedShow.h"
#include "timeline/RulerFlash.h"
#include "timeline/TimelineLayout.h"
#include "timeline/TimelineReread.h"
#include "timeline/TimelineState.h"

#include "shared/Subscription.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace vantrel {

class CountdownPane;
class FlagEditorSheet;
class OSCManager;
class TextEditorSheet;
class TimelineHeaderBar;
class TimelineLocatorPane;
class TimelineLowerRegion;
class TimelineMarkStore;
class TimelineRowsArea;
class TimelineRulerBar;
class TrackSection;
class ViewRefresh;
class WaveformStore;

// The timeline window's content: the header (workspace title, refresh, zoom and Follow), and
// below it either a placeholder text or the timeline itself, its sections placed by hand from
// one layout pass: the rows area, the ruler, the lower region with the cue strip, the flag, text
// and reminder tracks while shown, the locator and the countdown pane. Each section is a named
// child ("rowsArea", "ruler", "lowerRegion", "flagTrack", "textTrack", "reminderTrack",
// "locatorPane", "countdownPane").
//
// Reads the one show model, which outlives it; its own state starts at its defaults with every
// new view. Constructing it has no other effect: when first shown it loads the marks, asks for a
// scan when no cue is known, takes the cue that plays as followed (without a flash), and only
// then starts to follow the playing cues (a new followed cue flashes the ruler). A cue that plays
// without a row of its own means the show changed since it was read: the view has the model
// read it again, keeping the rows shown meanwhile (TimelineReread says when). At least
// 720 × 460. Main thread only.
class CueTimelineView : public QWidget {
    Q_OBJECT
public:
    explicit CueTimelineView(OSCManager& oscManager, QWidget* parent = nullptr);
    // Over the given mark and waveform stores (the process's by default); both outlive the view.
    CueTimelineView(OSCManager& oscManager, TimelineMarkStore& marks, WaveformStore& waveforms,
                    QWidget* parent = nullptr);
    ~CueTimelineView() override;

    OSCManager& oscManager() const { return m_oscManager; }
    const TimelineState& state() const { return m_state; }
    // The last layout pass (none while the placeholder shows).
    const std::optional<LayoutPass>& layoutPass() const { return m_pass; }

    TimelineHeaderBar& headerBar() const { return *m_header; }
    QLabel& placeholder() const { return *m_placeholder; }
    TimelineRowsArea& rowsArea() const { return *m_rowsArea; }
    TimelineRulerBar& ruler() const { return *m_ruler; }
    TimelineLowerRegion& lowerRegion() const { return *m_lowerRegion; }
    TrackSection& flagTrack() const { return *m_flagTrack; }
    TrackSection& textTrack() const { return *m_textTrack; }
    TrackSection& reminderTrack() const { return *m_reminderTrack; }
    QWidget& locatorPane() const;
    QWidget& countdownPane() const;
    // The open editors, if any.
    FlagEditorSheet* flagEditor() const;
    TextEditorSheet* textEditor() const;

    QSize minimumSizeHint() const override { return {720, 460}; }
    QSize sizeHint() const override { return {980, 460}; }

    // Lays the view out again from the state and the model now (it does so by itself a turn
    // after every change).
    void refresh();

    // The rows drawn as playing now (yellow label and band, outlined block, red countdown
    // block), by index, ascending; none while the placeholder shows.
    std::vector<int> liveRows();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void appear();
    void stateChanged();
    void copyMarks();
    void syncEditors();
    void placeSections();

    OSCManager& m_oscManager;
    TimelineMarkStore& m_marks;
    WaveformStore& m_waveforms;
    TimelineState m_state;
    IndexedShow m_show;
    TimelineReread m_reread;
    std::unique_ptr<RulerFlashTimer> m_flash;
    ViewRefresh* m_refresh = nullptr;
    Subscription m_playingCuesObserver;
    // The followed cue of each list delivered since the last refresh, repeats left out: a cue
    // that starts and stops between two refreshes still flashes the ruler.
    std::vector<PlayingCue> m_newlyFollowedCues;
    bool m_appeared = false;
    std::optional<LayoutPass> m_pass;

    TimelineHeaderBar* m_header;
    QWidget* m_divider;
    QLabel* m_placeholder;
    TimelineRowsArea* m_rowsArea;
    TimelineRulerBar* m_ruler;
    TimelineLowerRegion* m_lowerRegion;
    TrackSection* m_flagTrack;
    TrackSection* m_textTrack;
    TrackSection* m_reminderTrack;
    TimelineLocatorPane* m_locatorPane;
    CountdownPane* m_countdownPane;
    QPointer<FlagEditorSheet> m_flagEditor;
    QPointer<TextEditorSheet> m_textEditor;
};

} // namespace vantrel
