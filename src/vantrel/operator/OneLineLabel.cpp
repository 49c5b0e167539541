/*
 * Draws one line of text, shortened anew at each paint to the current width, while the size hints
 * measure the full text.
 */
#include "OneLineLabel.h"

#include <QFontMetrics>
#include <QPainter>

namespace vantrel {

OneLineLabel::OneLineLabel(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void OneLineLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Both calls are needed: the size hint depends on the text, and a text of equal width must
    // still be repainted.
    updateGeometry();
    update();
}

QString OneLineLabel::shownText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideRight, width());
}

QSize OneLineLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(m_text), metrics.height()};
}

QSize OneLineLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // A text narrower than three "…" asks for no more than its own width.
    return {std::min(metrics.horizontalAdvance(m_text), metrics.horizontalAdvance(u'…') * 3),
            metrics.height()};
}

void OneLineLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace vantrel
