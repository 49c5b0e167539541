/*
 * Turns the body of an upload into checked waveforms. Both parse functions inflate the body and
 * pass the text to UploadBodyReader; they differ in the shape they ask for and in how they return
 * a refusal. decodeUploadedWaveform builds one waveform from an item object: paths, duration and
 * left levels are required, while right levels, peaks and fingerprint fall back to a default or
 * stay unset. The level and peak readers settle type, range and scale.
 */
#include "UploadedWaveform.h"

#include "waveform/PathVariants.h"
#include "waveform/UploadBodyReader.h"

#include "shared/GzipCodec.h"

#include <QJsonArray>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vantrel {
namespace {

// A JSON number, or true/false read as 1/0.
std::optional<double> jsonNumber(const QJsonValue& value)
{
    // A number written as a string, a null and a missing key all give nothing; none is converted.
    if (value.isDouble())
        return value.toDouble();
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

// The 32-bit float of a double; out of float range reads as infinity, not as undefined.
float toFloat(double value)
{
    // Converting a double beyond float range is undefined in C++, so 1e39 becomes infinity here,
    // which the callers then catch with isfinite.
    if (std::isfinite(value) && std::fabs(value) > double(FLT_MAX))
        return value > 0 ? INFINITY : -INFINITY;
    return float(value);
}

// "path" first, then every element of "paths" when all of them are strings.
QStringList itemPaths(const QJsonObject& item)
{
    QStringList paths;
    const QJsonValue path = item.value(QLatin1String("path"));
    if (path.isString())
        paths.append(path.toString());
    const QJsonValue list = item.value(QLatin1String("paths"));
    if (list.isArray()) {
        const QJsonArray array = list.toArray();
        // One entry that is not a string discards the whole list, but a path taken from "path"
        // stays.
        const bool allStrings = std::all_of(array.begin(), array.end(),
                                            [](const QJsonValue& v) { return v.isString(); });
        if (allStrings)
            for (const QJsonValue& v : array)
                paths.append(v.toString());
    }
    return paths;
}

// The JSON text of a body: a gzip body inflated up to the limit, any other body as it is.
std::optional<QByteArray> inflated(const QByteArray& body, std::int64_t maxInflatedSize)
{
    if (!GzipCodec::isGzip(body))
        return body;
    try {
        return GzipCodec::decompress(body, maxInflatedSize);
    } catch (const GzipCodec::Error&) {
        return std::nullopt;
    }
}

} // namespace

std::vector<UploadedWaveform> parseWaveformUpload(const QByteArray& body, std::int64_t maxInflatedSize)
{
    const std::optional<QByteArray> json = inflated(body, maxInflatedSize);
    if (!json)
        return {};
    // A refused body becomes an empty list, the same answer as a body without valid items.
    return UploadBodyReader::read(*json, UploadBodyReader::Shape::batch)
        .value_or(std::vector<UploadedWaveform>());
}

std::optional<UploadedWaveform> parseWaveformItem(const QByteArray& body,
                                                  std::int64_t maxInflatedSize)
{
    const std::optional<QByteArray> json = inflated(body, maxInflatedSize);
    if (!json)
        return std::nullopt;
    auto items = UploadBodyReader::read(*json, UploadBodyReader::Shape::item);
    // An object without a valid item comes back as an empty list, not as nothing, so front() needs
    // both tests.
    if (!items || items->empty())
        return std::nullopt;
    return std::move(items->front());
}

std::optional<UploadedWaveform> decodeUploadedWaveform(const QJsonObject& item)
{
    UploadedWaveform waveform;
    waveform.paths = normalizedUploadPaths(itemPaths(item));
    if (waveform.paths.isEmpty())
        return std::nullopt;

    // The upper bound is exclusive: 172799.5 passes, 172800 drops the item.
    const std::optional<double> duration = jsonNumber(item.value(QLatin1String("duration")));
    if (!duration || !std::isfinite(*duration) || *duration <= 0
        || *duration >= WaveformUpload::durationLimit)
        return std::nullopt;
    waveform.duration = *duration;

    std::optional<std::vector<float>> left = readUploadLevels(item.value(QLatin1String("left")));
    if (!left)
        return std::nullopt;
    waveform.left = std::move(*left);

    std::optional<std::vector<float>> right = readUploadLevels(item.value(QLatin1String("right")));
    const std::optional<double> stereo = jsonNumber(item.value(QLatin1String("stereo")));
    // The lengths compared are those after the cut to maximumLevels: lists of 5000 and 4500 values
    // both become 4000 and match. A defective right list makes the item mono instead of dropping
    // it.
    waveform.stereo = stereo && *stereo != 0 && right && right->size() == waveform.left.size();
    waveform.right = waveform.stereo ? std::move(*right) : waveform.left;

    // Set before the right peak, which falls back to it in a mono item.
    waveform.leftPeak = readUploadPeak(item.value(QLatin1String("leftPeak"))).value_or(1.0f);
    waveform.rightPeak = readUploadPeak(item.value(QLatin1String("rightPeak")))
                             .value_or(waveform.stereo ? 1.0f : waveform.leftPeak);

    const QJsonValue fingerprint = item.value(QLatin1String("fingerprint"));
    if (fingerprint.isString()) {
        // A blank fingerprint stays unset and does not cost the item.
        const QString trimmed = fingerprint.toString().trimmed();
        if (!trimmed.isEmpty())
            waveform.fingerprint = trimmed;
    }
    return waveform;
}

QStringList normalizedUploadPaths(const QStringList& paths)
{
    QStringList forms;
    for (const QString& path : paths) {
        for (const QString& variant : waveformPathVariants(path))
            if (!forms.contains(variant))
                forms.append(variant);
        // Tested once all variants of a path are in, so the result can pass the limit: 31 forms
        // held and 3 new ones give 34.
        if (forms.size() >= WaveformUpload::pathFormLimit)
            break;
    }
    return forms;
}

std::optional<std::vector<float>> readUploadLevels(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    if (array.isEmpty())
        return std::nullopt;
    // Entries past the cut are not looked at: a non-number there does not void the list, and a
    // large number does not change its scale.
    const qsizetype count = std::min<qsizetype>(array.size(), WaveformUpload::maximumLevels);
    std::vector<float> levels;
    levels.reserve(size_t(count));
    bool thousandths = false;
    for (qsizetype i = 0; i < count; ++i) {
        const std::optional<double> number = jsonNumber(array.at(i));
        if (!number)
            return std::nullopt;
        float level = toFloat(*number);
        // Zeroed before the scale test, so an overflowing value does not turn the list into
        // thousandths.
        if (!std::isfinite(level))
            level = 0;
        thousandths = thousandths || level > 1.5f;
        levels.push_back(level);
    }
    // The scale is known only after the last level, hence a second pass: 200, 1, 850 become 0.2,
    // 0.001, 0.85, while 0.4, 1.2 keep their scale and become 0.4, 1.
    for (float& level : levels) {
        if (thousandths)
            level /= 1000;
        level = std::clamp(level, 0.0f, 1.0f);
    }
    return levels;
}

std::optional<float> readUploadPeak(const QJsonValue& value)
{
    const std::optional<double> number = jsonNumber(value);
    if (!number)
        return std::nullopt;
    const float peak = toFloat(*number);
    // Tested as a float, so a positive double that rounds to zero, such as 1e-60, is refused too.
    if (!std::isfinite(peak) || peak <= 0)
        return std::nullopt;
    return std::min(peak, WaveformUpload::peakCeiling);
}

} // namespace vantrel
