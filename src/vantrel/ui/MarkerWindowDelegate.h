#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace vantrel {

// Reports that a window closes: onClose runs each time the window receives its close event.
// Holds the window weakly; whoever builds the window holds the delegate (the window does not),
// and a delegate that is destroyed reports nothing more. The windows it serves always accept
// closing. Main thread only.
class MarkerWindowDelegate : public QObject {
    Q_OBJECT
public:
    // Makes itself the window's delegate.
    MarkerWindowDelegate(QWidget* window, std::function<void()> onClose);

    QWidget* window() const { return m_window; }
    void setWindow(QWidget* window);

    // The window is about to close: runs onClose once per call.
    void windowWillClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_onClose;
};

} // namespace vantrel
