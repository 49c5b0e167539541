#pragma once

#include <QByteArray>

#include <functional>

namespace vantrel {

// The stopwatch commands that the status page sends ("start", "stop", "reset").
enum class TimerAction { start, pause, reset };

// The web service's only way to the show model, whose values live on the main thread. Every
// function is called on the web service's thread and returns at once: the work hops to the main
// thread asynchronously, holding the show model weakly, so the web thread never waits for the
// main thread and the main thread never waits for the web thread.
class ShowAccess {
public:
    virtual ~ShowAccess() = default;

    // Builds the status snapshot on the main thread, from one moment of the show model (the empty
    // snapshot when the show model is gone), and hands its JSON to done: once, on any thread. An
    // implementation that drops done instead (the program quits) closes the connection unanswered.
    virtual void snapshotJSON(std::function<void(QByteArray)> done) = 0;

    // Opens the QLab link unless it is connected; an established link is never reopened.
    virtual void connectIfNeeded() = 0;

    // Starts, pauses or resets the stopwatch.
    virtual void applyTimerAction(TimerAction action) = 0;
};

} // namespace vantrel
