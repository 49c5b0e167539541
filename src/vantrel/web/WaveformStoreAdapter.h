#pragma once

#include "web/WaveformStoreAccess.h"

namespace vantrel {

class WaveformStore;

// The waveform routes' access to the process's waveform store (WaveformStore). Thread-safe, as
// the store is; the store must outlive the adapter.
class WaveformStoreAdapter final : public WaveformStoreAccess {
public:
    explicit WaveformStoreAdapter(WaveformStore& store);

    std::optional<Envelope> lookup(const QString& path) override;
    QStringList neededPaths() override;
    QHash<QString, QString> fingerprints() override;
    bool storeBatch(const QByteArray& body) override;
    bool storeItem(const QByteArray& body) override;
    void remove(const QStringList& paths) override;

private:
    WaveformStore& m_store;
};

} // namespace vantrel
