/*
 * Arranges items in wrapped lines, with the arithmetic in static functions and the QLayout
 * overrides as a thin shell around them. breakLines decides the wrapping for both sizeThatFits and
 * place, so the height reported by heightForWidth matches the lines that setGeometry lays out at
 * that width. The overrides add the margins and round to whole points. Changes to the items or
 * options call invalidate, which makes Qt ask for the sizes again.
 */
#include "cueviews/TrailingBadgeLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {
namespace {

// The small allowance absorbs floating-point noise: 20.0000001 stays 20, while 20.4 becomes 21.
// The clamp keeps the result within int.
int wholePoints(double value)
{
    return int(std::ceil(std::clamp(value, 0.0, 1e7) - 1e-6));
}

} // namespace

// With a width of 90 and spacing 6, three items 40 wide give a line of 86 and a line of 40, since
// adding the third would need 132. Spacing counts only between items, never at a line's ends.
std::vector<TrailingBadgeLayout::Line>
TrailingBadgeLayout::breakLines(const std::vector<QSizeF>& sizes, double maxWidth, double spacing)
{
    std::vector<Line> lines;
    Line open;
    for (const QSizeF& size : sizes) {
        if (open.sizes.empty()) {
            open.width = size.width();
        } else if (spacing + open.width + size.width() <= maxWidth) {
            open.width = spacing + open.width + size.width();
        } else {
            lines.push_back(std::move(open));
            // The old line was moved from, so every field is set anew; a height left over would
            // make the next line too tall.
            open = Line{{}, size.width(), 0};
        }
        open.height = std::max(open.height, size.height());
        open.sizes.push_back(size);
    }
    if (!open.sizes.empty())
        lines.push_back(std::move(open));
    return lines;
}

QSizeF TrailingBadgeLayout::sizeThatFits(const std::vector<QSizeF>& sizes,
                                         std::optional<double> proposedWidth,
                                         const Options& options)
{
    const double maxWidth = proposedWidth.value_or(std::numeric_limits<double>::max());
    const std::vector<Line> lines = breakLines(sizes, maxWidth, options.spacing);
    double height = 0;
    double widest = 0;
    for (const Line& line : lines) {
        height += line.height;
        widest = std::max(widest, line.width);
    }
    // Without the check, the unsigned size() - 1 would wrap round to a huge number when there are
    // no items.
    if (!lines.empty())
        height += options.lineSpacing * double(lines.size() - 1);

    double width = widest;
    // For a widest line of 86 offered 90, this reports 86 with fitsContent and 90 without. An item
    // 120 wide still reports 90 with fitsContent, and then overhangs.
    if (options.fitsContent) {
        if (proposedWidth)
            width = std::min(*proposedWidth, widest);
    } else if (proposedWidth && std::isfinite(*proposedWidth)) {
        width = *proposedWidth;
    }
    return {width, height};
}

// Returns one frame per size in the order given, which setGeometry relies on. In bounds 90 wide, a
// line of 86 starts at 4 when flush right and at 2 when centred. A line of 120 starts at -30 or
// -15, so it overhangs on the left or on both sides. Shorter items are centred vertically in their
// line.
std::vector<QRectF> TrailingBadgeLayout::place(const std::vector<QSizeF>& sizes,
                                               const QRectF& bounds, const Options& options)
{
    std::vector<QRectF> frames;
    frames.reserve(sizes.size());
    double top = bounds.top();
    for (const Line& line : breakLines(sizes, bounds.width(), options.spacing)) {
        double x = options.centersLines ? bounds.left() + (bounds.width() - line.width) * 0.5
                                        : bounds.right() - line.width;
        for (const QSizeF& size : line.sizes) {
            frames.emplace_back(QPointF(x, top + (line.height - size.height()) * 0.5), size);
            x += size.width() + options.spacing;
        }
        top += line.height + options.lineSpacing;
    }
    return frames;
}

TrailingBadgeLayout::TrailingBadgeLayout(const Options& options, QWidget* parent)
    : QLayout(parent)
    , m_options(options)
{
    setContentsMargins(0, 0, 0, 0);
}

// A QLayout subclass must delete its own items. This frees the layout items, not the widgets they
// manage, which belong to their parent widget.
TrailingBadgeLayout::~TrailingBadgeLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TrailingBadgeLayout::setOptions(const Options& options)
{
    if (options == m_options)
        return;
    m_options = options;
    invalidate();
}

void TrailingBadgeLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem* TrailingBadgeLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

// Ownership of the item passes to the caller.
QLayoutItem* TrailingBadgeLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

std::vector<QSizeF> TrailingBadgeLayout::itemSizes() const
{
    std::vector<QSizeF> sizes;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty())
            sizes.emplace_back(item->sizeHint());
    return sizes;
}

QSize TrailingBadgeLayout::sizeHint() const
{
    const QSizeF size = sizeThatFits(itemSizes(), std::nullopt, m_options);
    const QMargins margins = contentsMargins();
    return {wholePoints(size.width()) + margins.left() + margins.right(),
            wholePoints(size.height()) + margins.top() + margins.bottom()};
}

QSize TrailingBadgeLayout::minimumSize() const
{
    // Any width will do (items overhang what is too narrow); the height follows the width.
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

Qt::Orientations TrailingBadgeLayout::expandingDirections() const
{
    return m_options.fitsContent ? Qt::Orientations() : Qt::Horizontal;
}

int TrailingBadgeLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // Margins wider than the offered width leave 0, which puts each item of positive width on its
    // own line.
    const double inner = std::max(0, width - margins.left() - margins.right());
    return wholePoints(sizeThatFits(itemSizes(), inner, m_options).height()) + margins.top() +
           margins.bottom();
}

void TrailingBadgeLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const std::vector<QRectF> frames = place(itemSizes(), QRectF(inner), m_options);
    // The frames cover only the items that itemSizes counted, so this loop must skip by the same
    // isEmpty test or each later item would get its neighbour's frame.
    std::size_t next = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QRectF& frame = frames[next++];
        item->setGeometry(QRect(QPoint(int(std::lround(frame.x())), int(std::lround(frame.y()))),
                                frame.size().toSize()));
    }
}

} // namespace vantrel
