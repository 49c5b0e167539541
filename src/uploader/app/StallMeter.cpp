/*
 * Samples the main thread with a repeating timer and saves the gaps between its runs. Each timeout
 * stores one Gap in memory, and write() formats them all when the application quits, so no file
 * work disturbs the measuring.
 */
#include "uploader/app/StallMeter.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <chrono>

#include <time.h>

namespace uploader {
namespace {

double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

std::unique_ptr<StallMeter> StallMeter::fromEnvironment()
{
    const QString path = qEnvironmentVariable("VANTREL_UPLOADER_STALL_STATS");
    if (path.isEmpty())
        return nullptr;
    return std::make_unique<StallMeter>(path);
}

StallMeter::StallMeter(QString path)
    : m_path(std::move(path))
{
    // A coarse timer may fire some percent early or late, which would blur gaps this short.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        const double busy = threadCpuMilliseconds();
        // The one CPU reading ends this gap and starts the next, so no CPU time falls between two
        // gaps. A gap of 35 ms with 30 busy was the thread's own work; with 2 busy it was mostly
        // waiting.
        m_gaps.push_back({double(m_sinceLast.nsecsElapsed()) / 1e6, seconds, busy - m_busyBefore});
        m_sinceLast.restart();
        m_busyBefore = busy;
    });
    m_sinceLast.start();
    m_busyBefore = threadCpuMilliseconds();
    m_timer.start();
    // Connected before the program's own quit, which may end the process.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { write(); });
}

void StallMeter::write() const
{
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QByteArray text;
    for (const Gap& gap : m_gaps)
        text += QByteArray::number(gap.milliseconds, 'f', 3) + ' ' +
                QByteArray::number(gap.endSeconds, 'f', 4) + ' ' +
                QByteArray::number(gap.busyMilliseconds, 'f', 3) + '\n';
    file.write(text);
    file.commit();
}

} // namespace uploader
