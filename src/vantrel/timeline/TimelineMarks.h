#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// A coloured flag the operator placed at a show time. A plain value, identified by `id`; equal
// when all fields are equal (a NaN never is). The colour is four sRGB numbers, 0 to 1.
struct TimelineFlagMark {
    QUuid id;
    double time = 0; // seconds on the timeline's axis
    double red = 1;
    double green = 1;
    double blue = 1;
    double alpha = 1;

    bool operator==(const TimelineFlagMark&) const = default;
};

// A short styled label the operator placed at a show time; its left edge stands at `time`.
struct TimelineTextMark {
    QUuid id;
    double time = 0; // seconds on the timeline's axis
    QString text;
    std::optional<QString> fontName; // PostScript name; absent: the system font
    double fontSize = 14;            // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    double red = 1;
    double green = 1;
    double blue = 1;
    double alpha = 1;

    bool operator==(const TimelineTextMark&) const = default;
};

} // namespace vantrel
