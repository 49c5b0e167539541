/*
 * Measures and paints a numbered badge and wraps it in a clickable widget. MicBadgeFace derives
 * its measures from side(), which bounds the requested size, and paint() draws fill, border and
 * digits into whatever rectangle it is given. MicBadge holds one face and an optional action: the
 * face decides the size hint and the picture, while the action decides whether the mouse can hit
 * the badge at all.
 */
#include "cueviews/MicBadge.h"

#include "cueviews/DrawingRules.h"
#include "cueviews/SettingsFont.h"

#include "shared/Colors.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

constexpr double minimumBadgeSide = 16;

QColor whiteAt(double opacity)
{
    QColor white(Qt::white);
    white.setAlphaF(float(opacity));
    return white;
}

} // namespace

double MicBadgeFace::side() const
{
    // A NaN size also gives the minimum side, so the measures built on it stay finite.
    return drawing::bounded(size, minimumBadgeSide, drawing::maximumCoordinate, minimumBadgeSide);
}

double MicBadgeFace::fontSize() const
{
    return drawing::boundedFontSize(numberScale * side());
}

double MicBadgeFace::borderWidth() const
{
    // The 1-point minimum applies up to a side of 20, where 0.05 of the side reaches 1.
    return std::max(0.05 * side(), 1.0);
}

double MicBadgeFace::padding() const
{
    return 0.04 * side();
}

QString MicBadgeFace::text() const
{
    return QString::number(number);
}

QFont MicBadgeFace::font() const
{
    return settingsFont(fontName, fontSize(), QFont::Normal, fontDesign);
}

QSizeF MicBadgeFace::faceSize() const
{
    const QFontMetricsF metrics(font());
    const QString digits = text();
    const double d = side();
    const double frameWidth = std::max(d, metrics.horizontalAdvance(digits));
    const double frameHeight = std::max(d, metrics.tightBoundingRect(digits).height());
    // Padding is added outside the larger of side and digits, so a long number widens the face
    // instead of running into its edge. A short number at side 16 gives 16 + 2 × 0.64 = 17.28.
    return {frameWidth + 2 * padding(), frameHeight};
}

QColor MicBadgeFace::fillColor() const
{
    return lit ? color : whiteAt(0.08);
}

QColor MicBadgeFace::borderColor() const
{
    return lit ? color : whiteAt(0.4);
}

QColor MicBadgeFace::textColor() const
{
    // Decided before the colour is looked at, since an unlit face may carry none.
    if (!lit)
        return whiteAt(0.75);
    return wantsDarkText(color) ? QColor(Qt::black) : QColor(Qt::white);
}

void MicBadgeFace::paint(QPainter& painter, const QRectF& rect) const
{
    // The painter belongs to the caller, so its pen, brush, font and hints are put back at the
    // end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect, fillColor());

    // The border lies inside the edge, square-cornered.
    const double width = drawing::boundedLineWidth(borderWidth(), rect.width(), rect.height());
    // Qt draws a pen of width 0 as a one-pixel line, so a rectangle without area must skip the
    // border.
    if (width > 0) {
        painter.setPen(drawing::strokePen(borderColor(), width));
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path; moving the path in by half the width keeps the whole
        // stroke inside the rectangle.
        painter.drawRect(rect.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }

    // The digits' ink is centred: line spacing differs too much between faces to centre lines.
    const QFont digitsFont = font();
    // Measured for the painter's own device, so the centring matches the resolution the digits are
    // drawn at.
    const QFontMetricsF metrics(digitsFont, painter.device());
    const QString digits = text();
    const QRectF ink = metrics.tightBoundingRect(digits);
    // The ink rectangle is relative to the baseline, with negative values above it: ink from -10
    // to 0 puts the baseline 5 below the centre.
    const QPointF baseline(rect.center().x() - metrics.horizontalAdvance(digits) / 2,
                           rect.center().y() - (ink.top() + ink.bottom()) / 2);
    painter.setFont(digitsFont);
    painter.setPen(textColor());
    painter.drawText(baseline, digits);
    painter.restore();
}

MicBadge::MicBadge(QWidget* parent)
    : MicBadge(MicBadgeFace(), nullptr, parent)
{
}

MicBadge::MicBadge(const MicBadgeFace& face, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_face(face)
    , m_action(std::move(action))
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("话筒 ") + m_face.text());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) {
            const auto action = m_action; // the action may replace or remove this badge's own
            action();
        }
    });
}

void MicBadge::setFace(const MicBadgeFace& face)
{
    if (face == m_face)
        return;
    m_face = face;
    setToolTip(QStringLiteral("话筒 ") + m_face.text());
    // The size hint follows the face and the size policy is fixed, so the layout has to ask again,
    // for example when a number gains a digit.
    updateGeometry();
    update();
}

void MicBadge::setAction(std::function<void()> action)
{
    m_action = std::move(action);
}

QSize MicBadge::sizeHint() const
{
    const QSizeF face = m_face.faceSize();
    // Whole pixels that hold the face; a hair over a pixel boundary does not add one.
    return {int(std::ceil(face.width() - 1e-6)), int(std::ceil(face.height() - 1e-6))};
}

void MicBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QSizeF face = m_face.faceSize();
    // The widget is usually a little larger than the face because sizeHint() rounds up: a width of
    // 17.28 in 18 leaves 0.36 on either side.
    const QPointF origin((width() - face.width()) / 2, (height() - face.height()) / 2);
    m_face.paint(painter, QRectF(origin, face));
}

bool MicBadge::hitButton(const QPoint& pos) const
{
    // Without an action no point counts as a hit, so the button never goes down under the mouse
    // and emits no click.
    return m_action && rect().contains(pos);
}

} // namespace vantrel
