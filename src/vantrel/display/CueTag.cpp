/*
 * Paints a tag in two layers: a frame or tinted fill first, then the base label's text over it.
 * The style and colour given at construction decide both the text's opacity and the backdrop.
 */
#include "CueTag.h"

#include "cueviews/DrawingRules.h"

#include <QPainter>
#include <QPainterPath>

namespace vantrel {

CueTag::CueTag(Style style, const QColor& color, QWidget* parent)
    : QLabel(parent)
    , m_style(style)
    , m_color(color)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(8, 4, 8, 4);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QColor text = color;
    if (style == Style::number)
        text.setAlphaF(0.7f);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, text);
    setPalette(palette);
}

void CueTag::paintEvent(QPaintEvent* event)
{
    {
        // The inner scope ends this painter before QLabel opens its own, as a widget takes one
        // active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_style == Style::badge) {
            QColor fill = m_color;
            fill.setAlphaF(0.2f);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 4, 4);
            painter.fillPath(shape, fill);
        } else {
            QColor outline(Qt::white);
            outline.setAlphaF(0.5f);
            painter.setPen(drawing::strokePen(outline, 1));
            // Moved in by half the line's width: a tag 60 wide is stroked from 0.5 to 59.5, so the
            // outer half is not clipped.
            painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    QLabel::paintEvent(event);
}

} // namespace vantrel
