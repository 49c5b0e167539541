#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace vantrel {
class JsonWriter;
}

namespace uploader {

struct EncodedWaveform;

// The JSON in which waveforms travel to Vantrel: one item object (Body), or several under
// "waveforms" (Batch). Pure functions; thread-safe.
namespace WaveformPayloadBuilder {

// What Vantrel reads of one item: longer path forms would make it refuse the whole request.
constexpr qsizetype maxPathBytes = 4096;

// One waveform. Every key is always written, in this order.
struct Body {
    QString path;        // the first of paths; empty when there is none
    QStringList paths;   // the file's path forms
    double duration = 0; // seconds
    bool stereo = false;
    std::vector<std::int64_t> left;  // 0 to 1000
    std::vector<std::int64_t> right; // empty for a mono file
    float leftPeak = 1;
    float rightPeak = 1;
    QString fingerprint; // empty when the file had none

    bool operator==(const Body&) const = default;
};

struct Batch {
    std::vector<Body> waveforms;
};

// Items handed to several Vantrels at once: each holds the same waveforms, none a copy.
using SharedBodies = std::vector<std::shared_ptr<const Body>>;

// The item of one encoded file: its path forms (those Vantrel takes), quantized values, and
// the fingerprint taken when the item is built (empty for none).
Body makeBody(const QString& filePath, const EncodedWaveform& waveform, const QString& fingerprint);

// Envelope values as thousandths: negative and NaN give 0, values above 1 (infinity too) 1000,
// halves round away from zero.
std::vector<std::int64_t> quantizeWaveform(const std::vector<float>& values);

void write(vantrel::JsonWriter& json, const Body& body);
QByteArray encode(const Body& body);
QByteArray encode(const Batch& batch);
// A Batch document from items already encoded with encode(Body).
QByteArray batchOfEncoded(const std::vector<QByteArray>& items, std::size_t first,
                          std::size_t count);
// The size batchOfEncoded gives for those items, without writing it.
std::int64_t batchSize(const std::vector<QByteArray>& items, std::size_t first, std::size_t count);

} // namespace WaveformPayloadBuilder
} // namespace uploader
