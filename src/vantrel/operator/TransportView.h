#pragma once

#include <QWidget>

namespace vantrel {

class OSCManager;

// The transport window's content: the six buttons that drive QLab (First, Prev, Play, Pause,
// Stop, Next), `gap` points apart, with the window pin. So far an empty view with the pin.
//
// Reads the one show model, which outlives it; keeps no state of its own. Constructing it has
// no other effect. Main thread only.
class TransportView : public QWidget {
    Q_OBJECT
public:
    TransportView(OSCManager& oscManager, double gap, QWidget* parent = nullptr);

    OSCManager& oscManager() const { return m_oscManager; }
    double gap() const { return m_gap; }

private:
    OSCManager& m_oscManager;
    double m_gap;
};

} // namespace vantrel
