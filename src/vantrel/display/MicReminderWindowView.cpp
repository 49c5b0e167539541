/*
 * Fills the reminder window with black and a single badge widget, which gets the start and mic
 * numbers from the model on each refresh and the full area on each resize.
 */
#include "MicReminderWindowView.h"

#include "cueviews/MicReminderBadges.h"

#include "show/OSCManager.h"

#include "ui/ViewRefresh.h"
#include "ui/WindowPin.h"

#include <QPalette>

namespace vantrel {

MicReminderWindowView::MicReminderWindowView(OSCManager& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_badges(new MicReminderBadges(model, this))
    , m_refresh(new ViewRefresh(this, [this] { refresh(); }))
{
    setObjectName(QStringLiteral("micReminderWindowView"));
    // A child widget paints its palette's window colour only with this on; otherwise the black set
    // below would not show.
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    m_refresh->observe(model);
    refresh();
    applyWindowPin(this);
}

void MicReminderWindowView::refresh()
{
    const OSCManager& m = m_model;
    m_badges->setReminder(m.micReminderStart(), m.micReminderNumbers(), false);
}

void MicReminderWindowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_badges->setGeometry(rect());
}

} // namespace vantrel
