/*
 * Builds the JSON items that carry waveforms and joins them into batch documents. makeBody
 * converts an encoded waveform into a Body, write puts one Body into a JSON writer, and the encode
 * functions and writeBatch build on write, so an item has the same form whether it travels alone
 * or in a batch.
 */
#include "WaveformPayloadBuilder.h"

#include "uploader/EncodedWaveform.h"

#include "waveform/PathVariants.h"

#include "shared/JsonWriter.h"

#include <algorithm>
#include <cmath>

namespace uploader::WaveformPayloadBuilder {
namespace {

constexpr QByteArrayView batchOpen = R"({"waveforms":[)";
constexpr QByteArrayView batchClose = "]}";

} // namespace

Body makeBody(const QString& filePath, const EncodedWaveform& waveform, const QString& fingerprint)
{
    Body body;
    // The limit counts UTF-8 bytes, not characters. Forms beyond it are skipped, and if none is
    // left, value(0) below gives an empty path.
    for (const QString& form : vantrel::uploadPathVariants(filePath))
        if (form.toUtf8().size() <= maxPathBytes)
            body.paths << form;
    body.path = body.paths.value(0);
    body.duration = waveform.duration;
    body.stereo = waveform.stereo;
    body.left = quantizeWaveform(waveform.left);
    if (waveform.stereo)
        body.right = quantizeWaveform(waveform.right);
    body.leftPeak = waveform.leftPeak;
    body.rightPeak = waveform.rightPeak;
    body.fingerprint = fingerprint;
    return body;
}

std::vector<std::int16_t> quantizeWaveform(const std::vector<float>& values)
{
    std::vector<std::int16_t> out;
    out.reserve(values.size());
    for (const float v : values) {
        // NaN has to be caught before the conversion to an integer, which is undefined for it. For
        // the rest, 0.0625 gives 62.5 and so 63, while 1.7 is capped to 1000.
        if (std::isnan(v) || v < 0)
            out.push_back(0);
        else
            out.push_back(std::int16_t(std::round(double(std::min(v, 1.0f)) * 1000)));
    }
    return out;
}

void write(vantrel::JsonWriter& json, const Body& body)
{
    json.beginObject();
    json.field("path", body.path);
    json.key("paths").beginArray();
    for (const QString& path : body.paths)
        json.value(path);
    json.endArray();
    json.field("duration", body.duration);
    json.field("stereo", body.stereo);
    json.key("left").array(body.left);
    json.key("right").array(body.right);
    json.field("leftPeak", body.leftPeak);
    json.field("rightPeak", body.rightPeak);
    json.field("fingerprint", body.fingerprint);
    json.endObject();
}

QByteArray encode(const Body& body)
{
    vantrel::JsonWriter json;
    write(json, body);
    return json.take();
}

QByteArray encode(const Batch& batch)
{
    vantrel::JsonWriter json;
    json.beginObject().key("waveforms").beginArray();
    for (const Body& body : batch.waveforms)
        write(json, body);
    json.endArray().endObject();
    return json.take();
}

std::size_t writeBatch(const SharedBodies& bodies, std::size_t first, std::size_t maxItems,
                       std::int64_t maxBytes, const std::function<void(QByteArrayView)>& sink)
{
    // Starts at the 16 bytes of the empty document. Two items of 100 bytes bring it to 116 and
    // then, with the comma, to 217.
    std::int64_t size = batchOpen.size() + batchClose.size();
    std::size_t count = 0;
    sink(batchOpen);
    const std::size_t itemLimit = std::max<std::size_t>(maxItems, 1);
    for (std::size_t i = first; i < bodies.size() && count < itemLimit; ++i, ++count) {
        const QByteArray item = encode(*bodies[i]);
        const std::int64_t grown = size + (count ? 1 : 0) + item.size();
        // The first item is exempt from the byte limit, so a caller that advances by the returned
        // count moves on whenever first is within bodies.
        if (count > 0 && grown > maxBytes)
            break;
        if (count > 0)
            sink(",");
        sink(item);
        size = grown;
    }
    sink(batchClose);
    return count;
}

} // namespace uploader::WaveformPayloadBuilder
