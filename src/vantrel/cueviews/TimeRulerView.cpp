/*
 * Computes and paints a time scale whose tick spacing adapts to the duration and the width.
 * rulerTickStep picks the step, and tickPositions and labels each walk its multiples from 0, so
 * the two agree on where a time lies. paint combines them with a baseline, and the widget only
 * stores a TimeRuler and paints it at its current width. Positions are computed afresh on each
 * call, so a resize needs no extra bookkeeping.
 */
#include "cueviews/TimeRulerView.h"

#include "cueviews/DrawingRules.h"
#include "cueviews/SettingsFont.h"

#include <QFontMetricsF>
#include <QPainter>

#include <array>
#include <cmath>

namespace vantrel {

double rulerTickStep(double duration, double startTime, double width)
{
    if (!(duration > 0) || !(width > 0))
        return 1;
    // For 300 seconds over 800 points, 10 ticks fit, the raw step is 30 and the step chosen is 30.
    // The cap keeps the divisor finite for a huge width.
    const double fit = std::trunc(std::min(width / 80, 1e9));
    const double n = fit < 3 ? 2 : fit;
    const double raw = duration / n;
    static constexpr std::array<double, 13> steps{1,   2,   5,   10,  15,   30,  60,
                                                  120, 300, 600, 900, 1800, 3600};
    for (double step : steps)
        if (step >= raw)
            return step;
    // Rounded up to whole hours: 36000 seconds over 320 points give a raw step of 9000, which
    // becomes 10800.
    return std::ceil(raw / 3600) * 3600;
}

// 3725 seconds give "1:02:05". Each negative time takes the first form, whatever its size, so -65
// gives "-1:05" and -7200 gives "-120:00".
QString rulerTimeLabel(double seconds)
{
    const long long s = drawing::saturatingCast<long long>(seconds);
    const auto two = [](long long v) { return QString::number(v).rightJustified(2, u'0'); };
    // The remainders of a negative time keep their sign; only the first field shows it.
    if (s < 3600)
        return QString::number(s / 60) + u':' + two(std::llabs(s % 60));
    return QString::number(s / 3600) + u':' + two((s % 3600) / 60) + u':' + two(s % 60);
}

namespace {

bool drawable(double duration, double width)
{
    // NaN fails the comparisons, and the finite checks stop infinities, so the divisions and the
    // tick count that follow work on usable numbers.
    return duration > 0 && std::isfinite(duration) && width > 0 && std::isfinite(width);
}

// A step is at least duration / n with n ≤ width / 80, so the count stays below width / 80 + 1.
long long tickCount(double duration, double step)
{
    return (long long)std::ceil(duration / step);
}

} // namespace

std::vector<double> TimeRuler::tickPositions(double width) const
{
    std::vector<double> ticks;
    if (!drawable(duration, width))
        return ticks;
    const double step = rulerTickStep(duration, startTime, width);
    // Starting at -1 lets the tick at 0 pass the half-point test.
    double last = -1;
    for (long long i = 0, count = tickCount(duration, step); i <= count; ++i) {
        // The last multiple usually overshoots and is held to the duration: 95 seconds with a step
        // of 30 give ticks at 0, 30, 60, 90 and 95, the last at the right edge.
        const double x = std::min(duration, double(i) * step) / duration * width;
        if (std::abs(x - last) > 0.5) { // ticks closer than half a point are skipped
            ticks.push_back(x);
            last = x;
        }
    }
    if (std::abs(width - last) > 0.5)
        ticks.push_back(width);
    return ticks;
}

std::vector<TimeRuler::Label> TimeRuler::labels(double width) const
{
    std::vector<Label> labels;
    if (!drawable(duration, width))
        return labels;
    const double step = rulerTickStep(duration, startTime, width);
    for (long long i = 0, count = tickCount(duration, step); i <= count; ++i) {
        const double t = double(i) * step;
        // The end of the scale gets a tick but no label: 300 seconds with a step of 30 are
        // labelled from 0 to 270.
        if (t >= duration)
            break;
        double x = t / duration * width;
        if (i == 0)
            x += 10;
        else if (x > width - 20)
            x -= 10;
        labels.push_back({x, rulerTimeLabel(startTime + t)});
    }
    return labels;
}

void TimeRuler::paint(QPainter& painter, double width) const
{
    if (!drawable(duration, width))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(drawing::strokePen(QColor::fromRgbF(1, 1, 1, 0.5), 1));
    painter.drawLine(QPointF(0, 15.5), QPointF(width, 15.5));

    // A 1-px pen centred on a column's middle inks exactly that column.
    painter.setPen(drawing::strokePen(QColor::fromRgbF(1, 1, 1, 0.7), 1));
    for (double x : tickPositions(width)) {
        // A tick at the right edge would fall just outside, so at width 400 it moves to column
        // 399.
        const double column = std::max(std::min(std::floor(x), width - 1), 0.0);
        painter.drawLine(QPointF(column + 0.5, 12), QPointF(column + 0.5, 18));
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Created on the first paint rather than at program start, because a QFont needs the
    // application object to exist.
    static const QFont font = settingsFont(std::nullopt, 9, QFont::Normal, FontDesign::monospaced);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.7));
    const QFontMetricsF metrics(font);
    for (const Label& label : labels(width)) {
        const double textWidth = metrics.horizontalAdvance(label.text);
        // Centred on (x, 5) by its line box, as a one-line text is placed.
        const QRectF box(label.x - textWidth / 2, 5 - metrics.height() / 2, textWidth,
                         metrics.height());
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, label.text);
    }
    painter.restore();
}

TimeRulerView::TimeRulerView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(int(TimeRuler::height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TimeRulerView::setRuler(const TimeRuler& ruler)
{
    if (ruler.duration == m_ruler.duration && ruler.startTime == m_ruler.startTime)
        return;
    m_ruler = ruler;
    update();
}

void TimeRulerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_ruler.paint(painter, std::max(double(width()), 1.0));
}

} // namespace vantrel
