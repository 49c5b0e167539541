#pragma once

#include <QString>

#include <optional>

namespace vantrel {

// A port typed into a text field: one or more ASCII digits, optionally after a single "+" or
// "-", nothing else (no blanks), 0 to 65535; "-" only for the value 0. None when it fails.
std::optional<quint16> parsePortText(const QString& text);

} // namespace vantrel
