#pragma once

#include <QColor>
#include <QLabel>

namespace vantrel {

// A tag of a cue card's tag row, padded 8 × 4: either a cue number, white at 0.7 in a 1-point
// outline of white at 0.5, or a badge (AUTO CONTINUE, NOT ARMED...) in its colour on that colour
// at 0.2, in a rounded rectangle of radius 4. Plain text. Main thread only.
class CueTag : public QLabel {
    Q_OBJECT
public:
    enum class Style { number, badge };

    CueTag(Style style, const QColor& color, QWidget* parent = nullptr);

    Style style() const { return m_style; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style m_style;
    QColor m_color;
};

} // namespace vantrel
