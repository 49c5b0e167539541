#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QSpacerItem;
class QVBoxLayout;

namespace vantrel {

class CueCardView;
class CueMediaSection;
class OSCManager;
class PlayingCueTags;
class PreWaitCountdown;
class RunningCueStack;
class TimeRow;
class WaveformStore;

// The PLAYING CUE panel. The header: the title "PLAYING CUE" in the colour of the playing state,
// centred with 120 points kept clear at both sides (cut with an ellipsis when it has less room),
// max(ceil(1.2 × T), 32) high for a title size T, and over it at its right a 32-point row where
// the window puts its connect and show-mode buttons.
//
// Below it, while the model knows QLab's running cues (list mode): "NO CUE" in a still outline
// when nothing plays; otherwise the first cue's pre-wait countdown while it waits, its tags and
// name card (still outline, progress fill, duration), one row per other running cue, then the
// first cue's time row (not during its pre-wait), waveform and level meter. Otherwise (fallback
// mode) the active cue: its tags, its name card in the window's border, its time row (or a
// transparent row of the same height before it starts), waveform and meter (no meter while it
// panics).
//
// Every widget is made once and updated in place as the model republishes its playing cues;
// the rows are kept by cue id, the waveform and meter by the first cue's id (list mode) or by
// the file (fallback mode). Main thread only; the model and the store outlive it.
class PlayingCuePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int titleSidePadding = 120;
    static constexpr int buttonRowHeight = 32;

    explicit PlayingCuePanel(OSCManager& model, QWidget* parent = nullptr);
    PlayingCuePanel(OSCManager& model, WaveformStore& store, QWidget* parent = nullptr);
    ~PlayingCuePanel() override;

    void refresh();

    enum class Mode { list, fallback };
    Mode mode() const { return m_mode; }

    static int headerHeight(double titleFontSize);
    // As wide as the title whole between its side paddings, the name on one line, the waveform.
    QSize sizeHint() const override;
    // The height the rows a playing cue adds (its time row, waveform and meter, as the settings
    // show them) would take that do not show now: what a new window keeps room for.
    int heightToCome() const;
    QLabel* title() const { return m_title; }
    QWidget* header() const { return m_header; }
    // Where the window's two buttons go, trailing.
    QHBoxLayout* buttonRow() const { return m_buttonRow; }

    PreWaitCountdown* preWaitCountdown() const { return m_preWait; }
    PlayingCueTags* tags() const { return m_tags; }
    CueCardView* card() const { return m_card; }
    RunningCueStack* runningCues() const { return m_runningCues; }
    TimeRow* timeRow() const { return m_timeRow; }
    // The transparent stand-in for the fallback time row before the cue starts.
    QWidget* timePlaceholder() const { return m_timePlaceholder; }
    // The waveform and meter now kept, or none; shown only while the cue has them.
    CueMediaSection* media() const { return m_media; }

private:
    struct Row;
    // What the waveform and meter show of the cue in the card.
    struct MediaCue {
        std::optional<QString> path; // none or empty: neither shows
        std::optional<double> startTime;
        std::optional<double> endTime;
        double elapsed = 0;
        bool isPlaying = false;
        bool meterAllowed = true; // no meter while the active cue panics
    };
    void refreshList();
    void refreshFallback();
    void showMedia(const QString& key, const MediaCue& cue);
    void placeMedia(const QString& key, bool shown);
    void applyGaps();

    OSCManager& m_model;
    WaveformStore& m_store;
    Mode m_mode = Mode::list;
    QVBoxLayout* m_layout;
    QWidget* m_header;
    QLabel* m_title;
    QWidget* m_buttons;
    QHBoxLayout* m_buttonRow;
    PreWaitCountdown* m_preWait;
    PlayingCueTags* m_tags;
    CueCardView* m_card;
    RunningCueStack* m_runningCues;
    TimeRow* m_timeRow;
    QWidget* m_timePlaceholder;
    QWidget* m_mediaHost;
    CueMediaSection* m_media = nullptr;
    QString m_mediaKey;
    std::vector<Row> m_rows;
};

} // namespace vantrel
