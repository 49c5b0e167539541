/*
 * Turns each new marker list into the smallest row signals that describe it, so an attached view
 * keeps its layout, scroll place and open editors where it can. sync() tries the cheap cases in
 * turn: unchanged, appended, removed, reordered; a mixture of these ends in a full reset. Records
 * and their cached measures sit in two vectors that must have equal length and order whenever a
 * signal reaches the view, so each path changes both between its begin and end calls. watch() ties
 * a record's note change to its row until the record leaves the list.
 */
#include "operator/MarkerListModel.h"

#include "operator/MarkerRecordController.h"

#include "show/markers/MarkerRecord.h"

#include <QHash>

#include <algorithm>

namespace vantrel {

MarkerListModel::MarkerListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

MarkerListModel::~MarkerListModel() = default;

const std::shared_ptr<MarkerRecord>& MarkerListModel::recordAt(int row) const
{
    return m_records.at(std::size_t(row));
}

// The cache fills on demand even though the method is const. The reference points into m_measures,
// so it holds only until the next sync() or note change.
const MarkerRowMeasure& MarkerListModel::measureAt(int row) const
{
    std::optional<MarkerRowMeasure>& measure = m_measures.at(std::size_t(row));
    if (!measure)
        measure = MarkerRowMeasure::of(*m_records[std::size_t(row)]);
    return *measure;
}

// Compares pointers, not ids, in a scan from the front, so a lookup costs time in proportion to
// the list.
int MarkerListModel::rowOf(const MarkerRecord* record) const
{
    const auto it = std::find_if(m_records.begin(), m_records.end(),
                                 [record](const auto& shown) { return shown.get() == record; });
    return it == m_records.end() ? -1 : int(it - m_records.begin());
}

int MarkerListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant MarkerListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MarkerRecord* record = m_records[std::size_t(index.row())].get();
    switch (role) {
    case Qt::DisplayRole:
        return MarkerRecordController::formatTime(record->elapsedTime);
    case RecordRole:
        // Stored as const void*, so a reader must take it out of the variant as that type and cast
        // it back. It does not keep the record alive.
        return QVariant::fromValue(static_cast<const void*>(record));
    default:
        return {};
    }
}

void MarkerListModel::watch(const std::shared_ptr<MarkerRecord>& record)
{
    // Queued: the record announces the note before it stores it. The row is looked up when the
    // change arrives, by identity, so a record gone by then reports nothing.
    connect(
        record.get(), &MarkerRecord::valueWillChange, this,
        [this, raw = record.get()] {
            if (const int row = rowOf(raw); row >= 0) {
                // The old measure goes before dataChanged, since a view may ask for the row's
                // height while handling the signal.
                m_measures[std::size_t(row)].reset();
                const QModelIndex changed = index(row);
                emit dataChanged(changed, changed);
                emit noteChanged(changed);
            }
        },
        Qt::QueuedConnection);
}

void MarkerListModel::sync(const std::vector<std::shared_ptr<MarkerRecord>>& records)
{
    if (records == m_records)
        return;

    // Appended at the end (adding, importing).
    if (records.size() > m_records.size() &&
        std::equal(m_records.begin(), m_records.end(), records.begin())) {
        const int first = int(m_records.size());
        beginInsertRows({}, first, int(records.size()) - 1);
        for (std::size_t i = m_records.size(); i < records.size(); ++i) {
            m_records.push_back(records[i]);
            watch(records[i]);
        }
        // The new rows get empty measures before endInsertRows(), when the view may start asking
        // for them.
        m_measures.resize(m_records.size());
        endInsertRows();
        return;
    }

    // Removed, the rest in order (deleting): each run of removed rows goes at once.
    if (records.size() < m_records.size()) {
        // Walks the old rows once, matching them in order against the new list. From A B C D E to
        // A D, kept becomes 1 0 0 1 0 and next reaches 2, so this is a pure removal. An empty new
        // list leaves nothing kept and removes one run.
        std::vector<bool> kept(m_records.size(), false);
        std::size_t next = 0;
        for (std::size_t i = 0; i < m_records.size() && next < records.size(); ++i) {
            if (m_records[i] == records[next]) {
                kept[i] = true;
                ++next;
            }
        }
        if (next == records.size()) {
            // Goes from the bottom up so that row numbers still to be handled stay valid. In that
            // example row 4 goes first, then rows 1 to 2.
            for (int end = int(m_records.size()) - 1; end >= 0;) {
                if (kept[std::size_t(end)]) {
                    --end;
                    continue;
                }
                int start = end;
                while (start > 0 && !kept[std::size_t(start - 1)])
                    --start;
                // Announced while the records are still in place: the view's handler looks them up
                // by row to close their editors.
                beginRemoveRows({}, start, end);
                for (int i = start; i <= end; ++i)
                    disconnect(m_records[std::size_t(i)].get(), nullptr, this, nullptr);
                m_records.erase(m_records.begin() + start, m_records.begin() + end + 1);
                m_measures.erase(m_measures.begin() + start, m_measures.begin() + end + 1);
                endRemoveRows();
                end = start - 1;
            }
            return;
        }
    }

    // The same records in another order (dragging).
    if (records.size() == m_records.size()) {
        // Sorting copies by pointer tells whether both lists hold the same records whatever their
        // order.
        auto sortedNew = records;
        auto sortedOld = m_records;
        std::sort(sortedNew.begin(), sortedNew.end());
        std::sort(sortedOld.begin(), sortedOld.end());
        if (sortedNew == sortedOld) {
            reorder(records);
            return;
        }
    }

    // Comes before any change, as the view reads the old rows when a reset is announced.
    beginResetModel();
    for (const auto& record : m_records)
        disconnect(record.get(), nullptr, this, nullptr);
    m_records = records;
    m_measures.assign(m_records.size(), std::nullopt);
    for (const auto& record : m_records)
        watch(record);
    endResetModel();
}

// Needs the same records in both lists. From A B C to C A B, newRow is A 1, B 2, C 0, so a
// persistent index on A moves from row 0 to row 1 and an editor open there stays with its record.
void MarkerListModel::reorder(const std::vector<std::shared_ptr<MarkerRecord>>& records)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QHash<const MarkerRecord*, int> newRow;
    newRow.reserve(qsizetype(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i)
        newRow.insert(records[i].get(), int(i));
    // Taken after layoutAboutToBeChanged, during which views may create persistent indexes, and
    // before m_records changes, because the old rows are needed to find each record.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after << this->index(newRow.value(m_records[std::size_t(index.row())].get()));
    std::vector<std::optional<MarkerRowMeasure>> measures(m_measures.size());
    // Measures travel with their records, so a drag step measures no text again.
    for (std::size_t i = 0; i < m_records.size(); ++i)
        measures[std::size_t(newRow.value(m_records[i].get()))] = std::move(m_measures[i]);
    m_measures = std::move(measures);
    m_records = records;
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace vantrel
