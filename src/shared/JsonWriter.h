#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vantrel {

// Writes compact JSON (no spaces, no line breaks) where key order or number text is part of a
// format, which QJsonDocument keeps neither of.
//
// - Object members come out in the order they are written.
// - A double or float is written as the shortest text that reads back as the same value, laid
//   out as browsers write numbers: 22, 0.1, 0.996, 1e+21, 1e-7 (never "22.0"; -0 as 0).
// - A number that is not finite cannot be written in JSON: value() writes 0 in its place, and
//   optionalField() leaves the whole member out, so one bad value never spoils the document.
// - Strings are UTF-8; '"', '\\' and control characters are escaped, nothing else.
//
// Misuse (a value where a key is due, unbalanced ends) is a programming error, checked in debug
// builds. Not thread-safe; cheap to create.
class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();

    // The name of the next object member.
    JsonWriter& key(std::string_view name);
    JsonWriter& key(QStringView name);

    JsonWriter& value(bool v);
    JsonWriter& value(double v);
    JsonWriter& value(float v);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    JsonWriter& value(T v)
    {
        if constexpr (std::is_signed_v<T>)
            return writeInteger(std::int64_t(v));
        else
            return writeUnsigned(std::uint64_t(v));
    }
    JsonWriter& value(QStringView v);
    JsonWriter& value(const QString& v) { return value(QStringView(v)); }
    JsonWriter& value(std::string_view utf8);
    JsonWriter& value(const char* utf8) { return value(std::string_view(utf8)); }

    template <typename T>
    JsonWriter& field(std::string_view name, const T& v)
    {
        key(name);
        return value(v);
    }
    // A member that is left out when absent, or when it is a number that is not finite.
    template <typename T>
    JsonWriter& optionalField(std::string_view name, const std::optional<T>& v)
    {
        if (!v || !isWritable(*v))
            return *this;
        return field(name, *v);
    }
    template <typename T>
    JsonWriter& array(const std::vector<T>& values)
    {
        beginArray();
        for (const auto& v : values)
            value(v);
        return endArray();
    }

    // The document written so far.
    const QByteArray& data() const { return m_out; }
    QByteArray take();

    // Number text as described above; the text for a non-finite value is "0".
    static QByteArray numberText(double v);
    static QByteArray numberText(float v);

private:
    template <typename T>
    static bool isWritable(const T& v)
    {
        if constexpr (std::is_floating_point_v<T>)
            return std::isfinite(v);
        else
            return true;
    }
    JsonWriter& writeInteger(std::int64_t v);
    JsonWriter& writeUnsigned(std::uint64_t v);
    void beforeValue();
    void writeString(QStringView s);
    void writeString(std::string_view utf8);

    QByteArray m_out;
    // One entry per open object or array: whether it holds an element yet.
    std::vector<bool> m_hasElement;
    bool m_afterKey = false;
};

} // namespace vantrel
