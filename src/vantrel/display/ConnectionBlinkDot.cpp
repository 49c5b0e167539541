/*
 * Paints a green dot whose opacity is worked out from the wall clock at each paint, so no blink
 * state is kept. Showing the dot starts a repeating task that only asks for repaints; hiding it
 * drops the task.
 */
#include "ConnectionBlinkDot.h"

#include "CardBorders.h"

#include "shared/Colors.h"
#include "shared/Scheduler.h"

#include <QPainter>

#include <chrono>
#include <cmath>

namespace vantrel {
namespace {

constexpr double halfSecond = 0.5;

} // namespace

ConnectionBlinkDot::ConnectionBlinkDot(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent)
    , m_scheduler(scheduler)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ConnectionBlinkDot::~ConnectionBlinkDot() = default;

double ConnectionBlinkDot::opacityAt(double seconds)
{
    // Seconds since 1970 and since 2001 differ by an even number of half seconds.
    const double halves = std::floor(2 * seconds);
    // At 10.7 s, 21 whole halves have passed, an odd count, so dim; at 11.2 s it is 22, so bright.
    return std::fmod(halves, 2.0) == 0 ? 1.0 : 0.15;
}

double ConnectionBlinkDot::opacity() const
{
    return opacityAt(wallSeconds(m_scheduler.clock().wallNow()));
}

void ConnectionBlinkDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    painter.setPen(Qt::NoPen);
    painter.setBrush(standardColor(StandardColor::Green));
    painter.drawEllipse(QRectF(0, 0, diameter, diameter));
}

void ConnectionBlinkDot::showEvent(QShowEvent*)
{
    const double now = wallSeconds(m_scheduler.clock().wallNow());
    // At 10.3 s the remainder is 0.3, so the first tick comes 0.2 s later; exactly on a boundary
    // it waits the full 0.5.
    const double untilBoundary = halfSecond - std::fmod(now, halfSecond);
    m_task = m_scheduler.schedule(
        toDuration(Seconds(untilBoundary)), [this] { update(); }, toDuration(Seconds(halfSecond)));
    update();
}

void ConnectionBlinkDot::hideEvent(QHideEvent*)
{
    m_task.reset();
}

} // namespace vantrel
