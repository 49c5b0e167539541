/*
 * Converts flag and text marks to JSON and back, stores colours as variant lists and sorts marks
 * by time. For reading, decodeList parses the array and lets decodeFlag or decodeText pull the
 * values of one object through a MarkFields reader. The reader remembers the first failure instead
 * of stopping, so the decoders read straight through and decodeList checks once per object. Both
 * directions are all or nothing: one bad mark makes the whole result none, so a caller never gets
 * a shortened list.
 */
#include "TimelineMarkCodec.h"

#include "shared/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// A key that is absent or null reads as absent; any other value must have the asked type.
class MarkFields {
public:
    // Keeps a reference, so the object must outlive the reader; decodeList holds it in a local
    // variable for that reason.
    explicit MarkFields(const QJsonObject& object)
        : m_object(object)
    {
    }

    bool failed() const { return m_failed; }

    // Tests presence only: a value of the wrong type counts as present and does not set the
    // failure.
    bool has(QLatin1StringView key) const
    {
        const QJsonValue value = m_object.value(key);
        return !value.isUndefined() && !value.isNull();
    }

    // None can mean two things: the key is absent, which is allowed, or its value is unusable,
    // which also sets the failure. Only failed() tells them apart.
    std::optional<double> number(QLatin1StringView key)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isDouble() || !std::isfinite(value.toDouble())) {
            m_failed = true;
            return std::nullopt;
        }
        return value.toDouble();
    }
    // The fallback is also returned for a wrong type, but the failure is then set and the list is
    // dropped.
    double number(QLatin1StringView key, double fallback) { return number(key).value_or(fallback); }
    // Here absence is a failure too. The 0 merely lets the decoder run on; it never reaches a
    // caller of the codec.
    double requiredNumber(QLatin1StringView key)
    {
        const std::optional<double> value = number(key);
        m_failed = m_failed || !value;
        return value.value_or(0);
    }

    std::optional<QString> text(QLatin1StringView key)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            m_failed = true;
            return std::nullopt;
        }
        return value.toString();
    }
    QString requiredText(QLatin1StringView key)
    {
        const std::optional<QString> value = text(key);
        m_failed = m_failed || !value;
        return value.value_or(QString());
    }

    bool flag(QLatin1StringView key)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return false;
        if (!value.isBool()) {
            m_failed = true;
            return false;
        }
        return value.toBool();
    }

    // The standard 8-4-4-4-12 form, hexadecimal digits in either case, nothing around it.
    QUuid requiredId()
    {
        // Checked by pattern because QUuid::fromString also accepts other spellings, such as one
        // in braces. \z is used since $ would also match before a final line break. Being static,
        // the pattern is built once.
        static const QRegularExpression form(QStringLiteral(
            "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
        const QString id = requiredText(QLatin1StringView("id"));
        if (m_failed || !form.match(id).hasMatch()) {
            m_failed = true;
            return {};
        }
        return QUuid::fromString(id);
    }

private:
    const QJsonObject& m_object;
    bool m_failed = false;
};

// An empty array gives an empty list, which is different from none. None stands for text that does
// not parse, a root that is not an array, an element that is not an object, or a failed field.
template <typename Mark, typename DecodeOne>
std::optional<std::vector<Mark>> decodeList(const QByteArray& json, DecodeOne decodeOne)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    std::vector<Mark> marks;
    marks.reserve(std::size_t(array.size()));
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        MarkFields fields(object);
        Mark mark = decodeOne(fields);
        // Checked before the mark is added, since after a failure it may hold placeholder values.
        if (fields.failed())
            return std::nullopt;
        marks.push_back(std::move(mark));
    }
    return marks;
}

TimelineFlagMark decodeFlag(MarkFields& fields)
{
    TimelineFlagMark mark;
    mark.id = fields.requiredId();
    mark.time = fields.requiredNumber(QLatin1StringView("time"));
    SRGBComponents color;
    // The presence of "red" selects the numeric form. The other parts may then be missing: red 1
    // alone gives 1, 0.78, 0.14 and alpha 1. A null "red" counts as absent and leads to the colour
    // name.
    if (fields.has(QLatin1StringView("red"))) {
        color.red = fields.requiredNumber(QLatin1StringView("red"));
        color.green = fields.number(QLatin1StringView("green"), 0.78);
        color.blue = fields.number(QLatin1StringView("blue"), 0.14);
        color.alpha = fields.number(QLatin1StringView("alpha"), 1);
    } else {
        // With neither "red" nor "colorName" the flag becomes yellow.
        color = legacyFlagColor(
            fields.text(QLatin1StringView("colorName")).value_or(QStringLiteral("yellow")));
    }
    mark.red = color.red;
    mark.green = color.green;
    mark.blue = color.blue;
    mark.alpha = color.alpha;
    return mark;
}

// Only id, time and text are required, and the text may be an empty string. A missing font name
// stays none; missing colour parts read as 1, which together make opaque white.
TimelineTextMark decodeText(MarkFields& fields)
{
    TimelineTextMark mark;
    mark.id = fields.requiredId();
    mark.time = fields.requiredNumber(QLatin1StringView("time"));
    mark.text = fields.requiredText(QLatin1StringView("text"));
    mark.fontName = fields.text(QLatin1StringView("fontName"));
    mark.fontSize = fields.number(QLatin1StringView("fontSize"), 14);
    mark.bold = fields.flag(QLatin1StringView("bold"));
    mark.italic = fields.flag(QLatin1StringView("italic"));
    mark.underline = fields.flag(QLatin1StringView("underline"));
    mark.red = fields.number(QLatin1StringView("red"), 1);
    mark.green = fields.number(QLatin1StringView("green"), 1);
    mark.blue = fields.number(QLatin1StringView("blue"), 1);
    mark.alpha = fields.number(QLatin1StringView("alpha"), 1);
    return mark;
}

QString uuidText(const QUuid& id)
{
    // QUuid writes lower-case digits, hence toUpper(); requiredId reads either case.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

bool allFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// A NaN time would sort after every number: NaN, 2, 1 becomes 1, 2, NaN. Two NaNs count as equal.
template <typename Mark> void stableSortByTime(std::vector<Mark>& marks)
{
    // NaN compares as nothing; the codec never lets one in, this keeps the order strict anyway.
    std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
        return std::isnan(b.time) ? !std::isnan(a.time) : a.time < b.time;
    });
}

} // namespace

std::optional<std::vector<TimelineFlagMark>> decodeFlagMarks(const QByteArray& json)
{
    // Mark appears only in the result type and cannot be deduced, so it is named here.
    return decodeList<TimelineFlagMark>(json, decodeFlag);
}

std::optional<std::vector<TimelineTextMark>> decodeTextMarks(const QByteArray& json)
{
    return decodeList<TimelineTextMark>(json, decodeText);
}

std::optional<QByteArray> encodeFlagMarks(const std::vector<TimelineFlagMark>& marks)
{
    JsonWriter out;
    out.beginArray();
    for (const TimelineFlagMark& mark : marks) {
        // Leaving here discards the marks already written along with the writer.
        if (!allFinite({mark.time, mark.red, mark.green, mark.blue, mark.alpha}))
            return std::nullopt;
        // The order of these calls is the order of the keys in the stored text.
        out.beginObject()
            .field("id", uuidText(mark.id))
            .field("time", mark.time)
            .field("red", mark.red)
            .field("green", mark.green)
            .field("blue", mark.blue)
            .field("alpha", mark.alpha)
            .endObject();
    }
    out.endArray();
    return out.take();
}

std::optional<QByteArray> encodeTextMarks(const std::vector<TimelineTextMark>& marks)
{
    JsonWriter out;
    out.beginArray();
    for (const TimelineTextMark& mark : marks) {
        if (!allFinite({mark.time, mark.fontSize, mark.red, mark.green, mark.blue, mark.alpha}))
            return std::nullopt;
        out.beginObject().field("id", uuidText(mark.id)).field("time", mark.time);
        // The font name is the one value that may be none, so it goes through optionalField.
        // decodeText reads an absent key and a null alike.
        out.field("text", mark.text).optionalField("fontName", mark.fontName);
        out.field("fontSize", mark.fontSize)
            .field("bold", mark.bold)
            .field("italic", mark.italic)
            .field("underline", mark.underline)
            .field("red", mark.red)
            .field("green", mark.green)
            .field("blue", mark.blue)
            .field("alpha", mark.alpha)
            .endObject();
    }
    out.endArray();
    return out.take();
}

SRGBComponents legacyFlagColor(const QString& name)
{
    // Case is ignored but nothing is trimmed: "RED" matches, " red" falls through to yellow.
    // "yellow" itself has no branch and reaches the same last line.
    const QString key = name.toLower();
    if (key == u"red")
        return {0.86, 0.18, 0.18, 1};
    if (key == u"orange")
        return {0.92, 0.48, 0.12, 1};
    if (key == u"green")
        return {0.22, 0.72, 0.32, 1};
    if (key == u"blue")
        return {0.22, 0.48, 0.92, 1};
    if (key == u"purple")
        return {0.58, 0.30, 0.82, 1};
    if (key == u"pink")
        return {0.88, 0.28, 0.58, 1};
    if (key == u"white")
        return sRGBComponents(standardColor(StandardColor::White));
    return sRGBComponents(standardColor(StandardColor::Yellow));
}

SRGBComponents colorFromList(const QVariant& stored, const SRGBComponents& fallback)
{
    if (stored.typeId() != QMetaType::QVariantList)
        return fallback;
    const QVariantList list = stored.toList();
    std::vector<double> numbers;
    for (const QVariant& element : list) {
        const int type = element.typeId();
        if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::Int &&
            type != QMetaType::Float)
            return fallback;
        numbers.push_back(element.toDouble());
    }
    // The size test must come first, as it guards the three index accesses. Two numbers give the
    // fallback, three give a colour with alpha 1; entries after the fourth must be numbers but are
    // otherwise ignored.
    if (numbers.size() < 3 || !allFinite({numbers[0], numbers[1], numbers[2]}))
        return fallback;
    const double alpha = numbers.size() > 3 ? numbers[3] : 1;
    if (!std::isfinite(alpha))
        return fallback;
    return {numbers[0], numbers[1], numbers[2], alpha};
}

QVariantList colorList(const SRGBComponents& color)
{
    // Always four doubles, in the order colorFromList expects.
    return {color.red, color.green, color.blue, color.alpha};
}

void sortMarksByTime(std::vector<TimelineFlagMark>& marks)
{
    stableSortByTime(marks);
}

void sortMarksByTime(std::vector<TimelineTextMark>& marks)
{
    stableSortByTime(marks);
}

} // namespace vantrel
