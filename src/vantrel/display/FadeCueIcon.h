#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace vantrel {

// The triangle below the diagonal from the top-left to the bottom-right corner of `rect`:
// full height at the left edge, nothing at the right.
QPainterPath fadeWedge(const QRectF& rect);

// The square mark of a fade cue beside its name: the wedge and a square outline, white at 0.9.
// Main thread only.
class FadeCueIcon : public QWidget {
    Q_OBJECT
public:
    explicit FadeCueIcon(QWidget* parent = nullptr);

    double side() const { return m_side; }
    void setSide(double side);
    double outlineWidth() const;

    // The wedge filling `rect` and its outline of `outline` points centred on its edge.
    static void paint(QPainter& painter, const QRectF& rect, double outline);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_side = 20;
};

} // namespace vantrel
