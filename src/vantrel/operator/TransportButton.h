#pragma once

#include "TransportButtons.h"

#include <QAbstractButton>
#include <QFont>
#include <QRectF>

class QPainter;

namespace vantrel {

// The label of a transport button in a w × h rectangle, sized from s = min(w, h): the symbol
// 0.36 s, the title max(0.18 s, 14) points, shrunk to at most 0.6 of that when it is wider
// than the button, and max(0.05 s, 4) between the two.
struct TransportLabelMetrics {
    double symbolPoints = 0;
    double spacing = 0;
    double titlePoints = 0; // before shrinking
    QFont titleFont;        // after shrinking
};
TransportLabelMetrics transportLabelMetrics(const QSizeF& size, const QString& upperTitle);

// Draws one button into `rect`: its colour (at 0.35 when disabled) under the white symbol and
// title (at 0.55 when disabled).
void paintTransportButton(QPainter& painter, const QRectF& rect, const TransportButtonSpec& spec,
                          bool enabled);

// One button of the transport window. It never takes focus and has no shortcut, so a key
// pressed in the window (Space, from the GO habit) never fires the button clicked last; a
// disabled button ignores clicks. Main thread only.
class TransportButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TransportButton(const TransportButtonSpec& spec, QWidget* parent = nullptr);

    const TransportButtonSpec& spec() const { return m_spec; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TransportButtonSpec& m_spec;
};

} // namespace vantrel
