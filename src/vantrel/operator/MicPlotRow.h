#pragma once

#include "show/mics/MicPlotRecord.h"
#include "show/settings/DisplayChoices.h"

#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QMenu;

namespace vantrel {

class MicBadge;
class OSCManager;
class OneLineLabel;

// The mics a row shows: the record's, in stored order, within 1...micCount.
std::vector<qint64> shownMics(const MicPlotRecord& record, qint64 micCount);
// "#" + the number as stored, or nothing when it is absent or empty.
QString micPlotNumberText(const std::optional<QString>& number);
// The name as stored, or "未命名" when it is empty.
QString micPlotNameText(const QString& name);

// Everything one row shows; the row rebuilds only when this changes.
struct MicPlotRowState {
    MicPlotRecord record;
    qint64 micCount = 1;
    bool editing = false;
    std::optional<QString> fontName;
    FontDesign fontDesign = FontDesign::monospaced;

    bool operator==(const MicPlotRowState&) const = default;
};

// One row of the mic plot: the cue's number and name, then its mics as badges. In edit mode
// every mic of the show appears, lit when the cue uses it, and a click lights or darkens it
// (with the cue's name and number, so the record learns them); outside edit mode only the
// cue's mics appear and a click takes one off. Its context menu opens the mic editor.
//
// Writes only through the show model's setMicAssignment; the model outlives it. Main thread
// only.
class MicPlotRow : public QWidget {
    Q_OBJECT
public:
    MicPlotRow(OSCManager& model, const MicPlotRowState& state, QWidget* parent = nullptr);

    void setState(const MicPlotRowState& state);
    const MicPlotRowState& state() const { return m_state; }

    OneLineLabel* numberLabel() const { return m_number; }
    OneLineLabel* nameLabel() const { return m_name; }
    QWidget* micsArea() const { return m_mics; }
    QList<MicBadge*> badges() const;
    // The menu the row shows on a right click ("编辑话筒"); the caller owns it.
    QMenu* makeContextMenu();

signals:
    void editRequested(const QString& recordID);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuild();
    QWidget* makeMicsArea();
    MicBadge* makeBadge(qint64 mic, bool lit, std::function<void()> action);

    OSCManager& m_model;
    MicPlotRowState m_state;
    QHBoxLayout* m_layout;
    OneLineLabel* m_number;
    OneLineLabel* m_name;
    QWidget* m_mics = nullptr;
};

} // namespace vantrel
