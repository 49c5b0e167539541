#pragma once

#include <QDate>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;
class QFileDialog;
class QMessageBox;
class QStackedWidget;

namespace vantrel {

class MarkerCommand;
class MarkerRecord;
class MarkerListModel;
class MarkerListView;
class MarkerRecordController;
class MarkerToolbarButton;
class OSCManager;
class SwitchToggle;
class ViewRefresh;

// The location-memory window's content: a toolbar (import, export, add, auto-scroll) over the
// list of saved play positions, with the window pin. A click on a row sends QLab back to its
// position; rows can be selected, deleted, annotated and reordered by drag and drop. The
// records live in the show model, in memory; the file actions keep them across runs.
//
// The list draws only the rows in view and hears only of the records that changed, so a long
// list costs no more than a short one while a cue plays (the show model publishes ten times a
// second); an open note editor and a drag in progress survive those changes.
//
// Reads the one show model, which outlives it; its own state (auto-scroll, marker counter,
// selection, drag) starts at its defaults with every new view. Main thread only.
class MarkerRecordView : public QWidget {
    Q_OBJECT
public:
    // How the view reaches the desktop; tests replace them. The view owns what it hands over:
    // each dialog and alert deletes itself when closed.
    struct Seams {
        std::function<void(QFileDialog*)> presentDialog; // shows it, not modal
        std::function<void(QMessageBox*)> presentAlert;  // shows it, application-modal
        std::function<QDate()> today;
    };

    explicit MarkerRecordView(OSCManager& oscManager, QWidget* parent = nullptr);
    ~MarkerRecordView() override;

    OSCManager& oscManager() const { return m_oscManager; }
    MarkerRecordController& controller() const { return *m_controller; }
    void setSeams(Seams seams);

    // Toolbar actions.
    void addMarker();
    void exportMarkers();
    void importMarkers();
    // "LocationMemory_" and today's date (yyyy-MM-dd), without extension.
    QString exportFileName() const;
    // The dialogs' completions: a result other than accepted, or no file, does nothing.
    void finishExport(int result, const QStringList& files);
    void finishImport(int result, const QStringList& files);
    void showExportResult(bool succeeded);
    void showImportResult(bool succeeded);

    // Parts, for the window and its tests.
    MarkerToolbarButton* importButton() const { return m_import; }
    MarkerToolbarButton* exportButton() const { return m_export; }
    MarkerToolbarButton* addButton() const { return m_add; }
    SwitchToggle* autoScrollSwitch() const { return m_autoScroll; }
    QAbstractScrollArea* scrollArea() const;
    MarkerListView* list() const { return m_list; }
    bool showsEmptyState() const;

private:
    void refresh();
    void scrollToLastRow();
    void presentAlert(bool succeeded, const QString& good, const QString& goodDetail,
                      const QString& bad, const QString& badDetail);

    OSCManager& m_oscManager;
    MarkerCommand& m_command;
    MarkerRecordController* m_controller;
    ViewRefresh* m_refresh;
    Seams m_seams;

    MarkerToolbarButton* m_import;
    MarkerToolbarButton* m_export;
    MarkerToolbarButton* m_add;
    SwitchToggle* m_autoScroll;
    QStackedWidget* m_listSection;
    MarkerListModel* m_listModel;
    MarkerListView* m_list;
    std::size_t m_shownCount = 0;
};

} // namespace vantrel
