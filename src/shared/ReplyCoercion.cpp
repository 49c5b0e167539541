#include "shared/ReplyCoercion.h"

#include <QLocale>

#include <cctype>
#include <cmath>
#include <cstdlib>

#include <locale.h>

namespace vantrel {
namespace {

// The number when it is a whole number that fits a qint64. QJsonValue::toInteger answers its
// fallback otherwise, so two different fallbacks tell a genuine value apart.
std::optional<qint64> exactInteger(const QJsonValue& value)
{
    const qint64 first = value.toInteger(0);
    if (first == value.toInteger(1))
        return first;
    return std::nullopt;
}

locale_t cLocale()
{
    // The program runs in the user's locale (Qt sets it), where the decimal point may be a comma.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

std::optional<QString> coerceString(const QJsonValue& value)
{
    if (value.isString()) {
        QString text = value.toString();
        if (text.isEmpty())
            return std::nullopt;
        return text;
    }
    if (value.isDouble()) {
        if (const auto integer = exactInteger(value))
            return QString::number(*integer);
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    return std::nullopt;
}

std::optional<double> parseDouble(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    const char* begin = bytes.constData();
    char* end = nullptr;
    const double number = strtod_l(begin, &end, cLocale());
    // The whole text must be the literal; a NUL inside the text also stops the reading early.
    if (end != begin + bytes.size() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<double> coerceDouble(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        return number;
    }
    if (value.isString())
        return parseDouble(value.toString());
    return std::nullopt;
}

} // namespace vantrel
