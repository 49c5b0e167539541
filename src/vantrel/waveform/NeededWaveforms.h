#pragma once

#include "shared/Clock.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <mutex>

namespace vantrel {

// The audio files whose waveform was asked for while the file is missing on this machine,
// each with the time it was last noted. The web service lists them for the uploader, which
// then sends their waveforms. An entry goes stale after 15 minutes; at most 200 are kept.
//
// Thread-safe: one mutex guards the list, held only around its own work.
class NeededWaveforms {
public:
    static constexpr std::chrono::seconds staleAfter{900};
    static constexpr int maximumCount = 200;

    explicit NeededWaveforms(const Clock& clock);

    // Notes a trimmed, non-blank NFC path as needed now (a listed path is refreshed).
    void note(const QString& path);
    // Notes several at once, in order, under one lock: as many single notes at the same time.
    void note(const QStringList& paths);
    // The fresh paths, sorted by Unicode scalar values.
    QStringList paths();
    // Drops the entries whose path is in paths or whose file name is in fileNames.
    void clear(const QSet<QString>& paths, const QSet<QString>& fileNames);

private:
    struct Note {
        Clock::TimePoint at;
        std::uint64_t order; // breaks ties between equal times: the later note is newer
    };

    void dropStaleLocked(Clock::TimePoint now);
    void dropOldestLocked();

    const Clock& m_clock;
    std::mutex m_mutex;
    QHash<QString, Note> m_notes;
    std::uint64_t m_nextOrder = 0;
};

} // namespace vantrel
