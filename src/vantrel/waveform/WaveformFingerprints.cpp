/*
 * Maps file names to content fingerprints under one mutex. A whole batch of names is set or
 * dropped under a single lock, so a snapshot sees it entirely or not at all.
 */
#include "WaveformFingerprints.h"

namespace vantrel {

void WaveformFingerprints::record(const QStringList& fileNames, const QString& fingerprint)
{
    std::lock_guard lock(m_mutex);
    for (const QString& name : fileNames)
        m_byFileName.insert(name, fingerprint);
}

void WaveformFingerprints::remove(const QStringList& fileNames)
{
    std::lock_guard lock(m_mutex);
    for (const QString& name : fileNames)
        m_byFileName.remove(name);
}

QHash<QString, QString> WaveformFingerprints::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_byFileName;
}

} // namespace vantrel
