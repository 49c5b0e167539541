#pragma once

#include "operator/MarkerRowLayout.h"

#include <QAbstractListModel>

#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class MarkerRecord;

// The location-memory records as a list model for the marker list: one row per record, in the
// show model's order. sync() takes the show model's list and reports only what changed (rows
// appended, rows removed, rows reordered), so the view lays out and redraws only that; a note
// written to a record reports that row alone. Each row keeps its texts' measure beside it, so a
// layout pass over a long list reads them in order.
//
// Holds the records it shows by pointer; main thread only.
class MarkerListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordRole = Qt::UserRole + 1 };

    explicit MarkerListModel(QObject* parent = nullptr);
    ~MarkerListModel() override;

    // Brings the rows to `records`.
    void sync(const std::vector<std::shared_ptr<MarkerRecord>>& records);

    const std::shared_ptr<MarkerRecord>& recordAt(int row) const;
    // The row's texts measured, once until its note changes.
    const MarkerRowMeasure& measureAt(int row) const;
    // The row showing `record`, -1 when none does.
    int rowOf(const MarkerRecord* record) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the time text; RecordRole: the MarkerRecord*.
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    // A record's note changed (after the new note is stored).
    void noteChanged(const QModelIndex& index);

private:
    void watch(const std::shared_ptr<MarkerRecord>& record);
    void reorder(const std::vector<std::shared_ptr<MarkerRecord>>& records);

    std::vector<std::shared_ptr<MarkerRecord>> m_records;
    mutable std::vector<std::optional<MarkerRowMeasure>> m_measures; // beside m_records
};

} // namespace vantrel
