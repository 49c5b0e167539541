#pragma once

#include <QAbstractButton>
#include <QColor>

namespace vantrel {

// A labelled on/off switch: the label, then a rounded track whose knob sits right and whose
// track takes the tint while on. A click flips it (toggled); setChecked shows a value without
// a click. Main thread only.
class SwitchToggle : public QAbstractButton {
    Q_OBJECT
public:
    SwitchToggle(const QString& label, const QColor& tint, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_tint;
};

} // namespace vantrel
