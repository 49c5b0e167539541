/*
 * Draws the reminder grid, scaled to fit, in a rounded black box. setGrid stores the face and the
 * estimated size and asks for a repaint when something changed; paintEvent takes the factor from
 * scale() at the widget's current size, so a resize needs no further call.
 */
#include "MicReminderPreview.h"

#include "cueviews/DrawingRules.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vantrel {
namespace {

constexpr double cornerRadius = 8;
constexpr double edgeWidth = 1;
constexpr double edgeOpacity = 0.12;

} // namespace

MicReminderPreview::MicReminderPreview(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("micReminderPreview"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(boxHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MicReminderPreview::setGrid(const MicReminderGridFace& face, const QSizeF& estimatedSize)
{
    // A field of the face that affects drawing has to be compared here, or a change in it alone
    // would not repaint.
    if (face.numbers == m_face.numbers && face.size == m_face.size &&
        face.columns == m_face.columns && face.color == m_face.color &&
        face.fontName == m_face.fontName && face.fontDesign == m_face.fontDesign &&
        estimatedSize == m_estimate)
        return;
    m_face = face;
    m_estimate = estimatedSize;
    update();
}

double MicReminderPreview::scale() const
{
    const QSizeF drawn = m_face.contentSize();
    // The floor of 1 keeps the divisions below defined when both sizes are zero. Content of 800 by
    // 300 in a box of 400 by 200 gives min(0.5, 0.67, 1), so 0.5.
    const double cw = std::max({m_estimate.width(), drawn.width(), 1.0});
    const double ch = std::max({m_estimate.height(), drawn.height(), 1.0});
    return std::min({width() / cw, height() / ch, 1.0});
}

void MicReminderPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, cornerRadius, cornerRadius);
    painter.setClipPath(shape);
    painter.fillPath(shape, Qt::black);

    painter.save();
    const double factor = scale();
    // With the origin at the centre before scaling, a rectangle centred on 0 stays centred at
    // every factor.
    painter.translate(box.center());
    painter.scale(factor, factor);
    const QSizeF drawn = m_face.contentSize();
    m_face.paint(painter,
                 QRectF(-drawn.width() / 2, -drawn.height() / 2, drawn.width(), drawn.height()));
    // Drops the scale, so the edge keeps its full width; the clip was set before save() and stays.
    painter.restore();

    // The edge, drawn inside the box.
    const double inset = edgeWidth / 2;
    painter.setPen(drawing::strokePen(QColor::fromRgbF(1, 1, 1, float(edgeOpacity)), edgeWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by 0.5 and the radius drops from 8 to 7.5.
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), cornerRadius - inset,
                            cornerRadius - inset);
}

} // namespace vantrel
