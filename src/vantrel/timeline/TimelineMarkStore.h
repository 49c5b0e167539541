#pragma once

#include "timeline/TimelineMarks.h"

#include "shared/Colors.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace vantrel {

class UserDefaults;

// The style a new text mark starts with: what the text editor's "完成" chose last.
struct TextStyleDefaults {
    std::optional<QString> fontName; // none: the system font
    double fontSize = 14;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool operator==(const TextStyleDefaults&) const = default;
};

// The program's one set of timeline marks, kept in the user defaults under
// "timelineFlagMarks" and "timelineTextMarks" (TimelineMarkCodec.h), with the editors' last
// colours and the text style defaults. Every timeline window reads and edits the marks here, so
// a window never writes back a stale copy of a list another window changed.
//
// Loads both lists once, when made. A stored list that does not decode is copied, as stored,
// under "<key>.unreadable" (an earlier copy there is kept and the new one takes the next free
// "<key>.unreadable.<n>"), reported on standard error, and the list starts empty. Every change
// re-sorts where the marks' order is defined to, writes the list it changed (a list holding a
// number JSON cannot carry is not written) and emits marksChanged(). Another program sharing the
// settings file keeps its marks: a save merges the lists mark by mark
// (mergeTimelineMarksOnSave). Main thread only; the defaults outlive the store.
class TimelineMarkStore : public QObject {
    Q_OBJECT
public:
    static inline const QString flagsKey = QStringLiteral("timelineFlagMarks");
    static inline const QString textsKey = QStringLiteral("timelineTextMarks");
    static inline const QString lastFlagColorKey = QStringLiteral("timelineLastFlagColor");
    static inline const QString lastTextColorKey = QStringLiteral("timelineLastTextColor");
    static inline const QString textFontNameKey = QStringLiteral("timelineTextFontName");
    static inline const QString textFontSizeKey = QStringLiteral("timelineTextFontSize");
    static inline const QString textBoldKey = QStringLiteral("timelineTextBold");
    static inline const QString textItalicKey = QStringLiteral("timelineTextItalic");
    static inline const QString textUnderlineKey = QStringLiteral("timelineTextUnderline");

    explicit TimelineMarkStore(UserDefaults& defaults, QObject* parent = nullptr);

    // The store over UserDefaults::standard(), made at first use and kept for the process.
    static TimelineMarkStore& shared();

    // In ascending time after every add and every finished move.
    const std::vector<TimelineFlagMark>& flags() const { return m_flags; }
    const std::vector<TimelineTextMark>& texts() const { return m_texts; }

    // Appends the mark and sorts by time.
    void addFlag(const TimelineFlagMark& mark);
    void addText(const TimelineTextMark& mark);
    // Replaces the first mark with the same id in place (no re-sort); false when there is none.
    bool updateFlag(const TimelineFlagMark& mark);
    bool updateText(const TimelineTextMark& mark);
    // Removes every mark with that id; the others keep their order.
    void deleteFlag(const QUuid& id);
    void deleteText(const QUuid& id);
    // A finished drag: the mark's new time, then the list sorted; false when the id is gone.
    bool moveFlag(const QUuid& id, double time);
    bool moveText(const QUuid& id, double time);

    // The editors' last colours: the standard yellow and white when none is stored.
    SRGBComponents lastFlagColor() const;
    SRGBComponents lastTextColor() const;
    void setLastFlagColor(const SRGBComponents& color);
    void setLastTextColor(const SRGBComponents& color);
    TextStyleDefaults textStyleDefaults() const;
    void setTextStyleDefaults(const TextStyleDefaults& style);

signals:
    void marksChanged();

private:
    template <typename Mark, typename Decode>
    std::vector<Mark> load(const QString& key, Decode decode);
    void keepUnreadable(const QString& key);
    void saveFlags();
    void saveTexts();

    UserDefaults& m_defaults;
    std::vector<TimelineFlagMark> m_flags;
    std::vector<TimelineTextMark> m_texts;
};

// Makes the defaults save each mark list by merging it, mark by mark (by id), with the list on
// disk: what this program added, changed or deleted since its last save goes in, and marks
// another program saved meanwhile stay. The merged list is in ascending time.
void mergeTimelineMarksOnSave(UserDefaults& defaults);

} // namespace vantrel
