#pragma once

#include <QWidget>

namespace vantrel {

class OSCManager;

// The mic plot window's content: which mic numbers each cue uses, their editor and the PDF
// export, with the window pin. So far an empty view with the pin.
//
// Reads the one show model, which outlives it; starts with no cue being edited. Constructing it
// has no other effect. Main thread only.
class MicPlotView : public QWidget {
    Q_OBJECT
public:
    explicit MicPlotView(OSCManager& oscManager, QWidget* parent = nullptr);

    OSCManager& oscManager() const { return m_oscManager; }

private:
    OSCManager& m_oscManager;
};

} // namespace vantrel
