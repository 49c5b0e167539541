#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace vantrel {

class OSCManager;

// The PLAYING CUE panel. So far its header: the title "PLAYING CUE" in the colour of the
// playing state, centred with 120 points kept clear at both sides, max(ceil(1.2 × T), 32) high
// for a title size T, and at its right a 32-point row where the window puts its connect and
// show-mode buttons. Main thread only; the model outlives it.
class PlayingCuePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int titleSidePadding = 120;
    static constexpr int buttonRowHeight = 32;

    explicit PlayingCuePanel(OSCManager& model, QWidget* parent = nullptr);

    void refresh();

    static int headerHeight(double titleFontSize);
    QLabel* title() const { return m_title; }
    QWidget* header() const { return m_header; }
    // Where the window's two buttons go, trailing.
    QHBoxLayout* buttonRow() const { return m_buttonRow; }

private:
    OSCManager& m_model;
    QWidget* m_header;
    QLabel* m_title;
    QWidget* m_buttons;
    QHBoxLayout* m_buttonRow;
};

} // namespace vantrel
