/*
 * Compares the new axis origin with the last one to pick the cheapest repaint: the whole section,
 * its changing parts alone, or a scroll of the drawn pixels.
 */
#include "AxisScroll.h"

#include <QWidget>

#include <cmath>
#include <utility>

namespace vantrel {

void AxisScroll::showPass(QWidget& section, bool sameLayout, double originX, Parts parts,
                          QRect area)
{
    if (area.isEmpty())
        area = section.rect();
    const std::optional<double> before = std::exchange(m_originX, originX);
    const Parts old = std::exchange(m_parts, std::move(parts));
    if (!sameLayout || !before) {
        section.update();
        return;
    }
    const double travel = *before - originX;
    if (travel == 0) {
        section.update(old.changing + m_parts.changing);
        return;
    }
    // A fraction of a pixel cannot be copied; a jump as wide as the section copies nothing.
    if (travel != std::round(travel) || std::abs(travel) >= area.width()) {
        section.update();
        return;
    }
    const int dx = int(travel);
    section.scroll(dx, 0, area);
    // Content moves against the origin: going from 100 to 130 gives dx −30. The old parts were
    // copied along, so a marker left at 50 now shows at 20 and is repainted there.
    section.update((old.changing + old.pinned).translated(dx, 0) + m_parts.changing +
                   m_parts.pinned);
}

} // namespace vantrel
