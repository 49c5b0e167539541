#pragma once

#include "show/mics/MicPlotRecord.h"
#include "show/settings/DisplayChoices.h"

#include <QDialog>

#include <optional>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;

namespace vantrel {

class MicBadge;
class OSCManager;

// The sheet's title: "#" + number + two spaces + name when the record has a number, else the
// name ("未命名" when empty); "这条记录已经去掉" once the record is gone.
QString micEditorTitle(const std::optional<MicPlotRecord>& record);
// Columns of the badge grid: one per mic, at most 8.
int micEditorColumns(qint64 micCount);

// The mic editor of one cue, over the mic plot window: every mic number of the show as a big
// badge, the cue's lit, each lit or darkened by a click. When the record has left the plot the
// title says so, the grid shows what the assignments still hold for its id, and clicks do
// nothing. "完成" (the default button, so Return) and the window's close end it (finished).
//
// It reads the show model on refresh() and writes only through setMicAssignment; the model
// outlives it. Window-modal over its parent's window. Main thread only.
class MicEditorSheet : public QDialog {
    Q_OBJECT
public:
    MicEditorSheet(OSCManager& model, const QString& recordID, QWidget* parent);

    const QString& recordID() const { return m_recordID; }
    // Reads the record, its mics and the mic count anew and redraws what changed.
    void refresh();

    QLabel* titleLabel() const { return m_title; }
    QPushButton* doneButton() const { return m_done; }
    QGridLayout* grid() const { return m_grid; }
    QList<MicBadge*> badges() const;

private:
    struct Shown {
        std::optional<MicPlotRecord> record;
        std::vector<qint64> lit;
        qint64 micCount = 0;
        std::optional<QString> fontName;
        FontDesign fontDesign = FontDesign::monospaced;
        bool operator==(const Shown&) const = default;
    };
    Shown read() const;
    void rebuildGrid();

    OSCManager& m_model;
    const QString m_recordID;
    Shown m_shown;
    QLabel* m_title;
    QWidget* m_gridHost;
    QGridLayout* m_grid;
    QPushButton* m_done;
};

} // namespace vantrel
