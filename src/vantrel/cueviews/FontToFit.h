#pragma once

#include <QFont>

#include <functional>

namespace vantrel {

// `font`, or where `width` of it is more than `room` pixels, the same font at the largest size
// (within a few per cent) at which it is not: for a text that must show whole on a line it
// cannot leave. `width` measures what is to fit in a font. Never below one pixel or half a
// point. Main thread only.
QFont fontToFit(QFont font, int room, const std::function<int(const QFont&)>& width);

} // namespace vantrel
