#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace vantrel {

// One row of the mic plot: a cue and the radio-mic numbers it uses. A plain value, identified
// by `id` (the cue's unique id); equal when all four fields are equal.
struct MicPlotRecord {
    QString id;
    QString name;
    std::optional<QString> number;
    std::vector<qint64> mics; // ascending, no duplicates

    bool operator==(const MicPlotRecord&) const = default;
};

} // namespace vantrel
