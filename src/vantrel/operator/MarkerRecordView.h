#pragma once

#include <QWidget>

namespace vantrel {

class OSCManager;

// The location-memory window's content: the saved play positions, their notes and the commands
// that send them back to QLab, with the window pin. So far an empty view with the pin.
//
// Reads the one show model, which outlives it; its own state (auto-scroll, marker counter,
// selection, drag) starts at its defaults with every new view. Constructing it has no other
// effect. Main thread only.
class MarkerRecordView : public QWidget {
    Q_OBJECT
public:
    explicit MarkerRecordView(OSCManager& oscManager, QWidget* parent = nullptr);

    OSCManager& oscManager() const { return m_oscManager; }

private:
    OSCManager& m_oscManager;
};

} // namespace vantrel
