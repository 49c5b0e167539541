#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vantrel {

// Work handed from any thread to the thread that built the inbox (normally the main thread),
// run there in the order it was handed over. However many pieces arrive before that thread gets
// to them, they cost it one posted event and one wake-up: a burst of QLab replies wakes the main
// thread once, not once per reply. Work still waiting when the inbox is destroyed is dropped.
//
// Work handed over while the inbox drains runs at the next turn, as a posted event would. A piece
// of work must not spin an event loop: the pieces after it wait until it returns.
class MainThreadInbox {
public:
    MainThreadInbox();
    ~MainThreadInbox();
    MainThreadInbox(const MainThreadInbox&) = delete;
    MainThreadInbox& operator=(const MainThreadInbox&) = delete;

    // Any thread.
    void post(std::function<void()> work);

private:
    void postDrain();
    void drain();

    QObject m_context; // receives the posted event; its thread runs the work
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_waiting;
    bool m_eventPosted = false; // a drain is on its way or running
};

} // namespace vantrel
