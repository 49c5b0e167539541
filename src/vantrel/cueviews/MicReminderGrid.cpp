/*
 * Lays out and draws numbered badges in centred rows, and wraps that drawing in a widget. The free
 * functions work from counts alone, while MicReminderGridFace measures the real badges: rows()
 * splits the numbers, rowSize() measures one line, and both contentSize() and paint() build on
 * these, so the measured and drawn sizes agree. The widget's setters store into one face, and
 * face() adds the model's colour and font each time a hint or a paint needs them.
 */
#include "MicReminderGrid.h"

#include "cueviews/DrawingRules.h"

#include "show/OSCManager.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {
namespace {

constexpr qint64 maximumRows = 5;
constexpr double minimumBadgeSize = 16;
constexpr double plateOpacity = 0.45;
constexpr double unlitOpacity = 0.18;
constexpr double reminderNumberScale = 0.82;

} // namespace

int micReminderGridColumns(qint64 count, qint64 rows)
{
    // The row count is settled first, so the division below never sees zero. With 3 mics and 5
    // rows, rows drops to 3 and the result is one column.
    if (count < 2) {
        count = 1;
        rows = 1;
    } else if (rows < 2) {
        rows = 1;
    } else if (count < 5) {
        rows = std::min(count, rows);
    } else {
        rows = std::min(rows, maximumRows);
    }
    // Integer division rounded up: 12 mics in 5 rows give (12 + 4) / 5 = 3 columns.
    const qint64 columns = (count + rows - 1) / rows;
    return int(std::clamp<qint64>(columns, 1, std::numeric_limits<int>::max()));
}

QSizeF micReminderContentSize(qint64 count, qint64 rows, double size)
{
    const qint64 c = std::max<qint64>(count, 1);
    // Never more rows than mics, so each requested row could hold at least one badge.
    const qint64 r = std::min({std::max<qint64>(rows, 1), c, maximumRows});
    const qint64 columns = micReminderGridColumns(c, r);
    // The lines the columns fill: fewer than r when the last ones would stay empty.
    const qint64 lines = (c + columns - 1) / columns;
    const double s = std::max(size, minimumBadgeSize);
    const double gap = s / 14;
    // For 12 mics in 5 rows at size 28 there are 3 columns and 4 lines with a gap of 2: the width
    // is 100.8 + 4 + 24 = 128.8 and the height is 112 + 6 + 24 = 142.
    const double width = 1.2 * double(columns) * s +
                         double(std::max<qint64>(columns - 1, 0)) * gap +
                         2 * MicReminderGridFace::padding;
    const double height =
        double(lines) * s + double(lines - 1) * gap + 2 * MicReminderGridFace::padding;
    return {width, height};
}

double MicReminderGridFace::badgeSize() const
{
    return drawing::bounded(size, minimumBadgeSize, drawing::maximumFontSize, minimumBadgeSize);
}

std::vector<std::vector<qint64>> MicReminderGridFace::rows() const
{
    // At least one badge per row; a step of zero would keep the loop below from ever ending.
    const auto perRow = std::size_t(std::max<qint64>(columns, 1));
    std::vector<std::vector<qint64>> result;
    // The last row takes what is left: 7 numbers in 3 columns make rows of 3, 3 and 1.
    for (std::size_t start = 0; start < numbers.size(); start += perRow) {
        const std::size_t end = std::min(numbers.size(), start + perRow);
        result.emplace_back(numbers.begin() + std::ptrdiff_t(start),
                            numbers.begin() + std::ptrdiff_t(end));
    }
    return result;
}

MicBadgeFace MicReminderGridFace::badgeFace(qint64 number) const
{
    MicBadgeFace face;
    face.number = number;
    // Badges are lit even when the grid is not, because paint() dims the whole block through the
    // painter's opacity; an unlit face here would change the look a second time.
    face.lit = true;
    face.size = badgeSize();
    face.color = color;
    face.numberScale = reminderNumberScale;
    face.fontName = fontName;
    face.fontDesign = fontDesign;
    return face;
}

namespace {

// Width and height of one row of badges laid side by side.
QSizeF rowSize(const MicReminderGridFace& grid, const std::vector<qint64>& row)
{
    double width = 0;
    double height = 0;
    for (const qint64 number : row) {
        const QSizeF face = grid.badgeFace(number).faceSize();
        width += face.width();
        height = std::max(height, face.height());
    }
    // The size is unsigned, so it is raised to 1 before subtracting; an empty row would otherwise
    // wrap round to a huge gap.
    width += double(std::max<std::size_t>(row.size(), 1) - 1) * grid.gap();
    return {width, height};
}

} // namespace

QSizeF MicReminderGridFace::contentSize() const
{
    double width = 0;
    double height = 0;
    const auto lines = rows();
    for (const auto& row : lines) {
        const QSizeF size = rowSize(*this, row);
        width = std::max(width, size.width());
        height += size.height();
    }
    // The same wrap-round is avoided for a grid without numbers, whose size is then the padding
    // alone, 24 by 24.
    if (!lines.empty())
        height += double(lines.size() - 1) * gap();
    return {width + 2 * padding, height + 2 * padding};
}

void MicReminderGridFace::paint(QPainter& painter, const QRectF& rect) const
{
    const QSizeF content = contentSize();
    // The box keeps the content's size whatever `rect` measures, so a smaller `rect` is overrun
    // evenly on both sides.
    const QRectF box(rect.center().x() - content.width() / 2,
                     rect.center().y() - content.height() / 2, content.width(), content.height());
    painter.save();
    // Multiplying keeps any opacity the caller has set. The plate is dimmed too: unlit, it ends at
    // 0.45 × 0.18 = 0.081.
    painter.setOpacity(painter.opacity() * (lit ? 1.0 : unlitOpacity));
    if (showsBackground)
        painter.fillRect(box, QColor::fromRgbF(0, 0, 0, float(plateOpacity)));
    double y = box.top() + padding;
    for (const auto& row : rows()) {
        const QSizeF size = rowSize(*this, row);
        double x = box.center().x() - size.width() / 2;
        for (const qint64 number : row) {
            const MicBadgeFace face = badgeFace(number);
            const QSizeF faceSize = face.faceSize();
            // Badges lower than the tallest one in their row are centred on it vertically.
            face.paint(painter,
                       QRectF(QPointF(x, y + (size.height() - faceSize.height()) / 2), faceSize));
            x += faceSize.width() + gap();
        }
        y += size.height() + gap();
    }
    painter.restore();
}

MicReminderBadgeGrid::MicReminderBadgeGrid(OSCManager& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void MicReminderBadgeGrid::setNumbers(std::vector<qint64> numbers)
{
    // The reminder overlay passes its values again on every frame, so an unchanged value must cost
    // neither a layout pass nor a repaint.
    if (m_face.numbers == numbers)
        return;
    m_face.numbers = std::move(numbers);
    updateGeometry();
    update();
}

void MicReminderBadgeGrid::setBadgeSize(double size)
{
    if (m_face.size == size)
        return;
    m_face.size = size;
    updateGeometry();
    update();
}

void MicReminderBadgeGrid::setColumns(qint64 columns)
{
    if (m_face.columns == columns)
        return;
    m_face.columns = columns;
    updateGeometry();
    update();
}

void MicReminderBadgeGrid::setLit(bool lit)
{
    if (m_face.lit == lit)
        return;
    // Blinking changes no measure, so a repaint is enough and the layout is left alone.
    m_face.lit = lit;
    update();
}

void MicReminderBadgeGrid::setShowsBackground(bool showsBackground)
{
    if (m_face.showsBackground == showsBackground)
        return;
    m_face.showsBackground = showsBackground;
    update();
}

MicReminderGridFace MicReminderBadgeGrid::face() const
{
    // Works on a copy, so the stored face never holds a stale colour or font.
    MicReminderGridFace face = m_face;
    face.color = m_model.micReminderColor();
    face.fontName = m_model.elapsedTimeFontName();
    face.fontDesign = m_model.elapsedTimeFontDesign();
    return face;
}

QSize MicReminderBadgeGrid::sizeHint() const
{
    return face().contentSize().toSize();
}

void MicReminderBadgeGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    face().paint(painter, QRectF(rect()));
}

} // namespace vantrel
