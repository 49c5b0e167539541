#pragma once

#include "timeline/AxisScroll.h"
#include "timeline/TimelineLayout.h"
#include "timeline/TimelineMarks.h"
#include "timeline/TrackSideColumns.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class QMenu;

namespace vantrel {

class TimelineMarkStore;

// The marks of the flag or the text track, right of the side column, on the shared axis: the
// band (white 0.05), every mark in sight, the top line and the playhead marker. While the axis
// moves by whole points the drawn marks scroll.
//
// A double click on the band proposes a new mark at the time under it (not on a locked track);
// a click on a mark opens its editor; dragging a mark moves it (not on a locked track; the time
// is taken when the button goes down and the travel is measured on the screen, since the axis
// may move under the pointer); its context menu offers "设置…" and "删除". Each change of the
// state emits stateChanged(). Main thread only; state and store outlive it.
class MarkTrackContent : public QWidget {
    Q_OBJECT
public:
    MarkTrackContent(TrackKind kind, TimelineState& state, TimelineMarkStore& store,
                     QWidget* parent = nullptr);

    void showPass(const LayoutPass& pass);

    // The mark whose view lies under a point of this widget; the topmost when several do.
    std::optional<QUuid> markAt(QPointF point) const;
    // The x of a time in this widget.
    double xOfTime(double seconds) const;
    // The context menu of a mark (the caller shows or triggers it).
    QMenu* markMenu(const QUuid& id);

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Press {
        QUuid id;
        double startTime = 0;
        double startX = 0; // global
        bool dragging = false;
    };
    double markTime(const QUuid& id) const;
    void openEditor(const QUuid& id);
    // Whether a text mark at x shows nothing in the track.
    bool textMarkOutOfSight(const TimelineTextMark& mark, double x) const;

    TrackKind m_kind;
    TimelineState& m_state;
    TimelineMarkStore& m_store;
    LayoutPass m_pass;
    std::optional<Press> m_press;
    // What the last pass drew from besides the axis origin.
    double m_pixelsPerSecond = 0;
    bool m_locked = false;
    std::vector<TimelineFlagMark> m_drawnFlags;
    std::vector<TimelineTextMark> m_drawnTexts;
    AxisScroll m_scroll;
};

// A track row: its side column (icon and lock) and its content. The flag and text tracks hold a
// MarkTrackContent; the reminder track holds the reminder badges' view when one is set, and
// draws its band, top line and playhead marker over it at 0.85 while locked.
class TrackSection : public QWidget {
    Q_OBJECT
public:
    TrackSection(TrackKind kind, TimelineState& state, QWidget* parent = nullptr);

    TrackKind kind() const { return m_kind; }
    TrackSideColumn& sideColumn() const { return *m_side; }
    // The widget right of the side column, as wide as the cue strip, drawn over the section's
    // band (white 0.05; a locked reminder track at 0.85 opacity): empty until the owner sets one.
    QWidget& content() const { return *m_content; }
    void setContent(QWidget* content);

    void showPass(const LayoutPass& pass);

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Overlay;

    TrackKind m_kind;
    TimelineState& m_state;
    TrackSideColumn* m_side;
    QWidget* m_content;
    Overlay* m_overlay = nullptr;
    bool m_locked = false; // as the last pass found it
};

} // namespace vantrel
