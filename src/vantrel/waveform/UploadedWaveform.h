#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantrel {

// One waveform as an uploader sent it, checked and clamped: what the store keeps of an upload.
struct UploadedWaveform {
    QStringList paths;     // every written form of the file's paths; never empty
    double duration = 0;   // seconds, finite, above 0 and below 48 hours
    bool stereo = false;   // declared stereo with a right list as long as the left one
    std::vector<float> left;  // 1 to 4000 levels in 0 to 1
    std::vector<float> right; // the left levels again when mono
    float leftPeak = 1;    // above 0, at most 4
    float rightPeak = 1;
    std::optional<QString> fingerprint; // trimmed, never blank

    bool operator==(const UploadedWaveform&) const = default;
};

// Reading of the upload body that Vantrel Uploader posts: gzip or plain JSON, either
// {"waveforms": [item, ...]} or one item object. Every defect is silent: a body that does not
// inflate or parse gives nothing, a defective item is dropped and the others are kept. Bodies
// come from the network; every size is bounded before anything is kept, and a body that breaks
// one of the limits below is refused whole. Pure functions, thread-safe (path variants read the
// file system).
namespace WaveformUpload {

constexpr std::int64_t batchBodyLimit = 32'000'000; // bytes after inflating
constexpr int maximumLevels = 4000;                  // read per channel
constexpr double durationLimit = 172'800;            // seconds, exclusive
constexpr float peakCeiling = 4;
constexpr int pathFormLimit = 32;

// Limits of one body, well above what the uploader sends (a few paths of one file, about 2,000
// values a channel): beyond them the body is refused.
constexpr int pathByteLimit = 4096;               // UTF-8 bytes of one path
constexpr int fingerprintByteLimit = 256;         // UTF-8 bytes
constexpr int pathsPerItemLimit = 16;             // "path" and the entries of "paths" together
constexpr int valuesPerChannelLimit = 16384;      // entries of "left" or "right"
constexpr int itemsPerRequestLimit = 4096;        // entries of "waveforms"
constexpr std::int64_t itemBodyLimit = 2'000'000; // bytes after inflating, single-item route

} // namespace WaveformUpload

// The items of an upload body, valid ones only, in body order; none for a body that breaks a
// limit.
std::vector<UploadedWaveform> parseWaveformUpload(const QByteArray& body,
                                                  std::int64_t maxInflatedSize = WaveformUpload::batchBodyLimit);
// The one item of a body sent on its own (a batch object is no item); nothing when it is not a
// valid item or the body breaks a limit.
std::optional<UploadedWaveform>
parseWaveformItem(const QByteArray& body,
                  std::int64_t maxInflatedSize = WaveformUpload::itemBodyLimit);
// One item object, or nothing when it breaks a rule (no path, bad duration, no left levels).
std::optional<UploadedWaveform> decodeUploadedWaveform(const QJsonObject& item);
// The path forms of every path in order, without repeats; stops taking paths once 32 forms
// are held.
QStringList normalizedUploadPaths(const QStringList& paths);
// A list of levels: the first 4000 numbers, read as thousandths when any exceeds 1.5, clamped
// to 0 to 1. Nothing for a missing or empty list or one holding a non-number.
std::optional<std::vector<float>> readUploadLevels(const QJsonValue& value);
// A finite number above 0, capped at 4; nothing otherwise.
std::optional<float> readUploadPeak(const QJsonValue& value);

} // namespace vantrel
