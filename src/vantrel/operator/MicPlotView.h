#pragma once

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace vantrel {

class MicCountStepper;
class MicEditorSheet;
class MicPlotExportButton;
class MicPlotRow;
class OSCManager;
class SwitchToggle;

// The mic plot window's content: which radio mics each cue uses, one row per mic plot record
// of the show model, on black, with the window pin. Its toolbar sets the show's mic count
// (− / + only), exports the plot as a black PDF, switches the edit mode, in which every row
// offers all mics of the show, and switches the mic plot feature. A row's context menu opens
// the mic editor sheet of its cue. Without records it shows how records come about.
//
// It never adds or removes a record: it writes only through the show model's setMicCount,
// setMicPlotEnabled and setMicAssignment. Reads the one show model, which outlives it. Starts
// with no cue being edited and edit mode off. Main thread only.
class MicPlotView : public QWidget {
    Q_OBJECT
public:
    explicit MicPlotView(OSCManager& oscManager, QWidget* parent = nullptr);
    ~MicPlotView() override;

    static inline const QString hintText =
        QStringLiteral("排练时点亮话筒，会把这条 CUE 的名称和编号记在这里。");

    OSCManager& oscManager() const { return m_oscManager; }

    // The record whose mic editor is open; setting it opens the sheet, clearing it closes it.
    const std::optional<QString>& editingCueID() const { return m_editingCueID; }
    void setEditingCueID(const std::optional<QString>& id);
    bool isEditingMics() const { return m_isEditingMics; }
    // Turning edit mode off also closes the mic editor.
    void setEditingMics(bool editing);
    // Asks where to save the plot as it is now and writes the PDF there.
    void exportPDF();

    MicCountStepper* stepper() const { return m_stepper; }
    MicPlotExportButton* exportButton() const { return m_export; }
    SwitchToggle* editSwitch() const { return m_editSwitch; }
    SwitchToggle* enableSwitch() const { return m_enableSwitch; }
    QLabel* hint() const { return m_hint; }
    // The line that says when QLab left the crawl's cue list incomplete.
    QLabel* notice() const { return m_notice; }
    QScrollArea* list() const { return m_list; }
    // The rows in display order (empty while the hint shows).
    std::vector<MicPlotRow*> rows() const { return m_rows; }
    MicEditorSheet* sheet() const;

private:
    void refresh();
    void syncRows();
    void syncSheet();
    void closeSheet();

    OSCManager& m_oscManager;
    std::optional<QString> m_editingCueID;
    bool m_isEditingMics = false;
    QStringList m_lastRecordIDs;

    MicCountStepper* m_stepper;
    MicPlotExportButton* m_export;
    SwitchToggle* m_editSwitch;
    SwitchToggle* m_enableSwitch;
    QStackedWidget* m_content;
    QLabel* m_hint;
    QLabel* m_notice;
    QScrollArea* m_list;
    QWidget* m_rowsHost;
    QVBoxLayout* m_rowsLayout;
    std::vector<MicPlotRow*> m_rows;
    QHash<QString, MicPlotRow*> m_rowsByKey;
    QPointer<MicEditorSheet> m_sheet;
};

} // namespace vantrel
