#pragma once

#include <QWidget>

namespace vantrel {

class OSCManager;

// The timeline window's content: the cue list mapped in time, with zoom, pan, follow and marks,
// and the window pin. So far an empty view with the pin.
//
// Reads the one show model, which outlives it; its own state starts at its defaults with every
// new view. Constructing it has no other effect. Main thread only.
class CueTimelineView : public QWidget {
    Q_OBJECT
public:
    explicit CueTimelineView(OSCManager& oscManager, QWidget* parent = nullptr);

    OSCManager& oscManager() const { return m_oscManager; }

private:
    OSCManager& m_oscManager;
};

} // namespace vantrel
