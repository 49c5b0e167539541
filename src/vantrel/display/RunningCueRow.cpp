/*
 * Turns a running cue into texts, measures columns shared by all the rows, and paints one row from
 * them. runningCueTexts() comes first, then runningCueColumns() over all the rows, and the results
 * meet in a RunningCueRowFace, whose layout() serves painting, reporting the drawn texts and
 * finding what changed. RunningCueRow holds the current face and repaints only the area in which a
 * new one differs.
 */
#include "RunningCueRow.h"

#include "FadeCueIcon.h"

#include "cueviews/DrawingRules.h"

#include "show/cues/CueCards.h"
#include "show/cues/CueText.h"
#include "show/playing/PlayingCue.h"

#include "ui/Symbols.h"
#include "ui/TextWidth.h"

#include "shared/Colors.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

constexpr double numberOpacity = 0.55;
constexpr double elapsedOpacity = 0.7;
constexpr double remainingOpacity = 0.55;
constexpr double progressOpacity = 0.3;
const QString pauseSymbol = QStringLiteral("pause.circle.fill");

QColor whiteAt(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

double lineHeight(const QFont& font)
{
    return QFontMetricsF(font).height();
}

// The text cut with an ellipsis to `width`, in the font it is drawn in.
QString fitted(const QString& text, const QFont& font, double width)
{
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, width));
}

// Centred vertically in its column and cut to the column's width, so a long text can't run into
// its neighbour.
void drawText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
              const QColor& color, Qt::Alignment horizontal)
{
    if (rect.isEmpty() || text.isEmpty())
        return;
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine),
                     fitted(text, font, rect.width()));
}

} // namespace

RunningCueTexts runningCueTexts(const CueCard& card, const PlayingCue& cue)
{
    RunningCueTexts texts;
    texts.id = cue.id;
    texts.number = card.number.value_or(QString());
    texts.name = card.name;
    const TenthsTimes times = tenthsTimes(cue.elapsed, cue.duration);
    texts.elapsed = formatTenths(times.elapsed);
    // Without a known remaining time the text stays empty and hasRemaining keeps its default. At
    // exactly zero the text is still made, but hasRemaining is false, so this row adds nothing to
    // the remaining column's width.
    if (times.remaining) {
        texts.remaining = u'-' + formatTenths(*times.remaining);
        texts.hasRemaining = *times.remaining > 0;
    }
    texts.duration = card.durationLabel.value_or(QString());
    texts.fade = card.fade;
    texts.paused = cue.isPaused;
    texts.progress = card.progress;
    return texts;
}

// Takes the widest text of each column: elapsed times 40, 46 and 38 wide give 46 to every row. A
// column that no row fills, or that the time mode leaves out, isn't widened, and layout() then
// skips it or gives it no width.
RunningCueColumns runningCueColumns(const std::vector<RunningCueTexts>& rows, TimeDisplayMode mode,
                                    const RunningCueFonts& fonts)
{
    RunningCueColumns columns;
    for (const RunningCueTexts& row : rows) {
        columns.hasFade = columns.hasFade || row.fade;
        if (!row.number.isEmpty())
            columns.numberWidth =
                std::max(columns.numberWidth, textWidth(row.number, fonts.number));
        if (showsElapsedTime(mode))
            columns.elapsedWidth =
                std::max(columns.elapsedWidth, textWidth(row.elapsed, fonts.time));
        if (showsRemainingTime(mode) && row.hasRemaining)
            columns.remainingWidth =
                std::max(columns.remainingWidth, textWidth(row.remaining, fonts.time));
        if (!row.duration.isEmpty())
            columns.durationWidth =
                std::max(columns.durationWidth, textWidth(row.duration, fonts.duration));
    }
    return columns;
}

// Works inwards from both edges and leaves the middle to the name. It reads the columns, fonts,
// mode and name, but not the times, the progress or the paused state; changedArea() relies on
// that.
RunningCueRowFace::Layout RunningCueRowFace::layout(const QRectF& rect) const
{
    const double side = fonts.compactSize;
    const QRectF inner = rect.adjusted(paddingX, paddingY, -paddingX, -paddingY);
    const double middle = inner.center().y();
    const auto column = [&](double left, double width, double height) {
        return QRectF(left, middle - height / 2, width, height);
    };
    Layout parts;

    // From the left: the fade column, the number column, then the name.
    double x = inner.left();
    // Room is kept when any row has a fade icon, so the numbers and names of the rows without one
    // still line up.
    if (columns.hasFade) {
        parts.fade = column(x, side, side);
        x += side + spacing;
    }
    if (columns.numberWidth > 0) {
        parts.number = column(x, columns.numberWidth, lineHeight(fonts.number));
        x += columns.numberWidth + spacing;
    }

    // From the right: the pause mark, then the times from the last column back.
    double right = inner.right() - (side + 2);
    // Kept free even while the cue isn't paused, so pausing doesn't shift the times. A compact
    // size of 20 makes it 22 wide.
    parts.pause = column(right, side + 2, side + 2);
    right -= spacing;
    const double timeHeight = lineHeight(fonts.time);
    bool anyTime = false;
    const auto takeTime = [&](QRectF& part, double width, double height) {
        // The small gap goes between two times only, not before the first one taken from the
        // right.
        if (anyTime)
            right -= timeSpacing;
        right -= width;
        part = column(right, width, height);
        anyTime = true;
    };
    if (columns.durationWidth > 0)
        takeTime(parts.duration, columns.durationWidth, lineHeight(fonts.duration));
    if (showsRemainingTime(mode) && columns.remainingWidth > 0)
        takeTime(parts.remaining, columns.remainingWidth, timeHeight);
    if (showsElapsedTime(mode))
        takeTime(parts.elapsed, columns.elapsedWidth, timeHeight);
    if (anyTime)
        right -= spacing;

    // The name takes what is left before the spacer's minimum of 8.
    const double nameRoom = std::max(0.0, right - 8 - x);
    // A short name takes just its own width; a long one gets the room that is left, which may be
    // 0, and is cut when drawn.
    const double nameWidth = std::min(nameRoom, textWidth(texts.name, fonts.name));
    parts.name = column(x, nameWidth, lineHeight(fonts.name));
    return parts;
}

// Depends on the fonts alone, so a row keeps its height whatever its texts. Rounded up so that the
// conversion to int in the widget loses nothing.
double RunningCueRowFace::height() const
{
    const double content = std::max({lineHeight(fonts.number), lineHeight(fonts.name),
                                     lineHeight(fonts.time), fonts.compactSize + 2});
    return std::ceil(content + 2 * paddingY);
}

// Gives the texts as paint() would cut them, using the same layout and the same elision; a column
// without room gives an empty text.
RunningCueRowFace::Drawn RunningCueRowFace::drawnTexts(const QRectF& rect) const
{
    const Layout parts = layout(rect);
    const auto cut = [](const QString& text, const QFont& font, const QRectF& part) {
        return part.isEmpty() ? QString() : fitted(text, font, part.width());
    };
    return {cut(texts.number, fonts.number, parts.number), cut(texts.name, fonts.name, parts.name),
            cut(texts.elapsed, fonts.time, parts.elapsed),
            cut(texts.remaining, fonts.time, parts.remaining),
            cut(texts.duration, fonts.duration, parts.duration)};
}

namespace {

double progressShare(double progress)
{
    return std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
}

} // namespace

// Puts the four values that change as a cue runs back to their old state in a copy of `next`. If
// the copy still differs, something else changed, such as a column width, and the whole row is
// returned; otherwise only the touched parts are, or an empty area.
QRectF RunningCueRowFace::changedArea(const RunningCueRowFace& next, const QRectF& rect) const
{
    RunningCueRowFace moved = next;
    moved.texts.elapsed = texts.elapsed;
    moved.texts.remaining = texts.remaining;
    moved.texts.progress = texts.progress;
    moved.texts.paused = texts.paused;
    if (moved != *this)
        return rect;
    // The old layout also holds for the new face here, since all that layout() reads is equal by
    // now.
    const Layout parts = layout(rect);
    QRectF area;
    if (next.texts.elapsed != texts.elapsed)
        area |= parts.elapsed;
    if (next.texts.remaining != texts.remaining)
        area |= parts.remaining;
    if (next.texts.paused != texts.paused)
        area |= parts.pause;
    const double before = rect.left() + rect.width() * progressShare(texts.progress);
    const double after = rect.left() + rect.width() * progressShare(next.texts.progress);
    // In a row 400 wide starting at 0, going from 0.25 to 0.5 moves the edge from 100 to 200; the
    // area then starts at 99 and is 100 + 3 = 103 wide, ending at 202.
    if (before != after) // whole pixels either side: the fill's edge is antialiased
        area |= QRectF(std::floor(std::min(before, after)) - 1, rect.top(),
                       std::ceil(std::abs(after - before)) + 3, rect.height());
    return area;
}

// The fill goes down first so that the texts lie over it. `dirty` only saves work by skipping
// texts outside it; it doesn't clip the painter.
void RunningCueRowFace::paint(QPainter& painter, const QRectF& rect, const QPixmap& pauseMark,
                              const QRectF& dirty) const
{
    painter.save();
    const double share = progressShare(texts.progress);
    if (share > 0) {
        QColor fill = progressColor;
        // Scales the colour's own alpha, so a progress colour set half transparent ends at 0.5 ×
        // 0.3 = 0.15.
        fill.setAlphaF(fill.alphaF() * float(progressOpacity));
        painter.fillRect(QRectF(rect.topLeft(), QSizeF(rect.width() * share, rect.height())), fill);
    }

    const Layout parts = layout(rect);
    const auto drawn = [&dirty](const QRectF& part) { return part.intersects(dirty); };
    if (texts.fade && drawn(parts.fade))
        FadeCueIcon::paint(painter, parts.fade, std::max(0.08 * parts.fade.width(), 1.0));
    if (drawn(parts.number))
        drawText(painter, parts.number, texts.number, fonts.number, whiteAt(numberOpacity),
                 Qt::AlignLeft);
    if (drawn(parts.name))
        drawText(painter, parts.name, texts.name, fonts.name, Qt::white, Qt::AlignLeft);
    if (drawn(parts.elapsed))
        drawText(painter, parts.elapsed, texts.elapsed, fonts.time, whiteAt(elapsedOpacity),
                 Qt::AlignRight);
    if (drawn(parts.remaining))
        drawText(painter, parts.remaining, texts.remaining, fonts.time, whiteAt(remainingOpacity),
                 Qt::AlignRight);
    if (drawn(parts.duration))
        drawText(painter, parts.duration, texts.duration, fonts.duration, Qt::white,
                 Qt::AlignRight);
    if (texts.paused && !pauseMark.isNull()) {
        // Measured in points, not in device pixels: at a ratio of 2 a pixmap 40 pixels wide counts
        // as 20, which keeps the mark centred.
        const QSizeF mark = pauseMark.deviceIndependentSize();
        painter.drawPixmap(QPointF(parts.pause.center().x() - mark.width() / 2,
                                   parts.pause.center().y() - mark.height() / 2),
                           pauseMark);
    }
    if (showsSeparator)
        painter.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), separatorColor);
    painter.restore();
}

RunningCueRow::RunningCueRow(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Opaque on the window's black: a repaint starts at the row, not at the panels behind it.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

// A null pause mark means that no face has been set yet, so the first call always goes through,
// even with a face equal to the default one.
void RunningCueRow::setFace(const RunningCueRowFace& face)
{
    if (face == m_face && !m_pauseMark.isNull())
        return; // the list is republished ten times a second, mostly unchanged
    const bool resized = face.fonts != m_face.fonts;
    // Must be worked out before m_face is replaced, as it compares the old face with the new.
    const QRectF changed = m_pauseMark.isNull() ? QRectF(rect()) : m_face.changedArea(face, rect());
    m_face = face;
    // The height and the size of the pause mark both follow from the fonts, so they are renewed
    // only when the fonts change or on the first face.
    if (resized || m_pauseMark.isNull()) {
        const int side = std::max(1, int(std::round(face.fonts.compactSize)));
        m_pauseMark = symbolPixmap(pauseSymbol, QSize(side, side),
                                   standardColor(StandardColor::Yellow), devicePixelRatioF());
        setFixedHeight(int(face.height()));
        updateGeometry();
        update();
        return;
    }
    // Rounded outwards to whole pixels, so no part of a changed column is missed.
    if (!changed.isEmpty())
        update(changed.toAlignedRect());
}

QSize RunningCueRow::sizeHint() const
{
    return {200, int(m_face.height())};
}

// No minimum width: a narrow panel can squeeze the row, and the name gives way first.
QSize RunningCueRow::minimumSizeHint() const
{
    return {0, int(m_face.height())};
}

void RunningCueRow::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Needed because the widget is marked opaque: Qt doesn't clear the area beforehand, and old
    // digits would show through the new ones.
    painter.fillRect(event->rect(), Qt::black);
    m_face.paint(painter, QRectF(rect()), m_pauseMark, QRectF(event->rect()));
}

} // namespace vantrel
