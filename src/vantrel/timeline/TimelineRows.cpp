/*
 * Lays the timeline's cues end to end as rows and holds the lookup, label and colour rules for
 * drawing them. rowSpans finds a duration for each cue and rowsOfSpans turns the durations into
 * start times. sharedTimelineRows puts a cache, kept in the snapshot's index, in front of both, so
 * that an unchanged layout comes back as the same vector. The starts ascend in row order, which
 * the binary search in rowsMeeting depends on.
 */
#include "TimelineRows.h"

#include "timeline/CueMatching.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {

std::optional<double> knownDuration(const std::optional<double>& seconds)
{
    // Refusing 0 as well as NaN and infinity lets callers go on to their next source for a
    // duration.
    if (seconds && std::isfinite(*seconds) && *seconds > 0)
        return seconds;
    return std::nullopt;
}

namespace {

// Each cue's span: its own duration, else its playing cue's, else its mic-plot entry's; else 0.
std::vector<double> rowSpans(const ShowSnapshot& show)
{
    std::vector<double> spans;
    spans.reserve(show.timelineCues.size());
    for (int i = 0; i < int(show.timelineCues.size()); ++i) {
        std::optional<double> span = knownDuration(show.timelineCues[std::size_t(i)].duration);
        if (!span) {
            if (const PlayingCue* playing = playingCueAt(show, i))
                span = knownDuration(playing->duration);
        }
        if (!span) {
            if (std::optional<int> entry = show.index.micPlotCueAt(i);
                entry && std::size_t(*entry) < show.micPlotCues.size())
                span = knownDuration(show.micPlotCues[std::size_t(*entry)].duration);
        }
        spans.push_back(span.value_or(0));
    }
    return spans;
}

std::vector<TimelineRow> rowsOfSpans(const ShowSnapshot& show, const std::vector<double>& spans)
{
    std::vector<TimelineRow> rows;
    rows.reserve(spans.size());
    double cursor = 0;
    for (int i = 0; i < int(spans.size()); ++i) {
        const double span = spans[std::size_t(i)];
        // The row keeps both lengths: the widened one for its place on the axis and the real one,
        // which may be 0. With spans of 60 and 90, both above minimumSpan, the third row starts at
        // 150.
        TimelineRow row{show.timelineCues[std::size_t(i)], cursor,
                        std::max(TimelineState::minimumSpan, span), span, i};
        cursor += row.layoutSpan;
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

std::vector<TimelineRow> timelineRows(const ShowSnapshot& show)
{
    return rowsOfSpans(show, rowSpans(show));
}

std::shared_ptr<const std::vector<TimelineRow>> sharedTimelineRows(const ShowSnapshot& show)
{
    // Between two changes of the cue lists only the playing cues change a row's span: those
    // that lend a duration to a cue without its own.
    std::vector<std::pair<int, double>> lent;
    // The pairs collected here are the cache key. A cue with a known duration of its own is left
    // out, because its playing cue cannot change its span.
    for (int position : show.index.playingPositions()) {
        if (std::size_t(position) >= show.timelineCues.size() ||
            knownDuration(show.timelineCues[std::size_t(position)].duration))
            continue;
        if (const PlayingCue* playing = playingCueAt(show, position))
            if (std::optional<double> duration = knownDuration(playing->duration))
                lent.emplace_back(position, *duration);
    }
    if (auto rows = show.index.cachedRows(lent))
        return rows;
    std::vector<TimelineRow> laidOut = timelineRows(show);
    // A new key does not have to mean new rows. Keeping the old vector when the contents are equal
    // lets callers hold on to the same pointer.
    std::shared_ptr<const std::vector<TimelineRow>> rows = show.index.lastRows();
    if (!rows || *rows != laidOut)
        rows = std::make_shared<const std::vector<TimelineRow>>(std::move(laidOut));
    // Stored even when the old rows are reused, so that the next call with the same lent durations
    // is answered by cachedRows.
    show.index.keepRows(std::move(lent), rows);
    return rows;
}

double totalSpan(const std::vector<TimelineRow>& rows)
{
    return rows.empty() ? 0 : rows.back().end();
}

std::pair<int, int> rowsMeeting(const std::vector<TimelineRow>& rows, double from, double to)
{
    const int count = int(rows.size());
    // Comparisons with NaN are false, which would mislead both the range test and the binary
    // search; an infinite bound opens that side instead.
    if (std::isnan(from))
        from = -std::numeric_limits<double>::infinity();
    if (std::isnan(to))
        to = std::numeric_limits<double>::infinity();
    // The empty check must come first, since back() and front() need a row. Both ends are
    // inclusive: a time exactly at the end of the last row still meets it.
    if (count == 0 || to < from || from > rows.back().end() || to < rows.front().start)
        return {count, count};
    const auto startsAfter = [](double t, const TimelineRow& row) { return t < row.start; };
    // The row that holds `from` (the one before the first that starts after it), through the
    // last that starts at or before `to`.
    const int first = std::max(
        0, int(std::upper_bound(rows.begin(), rows.end(), from, startsAfter) - rows.begin()) - 1);
    const int end = int(std::upper_bound(rows.begin(), rows.end(), to, startsAfter) - rows.begin());
    return {first, std::max(first, end)};
}

double rowHeaderWidth(double rowHeight)
{
    // At height 40, f is 20.8 and g is 15.2, so each column takes its minimum: 104 + 76 + 28 + 52
    // = 260, plus indexIDGap. The first column begins to grow just above height 41.6.
    const double f = 0.52 * rowHeight;
    const double g = 0.38 * rowHeight;
    return std::max(104.0, 4.8 * f) + std::max(76.0, 2.2 * f) + std::max(28.0, 1.7 * g) +
           TimelineState::indexIDGap + std::max(52.0, 2.6 * g);
}

std::optional<QColor> qlabColor(const std::optional<QString>& colorName)
{
    if (!colorName)
        return std::nullopt;
    struct Entry {
        const char* name;
        double red, green, blue;
    };
    // Names are compared with a lowercased input, so an entry must be in lower case to be found.
    static const Entry table[] = {
        {"red", 0.78, 0.16, 0.16},       {"orange", 0.86, 0.40, 0.08},
        {"yellow", 0.86, 0.72, 0.12},    {"green", 0.16, 0.55, 0.28},
        {"blue", 0.16, 0.38, 0.78},      {"light blue", 0.16, 0.38, 0.78},
        {"lightblue", 0.16, 0.38, 0.78}, {"purple", 0.46, 0.24, 0.70},
        {"violet", 0.46, 0.24, 0.70},    {"pink", 0.75, 0.22, 0.48},
        {"magenta", 0.75, 0.22, 0.48},   {"cyan", 0.08, 0.55, 0.62},
        {"teal", 0.08, 0.55, 0.62},      {"grey", 0.45, 0.45, 0.48},
        {"gray", 0.45, 0.45, 0.48},
    };
    const QString name = colorName->toLower();
    for (const Entry& entry : table) {
        if (name == QLatin1String(entry.name))
            return QColor::fromRgbF(float(entry.red), float(entry.green), float(entry.blue));
    }
    return std::nullopt;
}

bool isRowPlaying(const ShowSnapshot& show, const TimelineRow& row)
{
    return playingCue(show, row) != nullptr;
}

QColor rowFillColor(const TimelineRow& row, bool playing)
{
    // A known colour name wins over the type; only names missing from the table, or no name, reach
    // the rules below.
    if (std::optional<QColor> color = qlabColor(row.cue.colorName)) {
        if (!playing)
            color->setAlphaF(0.88f);
        return *color;
    }
    // A cue without a type becomes an empty string and takes the last branch.
    const QString type = row.cue.type.value_or(QString()).toLower();
    QColor color;
    float opacity;
    if (type == u"audio" || type == u"mic" || type == u"video") {
        color = standardColor(StandardColor::White);
        opacity = playing ? 0.24f : 0.16f;
    } else if (type == u"fade") {
        color = standardColor(StandardColor::Orange);
        opacity = playing ? 0.4f : 0.22f;
    } else {
        color = standardColor(StandardColor::White);
        opacity = playing ? 0.18f : 0.1f;
    }
    color.setAlphaF(opacity);
    return color;
}

QString cueStripLabel(const TimelineRow& row)
{
    const QString name = row.cue.name.isEmpty() ? QStringLiteral("未命名") : row.cue.name;
    // A lone dash counts as no number. Number "12" with name "Rain" gives "12  Rain".
    if (!row.cue.number || row.cue.number->isEmpty() || *row.cue.number == u"—")
        return name;
    return *row.cue.number + QStringLiteral("  ") + name;
}

} // namespace vantrel
