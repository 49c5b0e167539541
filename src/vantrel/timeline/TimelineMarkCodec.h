#pragma once

#include "timeline/TimelineMarks.h"

#include "shared/Colors.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace vantrel {

// The stored form of the timeline marks: a compact JSON array of objects, one per mark, keys in
// field order, UUIDs upper-case. Readers take keys in any order, ignore unknown ones, and treat
// null like an absent key; a present value of the wrong JSON type (1 for a boolean, "3" for a
// number), a malformed UUID or a number that is not finite fails the whole list.
//
// Flags written before colours were numbers carry a "colorName" instead of "red": it is read
// through legacyFlagColor and never written again.

std::optional<std::vector<TimelineFlagMark>> decodeFlagMarks(const QByteArray& json);
std::optional<std::vector<TimelineTextMark>> decodeTextMarks(const QByteArray& json);

// None when a mark holds a number that JSON cannot carry (NaN, infinity).
std::optional<QByteArray> encodeFlagMarks(const std::vector<TimelineFlagMark>& marks);
std::optional<QByteArray> encodeTextMarks(const std::vector<TimelineTextMark>& marks);

// The colour of an old flag's colour name (case ignored): red, orange, green, blue, purple and
// pink of the flag palette, white, and the standard yellow for every other name.
SRGBComponents legacyFlagColor(const QString& name);

// A stored last colour: a list of at least three numbers (red, green, blue, then alpha, 1 when
// missing); anything else gives `fallback`.
SRGBComponents colorFromList(const QVariant& stored, const SRGBComponents& fallback);
QVariantList colorList(const SRGBComponents& color);

// Stable sort by time, ascending: marks at equal times keep their order.
void sortMarksByTime(std::vector<TimelineFlagMark>& marks);
void sortMarksByTime(std::vector<TimelineTextMark>& marks);

} // namespace vantrel
