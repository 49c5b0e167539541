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
// the milliseconds, then the steady clock's seconds when the gap ended (CLOCK_MONOTONIC on
// Linux). A gap of more than 10 ms is that much longer than the event loop was held. Unset,
// nothing is measured.
class StallMeter : public QObject {
public:
    static constexpr int interval = 10; // ms

    // The meter the environment asks for, or none; it writes when the application quits.
    static std::unique_ptr<StallMeter> fromEnvironment();

    explicit StallMeter(QString path);
    void write() const;

private:
    struct Gap {
        double milliseconds;
        double endSeconds;
    };
    QString m_path;
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    std::vector<Gap> m_gaps;
};

} // namespace uploader
