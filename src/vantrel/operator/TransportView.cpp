/*
 * Builds the transport buttons and connects them to the show model. A click runs the command from
 * the button's spec on the model; in the other direction, refresh reads the connection and the
 * show mode and sets the buttons' enabled state and tooltips. Placement is separate: placeButtons
 * runs once at construction and again on each resize.
 */
#include "TransportView.h"

#include "TransportButton.h"
#include "TransportButtons.h"
#include "TransportLayout.h"

#include "show/OSCManager.h"

#include "ui/ViewRefresh.h"
#include "ui/WindowPin.h"

#include <QPalette>

namespace vantrel {

TransportView::TransportView(OSCManager& oscManager, double gap, QWidget* parent)
    : QWidget(parent)
    , m_oscManager(oscManager)
    , m_gap(gap)
{
    setObjectName(QStringLiteral("transportView"));
    setMinimumSize(minimumWidth, minimumHeight);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    setPalette(dark);
    setAutoFillBackground(true);

    const auto& specs = transportButtons();
    for (std::size_t i = 0; i < specs.size(); ++i) {
        auto* button = new TransportButton(specs[i], this);
        const auto command = specs[i].command;
        // With `this` as the context object, the connection ends with the view, so the lambda
        // cannot run on a destroyed one.
        connect(button, &QAbstractButton::clicked, this,
                [this, command] { (m_oscManager.*command)(); });
        m_buttons[i] = button;
    }

    auto* viewRefresh = new ViewRefresh(this, [this] { refresh(); });
    viewRefresh->observe(m_oscManager);
    // This and placeButtons must follow the loop above, since both dereference the m_buttons
    // entries, which are null until then.
    refresh();
    placeButtons();
    applyWindowPin(this);
}

void TransportView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeButtons();
}

// Works everything out afresh from the model, so it can run at any time and any number of times.
void TransportView::refresh()
{
    const bool connected = m_oscManager.isConnected.get();
    const ShowMode mode = m_oscManager.showMode.get();
    const bool enabled = transportEnabled(connected, mode);
    for (TransportButton* button : m_buttons) {
        button->setEnabled(enabled);
        button->setToolTip(transportHelpText(connected, mode, button->spec().help));
    }
}

void TransportView::placeButtons()
{
    const TransportLayout layout = transportLayout(QSizeF(size()), m_gap);
    // Must list the rectangles in the order of transportButtons(): index 3 is First in both.
    const std::array<QRectF, 6> frames{layout.play,  layout.pause,    layout.stop,
                                       layout.first, layout.previous, layout.next};
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setGeometry(frames[i].toRect());
}

} // namespace vantrel
