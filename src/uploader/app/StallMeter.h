#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

namespace uploader {

// How long the main thread went without serving its event loop, for the uploader benchmark:
// with VANTREL_UPLOADER_STALL_STATS naming a file, a timer due every 10 ms notes the time since
// its last run, and the notes are written to that file when the application quits, one a line:
// the milliseconds, the steady clock's seconds when the gap ended (CLOCK_MONOTONIC on Linux),
// then the milliseconds of CPU time the main thread itself spent in the gap. A gap of more than
// 10 ms is that much longer than the event loop was held, or than a busy machine kept the thread
// waiting; its CPU time tells the two apart. Unset, nothing is measured.
//
// Made and used on the main thread.
class StallMeter : public QObject {
public:
    static constexpr int interval = 10; // ms

    struct Gap {
        double milliseconds;
        double endSeconds;
        double busyMilliseconds; // the thread's own CPU time in the gap
    };

    // The meter the environment asks for, or none; it writes when the application quits.
    static std::unique_ptr<StallMeter> fromEnvironment();

    explicit StallMeter(QString path);
    void write() const;
    const std::vector<Gap>& gaps() const { return m_gaps; }

private:
    QString m_path;
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    double m_busyBefore = 0; // ms of the thread's CPU time at the last run
    std::vector<Gap> m_gaps;
};

} // namespace uploader
