#pragma once

#include <QWidget>

#include <array>

namespace vantrel {

class OSCManager;
class TransportButton;

// The transport window's content: six large buttons that drive QLab — Play (GO, or resume when
// paused), Pause, Stop, and First, Prev and Next for the playhead — `gap` points apart, on
// black, with the window pin. While QLab is not connected, or the show is in performance mode,
// every button is dimmed and refuses clicks, and its tooltip says why.
//
// The buttons take the whole content; the pin sits at the right end of the window's menu bar.
// None of them takes focus or has a shortcut: keys pressed in this window run nothing.
//
// Reads the one show model, which outlives it; keeps no state of its own. Main thread only.
class TransportView : public QWidget {
    Q_OBJECT
public:
    TransportView(OSCManager& oscManager, double gap, QWidget* parent = nullptr);

    static constexpr int minimumWidth = 420;
    static constexpr int minimumHeight = 260;

    OSCManager& oscManager() const { return m_oscManager; }
    double gap() const { return m_gap; }

    // Play, Pause, Stop, First, Prev, Next.
    const std::array<TransportButton*, 6>& buttons() const { return m_buttons; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeButtons();

    OSCManager& m_oscManager;
    double m_gap;
    std::array<TransportButton*, 6> m_buttons{};
};

} // namespace vantrel
