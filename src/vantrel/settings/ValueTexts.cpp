/*
 * Number-row values become display text in two steps: a setting's key picks a format and frame
 * width, then the format turns the double into a string, with the unit word taken from the text
 * table.
 */
#include "ValueTexts.h"

#include "cueviews/DrawingRules.h"

#include "text/LocalizedString.h"

#include <QHash>

namespace vantrel {

ValueText valueTextFor(const QString& key)
{
    // Only the rows that differ from a whole number 60 wide.
    static const QHash<QString, ValueText> table = {
        {QStringLiteral("playingCueBorderWidth"), {ValueFormat::oneDecimal, 60}},
        {QStringLiteral("nextCueBorderWidth"), {ValueFormat::oneDecimal, 60}},
        {QStringLiteral("playingCueMarqueeHighlightRange"), {ValueFormat::percent, 60}},
        {QStringLiteral("nextCueMarqueeHighlightRange"), {ValueFormat::percent, 60}},
        {QStringLiteral("playingCueBlinkingDuration"), {ValueFormat::secondsOneDecimal, 80}},
        {QStringLiteral("nextCueBlinkingDuration"), {ValueFormat::secondsOneDecimal, 80}},
        {QStringLiteral("micReminderLeadTime"), {ValueFormat::wholeSeconds, 80}},
        {QStringLiteral("micReminderBlinkDuration"), {ValueFormat::secondsOneDecimal, 80}},
    };
    // A lookup with value() inserts nothing, so the shared table stays as first built.
    return table.value(key, ValueText{});
}

QString formatValue(ValueFormat format, double value, const LocalizedString& texts)
{
    const QString seconds = texts.localized(QStringLiteral("seconds"));
    switch (format) {
    case ValueFormat::wholeNumber:
        // Saturating first matters because a plain cast of an out-of-range double is undefined;
        // 2.9 shows as 2.
        return QString::asprintf("%lld",
                                 static_cast<long long>(drawing::saturatingCast<qint64>(value)));
    case ValueFormat::oneDecimal:
        return QString::asprintf("%.1f", value);
    case ValueFormat::percent:
        // The setting is a fraction: 0.256 becomes 25.6 and shows as 26%.
        return QString::asprintf("%.0f%%", value * 100);
    case ValueFormat::wholeSeconds:
        // Appended after formatting, so a percent sign in the translation stays literal.
        return QString::asprintf("%.0f ", value) + seconds;
    case ValueFormat::secondsOneDecimal:
        return QString::asprintf("%.1f ", value) + seconds;
    }
    // Reached only by a value outside the enumerators.
    return {};
}

} // namespace vantrel
