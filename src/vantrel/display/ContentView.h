#pragma once

#include <QWidget>

namespace vantrel {

class OSCManager;

// The main window's content: the PLAYING CUE, NEXT CUE and TIMER panels under the connect and
// show-mode controls, on black, at least 400 × 300, with the window pin. So far the black frame
// the panels will fill.
//
// Reads the one show model, which outlives it. Constructing it has no other effect. Main
// thread only.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(OSCManager& oscManager, QWidget* parent = nullptr);

    OSCManager& oscManager() const { return m_oscManager; }

    static constexpr int minimumWidth = 400;
    static constexpr int minimumHeight = 300;

private:
    OSCManager& m_oscManager;
};

} // namespace vantrel
