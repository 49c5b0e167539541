/*
 * Zero and the non-finite values get fixed texts; the rest go through std::to_chars without a
 * precision, which gives the shortest digits that read back exactly.
 */
#include "KeyNumber.h"

#include <array>
#include <charconv>
#include <cmath>

namespace vantrel {

QString keyNumber(double value)
{
    if (value == 0)
        return QStringLiteral("0.0");
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    std::array<char, 64> buffer{};
    const double magnitude = std::fabs(value);
    const bool fixed = magnitude >= 1e-4 && magnitude < 9007199254740992.0;
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                      fixed ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    // to_chars writes 5 as "5", which becomes "5.0"; 0.25 already has its point.
    if (fixed && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace vantrel
