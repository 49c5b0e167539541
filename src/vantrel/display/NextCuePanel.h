#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace vantrel {

class AudioWaveformView;
class CueTag;
class MicBadgeRow;
class CueCardView;
class OSCManager;
class WaveformStore;

// The NEXT CUE panel: the title (always white), the tag row (cue number, AUTO CONTINUE, AUTO
// FOLLOW, NOT ARMED, the cue's mic badges at the right), the card and, while the settings show
// it and the cue has a file, the still waveform of that file. Its widgets live as long as the
// panel and are updated in place. Main thread only; the model and the store outlive it.
class NextCuePanel : public QWidget {
    Q_OBJECT
public:
    NextCuePanel(OSCManager& model, WaveformStore& store, QWidget* parent = nullptr);

    void refresh();
    // The height the waveform row would take, as the settings show it, while it does not show:
    // what a new window keeps room for.
    int heightToCome() const;

    QLabel* title() const { return m_title; }
    CueTag* numberTag() const { return m_number; }
    CueTag* autoContinueTag() const { return m_autoContinue; }
    CueTag* autoFollowTag() const { return m_autoFollow; }
    CueTag* notArmedTag() const { return m_notArmed; }
    MicBadgeRow* micBadgeRow() const { return m_mics; }
    CueCardView* card() const { return m_card; }
    // The row that holds the waveform; hidden while no waveform shows.
    QWidget* waveformRow() const { return m_waveformRow; }
    // The one waveform view of the panel's life; it never shows a playhead.
    AudioWaveformView* waveform() const { return m_waveform; }

private:
    OSCManager& m_model;
    QLabel* m_title;
    CueTag* m_number;
    CueTag* m_autoContinue;
    CueTag* m_autoFollow;
    CueTag* m_notArmed;
    MicBadgeRow* m_mics;
    CueCardView* m_card;
    QWidget* m_waveformRow;
    AudioWaveformView* m_waveform;
};

} // namespace vantrel
