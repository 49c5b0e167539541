/*
 * Forwards the waveform routes' calls to the process's store and converts between the two sides'
 * types. Upload bodies are parsed here under a size limit for their kind, and the store is called
 * only when parsing gave a waveform.
 */
#include "WaveformStoreAdapter.h"

#include "waveform/UploadedWaveform.h"
#include "waveform/WaveformStore.h"

namespace vantrel {

WaveformStoreAdapter::WaveformStoreAdapter(WaveformStore& store) : m_store(store) {}

std::optional<WaveformStoreAccess::Envelope> WaveformStoreAdapter::lookup(const QString& path)
{
    const WaveformCacheEntryPtr entry = m_store.waveformLookup(path);
    if (!entry)
        return std::nullopt;
    // Envelope holds its channels by value, so the result stays usable after the cache entry is
    // released.
    return Envelope{entry->duration, entry->isStereo, entry->left, entry->right};
}

QStringList WaveformStoreAdapter::neededPaths()
{
    return m_store.neededWaveformPaths();
}

QHash<QString, QString> WaveformStoreAdapter::fingerprints()
{
    return m_store.waveformFingerprints();
}

bool WaveformStoreAdapter::storeBatch(const QByteArray& body)
{
    const std::vector<UploadedWaveform> waveforms =
        parseWaveformUpload(body, WaveformUpload::batchBodyLimit);
    if (waveforms.empty())
        return false;
    m_store.storeUploadedWaveforms(waveforms);
    return true;
}

bool WaveformStoreAdapter::storeItem(const QByteArray& body)
{
    std::optional<UploadedWaveform> waveform = parseWaveformItem(body, WaveformUpload::itemBodyLimit);
    if (!waveform)
        return false;
    // A single item takes the same store call as a batch, as a list of one.
    m_store.storeUploadedWaveforms({std::move(*waveform)});
    return true;
}

void WaveformStoreAdapter::remove(const QStringList& paths)
{
    m_store.removeUploadedWaveforms(paths);
}

} // namespace vantrel
