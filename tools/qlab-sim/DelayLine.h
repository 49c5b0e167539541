#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace vantrel::qlabsim {

// Work run on a thread of its own a fixed time after it was posted, in the order posted: the
// replies of a link that delivers everything late while the stand-in reads on. Real time, whatever
// the show's clock: it is the link that is slow, not the show.
//
// post() from any thread; stop() (also on destruction) ends the thread and drops what waits and
// what is posted later.
class DelayLine {
public:
    explicit DelayLine(std::chrono::nanoseconds delay);
    ~DelayLine();

    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    void post(std::function<void()> work);
    void stop();

private:
    void run();

    const std::chrono::nanoseconds m_delay;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> m_waiting;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace vantrel::qlabsim
