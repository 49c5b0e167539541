/*
 * Turns loosely typed JSON reply values into C++ values or an empty optional, with no state beyond
 * two compiled patterns. Numbers go through exactInteger first and integerPart second, so large
 * whole numbers keep their digits and fractions are cut. The two truth-value readers differ on
 * purpose-built rules: replyBoolean refuses numbers and reads unknown text as false, while
 * parseBool accepts numbers and gives nothing for unknown text.
 */
#include "show/replies/ReplyValues.h"

#include "show/replies/ReplyAddress.h"

#include "shared/ReplyCoercion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// The Unicode space category also covers the no-break space and the ideographic space; line and
// paragraph separators have categories of their own and are kept.
bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// The number when it is a whole number that fits a qint64 (QJsonValue::toInteger answers its
// fallback otherwise, so two different fallbacks tell a genuine value apart).
std::optional<qint64> exactInteger(const QJsonValue& value)
{
    const qint64 first = value.toInteger(0);
    // For 1.5 the two calls give 0 and 1, so it is refused; a genuine 0 gives 0 twice and passes.
    if (first == value.toInteger(1))
        return first;
    return std::nullopt;
}

} // namespace

QString trimmedOfSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text.at(begin)))
        ++begin;
    // In a text of blanks alone, begin has already reached end, so this loop does not run and the
    // result has length 0.
    while (end > begin && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

std::optional<bool> replyBoolean(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isString()) {
        const QString text = value.toString();
        return text.toLower() == QLatin1String("true") || text == QLatin1String("1");
    }
    return std::nullopt;
}

std::optional<qint64> integerPart(double number)
{
    // Checked as a double: 2^63 itself is out of range, and NaN fails both comparisons.
    const double truncated = std::trunc(number);
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The lower bound is included because -2^63 is itself a qint64; infinities fail one of the
    // comparisons.
    if (truncated >= -limit && truncated < limit)
        return static_cast<qint64>(truncated);
    return std::nullopt;
}

std::optional<qint64> replyInteger(const QJsonValue& value)
{
    if (value.isDouble()) {
        // Tried before the double, which cannot hold every whole number above 2^53; 3.7 fails here
        // and becomes 3 below.
        if (const auto integer = exactInteger(value))
            return integer;
        return integerPart(value.toDouble());
    }
    if (!value.isString())
        return std::nullopt;
    // The \z anchor refuses a trailing line break, which $ would let through.
    static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    const QString text = value.toString();
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 integer = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt; // beyond 64 bits
    return integer;
}

std::optional<QString> replyCueNumber(const QJsonValue& data, const QJsonValue& address)
{
    if (data.isString() || data.isDouble()) {
        if (auto number = coerceString(data))
            return number;
    }
    // Reached for booleans, null, arrays and objects, and when coerceString gives nothing.
    return cueNumberFromAddress(address.isString() ? address.toString() : QString());
}

double elapsedFraction(double value)
{
    // Exactly 1 counts as the whole, not as one percent: 50 gives 0.5, 1 stays 1, and 250 gives
    // 2.5, clamped to 1.
    const double fraction = value > 1 ? value / 100 : value;
    return std::clamp(fraction, 0.0, 1.0);
}

QString fileNameFromPath(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("\\A[A-Za-z][A-Za-z0-9+.-]*:"));
    if (scheme.match(text).hasMatch()) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid()) {
            QString path = url.path(QUrl::FullyDecoded);
            // A path of just "/" is left alone, so the loop ends and the name comes out empty.
            while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
                path.chop(1);
            return path.sliced(path.lastIndexOf(QLatin1Char('/')) + 1);
        }
    }
    // Also handles text with a scheme that strict parsing rejects. Without a slash, lastIndexOf
    // gives -1 and the slice starts at 0.
    return text.sliced(text.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<bool> parseBool(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        return number != 0;
    }
    if (value.isString()) {
        const QString text = value.toString().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
    }
    return std::nullopt;
}

} // namespace vantrel
