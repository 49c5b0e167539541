#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace vantrel {

// Reports the window that hosts a view, once: the first time the view is on screen in a window,
// the callback runs on the next event-loop turn with that window. Later moves to other windows
// are not reported. Child of the view (gone with it, and then reports nothing). Main thread only.
class HostingWindowFinder : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(QWidget* window)>;

    HostingWindowFinder(QWidget* view, Callback callback);

    bool hasReported() const { return m_hasCalledCallback; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report(QWidget* window);

    QWidget* m_view;
    Callback m_callback;
    bool m_hasCalledCallback = false;
};

// Puts a finder behind view that calls callback with its hosting window.
HostingWindowFinder* onHostingWindow(QWidget* view, HostingWindowFinder::Callback callback);

} // namespace vantrel
