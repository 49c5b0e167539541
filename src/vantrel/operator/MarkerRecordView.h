#pragma once

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QMessageBox;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace vantrel {

class MarkerCommand;
class MarkerRecord;
class MarkerRecordController;
class MarkerRecordRow;
class MarkerToolbarButton;
class OSCManager;
class SwitchToggle;
class ViewRefresh;

// The location-memory window's content: a toolbar (import, export, add, auto-scroll) over the
// list of saved play positions, with the window pin. A click on a row sends QLab back to its
// position; rows can be selected, deleted, annotated and reordered by drag and drop. The
// records live in the show model, in memory; the file actions keep them across runs.
//
// Rows are widgets per record id, made once and updated in place, so an open note editor and a
// drag in progress survive the model's changes (the playing list changes ten times a second).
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
    QScrollArea* scrollArea() const { return m_scroll; }
    bool showsEmptyState() const;
    // The rows in list order.
    QList<MarkerRecordRow*> rows() const;
    MarkerRecordRow* rowFor(const QUuid& id) const { return m_rows.value(id); }

private:
    void refresh();
    void syncRows();
    MarkerRecordRow* makeRow(const std::shared_ptr<MarkerRecord>& record);
    void startDrag(MarkerRecordRow* row);
    void retireRow(MarkerRecordRow* row);
    void scrollToLastRow();
    std::optional<qsizetype> positionOf(const QUuid& id) const;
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
    QScrollArea* m_scroll;
    QVBoxLayout* m_listLayout;
    QHash<QUuid, MarkerRecordRow*> m_rows;
    std::size_t m_shownCount = 0;
    bool m_scrollPending = false;
    QPointer<MarkerRecordRow> m_dragSource;
    QList<QPointer<MarkerRecordRow>> m_retiredDuringDrag;
};

} // namespace vantrel
