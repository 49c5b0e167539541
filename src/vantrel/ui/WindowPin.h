#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace vantrel {

class PinButton;

// Gives the window that hosts a view a pin button in its top area; while pinned, the window
// stays above ordinary windows (level floating), otherwise it is at the normal level. The pin
// state belongs to this view instance and is not persisted: every new window starts unpinned.
//
// The button sits at the right end of the window's menu bar when the window has one of its own
// on screen, else at the window's top right corner, above its content. Linux window
// managers offer no place in the title bar itself.
//
// Child of the view; main thread only. A view never shown in a window gets nothing.
class WindowPin : public QObject {
    Q_OBJECT
public:
    explicit WindowPin(QWidget* view);
    ~WindowPin() override;

    bool isWindowAlwaysOnTop() const { return m_isWindowAlwaysOnTop; }
    // Pins or unpins; a change moves the window's level and the button's look.
    void setWindowAlwaysOnTop(bool onTop);
    void toggle() { setWindowAlwaysOnTop(!m_isWindowAlwaysOnTop); }

    QWidget* window() const { return m_window; }
    PinButton* button() const;

    // The window-found step (the finder calls it once): remembers the window, installs the
    // button when there is none yet, and applies the level.
    void windowFound(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void installButton();
    void placeOverlayButton();
    void applyLevel();

    bool m_isWindowAlwaysOnTop = false;
    QPointer<QWidget> m_window;
    QPointer<PinButton> m_button;
    bool m_overlay = false;
};

// Applies the window pin to a view.
WindowPin* applyWindowPin(QWidget* view);

} // namespace vantrel
