#include "CueTimelineView.h"

#include "ui/WindowPin.h"

namespace vantrel {

CueTimelineView::CueTimelineView(OSCManager& oscManager, QWidget* parent)
    : QWidget(parent), m_oscManager(oscManager)
{
    setObjectName(QStringLiteral("cueTimelineView"));
    applyWindowPin(this);
}

} // namespace vantrel
