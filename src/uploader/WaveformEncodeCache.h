#pragma once

#include "uploader/EncodedWaveform.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>
#include <optional>

namespace uploader {

// The last encoded waveforms, each valid only while the file keeps the fingerprint it was
// encoded with, so a file that goes to a second Vantrel, or again after a refusal, is not decoded
// twice. Paths are keyed in their canonical (NFC) form, as the watch names removed paths, so a
// removal finds the entry whichever Unicode form QLab gave. Beyond 80 entries the least recently
// used go. Memory only.
//
// Thread-safe: one mutex guards everything and is held for each whole operation, never while
// encoding.
class WaveformEncodeCache {
public:
    static constexpr int maxEntries = 80;

    // The program's one cache, made on first use.
    static WaveformEncodeCache& shared();

    // The waveform stored under path with exactly this fingerprint, now counted as used;
    // nothing otherwise (an entry with another fingerprint stays).
    std::optional<EncodedWaveform> lookup(const QString& path, const QString& fingerprint);
    // Puts the waveform under path, replacing what was there, then forgets the least recently
    // used entries beyond maxEntries.
    void store(const QString& path, const QString& fingerprint, const EncodedWaveform& waveform);
    void remove(const QStringList& paths);

    int count() const;

private:
    struct Entry {
        QString fingerprint;
        EncodedWaveform waveform;
        std::uint64_t usedAt = 0; // a use counter: later uses count higher
    };

    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
    std::uint64_t m_uses = 0;
};

} // namespace uploader
