#pragma once

#include "show/settings/DisplayChoices.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace vantrel {

struct CueCard;
struct PlayingCue;

// What one row of another running cue says. Texts that a cue lacks are empty, so every row keeps
// the shared columns.
struct RunningCueTexts {
    QString id;
    QString number;    // "#" and the number when it has a digit
    QString name;      // as the card shows it; a single space for a blank name
    QString elapsed;   // the shown elapsed time
    QString remaining; // "-" and the remaining time (-0:00.0 past the end) when there is one
    bool hasRemaining = false; // a remaining time above 0, which sizes the column
    QString duration;
    bool fade = false;
    bool paused = false;
    double progress = 0; // 0 to 1
    bool operator==(const RunningCueTexts&) const = default;
};
// The row texts of `cue`, whose card values are `card` (playingCueCard).
RunningCueTexts runningCueTexts(const CueCard& card, const PlayingCue& cue);

// The fonts the rows draw in, all at the compact size.
struct RunningCueFonts {
    QFont number;   // the title face, regular
    QFont name;     // the playing cue's face, semibold, its design
    QFont time;     // the playback-time face, regular, its design
    QFont duration; // as the name
    double compactSize = 10;
    bool operator==(const RunningCueFonts&) const = default;
};

// The widths that every row shares, measured in the fonts the texts are drawn in and rounded up;
// 0 for a column no row fills.
struct RunningCueColumns {
    bool hasFade = false;
    double numberWidth = 0;
    double elapsedWidth = 0;   // 0 when elapsed times do not show
    double remainingWidth = 0; // 0 when no remaining time above 0 shows
    double durationWidth = 0;
    bool operator==(const RunningCueColumns&) const = default;
};
RunningCueColumns runningCueColumns(const std::vector<RunningCueTexts>& rows, TimeDisplayMode mode,
                                    const RunningCueFonts& fonts);

// One row, as a const drawing: the fade mark column, the number, the name (one line, cut with an
// ellipsis), then at the right the elapsed, remaining and duration columns 36 apart and the
// yellow pause mark (kept as room while the cue runs); the progress fill behind, from the left,
// and a 1-point separator at the bottom of every row but the last.
struct RunningCueRowFace {
    RunningCueTexts texts;
    RunningCueColumns columns;
    RunningCueFonts fonts;
    TimeDisplayMode mode = TimeDisplayMode::both;
    QColor progressColor;
    QColor separatorColor;
    bool showsSeparator = false;

    bool operator==(const RunningCueRowFace&) const = default;

    static constexpr double paddingX = 8;
    static constexpr double paddingY = 4;
    static constexpr double spacing = 8;
    static constexpr double timeSpacing = 36;

    struct Layout {
        QRectF fade, number, name, elapsed, remaining, duration, pause;
    };
    // Empty rectangles for the parts the row leaves out.
    Layout layout(const QRectF& rect) const;
    double height() const;
    // The texts as drawn in `rect`: cut to their columns.
    struct Drawn {
        QString number, name, elapsed, remaining, duration;
    };
    Drawn drawnTexts(const QRectF& rect) const;
    // `pauseMark` is the pause symbol at the mark's size (drawn only while paused). Only the
    // parts that meet `dirty` are drawn (the painter is clipped to it).
    void paint(QPainter& painter, const QRectF& rect, const QPixmap& pauseMark,
               const QRectF& dirty) const;
    // What changes between this face and `next` in `rect`: the columns of a new time, the
    // stretch of the progress fill that moved, the pause mark; the whole row for anything else.
    QRectF changedArea(const RunningCueRowFace& next, const QRectF& rect) const;
};

// One row of another running cue, opaque on the window's black: a new play position repaints
// only the times and the stretch of the fill that moved. Main thread only.
class RunningCueRow : public QWidget {
    Q_OBJECT
public:
    explicit RunningCueRow(QWidget* parent = nullptr);

    void setFace(const RunningCueRowFace& face);
    const RunningCueRowFace& face() const { return m_face; }
    RunningCueRowFace::Drawn drawnTexts() const { return m_face.drawnTexts(QRectF(rect())); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RunningCueRowFace m_face;
    QPixmap m_pauseMark;
};

} // namespace vantrel
