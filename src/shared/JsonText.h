#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace vantrel {

// Reading JSON that arrives as text from outside (QLab's replies, their string arguments).
// Pure functions, callable from any thread.

// The JSON value of a text, any value (also a bare text or number), or nothing when the text is
// not exactly one JSON value.
std::optional<QJsonValue> parseJSONValue(const QByteArray& utf8);
// The JSON object of a text; nothing for other JSON values and for text that is not JSON.
std::optional<QJsonObject> parseJSONObject(const QByteArray& utf8);

} // namespace vantrel
