// Upload bodies through both routes' readers, each at its route's limit. Whatever a body holds,
// every waveform kept must keep the promises the store relies on.
#include "FuzzEntries.h"

#include "waveform/UploadedWaveform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vantrel::fuzz {
namespace {

// Both ends count as in range, so 0 and 1 pass. NaN fails v >= 0 and needs no check of its own.
bool levelsInRange(const std::vector<float>& levels)
{
    return !levels.empty() && levels.size() <= std::size_t(WaveformUpload::maximumLevels) &&
           std::all_of(levels.begin(), levels.end(), [](float v) { return v >= 0 && v <= 1; });
}

// Unlike a level, a peak of exactly 0 is refused; the ceiling itself is allowed.
bool peakInRange(float peak)
{
    return peak > 0 && peak <= WaveformUpload::peakCeiling;
}

void checkWaveform(const UploadedWaveform& w)
{
    // A waveform that is not stereo still carries a right channel, an exact copy of the left, so
    // the two always have equal length. The fingerprint may be absent, but one that is present
    // must be non-empty and already trimmed.
    const bool valid = !w.paths.isEmpty() && std::isfinite(w.duration) && w.duration > 0 &&
                       w.duration < WaveformUpload::durationLimit && levelsInRange(w.left) &&
                       w.right.size() == w.left.size() && levelsInRange(w.right) &&
                       (w.stereo || w.right == w.left) && peakInRange(w.leftPeak) &&
                       peakInRange(w.rightPeak) &&
                       (!w.fingerprint ||
                        (!w.fingerprint->isEmpty() && *w.fingerprint == w.fingerprint->trimmed()));
    if (!valid)
        std::abort();
}

} // namespace

void waveformUpload(QByteArrayView input)
{
    const QByteArray body = input.toByteArray();
    const std::vector<UploadedWaveform> batch =
        parseWaveformUpload(body, WaveformUpload::batchBodyLimit);
    if (batch.size() > std::size_t(WaveformUpload::itemsPerRequestLimit))
        std::abort();
    std::for_each(batch.begin(), batch.end(), checkWaveform);

    // The same bytes go to the second reader, so one input tries both. A body it refuses gives no
    // item, which is a valid outcome.
    if (const auto item = parseWaveformItem(body, WaveformUpload::itemBodyLimit))
        checkWaveform(*item);
}

} // namespace vantrel::fuzz
