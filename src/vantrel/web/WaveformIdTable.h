#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace vantrel {

// The waveform ids that status snapshots put on cues, and the paths they stand for, so the page's
// waveform request can name a file without naming its path. An id is the first 8 bytes of the
// SHA-256 of the path's UTF-8 bytes as 16 lower-case hexadecimal digits: stable across restarts.
// Entries are never removed while the service lives. Thread-safe: snapshots record ids on the
// main thread, the waveform route reads them on the web thread.
class WaveformIdTable {
public:
    // The id of a path, without recording it; none for an empty path.
    static std::optional<QString> idOf(const QString& path);

    // The id of a path, recorded so that path() finds it again; none for an empty path, which is
    // not recorded. The path is taken exactly as given (two texts for one file get two ids).
    std::optional<QString> waveformID(const QString& path);

    std::optional<QString> path(const QString& id) const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_paths;
};

} // namespace vantrel
