/*
 * Cleans cue names and turns seconds into display text. The tenths formatters and tenthsTimes all
 * round through roundedTenths and then work in whole numbers, so labels made from the same time
 * agree; the countdown text rounds up on its own.
 */
#include "show/cues/CueText.h"

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// Small enough for a double to hold every whole number up to it exactly and for the casts to
// std::int64_t to stay in range.
constexpr double tenthsLimit = 1e15;

bool isHorizontalSpace(QChar c)
{
    // The Unicode category takes in no-break and ideographic spaces too, but not line breaks.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString trimHorizontalSpace(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isHorizontalSpace(s[begin]))
        ++begin;
    // Stopping at `begin` makes a text of nothing but spaces come out empty.
    while (end > begin && isHorizontalSpace(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

QString cleanCueName(const QString& name)
{
    const QString trimmed = trimHorizontalSpace(name);
    if (trimmed.isEmpty() || trimmed == u"未连接" || trimmed == u"连接失败" ||
        trimmed == u"监听器启动失败" || trimmed.startsWith(u"获取workspace") ||
        trimmed.startsWith(u"错误") || trimmed.startsWith(u"未知格式"))
        return QStringLiteral("NO CUE");
    return trimmed;
}

std::int64_t roundedTenths(double seconds)
{
    const double tenths = std::round(seconds * 10); // halves away from zero
    // std::clamp does not remove NaN, and casting it to an integer is undefined; infinities are
    // clamped.
    if (std::isnan(tenths))
        return 0;
    return std::int64_t(std::clamp(tenths, -tenthsLimit, tenthsLimit));
}

TenthsTimes tenthsTimes(double elapsed, std::optional<double> duration)
{
    // Each time is rounded before subtracting: elapsed 1.26 and duration 5.04 become 13 and 50
    // tenths, leaving 3.7. Elapsed beyond the duration leaves 0.
    const std::int64_t e = std::max<std::int64_t>(roundedTenths(elapsed), 0);
    TenthsTimes times{double(e) / 10, std::nullopt};
    if (duration && *duration > 0) {
        const std::int64_t d = std::max<std::int64_t>(roundedTenths(*duration), 0);
        times.remaining = double(std::max<std::int64_t>(d - e, 0)) / 10;
    }
    return times;
}

QString formatTenths(double seconds)
{
    const std::int64_t t = std::max<std::int64_t>(roundedTenths(seconds), 0);
    const std::int64_t s = t / 10;
    // An hour is 36000 tenths. The rounded value is compared, so 3599.96 reads "1:00:00.0", not
    // "60:00.0".
    if (t < 36000)
        return QString::asprintf("%lld:%02lld.%lld", (long long)(t / 600), (long long)(s % 60),
                                 (long long)(t % 10));
    return QString::asprintf("%lld:%02lld:%02lld.%lld", (long long)(t / 36000),
                             (long long)((s % 3600) / 60), (long long)(s % 60),
                             (long long)(t % 10));
}

QString formatStopwatch(double seconds)
{
    const std::int64_t t = std::max<std::int64_t>(roundedTenths(seconds), 0);
    const std::int64_t s = t / 10;
    return QString::asprintf("%02lld:%02lld:%02lld.%lld", (long long)(s / 3600),
                             (long long)((s % 3600) / 60), (long long)(s % 60),
                             (long long)(t % 10));
}

QString formatWholeSeconds(double seconds)
{
    // Taking off the small margin first makes 4.00005 read as 4 seconds, while 4.3 still reads as
    // 5.
    double up = std::ceil(seconds - 0.0001);
    if (std::isnan(up))
        up = 0;
    // The limit is in tenths, hence the division for whole seconds; negative times become 0.
    const auto s = std::int64_t(std::clamp(up, 0.0, tenthsLimit / 10));
    return QString::asprintf("%02lld:%02lld:%02lld", (long long)(s / 3600),
                             (long long)((s % 3600) / 60), (long long)(s % 60));
}

} // namespace vantrel
