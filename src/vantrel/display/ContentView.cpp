#include "ContentView.h"

#include "ui/WindowPin.h"

#include <QPalette>

namespace vantrel {

ContentView::ContentView(OSCManager& oscManager, QWidget* parent)
    : QWidget(parent), m_oscManager(oscManager)
{
    setObjectName(QStringLiteral("contentView"));
    setMinimumSize(minimumWidth, minimumHeight);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    applyWindowPin(this);
}

} // namespace vantrel
