#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>
#include <utility>

namespace vantrel::test {

// Processes events until cond holds or the timeout passes; returns whether it holds.
// For work that crosses threads or real sockets, where no manual clock can stand in.
inline bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Processes events until cond holds, for as long as progress() keeps changing; false once it
// has stood still for `stillMs`. For a wait whose length follows the work it waits for (a crawl
// of thousands of cues on a busy machine), where no time bound would fit every machine.
template <typename Progress>
bool waitWhileMoving(const std::function<bool()>& cond, Progress progress, int stillMs)
{
    auto seen = progress();
    QDeadlineTimer still(stillMs);
    while (!cond()) {
        if (auto now = progress(); now != seen) {
            seen = std::move(now);
            still.setRemainingTime(stillMs);
        } else if (still.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace vantrel::test
