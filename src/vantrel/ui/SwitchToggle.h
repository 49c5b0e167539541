#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QSize>

namespace vantrel {

// A labelled on/off switch: the label, then a rounded track whose knob sits right and whose
// track takes the tint while on. A click flips it (toggled); setChecked shows a value without
// a click. Main thread only.
class SwitchToggle : public QAbstractButton {
    Q_OBJECT
public:
    // The track's size and its distance from the label; a window's header uses a smaller one.
    struct Geometry {
        QSize track{32, 18};
        int labelGap = 8;
    };

    SwitchToggle(const QString& label, const QColor& tint, QWidget* parent = nullptr);
    SwitchToggle(const QString& label, const QColor& tint, Geometry geometry,
                 QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_tint;
    Geometry m_geometry;
};

} // namespace vantrel
