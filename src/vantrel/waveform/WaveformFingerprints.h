#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>

namespace vantrel {

// The content fingerprint (size and modification time, as the uploader writes it) that came
// with the last uploaded waveform of each file name. The web service serves a copy as the
// inventory, so that the uploader sends only what is missing or changed.
//
// Thread-safe: one mutex guards the map, held only around its own work.
class WaveformFingerprints {
public:
    // Sets the fingerprint of every given (non-empty, lower-cased NFC) file name.
    void record(const QStringList& fileNames, const QString& fingerprint);
    void remove(const QStringList& fileNames);
    QHash<QString, QString> snapshot() const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_byFileName;
};

} // namespace vantrel
