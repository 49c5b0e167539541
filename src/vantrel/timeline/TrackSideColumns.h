#pragma once

#include "timeline/TimelineState.h"

#include <QAbstractButton>
#include <QWidget>

namespace vantrel {

// The three mark tracks under the cue strip.
enum class TrackKind { flag, text, reminder };

// A track's name as its buttons tell it ("FLAG", "文字", "提醒") and its icon in a side column.
QString trackLockLabel(TrackKind kind);
QString trackSymbol(TrackKind kind, bool filled); // none for the text track ("T")

bool& trackShown(TimelineState& state, TrackKind kind);
bool& trackLocked(TimelineState& state, TrackKind kind);

// One cell of the corner block's toggle bar: the track's icon in the 34-point icon column
// (filled while the track shows), the cell lit white 0.22 while it shows. A click shows or
// hides the track. Takes no focus.
class TrackToggleButton : public QAbstractButton {
    Q_OBJECT
public:
    TrackToggleButton(TrackKind kind, QWidget* parent = nullptr);
    TrackKind kind() const { return m_kind; }
    // The symbol drawn now (empty for the text track's "T").
    QString symbol() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TrackKind m_kind;
};

// A track's side column: its icon and, in the 22-point lock column, the lock button
// ("lock.fill" in yellow while locked, "lock.open" in white 0.7; the help names what a click
// does). 56 points wide. Main thread only.
class TrackSideColumn : public QWidget {
    Q_OBJECT
public:
    TrackSideColumn(TrackKind kind, QWidget* parent = nullptr);

    void setLocked(bool locked);
    QAbstractButton& lockButton() const { return *m_lock; }

signals:
    void lockClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TrackKind m_kind;
    QAbstractButton* m_lock;
};

} // namespace vantrel
