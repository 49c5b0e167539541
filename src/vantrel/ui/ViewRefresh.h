#pragma once

#include <QObject>

#include <functional>

namespace vantrel {

class ObservableObject;

// Runs a view's refresh once per event-loop turn after any observed object announced a change
// (objectWillChange fires before the new value is stored, so the view reads the model a turn
// later, when every value of that change is in place). Several announcements in one turn give
// one refresh. Owned by the view (its parent); main thread only.
class ViewRefresh : public QObject {
    Q_OBJECT
public:
    ViewRefresh(QObject* view, std::function<void()> refresh);

    void observe(ObservableObject& object);
    // Only writes that change a value: for a view that reads nothing but the object's published
    // values, which a write of the value already held leaves as they were.
    void observeChanges(ObservableObject& object);
    // Asks for a refresh on the next turn (coalesced with pending requests).
    void schedule();
    // Runs the refresh now and drops a pending request.
    void refreshNow();

private:
    std::function<void()> m_refresh;
    bool m_pending = false;
};

} // namespace vantrel
