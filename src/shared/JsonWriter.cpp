/*
 * Builds the document by appending to one byte array, with a stack that has an entry per open
 * object or array. Keys, values and opening brackets pass through beforeValue, which decides on
 * the comma, before they add their own text; closing brackets pop the stack. A key leaves a flag
 * behind so that its value follows the colon directly. take ends the document and resets the
 * writer for another.
 */
#include "JsonWriter.h"

#include "shared/ThreadCheck.h"

#include <charconv>
#include <cstdio>

namespace vantrel {
namespace {

// Shortest round-trip digits of v, laid out as ECMAScript's Number::toString does: plain
// notation for decimal exponents from -7 to 20, scientific notation outside.
template <typename F>
QByteArray formatNumber(F v)
{
    // Negative zero equals 0 too, so its sign is dropped here.
    if (!std::isfinite(v) || v == 0)
        return QByteArrayLiteral("0");

    char scientific[64];
    const auto result =
        std::to_chars(scientific, scientific + sizeof scientific, v, std::chars_format::scientific);
    const std::string_view text(scientific, result.ptr - scientific);

    // text is "[-]d[.ddd]e(+|-)xx"
    const bool negative = text.front() == '-';
    const auto ePos = text.find('e');
    std::string digits;
    for (char c : text.substr(negative ? 1 : 0, ePos - (negative ? 1 : 0)))
        if (c != '.')
            digits.push_back(c);
    int exponent = 0;
    const auto expText = text.substr(ePos + 1);
    // from_chars accepts a minus sign but not a plus, so the plus is skipped.
    std::from_chars(expText.data() + (expText.front() == '+' ? 1 : 0),
                    expText.data() + expText.size(), exponent);

    const int k = int(digits.size());
    const int n = exponent + 1; // the decimal point sits after n digits
    QByteArray out;
    if (negative)
        out += '-';
    // Whole numbers: 1500 has digits 15 and n = 4, so two zeros are added.
    if (k <= n && n <= 21) {
        out += QByteArray::fromStdString(digits);
        out += QByteArray(n - k, '0');
    } else if (0 < n && n <= 21) {
        // 12.5 has digits 125 and n = 2, so the point goes after 12.
        out += QByteArray::fromStdString(digits.substr(0, n));
        out += '.';
        out += QByteArray::fromStdString(digits.substr(n));
    } else if (-6 < n && n <= 0) {
        // 0.001 has the digit 1 and n = -2, giving two zeros after the point. The smallest power
        // of ten written this way is 1e-6, with n = -5.
        out += "0.";
        out += QByteArray(-n, '0');
        out += QByteArray::fromStdString(digits);
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += QByteArray::fromStdString(digits.substr(1));
        }
        out += 'e';
        out += n - 1 >= 0 ? '+' : '-';
        out += QByteArray::number(std::abs(n - 1));
    }
    return out;
}

void appendEscaped(QByteArray& out, char c)
{
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and be
        // escaped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
        } else {
            out += c;
        }
    }
}

} // namespace

QByteArray JsonWriter::numberText(double v) { return formatNumber(v); }
QByteArray JsonWriter::numberText(float v) { return formatNumber(v); }

void JsonWriter::beforeValue()
{
    // The comma was settled when the key was written, so the value takes none.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_hasElement.empty()) {
        VANTREL_VERIFY(m_out.isEmpty()); // one top-level value per document
        return;
    }
    if (m_hasElement.back())
        m_out += ',';
    m_hasElement.back() = true;
}

JsonWriter& JsonWriter::beginObject()
{
    beforeValue();
    m_out += '{';
    // Pushed after beforeValue, so that the comma and the element mark belong to the enclosing
    // container.
    m_hasElement.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endObject()
{
    if (VANTREL_VERIFY(!m_hasElement.empty() && !m_afterKey))
        m_hasElement.pop_back();
    m_out += '}';
    return *this;
}

JsonWriter& JsonWriter::beginArray()
{
    beforeValue();
    m_out += '[';
    m_hasElement.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endArray()
{
    if (VANTREL_VERIFY(!m_hasElement.empty() && !m_afterKey))
        m_hasElement.pop_back();
    m_out += ']';
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name)
{
    (void)VANTREL_VERIFY(!m_hasElement.empty() && !m_afterKey);
    beforeValue();
    writeString(name);
    m_out += ':';
    // Set last: beforeValue above must still see the key as a new element and add the comma.
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::key(QStringView name)
{
    (void)VANTREL_VERIFY(!m_hasElement.empty() && !m_afterKey);
    beforeValue();
    writeString(name);
    m_out += ':';
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::value(bool v)
{
    beforeValue();
    m_out += v ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::value(double v)
{
    beforeValue();
    m_out += formatNumber(v);
    return *this;
}

JsonWriter& JsonWriter::value(float v)
{
    beforeValue();
    m_out += formatNumber(v);
    return *this;
}

JsonWriter& JsonWriter::writeInteger(std::int64_t v)
{
    beforeValue();
    // Integers skip formatNumber, so 64-bit values beyond 2^53 keep all their digits.
    m_out += QByteArray::number(qint64(v));
    return *this;
}

JsonWriter& JsonWriter::writeUnsigned(std::uint64_t v)
{
    beforeValue();
    m_out += QByteArray::number(quint64(v));
    return *this;
}

JsonWriter& JsonWriter::value(QStringView v)
{
    beforeValue();
    writeString(v);
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view utf8)
{
    beforeValue();
    writeString(utf8);
    return *this;
}

void JsonWriter::writeString(QStringView s)
{
    const QByteArray utf8 = s.toUtf8();
    writeString(std::string_view(utf8.constData(), size_t(utf8.size())));
}

void JsonWriter::writeString(std::string_view utf8)
{
    m_out += '"';
    // Going byte by byte works because every byte of a multi-byte UTF-8 character is 0x80 or more
    // and matches no escape.
    for (char c : utf8)
        appendEscaped(m_out, c);
    m_out += '"';
}

QByteArray JsonWriter::take()
{
    (void)VANTREL_VERIFY(m_hasElement.empty() && !m_afterKey);
    m_hasElement.clear();
    m_afterKey = false;
    return std::exchange(m_out, {});
}

} // namespace vantrel
