#include "MarkerRecordView.h"

#include "ui/WindowPin.h"

namespace vantrel {

MarkerRecordView::MarkerRecordView(OSCManager& oscManager, QWidget* parent)
    : QWidget(parent), m_oscManager(oscManager)
{
    setObjectName(QStringLiteral("markerRecordView"));
    applyWindowPin(this);
}

} // namespace vantrel
