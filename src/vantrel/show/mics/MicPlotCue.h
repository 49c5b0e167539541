#pragma once

#include <QString>

#include <optional>

namespace vantrel {

// A cue as the cue-tree crawls list it for the mic plot and the timeline. A plain value,
// identified by `id`; equal when all seven fields are equal. The mic-plot crawl leaves
// `colorName` and `filePath` absent; the timeline crawl fills them.
struct MicPlotCue {
    QString id;
    QString name;
    std::optional<QString> number;
    std::optional<QString> type;
    std::optional<double> duration; // seconds
    std::optional<QString> colorName;
    std::optional<QString> filePath;

    bool operator==(const MicPlotCue&) const = default;
};

} // namespace vantrel
