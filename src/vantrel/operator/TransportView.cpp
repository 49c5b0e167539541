#include "TransportView.h"

#include "ui/WindowPin.h"

namespace vantrel {

TransportView::TransportView(OSCManager& oscManager, double gap, QWidget* parent)
    : QWidget(parent), m_oscManager(oscManager), m_gap(gap)
{
    setObjectName(QStringLiteral("transportView"));
    applyWindowPin(this);
}

} // namespace vantrel
