/*
 * Turns a text mark's stored values into a font, colour, box and painted label. Both the font and
 * the squeeze start from the same held size, so a wild stored size can't make them disagree.
 * Painting measures the text at its natural size and then scales only its height, which keeps the
 * width equal to the one textMarkSize reports.
 */
#include "TextMarkDrawing.h"

#include "cueviews/DrawingRules.h"

#include "ui/FontSize.h"
#include "ui/PostScriptFont.h"

#include <QFontMetricsF>

#include <cmath>

namespace vantrel {
namespace {

double drawnSize(double fontSize)
{
    return drawing::boundedFontSize(std::max(fontSize, 1.0));
}

} // namespace

QFont textMarkFont(const std::optional<QString>& fontName, double fontSize, bool bold, bool italic,
                   bool underline)
{
    const double size = drawnSize(fontSize);
    QFont font;
    if (std::optional<QFont> named =
            fontName ? fontWithPostScriptName(*fontName, size) : std::nullopt)
        font = *named;
    else
        font = systemFont(size, bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    font.setUnderline(underline);
    return font;
}

QFont textMarkFont(const TimelineTextMark& mark)
{
    return textMarkFont(mark.fontName, mark.fontSize, mark.bold, mark.italic, mark.underline);
}

double textMarkSqueeze(const TimelineTextMark& mark, double trackHeight)
{
    // Underline is tested first, so a mark both underlined and italic gets 1.5. At size 14 that
    // gives a line of 21; on a track 15 high the squeeze is 14 / 21, about 0.67.
    const double factor = mark.underline ? 1.5 : mark.italic ? 1.35 : 1.28;
    const double lineHeight = drawnSize(mark.fontSize) * factor;
    if (lineHeight > 1)
        return std::min(1.0, (trackHeight - 1) / lineHeight);
    return std::min(1.0, trackHeight - 1);
}

QColor textMarkColor(const TimelineTextMark& mark)
{
    return QColor::fromRgbF(
        float(drawing::bounded(mark.red, 0, 1, 0)), float(drawing::bounded(mark.green, 0, 1, 0)),
        float(drawing::bounded(mark.blue, 0, 1, 0)), float(drawing::bounded(mark.alpha, 0, 1, 0)));
}

QSizeF textMarkSize(const TimelineTextMark& mark, double trackHeight)
{
    // Must stay the same measure as the width in paintTextMark, which clips to it.
    return {std::ceil(QFontMetricsF(textMarkFont(mark)).horizontalAdvance(mark.text)), trackHeight};
}

void paintTextMark(QPainter& painter, const TimelineTextMark& mark, double x, double trackHeight)
{
    const QFont font = textMarkFont(mark);
    const QFontMetricsF metrics(font);
    const double width = std::ceil(metrics.horizontalAdvance(mark.text));
    const double squeeze = textMarkSqueeze(mark, trackHeight);
    painter.save();
    // The clip is set before the transform, so it is in track coordinates and is not squeezed.
    painter.setClipRect(QRectF(x, 0, width, trackHeight));
    // With the origin moved to the middle of the band first, the scale works about the centre
    // line.
    painter.translate(x, trackHeight / 2);
    painter.scale(1, squeeze);
    painter.setFont(font);
    const QRectF box(0, -metrics.height() / 2, width, metrics.height());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // A soft shadow: black at 0.7 spread over a radius of about 0.8 points.
    painter.setPen(QColor(0, 0, 0, 64));
    // Each copy has an alpha of about 0.25; where all four overlap they add up to 1 - 0.75^4,
    // about 0.7.
    for (const QPointF offset :
         {QPointF(-0.8, 0), QPointF(0.8, 0), QPointF(0, -0.8), QPointF(0, 0.8)})
        painter.drawText(box.translated(offset), flags, mark.text);
    painter.setPen(textMarkColor(mark));
    painter.drawText(box, flags, mark.text);
    painter.restore();
}

} // namespace vantrel
