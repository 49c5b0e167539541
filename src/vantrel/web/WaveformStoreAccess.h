#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vantrel {

// What the web service's waveform routes need of the process-wide waveform store. Every function
// is called on the web service's thread; the store guards itself with its own locks and posts its
// "stored" notification to the main thread itself.
class WaveformStoreAccess {
public:
    struct Envelope {
        double duration = 0;
        bool stereo = false;
        std::vector<float> left;
        std::vector<float> right;
    };

    virtual ~WaveformStoreAccess() = default;

    // The cached waveform of a path (the store's full lookup, with no start and no end).
    virtual std::optional<Envelope> lookup(const QString& path) = 0;
    // The paths whose files a local decode found missing lately, sorted.
    virtual QStringList neededPaths() = 0;
    // A copy of the fingerprints recorded with uploads, by lower-cased file name.
    virtual QHash<QString, QString> fingerprints() = 0;
    // Reads an upload body (plain or gzip, inflated up to 32,000,000 bytes; a batch object or one
    // item) and stores every valid waveform in one call. False when none was valid or the body
    // breaks one of the upload limits; then nothing is stored.
    virtual bool storeBatch(const QByteArray& body) = 0;
    // Reads the body of one upload item (plain or gzip, inflated up to 2,000,000 bytes) and
    // stores it. False when it is not a valid item or breaks one of the upload limits.
    virtual bool storeItem(const QByteArray& body) = 0;
    // Drops uploaded waveforms by path; paths that are not held are ignored.
    virtual void remove(const QStringList& paths) = 0;
};

} // namespace vantrel
