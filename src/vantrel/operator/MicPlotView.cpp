#include "MicPlotView.h"

#include "ui/WindowPin.h"

namespace vantrel {

MicPlotView::MicPlotView(OSCManager& oscManager, QWidget* parent)
    : QWidget(parent), m_oscManager(oscManager)
{
    setObjectName(QStringLiteral("micPlotView"));
    applyWindowPin(this);
}

} // namespace vantrel
