#pragma once

#include <QToolButton>

namespace vantrel {

// The pin in a window's top area: a borderless 36 × 22 button showing "pin" (secondary text
// colour, tooltip "置顶窗口") or "pin.fill" (yellow, tooltip "取消置顶"). Clicking only asks for
// a toggle (clicked()); the shown state changes through setPinned, after the owner changed it.
// Main thread only.
class PinButton : public QToolButton {
    Q_OBJECT
public:
    explicit PinButton(QWidget* parent = nullptr);

    bool isPinned() const { return m_pinned; }
    void setPinned(bool pinned);

    // Always 36 × 22, also for layouts that ask for the hint (a menu bar's corner).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateLook();

    bool m_pinned = false;
};

} // namespace vantrel
