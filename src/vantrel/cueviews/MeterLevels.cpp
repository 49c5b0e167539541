/*
 * Turns a cached envelope and a play position into meter readings in decibels. meterLevels()
 * expresses the position as a fraction of the file, windowPeak() and windowRMS() sample the
 * envelope around that fraction through interpolatedValue(), and meterDecibels() converts the
 * scaled results. Nothing is kept between calls, so a result depends on the arguments alone.
 */
#include "cueviews/MeterLevels.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

float interpolatedValue(const std::vector<float>& envelope, double p)
{
    const std::size_t n = envelope.size();
    if (n == 0)
        return 0;
    if (n == 1)
        return envelope[0];
    const double last = double(n - 1);
    // NaN is replaced first: std::clamp would let it through, and converting it to an index is
    // undefined.
    p = std::isnan(p) ? 0 : std::clamp(p, 0.0, last);
    const std::size_t i = std::size_t(std::floor(p));
    const std::size_t j = std::min(i + 1, n - 1);
    const float f = float(p - double(i));
    return f * envelope[j] + (1 - f) * envelope[i];
}

namespace {

struct Window {
    double centre;
    double lo;
    double span;
};

Window windowAround(std::size_t n, double t, double duration, double window)
{
    const double centre = n == 1 ? 0 : t * double(n - 1);
    // Half the window in value units, at least half a value so that a coarse envelope still gives
    // a window. With 1000 values over 10 s, a window of 0.05 s reaches 2.5 values to either side.
    const double half = std::max(window * double(n) / std::max(duration, 0.001) * 0.5, 0.5);
    const double lo = std::max(centre - half, 0.0);
    const double hi = std::min(centre + half, double(n - 1));
    return {centre, lo, std::max(hi - lo, 0.0)};
}

} // namespace

float windowPeak(const std::vector<float>& envelope, double t, double duration, double window)
{
    if (envelope.empty())
        return 0;
    const Window w = windowAround(envelope.size(), t, duration, window);
    const int steps = std::max(int(std::ceil(2 * w.span)), 2);
    // The centre is read apart because the even grid below can miss it, with an odd step count or
    // where the window is cut at an end of the file.
    float peak = interpolatedValue(envelope, w.centre);
    for (int k = 0; k <= steps; ++k)
        peak = std::max(peak, interpolatedValue(envelope, w.lo + k * w.span / steps));
    return peak;
}

float windowRMS(const std::vector<float>& envelope, double t, double duration, double window)
{
    if (envelope.empty())
        return 0;
    const Window w = windowAround(envelope.size(), t, duration, window);
    const int steps = std::max(int(std::ceil(3 * w.span)), 4);
    double sum = 0;
    for (int k = 0; k <= steps; ++k) {
        const double v = interpolatedValue(envelope, w.lo + k * w.span / steps);
        sum += v * v;
    }
    // Both ends of the window are sampled, hence one more value than steps: a span of 5 gives 15
    // steps and 16 values.
    return float(std::sqrt(sum / (steps + 1)));
}

double meterDecibels(double x)
{
    // Written as a negation so that NaN lands here too, before the logarithm.
    if (!(x > 0.000001) || !std::isfinite(x))
        return -60;
    return std::clamp(20 * std::log10(x), -60.0, 0.0);
}

std::optional<MeterLevelSet> meterLevels(const WaveformCacheEntry* entry,
                                         std::optional<double> startTime,
                                         std::optional<double> endTime, double elapsed,
                                         bool monoOnly)
{
    if (!entry || entry->left.empty() || !(entry->duration > 0))
        return std::nullopt;
    const double duration = entry->duration;
    const double start = startTime && *startTime >= 0 ? *startTime : 0;
    const double position = std::isnan(elapsed) || elapsed < 0 ? start : start + elapsed;
    const double end = endTime && *endTime<duration&& * endTime> start ? *endTime : duration;
    // The end holds the position: in a 10 s file trimmed from 2 to 8 s, 7 s elapsed is position 9,
    // held to 8, so t is 0.8.
    const double t = std::clamp(std::min(end, position) / std::max(0.0001, duration), 0.0, 1.0);
    const bool stereo = entry->isStereo && !monoOnly && !entry->right.empty();

    const auto channel = [&](const std::vector<float>& envelope, float peakLevel) {
        const double peak = windowPeak(envelope, t, duration, 0.012);
        const double rms = windowRMS(envelope, t, duration, 0.05);
        // Envelope values are multiplied by the channel's peak level before the conversion to
        // decibels.
        const double scale = std::max(double(peakLevel), 0.000001);
        return std::pair{meterDecibels(rms * scale), meterDecibels(peak * scale)};
    };
    MeterLevelSet set;
    set.isStereo = stereo;
    std::tie(set.leftRMS, set.leftPeak) = channel(entry->left, entry->leftPeak);
    if (stereo)
        std::tie(set.rightRMS, set.rightPeak) = channel(entry->right, entry->rightPeak);
    else
        std::tie(set.rightRMS, set.rightPeak) = std::pair{set.leftRMS, set.leftPeak};
    return set;
}

} // namespace vantrel
