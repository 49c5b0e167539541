#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace vantrel {

// The handle on top of a resizable timeline pane: a faint white band with a grip in its middle.
// The up-down resize cursor shows while the pointer is over it, the arrow once it leaves. A drag
// with the left button reports its start and current points in global coordinates, on every
// move, and its end; the pane turns them into its height. Main thread only.
class ResizeGrip : public QWidget {
    Q_OBJECT
public:
    using DragChanged = std::function<void(QPointF start, QPointF location)>;
    using DragEnded = std::function<void()>;

    explicit ResizeGrip(QWidget* parent = nullptr);

    void setHandlers(DragChanged changed, DragEnded ended);

    // The band and its grip in `rect`: white 0.14, and a 36 × 2 capsule of white 0.72 centred.
    static void paintGrip(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    DragChanged m_changed;
    DragEnded m_ended;
    std::optional<QPointF> m_start;
};

} // namespace vantrel
