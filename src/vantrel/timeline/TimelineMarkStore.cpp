/*
 * Keeps two lists of timeline marks in memory and writes each back to the user defaults as encoded
 * data when it changes. The constructor installs the merge functions, then loads both lists,
 * copying an unreadable value aside before its list starts empty. An edit changes the vector,
 * sorts it where a time may be new, and ends in that list's save, which encodes, stores and emits
 * marksChanged(). The last colours and the text style have no copy in memory: they are read from
 * and written to the defaults directly, without that signal.
 */
#include "TimelineMarkStore.h"

#include "timeline/TimelineMarkCodec.h"

#include "shared/ItemListMerge.h"
#include "shared/ThreadCheck.h"
#include "shared/UserDefaults.h"

#include <algorithm>
#include <cstdio>

namespace vantrel {
namespace {

// A stored mark list: an absent one is empty; one that is not data or does not decode, none.
template <typename Mark, typename Decode>
std::optional<std::vector<Mark>> storedMarks(const QVariant& stored, Decode decode)
{
    if (!stored.isValid())
        return std::vector<Mark>();
    // No value here means "unknown marks", as opposed to the empty list above, which means "no
    // marks"; mergeMarks treats the two differently.
    if (UserDefaults::kindOfValue(stored) != UserDefaults::Kind::Data)
        return std::nullopt;
    return decode(stored.toByteArray());
}

// Two programs on one settings file each save their own marks: the marks this one added, moved,
// recoloured or deleted since its last save go into the list on disk, the others stay. A list
// on disk that does not decode gives way to this one's (its content was kept at load).
template <typename Mark, typename Decode, typename Encode>
QVariant mergeMarks(const QVariant& base, const QVariant& mine, const QVariant& disk, Decode decode,
                    Encode encode)
{
    const auto mineMarks = storedMarks<Mark>(mine, decode);
    const auto diskMarks = storedMarks<Mark>(disk, decode);
    // Without a readable list on both sides there is nothing sound to merge, so this program's
    // value is stored as it is. An absent list on disk is not such a case: it counts as empty and
    // goes through the merge.
    if (!mine.isValid() || !mineMarks || !diskMarks)
        return mine;
    // An unreadable base does not stop the merge; it counts as an empty list.
    std::vector<Mark> merged =
        mergeItemLists(storedMarks<Mark>(base, decode).value_or(std::vector<Mark>()), *mineMarks,
                       *diskMarks, [](const Mark& mark) { return mark.id; });
    // The merge matches marks by id, so the order by time has to be made anew before the list is
    // encoded.
    sortMarksByTime(merged);
    const std::optional<QByteArray> data = encode(merged);
    return data ? QVariant(*data) : mine;
}

} // namespace

void mergeTimelineMarksOnSave(UserDefaults& defaults)
{
    // The functions capture nothing, so they stay valid in the defaults however long a store
    // lives.
    defaults.setMerge(TimelineMarkStore::flagsKey, [](const QVariant& base, const QVariant& mine,
                                                      const QVariant& disk) {
        return mergeMarks<TimelineFlagMark>(base, mine, disk, decodeFlagMarks, encodeFlagMarks);
    });
    defaults.setMerge(TimelineMarkStore::textsKey, [](const QVariant& base, const QVariant& mine,
                                                      const QVariant& disk) {
        return mergeMarks<TimelineTextMark>(base, mine, disk, decodeTextMarks, encodeTextMarks);
    });
}

TimelineMarkStore::TimelineMarkStore(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    // Comes before anything can change a list, so that no save of this store goes past the merge.
    mergeTimelineMarksOnSave(defaults);
    m_flags = load<TimelineFlagMark>(flagsKey, decodeFlagMarks);
    m_texts = load<TimelineTextMark>(textsKey, decodeTextMarks);
}

TimelineMarkStore& TimelineMarkStore::shared()
{
    VANTREL_ASSERT_MAIN_THREAD();
    // Allocated and never deleted, so no destructor runs at exit in an uncertain order with other
    // static objects.
    static auto* store = new TimelineMarkStore(UserDefaults::standard());
    return *store;
}

template <typename Mark, typename Decode>
std::vector<Mark> TimelineMarkStore::load(const QString& key, Decode decode)
{
    // An absent key is the normal first start; returning here keeps it from being reported and
    // backed up as unreadable.
    if (!m_defaults.contains(key))
        return {};
    // A value that gives no data and data that does not decode both fall through to the backup
    // below.
    if (const std::optional<QByteArray> data = m_defaults.data(key)) {
        if (auto marks = decode(*data))
            return std::move(*marks);
    }
    keepUnreadable(key);
    return {};
}

void TimelineMarkStore::keepUnreadable(const QString& key)
{
    const QVariant stored = m_defaults.value(key);
    QString backup = key + QStringLiteral(".unreadable");
    // Stops at a free key or at one that already holds this very value, so loading the same broken
    // list again makes no further copy. With other content under "timelineFlagMarks.unreadable"
    // the copy goes to "timelineFlagMarks.unreadable.2", then to ".3" and so on.
    for (int n = 2; m_defaults.contains(backup) && m_defaults.value(backup) != stored; ++n)
        backup = key + QStringLiteral(".unreadable.") + QString::number(n);
    m_defaults.setValue(backup, stored);
    std::fprintf(stderr,
                 "Vantrel: the stored timeline marks under \"%s\" could not be read; they were "
                 "kept under \"%s\" and the list starts empty.\n",
                 qPrintable(key), qPrintable(backup));
}

// Only the list that changed is written: another program sharing the settings file may have
// saved the other one since this store read it. A list that cannot be encoded keeps what is
// stored.
void TimelineMarkStore::saveFlags()
{
    if (const std::optional<QByteArray> data = encodeFlagMarks(m_flags))
        m_defaults.setData(flagsKey, *data);
    else
        std::fprintf(
            stderr,
            "Vantrel: timeline flags not saved: a mark holds a number JSON cannot carry.\n");
    // Emitted even when the encoding failed: the list in memory has changed either way, and
    // whoever mirrors it must follow.
    emit marksChanged();
}

void TimelineMarkStore::saveTexts()
{
    if (const std::optional<QByteArray> data = encodeTextMarks(m_texts))
        m_defaults.setData(textsKey, *data);
    else
        std::fprintf(
            stderr,
            "Vantrel: timeline texts not saved: a mark holds a number JSON cannot carry.\n");
    emit marksChanged();
}

namespace {

// Overwrites the whole mark, its time included, but leaves its place in the list. A change of time
// therefore belongs in setTime, which sorts.
template <typename Mark> bool replaceFirst(std::vector<Mark>& marks, const Mark& mark)
{
    const auto it =
        std::find_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.id == mark.id; });
    if (it == marks.end())
        return false;
    *it = mark;
    return true;
}

template <typename Mark> bool setTime(std::vector<Mark>& marks, const QUuid& id, double time)
{
    const auto it =
        std::find_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.id == id; });
    if (it == marks.end())
        return false;
    it->time = time;
    // Sorting comes last because `it` may point at a different mark afterwards.
    sortMarksByTime(marks);
    return true;
}

} // namespace

void TimelineMarkStore::addFlag(const TimelineFlagMark& mark)
{
    m_flags.push_back(mark);
    sortMarksByTime(m_flags);
    saveFlags();
}

void TimelineMarkStore::addText(const TimelineTextMark& mark)
{
    m_texts.push_back(mark);
    sortMarksByTime(m_texts);
    saveTexts();
}

bool TimelineMarkStore::updateFlag(const TimelineFlagMark& mark)
{
    // An unknown id leaves the list, the defaults and the listeners untouched; the false result
    // lets the caller add the mark as a new one instead.
    if (!replaceFirst(m_flags, mark))
        return false;
    saveFlags();
    return true;
}

bool TimelineMarkStore::updateText(const TimelineTextMark& mark)
{
    if (!replaceFirst(m_texts, mark))
        return false;
    saveTexts();
    return true;
}

void TimelineMarkStore::deleteFlag(const QUuid& id)
{
    std::erase_if(m_flags, [&](const TimelineFlagMark& m) { return m.id == id; });
    // Saves and signals even when no mark had the id.
    saveFlags();
}

void TimelineMarkStore::deleteText(const QUuid& id)
{
    std::erase_if(m_texts, [&](const TimelineTextMark& m) { return m.id == id; });
    saveTexts();
}

bool TimelineMarkStore::moveFlag(const QUuid& id, double time)
{
    // The time is taken as given, with no lower bound applied here; keeping it at 0 or above is up
    // to the drag that calls this.
    if (!setTime(m_flags, id, time))
        return false;
    saveFlags();
    return true;
}

bool TimelineMarkStore::moveText(const QUuid& id, double time)
{
    if (!setTime(m_texts, id, time))
        return false;
    saveTexts();
    return true;
}

SRGBComponents TimelineMarkStore::lastFlagColor() const
{
    return colorFromList(m_defaults.value(lastFlagColorKey),
                         sRGBComponents(standardColor(StandardColor::Yellow)));
}

SRGBComponents TimelineMarkStore::lastTextColor() const
{
    return colorFromList(m_defaults.value(lastTextColorKey),
                         sRGBComponents(standardColor(StandardColor::White)));
}

void TimelineMarkStore::setLastFlagColor(const SRGBComponents& color)
{
    // No marksChanged() here, since the colour concerns the next new flag and no existing mark.
    m_defaults.setArray(lastFlagColorKey, colorList(color));
}

void TimelineMarkStore::setLastTextColor(const SRGBComponents& color)
{
    m_defaults.setArray(lastTextColorKey, colorList(color));
}

TextStyleDefaults TimelineMarkStore::textStyleDefaults() const
{
    TextStyleDefaults style;
    // QVariant::toString() would turn a stored number into text as well, so the kind is checked
    // first. Any other kind leaves the name unset, which stands for the system font.
    if (m_defaults.kindOf(textFontNameKey) == UserDefaults::Kind::String)
        style.fontName = m_defaults.value(textFontNameKey).toString();
    // The fallback repeats the default of TextStyleDefaults::fontSize; the two must stay equal.
    style.fontSize = m_defaults.number(textFontSizeKey).value_or(14);
    style.bold = m_defaults.exactBool(textBoldKey).value_or(false);
    style.italic = m_defaults.exactBool(textItalicKey).value_or(false);
    style.underline = m_defaults.exactBool(textUnderlineKey).value_or(false);
    return style;
}

void TimelineMarkStore::setTextStyleDefaults(const TextStyleDefaults& style)
{
    if (style.fontName)
        m_defaults.setString(textFontNameKey, *style.fontName);
    else
        m_defaults.remove(textFontNameKey);
    m_defaults.setDouble(textFontSizeKey, style.fontSize);
    m_defaults.setBool(textBoldKey, style.bold);
    m_defaults.setBool(textItalicKey, style.italic);
    m_defaults.setBool(textUnderlineKey, style.underline);
}

} // namespace vantrel
