/*
 * Derives a waveform id from a path by hashing it and keeps the id-to-path map under one mutex, so
 * an id resolves through path() only once waveformID() has recorded it.
 */
#include "WaveformIdTable.h"

#include <QCryptographicHash>

namespace vantrel {

std::optional<QString> WaveformIdTable::idOf(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.first(8).toHex());
}

std::optional<QString> WaveformIdTable::waveformID(const QString& path)
{
    // Hashing touches no shared state, so the lock is held just for the insert.
    auto id = idOf(path);
    if (id) {
        std::lock_guard lock(m_mutex);
        m_paths.insert(*id, path);
    }
    return id;
}

std::optional<QString> WaveformIdTable::path(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_paths.constFind(id);
    if (it == m_paths.cend())
        return std::nullopt;
    return *it;
}

} // namespace vantrel
