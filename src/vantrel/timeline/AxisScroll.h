#pragma once

#include <QRect>
#include <QRegion>

#include <optional>

class QWidget;

namespace vantrel {

// Keeps what a section drew along the shared time axis on screen while the axis moves. A pass
// that moves the axis by whole pixels and changes nothing else scrolls the drawn pixels
// (QWidget::scroll, a copy within the window's backing store) and repaints only the strip that
// comes into view, the parts that change with every pass (`changing`: the playhead, a playing
// block's progress) and the parts drawn at a fixed place over the moving content (`pinned`: a
// marker, a label held at the edge), where they were and where they are now. A pass over the
// same axis repaints only the changing parts; any other pass repaints the whole section.
//
// The section must paint every pixel of its rectangle (Qt::WA_OpaquePaintEvent) and hold no
// children, or Qt repaints it whole. Main thread only.
class AxisScroll {
public:
    struct Parts {
        QRegion changing;
        QRegion pinned;
    };

    // `sameLayout`: everything the section draws from besides the origin is as in the last pass.
    // `area`: the part of the section to scroll (no sibling may lie over it), the whole when
    // empty.
    void showPass(QWidget& section, bool sameLayout, double originX, Parts parts,
                  QRect area = {});
    // The section repaints whole (its contents changed): the next pass starts afresh.
    void reset() { m_originX.reset(); }

private:
    std::optional<double> m_originX; // of the last pass
    Parts m_parts;                   // of the last pass
};

} // namespace vantrel
