/*
 * Measures how long a workspace's waveform preload takes by polling the crawl and the store from a
 * timer. A change of the crawl's workspace id starts a new measurement with its own start time and
 * file baseline. Successive quiet polls then settle the end, and one line per walk goes to the
 * stats file.
 */
#include "PreloadMeter.h"

#include "show/crawls/PreloadCrawl.h"
#include "waveform/WaveformStore.h"

#include <QFile>

namespace vantrel {
namespace {

constexpr auto checkInterval = std::chrono::milliseconds(250);
// Three checks 250 ms apart span two intervals, which makes the half second.
constexpr int quietChecksToEnd = 3; // the end holds for half a second after it was first seen

double seconds(std::chrono::steady_clock::time_point at)
{
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

} // namespace

PreloadMeter* PreloadMeter::fromEnvironment(const PreloadCrawl& crawl, const WaveformStore& store,
                                            QObject* parent)
{
    const QString path = qEnvironmentVariable("VANTREL_PRELOAD_STATS");
    return path.isEmpty() ? nullptr : new PreloadMeter(path, crawl, store, parent);
}

PreloadMeter::PreloadMeter(QString path, const PreloadCrawl& crawl, const WaveformStore& store,
                           QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_crawl(crawl)
    , m_store(store)
{
    connect(&m_timer, &QTimer::timeout, this, [this] { check(); });
    m_timer.start(checkInterval);
}

void PreloadMeter::check()
{
    const std::optional<QString> walk = m_crawl.workspaceId();
    if (walk != m_walk) { // a walk began, or the link closed and forgot it
        m_walk = walk;
        m_walkStart = std::chrono::steady_clock::now();
        // Baseline that write() subtracts: 40 queued here and 100 at the end report 60 files.
        m_filesAtStart = m_store.queuedPreloadCount();
        m_quietChecks = 0;
        m_reported = false;
    }
    if (!m_walk || m_reported)
        return;
    // Before the cue lists come, nothing is queued because nothing is known yet.
    const bool quiet = m_crawl.hasAnswered() && m_crawl.queuedRequestCount() == 0 &&
                       m_store.finishedPreloadCount() == m_store.queuedPreloadCount();
    // One busy check starts the count again, so the quiet checks must follow one another.
    m_quietChecks = quiet ? m_quietChecks + 1 : 0;
    if (m_quietChecks < quietChecksToEnd)
        return;
    // Set before writing, so a file that cannot be opened gives one warning per walk, not one per
    // check.
    m_reported = true;
    // The end is dated back to the first quiet check: when the third comes at 10.5 s, 10.0 s is
    // written.
    write(*m_walk, std::chrono::steady_clock::now() - checkInterval * (quietChecksToEnd - 1));
}

void PreloadMeter::write(const QString& workspaceId, std::chrono::steady_clock::time_point end) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::Append | QIODevice::Text)) {
        qWarning("VANTREL_PRELOAD_STATS: cannot write %s", qPrintable(m_path));
        return;
    }
    const std::uint64_t files = m_store.queuedPreloadCount() - m_filesAtStart;
    file.write(workspaceId.toUtf8() + ' ' + QByteArray::number(seconds(m_walkStart), 'f', 4) + ' ' +
               QByteArray::number(seconds(end), 'f', 4) + ' ' + QByteArray::number(files) + '\n');
}

} // namespace vantrel
