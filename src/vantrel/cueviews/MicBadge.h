#pragma once

#include "show/settings/DisplayChoices.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace vantrel {

// What one mic badge shows: the mic's number on a filled, bordered, nearly square rectangle,
// lit in its colour or unlit as a faint white outline. A plain value; the badge widget, the
// timeline's reminder track and the mic plot draw it alike. Measures are in points.
struct MicBadgeFace {
    qint64 number = 0;
    bool lit = false;
    double size = 16;                // the requested face height; below 16 counts as 16
    QColor color;                    // fill and border when lit; ignored when unlit
    double numberScale = 0.82;       // the number's font size as a share of the side
    std::optional<QString> fontName; // PostScript name; absent or unknown: the system font
    FontDesign fontDesign = FontDesign::defaultDesign;

    bool operator==(const MicBadgeFace&) const = default;

    double side() const;        // d: the larger of size and 16
    double fontSize() const;    // numberScale × d
    double borderWidth() const; // the larger of 0.05 × d and 1
    double padding() const;     // 0.04 × d left and right
    QString text() const;       // the number in decimal digits, no grouping
    QFont font() const;
    // d high (taller only when the digits' own ink is taller: a font's line spacing never counts),
    // and at least d wide plus the padding: 1.08 × d for a short number.
    QSizeF faceSize() const;

    QColor fillColor() const;
    QColor borderColor() const;
    QColor textColor() const; // lit: black on a light colour, white on a dark one

    // Draws the face filling `rect` (normally faceSize() at some origin).
    void paint(QPainter& painter, const QRectF& rect) const;
};

// A mic badge as a control. It is clickable only while it has an action, which runs once per
// click anywhere on the padded rectangle; keyboard focus never lands on it. Its tooltip is
// "话筒 " and the number. Main thread only.
class MicBadge : public QAbstractButton {
    Q_OBJECT
public:
    explicit MicBadge(QWidget* parent = nullptr);
    MicBadge(const MicBadgeFace& face, std::function<void()> action, QWidget* parent = nullptr);

    const MicBadgeFace& face() const { return m_face; }
    void setFace(const MicBadgeFace& face);
    // Nothing (an empty function) makes the badge a plain picture.
    void setAction(std::function<void()> action);
    bool isClickable() const { return bool(m_action); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    MicBadgeFace m_face;
    std::function<void()> m_action;
};

} // namespace vantrel
