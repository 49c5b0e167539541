#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace uploader {

// One audio file reduced to the waveform Vantrel draws: per channel one loudness value per
// bucket of frames, in time order, normalised so the loudest is 1. A plain value.
struct EncodedWaveform {
    double duration = 0;      // seconds of audio decoded
    bool stereo = false;      // two or more channels
    std::vector<float> left;  // 0 to 1, never empty
    std::vector<float> right; // the second channel; a copy of left for a mono file
    float leftPeak = 1;       // the largest value before normalising; 1 when that was 0
    float rightPeak = 1;      // the same for right; leftPeak for a mono file

    bool operator==(const EncodedWaveform&) const = default;
};

// Why a file gave no waveform. The text is what the operator sees beside the file.
struct WaveformEncodeError {
    enum class Kind {
        unreadable, // cannot be opened, decoded or buffered; text says why
        empty,      // no frames, channels or sample rate
    };
    Kind kind = Kind::unreadable;
    QString text;

    // "无法读取这个音频文件" for an unreadable file without a text, "文件里没有音频数据" for an
    // empty one.
    QString description() const;
};

// One file's result in an upload pass: a waveform, or the text of why there is none, and the
// fingerprint the file had when it was encoded (none when it could not be examined).
struct EncodeOutcome {
    std::optional<EncodedWaveform> waveform;
    std::optional<QString> message;
    std::optional<QString> fingerprint;
};

} // namespace uploader
