#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>

namespace vantrel {

class PreloadCrawl;
class WaveformStore;

// When the waveform preload of a workspace has ended, for the display benchmark: with
// VANTREL_PRELOAD_STATS naming a file, a line is appended to it once the walk of a workspace has
// had its first answer, has no request left to send and the waveform store has decoded every
// file handed to it, all still so half a second later (a reply in flight would have queued
// more). The line holds the workspace id, the steady clock's seconds when the walk was first
// seen and when it ended (CLOCK_MONOTONIC on Linux, as the benchmark's clock), and the files the
// store took meanwhile.
// Unset, nothing watches.
//
// Main thread only; the crawl and the store must outlive it.
class PreloadMeter : public QObject {
public:
    // The meter VANTREL_PRELOAD_STATS asks for, or none.
    static PreloadMeter* fromEnvironment(const PreloadCrawl& crawl, const WaveformStore& store,
                                         QObject* parent);

    PreloadMeter(QString path, const PreloadCrawl& crawl, const WaveformStore& store,
                 QObject* parent = nullptr);

private:
    void check();
    void write(const QString& workspaceId, std::chrono::steady_clock::time_point end) const;

    const QString m_path;
    const PreloadCrawl& m_crawl;
    const WaveformStore& m_store;
    QTimer m_timer;
    std::optional<QString> m_walk; // the workspace whose walk is watched
    std::chrono::steady_clock::time_point m_walkStart;
    std::uint64_t m_filesAtStart = 0;
    int m_quietChecks = 0;
    bool m_reported = false;
};

} // namespace vantrel
