/*
 * Paints a checkable button as a label followed by a track and a knob. QAbstractButton keeps the
 * checked state and handles clicks; paintEvent() only reads that state, so knob and colour follow
 * at the next paint. sizeHint() and paintEvent() measure the label in the same font and must agree
 * on the layout, or the track could be cut off.
 */
#include "SwitchToggle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace vantrel {
namespace {

constexpr int knobInset = 2;

} // namespace

SwitchToggle::SwitchToggle(const QString& label, const QColor& tint, QWidget* parent)
    : SwitchToggle(label, tint, Geometry{}, parent)
{
}

SwitchToggle::SwitchToggle(const QString& label, const QColor& tint, Geometry geometry,
                           QWidget* parent)
    : QAbstractButton(parent)
    , m_tint(tint)
    , m_geometry(geometry)
{
    setText(label);
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus); // keys pressed in a show window change nothing
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchToggle::sizeHint() const
{
    const QFontMetrics metrics(font());
    // With the default geometry, a label 40 wide and 15 high gives 40 + 8 + 32 = 80 by 18.
    return {metrics.horizontalAdvance(text()) + m_geometry.labelGap + m_geometry.track.width(),
            std::max(metrics.height(), m_geometry.track.height())};
}

void SwitchToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
    const int labelWidth = metrics.horizontalAdvance(text());

    QColor labelColor = Qt::white;
    if (!isEnabled())
        labelColor.setAlphaF(0.4f);
    painter.setPen(labelColor);
    painter.drawText(QRect(0, 0, labelWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());

    const QRectF track(labelWidth + m_geometry.labelGap,
                       (height() - m_geometry.track.height()) / 2.0, m_geometry.track.width(),
                       m_geometry.track.height());
    QColor trackColor = isChecked() ? m_tint : QColor(255, 255, 255, 64);
    // Scaling the alpha keeps the off track fainter than an opaque tint: 64/255, about 0.25,
    // becomes about 0.125.
    if (!isEnabled())
        trackColor.setAlphaF(trackColor.alphaF() * 0.5f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);

    const double knob = track.height() - 2 * knobInset;
    // In a track 32 wide and 18 high the knob is 14 across; it starts 2 from the track's left edge
    // when off and 32 - 2 - 14 = 16 when on.
    const double knobX = isChecked() ? track.right() - knobInset - knob : track.left() + knobInset;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(knobX, track.top() + knobInset, knob, knob));
}

} // namespace vantrel
