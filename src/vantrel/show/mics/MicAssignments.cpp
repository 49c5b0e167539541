/*
 * Edits the mic plot held in MicPlotFields, where the same facts live twice: a map from cue id to
 * its mics, and an ordered list of records that also carry names and numbers. An edit copies the
 * published value, changes the copy and assigns it back whole, then has the store save. Names and
 * numbers from outside pass through micPlotCueName and usableCueNumber before they enter a record.
 * Cue ids are compared exactly when a record is looked up, but without regard to case when records
 * are put in show order.
 */
#include "show/mics/MicAssignments.h"

#include "show/mics/MicPlotFields.h"
#include "show/mics/MicPlotStore.h"

#include "shared/ThreadCheck.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace vantrel {

std::optional<QString> micPlotCueName(const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;
    // Compared after trimming and with case: " NO CUE " is refused, while "No Cue" is kept as a
    // name.
    const QString trimmed = name->trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("NO CUE") ||
        trimmed == QStringLiteral("未连接") ||
        trimmed.startsWith(QStringLiteral("获取workspace")) ||
        trimmed.startsWith(QStringLiteral("错误:")))
        return std::nullopt;
    return trimmed;
}

std::optional<QString> usableCueNumber(const std::optional<QString>& number)
{
    if (!number)
        return std::nullopt;
    const QString trimmed = number->trimmed();
    // Lower case serves the comparison only; the number returned keeps its own letters.
    const QString lower = trimmed.toLower();
    if (trimmed.isEmpty() || lower == QLatin1String("active") || lower == QLatin1String("playhead"))
        return std::nullopt;
    // Only the digits 0 to 9 count, so "3.5" and "A12" pass and "Intro" does not.
    const bool hasDigit = std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (!hasDigit)
        return std::nullopt;
    return trimmed;
}

MicAssignments::MicAssignments(MicPlotFields& fields, Published<qint64>& micReminderRows,
                               MicPlotStore& store)
    : m_fields(fields)
    , m_micReminderRows(micReminderRows)
    , m_store(store)
{
}

// The reminder's rows follow the count downwards only: at 4 rows, a count of 3 lowers them to 3
// and a count of 12 leaves them at 4.
void MicAssignments::setMicCount(qint64 count)
{
    VANTREL_ASSERT_MAIN_THREAD();
    const qint64 micCount = MicPlotStore::clampedMicCount(count);
    m_fields.micCount = micCount;
    // Only ever lowered here, never raised.
    m_micReminderRows = std::min({std::max<qint64>(count, 1), m_micReminderRows.get(), qint64(5)});
    std::vector<MicPlotRecord> records = m_fields.micPlotRecords;
    for (MicPlotRecord& record : records)
        std::erase_if(record.mics, [micCount](qint64 mic) { return mic <= 0 || mic > micCount; });
    m_fields.micPlotRecords = records;
    // The store is given no records here, so the trimmed ones are published before this call.
    m_store.rebuildAssignments();
    m_store.save();
}

bool MicAssignments::setMicAssignment(qint64 mic, bool assigned, const QString& cueID,
                                      const std::optional<QString>& cueName,
                                      const std::optional<QString>& cueNumber)
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (cueID.isEmpty())
        return false;
    // Still true: the result speaks of the cue id, not of whether anything changed.
    if (mic <= 0 || mic > m_fields.micCount.get())
        return true;
    // Comes before the assignments and records are read, so the edit builds on the state this call
    // leaves.
    m_store.adoptWorkspace();

    // An unknown cue gives an empty list, which the code below treats like a cue with no mics.
    std::vector<qint64> mics = m_fields.micAssignments.get().value(cueID);
    if (assigned) {
        if (std::find(mics.begin(), mics.end(), mic) == mics.end())
            mics.push_back(mic);
    } else {
        std::erase(mics, mic);
    }
    // Kept in ascending order whatever the order of switching: mic 5 and then mic 2 gives 2, 5.
    std::sort(mics.begin(), mics.end());

    const auto name = micPlotCueName(cueName);
    const auto number = usableCueNumber(cueNumber);
    std::vector<MicPlotRecord> records = m_fields.micPlotRecords;
    const auto record = std::find_if(records.begin(), records.end(),
                                     [&cueID](const MicPlotRecord& r) { return r.id == cueID; });
    // An unusable name or number leaves the record's old one standing; the mics are replaced in
    // either case.
    const auto refresh = [&](MicPlotRecord& r) {
        r.mics = mics;
        if (name)
            r.name = *name;
        if (number)
            r.number = number;
    };

    auto assignments = m_fields.micAssignments.get();
    if (!mics.empty()) {
        assignments.insert(cueID, mics);
        m_fields.micAssignments = assignments;
        if (record == records.end()) {
            records.push_back({cueID, name.value_or(QString()), number, mics});
            m_fields.micPlotRecords = records;
            // Reads the records from the fields again, so the new one has to be published before
            // this call.
            placeMicPlotRecord(cueID);
        } else {
            refresh(*record);
            m_fields.micPlotRecords = records;
        }
    } else {
        // A cue without mics has no entry in the map, although its record may stay in the list.
        assignments.remove(cueID);
        m_fields.micAssignments = assignments;
        if (record != records.end()) {
            refresh(*record); // the record stays, with no mics
            m_fields.micPlotRecords = records;
        }
    }
    m_store.save();
    return true;
}

// Publishes the new order but does not save; setMicAssignment saves afterwards. With crawled cues
// A, B, C, D and records A, D, B, the record of B is taken out and put before D, giving A, B, D.
void MicAssignments::placeMicPlotRecord(const QString& cueID)
{
    const std::vector<MicPlotCue>& cues = m_fields.micPlotCues;
    const auto positionInCues = [&cues](const QString& id) -> std::optional<std::size_t> {
        const QString lower = id.toLower();
        for (std::size_t i = 0; i < cues.size(); ++i) {
            if (cues[i].id.toLower() == lower)
                return i;
        }
        return std::nullopt;
    };
    const auto cuePosition = positionInCues(cueID);
    if (!cuePosition)
        return;
    std::vector<MicPlotRecord> records = m_fields.micPlotRecords;
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&cueID](const MicPlotRecord& r) { return r.id == cueID; });
    if (found == records.end())
        return;
    MicPlotRecord moving = std::move(*found);
    records.erase(found);
    // Searched after the erase, which invalidates earlier iterators. Records whose cue is not in
    // the list are passed over, and when no later cue is found the record goes to the end.
    const auto insertAt = std::find_if(records.begin(), records.end(), [&](const MicPlotRecord& r) {
        const auto position = positionInCues(r.id);
        return position && *position > *cuePosition;
    });
    records.insert(insertAt, std::move(moving));
    m_fields.micPlotRecords = records;
}

void MicAssignments::sortMicPlotRecordsByCues(const std::vector<MicPlotCue>& cues)
{
    VANTREL_ASSERT_MAIN_THREAD();
    const std::vector<MicPlotRecord>& current = m_fields.micPlotRecords;
    if (cues.empty() || current.empty())
        return;
    QHash<QString, std::size_t> order;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        // Should ids differ only in case, the first cue's position is kept.
        const QString lower = cues[i].id.toLower();
        if (!order.contains(lower))
            order.insert(lower, i);
    }
    // A stored plot may hold one id twice; the first position counts for both.
    QHash<QString, std::size_t> position;
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (!position.contains(current[i].id))
            position.insert(current[i].id, i);
    }
    // Sorts behind every real position, so records of unlisted cues come last and are ordered
    // among themselves by their old position. Cues B, A with records X, A, B give B, A, X.
    constexpr std::size_t unlisted = std::numeric_limits<std::size_t>::max();
    std::vector<MicPlotRecord> sorted = current;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const MicPlotRecord& a, const MicPlotRecord& b) {
                         const std::size_t ka = order.value(a.id.toLower(), unlisted);
                         const std::size_t kb = order.value(b.id.toLower(), unlisted);
                         if (ka != kb)
                             return ka < kb;
                         return position.value(a.id) < position.value(b.id);
                     });
    // Comparing ids is enough: sorting only moves records, and two with the same id keep their
    // relative order, so an equal sequence of ids means nothing moved.
    const bool unchanged =
        std::equal(sorted.begin(), sorted.end(), current.begin(), current.end(),
                   [](const MicPlotRecord& a, const MicPlotRecord& b) { return a.id == b.id; });
    if (unchanged)
        return;
    m_fields.micPlotRecords = sorted;
    m_store.save();
}

std::optional<QString> MicAssignments::resolvedCueID(const std::optional<QString>& cueID,
                                                     const std::optional<QString>& cueNumber) const
{
    if (cueID && !cueID->isEmpty())
        return cueID;
    if (!cueNumber || cueNumber->isEmpty())
        return std::nullopt;
    for (const MicPlotRecord& record : m_fields.micPlotRecords.get()) {
        // The number must match exactly, without trimming or folding case. A record without a
        // number cannot match, since an empty optional differs from a filled one.
        if (record.number == cueNumber)
            return record.id;
    }
    for (const MicPlotCue& cue : m_fields.micPlotCues.get()) {
        if (cue.number == cueNumber)
            return cue.id;
    }
    return std::nullopt;
}

void MicAssignments::fillMicPlotRecordsFromPlayingCues(const std::vector<PlayingCue>& cues)
{
    VANTREL_ASSERT_MAIN_THREAD();
    if (m_fields.micPlotRecords.get().empty() || cues.empty())
        return;
    std::vector<MicPlotRecord> records = m_fields.micPlotRecords;
    // Set only when a usable value was taken, so playing cues that add nothing cause neither a
    // publication nor a save.
    bool changed = false;
    for (const PlayingCue& cue : cues) {
        const auto record = std::find_if(records.begin(), records.end(),
                                         [&cue](const MicPlotRecord& r) { return r.id == cue.id; });
        if (record == records.end())
            continue;
        // A record's existing name or number is never overwritten here.
        if (record->name.isEmpty()) {
            if (const auto name = micPlotCueName(cue.name)) {
                record->name = *name;
                changed = true;
            }
        }
        // Checked apart from the name, so a record can take its name from one call and its number
        // from a later one.
        if (!record->number) {
            if (const auto number = usableCueNumber(cue.number)) {
                record->number = number;
                changed = true;
            }
        }
    }
    if (!changed)
        return;
    m_fields.micPlotRecords = records;
    m_store.save();
}

} // namespace vantrel
