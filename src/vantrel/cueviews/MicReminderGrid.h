#pragma once

#include "cueviews/MicBadge.h"

#include <QSizeF>
#include <QWidget>

#include <vector>

class QPainter;

namespace vantrel {

class OSCManager;

// Badges per row of the reminder grid for `count` mics in `rows` rows: rows are held to 1 for
// fewer than two mics, to the mic count below five mics and to 5 otherwise; then
// max(1, ceil(count / rows)).
int micReminderGridColumns(qint64 count, qint64 rows);

// The grid's size with its 12-point padding for `count` mics in `rows` rows of badges of `size`
// points (at least 16): 1.2 × size per column plus size / 14 between badges, and one line of
// badges per row that the columns actually fill (12 mics in 5 rows lay out 3 columns, so 4 lines).
QSizeF micReminderContentSize(qint64 count, qint64 rows, double size);

// What the reminder grid shows: the numbers in rows of `columns` badges, each row centred, the
// whole block centred, `size` / 14 between badges in both directions, 12 points of padding, on a
// black plate at 0.45 when `showsBackground`, all at opacity 0.18 when not `lit`. A plain value;
// the reminder views and the settings preview draw it alike. Measures are in points.
struct MicReminderGridFace {
    std::vector<qint64> numbers;
    double size = 16;
    qint64 columns = 1;
    bool lit = true;
    bool showsBackground = true;
    QColor color;
    std::optional<QString> fontName;
    FontDesign fontDesign = FontDesign::defaultDesign;

    static constexpr double padding = 12;

    // The badge size in use: at least 16, at most 512 (a drawing bound), 16 for NaN.
    double badgeSize() const;
    double gap() const { return badgeSize() / 14; }
    std::vector<std::vector<qint64>> rows() const;
    MicBadgeFace badgeFace(qint64 number) const;
    // The laid-out size: badges, gaps and padding.
    QSizeF contentSize() const;
    // Draws the grid at its own size, centred in `rect`.
    void paint(QPainter& painter, const QRectF& rect) const;
};

// The reminder grid as a widget over the show model: numbers, size, columns, lit and background
// are given; colour and font follow the model's reminder colour and time-digit font. Its size
// hint is the laid-out size; it draws centred in whatever it is given. Main thread only; the model
// outlives it.
class MicReminderBadgeGrid : public QWidget {
    Q_OBJECT
public:
    explicit MicReminderBadgeGrid(OSCManager& model, QWidget* parent = nullptr);

    void setNumbers(std::vector<qint64> numbers);
    void setBadgeSize(double size);
    void setColumns(qint64 columns);
    void setLit(bool lit);
    void setShowsBackground(bool showsBackground);

    // The face as it would be drawn now, with the model's colour and font.
    MicReminderGridFace face() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OSCManager& m_model;
    MicReminderGridFace m_face;
};

} // namespace vantrel
