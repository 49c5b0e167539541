/*
 * Paints a card's border and, while it is animated and visible, repaints just the parts that
 * change from frame to frame. updateTicket holds or drops the frame clock subscription as the
 * border or visibility changes. Each frame advances m_wallSeconds, which paintEvent then draws, so
 * the painted outline and the repainted region refer to the same time.
 */
#include "CardBorderView.h"

#include <QPainter>

namespace vantrel {

CardBorderView::CardBorderView(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent)
    , m_scheduler(scheduler)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

CardBorderView::~CardBorderView() = default;

void CardBorderView::setBorder(const CardBorder& border)
{
    if (border == m_border)
        return;
    m_border = border;
    // The saved region is matched only by card and time, so one from the old border could
    // otherwise be reused.
    m_lastRegion.reset();
    updateTicket();
    update();
}

void CardBorderView::setCardMargin(double margin)
{
    if (margin == m_margin)
        return;
    m_margin = margin;
    update();
}

QRectF CardBorderView::cardRect() const
{
    return QRectF(rect()).adjusted(m_margin, m_margin, -m_margin, -m_margin);
}

void CardBorderView::paintEvent(QPaintEvent*)
{
    // Without a subscription nothing advances the time, so it is read here.
    if (!m_ticket)
        m_wallSeconds = wallSeconds(FrameClock::frameNow(m_scheduler).wallTime);
    QPainter painter(this);
    paintCardBorder(painter, m_border, cardRect(), m_wallSeconds, &m_outlines);
}

void CardBorderView::showEvent(QShowEvent*)
{
    updateTicket();
}

void CardBorderView::hideEvent(QHideEvent*)
{
    updateTicket();
}

void CardBorderView::updateTicket()
{
    const bool wanted = isVisible() && isAnimated(m_border);
    if (!wanted) {
        m_ticket.reset();
        return;
    }
    if (m_ticket)
        return;
    m_wallSeconds = wallSeconds(FrameClock::frameNow(m_scheduler).wallTime);
    m_ticket = FrameClock::subscribe(m_scheduler, [this](const FrameClock::Frame& frame) {
        // The window shows the outline at the previous frame's time: only what either time
        // draws needs painting again.
        const double shown = m_wallSeconds;
        m_wallSeconds = wallSeconds(frame.wallTime);
        const QRectF card = cardRect();
        // Normally the previous frame's region is reused. A changed margin or size, or a pause in
        // the subscription, makes the match fail and the region is computed again.
        const QRegion before =
            m_lastRegion && m_lastRegion->card == card && m_lastRegion->seconds == shown
                ? m_lastRegion->region
                : changingRegion(m_border, card, shown, &m_outlines);
        m_lastRegion = LastRegion{card, m_wallSeconds,
                                  changingRegion(m_border, card, m_wallSeconds, &m_outlines)};
        FrameClock::repaint(this, before + m_lastRegion->region);
    });
}

} // namespace vantrel
