/*
 * Reads header lines that have already been split into a list whose first entry is the request
 * line. Both lookups walk the list in order, cut each line into name and value with
 * splitHeaderLine, and stop at the first matching name. The pieces are views into the caller's
 * strings until a result is copied out or turned into a number, so nothing is kept between calls.
 */
#include "HttpRequest.h"

#include <limits>

namespace vantrel {
namespace {

struct HeaderField {
    QStringView name;
    QStringView value;
};

// The name is the first run of characters other than ':' (colons before it are dropped); the
// value is everything after the colon that ends it, further colons included.
std::optional<HeaderField> splitHeaderLine(QStringView line)
{
    qsizetype start = 0;
    while (start < line.size() && line[start] == u':')
        ++start;
    const qsizetype colon = line.indexOf(u':', start);
    if (start == line.size() || colon < 0 || colon + 1 == line.size())
        return std::nullopt;
    return HeaderField{line.mid(start, colon - start), line.mid(colon + 1)};
}

bool isHorizontalSpace(QChar c)
{
    // A tab is a control character, not a space separator, so it needs its own test; the category
    // also takes in spaces beyond ASCII, such as U+00A0.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Trims spaces and tabs, not line breaks.
QStringView trimHorizontal(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isHorizontalSpace(s[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

// An optional '+' or '-' followed by ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> parseInteger(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // The negative range reaches one further than the positive: 9223372036854775808 against
    // 9223372036854775807.
    const std::uint64_t limit =
        negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                 : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const unsigned digit = c.unicode() - u'0';
        // Tested before multiplying, so magnitude never passes limit. With 922337203685477580 read
        // so far and no minus sign, a 7 still fits, while an 8 lowers the quotient to
        // 922337203685477579 and is refused.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return std::int64_t(magnitude);
    // The magnitude of the smallest value does not fit a positive int64_t, so it cannot be
    // converted first and negated afterwards.
    return magnitude == std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
               ? std::numeric_limits<std::int64_t>::min()
               : -std::int64_t(magnitude);
}

} // namespace

std::optional<QString> headerValue(QStringView name, const QStringList& headerLines)
{
    const QString wanted = name.toString().toLower();
    // Entry 0 is the request line, whose target may contain a colon and would then pass for a
    // header.
    for (qsizetype i = 1; i < headerLines.size(); ++i) {
        const auto field = splitHeaderLine(headerLines[i]);
        if (field && field->name.trimmed().toString().toLower() == wanted)
            return field->value.trimmed().toString();
    }
    return std::nullopt;
}

std::int64_t contentLength(const QStringList& headerLines)
{
    for (qsizetype i = 1; i < headerLines.size(); ++i) {
        const auto field = splitHeaderLine(headerLines[i]);
        if (field && trimHorizontal(field->name).toString().toLower() == u"content-length")
            return parseInteger(trimHorizontal(field->value)).value_or(0);
    }
    return 0;
}

} // namespace vantrel
