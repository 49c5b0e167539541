#pragma once

#include <QObject>
#include <QPointF>

class QMouseEvent;
class QWidget;

namespace vantrel {

// The clicks that opened an editor, as far as they go on. A click opens a note's editor under the
// pointer, so the second click of a double-click lands in the editor, which selects a word there
// (in Chinese a whole run of Han characters), and a third selects the line: one key typed then
// replaces the note. Or it lands beside the editor, on the row, and loads the marker. Each press
// that follows the last one within the double-click interval and distance, with its release and
// moves, reaches neither the editor nor the widget that was clicked, so the caret stays where the
// opening put it with nothing selected; the first press after a pause is theirs again.
//
// Main thread only; lives as long as the editor, its parent.
class OpeningClicks : public QObject {
    Q_OBJECT
public:
    // `press` on `clicked` opened `editor`.
    static void follow(const QMouseEvent& press, QWidget* clicked, QWidget* editor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OpeningClicks(const QMouseEvent& press, QWidget* editor);

    quint64 m_lastPress;
    QPointF m_lastPosition;
    bool m_ended = false;   // a press came after a pause: every event goes through again
    bool m_pressed = false; // a press of the opening clicks is held: its release and moves too
};

} // namespace vantrel
