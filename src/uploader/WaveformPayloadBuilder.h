#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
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
    // 0 to 1000. Two bytes a value: a show's items wait in memory until they are sent.
    std::vector<std::int16_t> left;
    std::vector<std::int16_t> right; // empty for a mono file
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
std::vector<std::int16_t> quantizeWaveform(const std::vector<float>& values);

void write(vantrel::JsonWriter& json, const Body& body);
QByteArray encode(const Body& body);
QByteArray encode(const Batch& batch);

// Writes a Batch document of bodies from first on to sink, a piece at a time, so that neither the
// items nor the document need wait in memory whole: as many bodies as keep the document within
// maxBytes and maxItems, and always one. Returns how many it holds.
std::size_t writeBatch(const SharedBodies& bodies, std::size_t first, std::size_t maxItems,
                       std::int64_t maxBytes, const std::function<void(QByteArrayView)>& sink);

} // namespace WaveformPayloadBuilder
} // namespace uploader
