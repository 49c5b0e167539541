/*
 * Builds the marker window, a toolbar above a stack of a blank page and the list, and keeps both
 * in step with the model. Model changes and the controller's stateChanged lead through ViewRefresh
 * to refresh, which recomputes the buttons, the rows and the visible page. Adding goes to the
 * controller, while import and export go through a file dialog to the model. Those dialogs report
 * back by signal, and their outcome is shown in an alert queued for a later turn of the event
 * loop. How dialogs and alerts are presented, and what day it is, comes from replaceable functions
 * in m_seams.
 */
#include "operator/MarkerRecordView.h"

#include "operator/MarkerCommand.h"
#include "operator/MarkerListModel.h"
#include "operator/MarkerListView.h"
#include "operator/MarkerRecordController.h"
#include "operator/MarkerToolbarButton.h"
#include "ui/SwitchToggle.h"

#include "show/OSCManager.h"
#include "show/markers/MarkerRecord.h"

#include "shared/Colors.h"
#include "ui/FontSize.h"
#include "ui/ViewRefresh.h"
#include "ui/WindowPin.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrel {
namespace {

// Applied to the whole view, toolbar included, not to the list alone.
constexpr int listMinimumHeight = 400;
const QString fileFilter = QStringLiteral("Location memory (*.vantrel *.json)");

// Sets the alpha outright and does not multiply it, so any transparency the colour already had is
// lost.
QColor faded(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

void fillBackground(QWidget* widget, const QColor& color)
{
    // A child widget does not paint its Window colour unless auto-fill is on; the palette alone
    // would change nothing visible.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

// Both presenters use show, which returns at once, so callers must take results from signals and
// keep nothing on the stack for them. The entries are positional and must follow the order in
// which Seams declares its fields.
MarkerRecordView::Seams defaultSeams()
{
    return {
        [](QFileDialog* dialog) { dialog->show(); },
        [](QMessageBox* alert) {
            // Modality has to be set before show, as it does not take effect on a window already
            // visible.
            alert->setWindowModality(Qt::ApplicationModal);
            alert->show();
        },
        [] { return QDate::currentDate(); },
    };
}

} // namespace

// The controller is handed m_command, and members are initialised in the order of their
// declaration, so m_command must be declared before m_controller.
MarkerRecordView::MarkerRecordView(OSCManager& oscManager, QWidget* parent)
    : QWidget(parent)
    , m_oscManager(oscManager)
    , m_command(MarkerCommand::forModel(oscManager))
    , m_controller(new MarkerRecordController(oscManager, m_command, this))
    , m_refresh(new ViewRefresh(this, [this] { refresh(); }))
    , m_seams(defaultSeams())
{
    setObjectName(QStringLiteral("markerRecordView"));
    fillBackground(this, Qt::black);
    setMinimumHeight(listMinimumHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Toolbar, its controls at the right end.
    auto* toolbar = new QWidget(this);
    fillBackground(toolbar, faded(Qt::black, 0.3));
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(4, 4, 4, 4);
    tools->addStretch(1);
    m_import = new MarkerToolbarButton(QStringLiteral("square.and.arrow.down"),
                                       QStringLiteral("导入"), toolbar);
    m_import->setToolTip(QStringLiteral("从文件导入 marker 记录"));
    m_import->setFill(standardColor(StandardColor::Blue));
    m_export = new MarkerToolbarButton(QStringLiteral("square.and.arrow.up"),
                                       QStringLiteral("导出"), toolbar);
    m_export->setToolTip(QStringLiteral("导出 marker 记录到文件"));
    m_add = new MarkerToolbarButton(QStringLiteral("plus.circle.fill"), QStringLiteral("添加"),
                                    toolbar);
    m_autoScroll =
        new SwitchToggle(QStringLiteral("自动滚动"), standardColor(StandardColor::Green), toolbar);
    // Set before toggled is connected, so the initial value is not sent back to the controller.
    m_autoScroll->setChecked(m_controller->isAutoScroll());
    m_autoScroll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (QWidget* control : {static_cast<QWidget*>(m_import), static_cast<QWidget*>(m_export),
                             static_cast<QWidget*>(m_add), static_cast<QWidget*>(m_autoScroll)})
        tools->addWidget(control, 0, Qt::AlignVCenter);
    layout->addWidget(toolbar);

    connect(m_import, &QAbstractButton::clicked, this, &MarkerRecordView::importMarkers);
    connect(m_export, &QAbstractButton::clicked, this, &MarkerRecordView::exportMarkers);
    connect(m_add, &QAbstractButton::clicked, this, &MarkerRecordView::addMarker);
    connect(m_autoScroll, &QAbstractButton::toggled, m_controller,
            &MarkerRecordController::setAutoScroll);

    // The list section: blank while there are no records.
    m_listSection = new QStackedWidget(this);
    auto* empty = new QLabel(QString(), m_listSection);
    empty->setAlignment(Qt::AlignCenter);
    empty->setFont(systemFont(16));
    // Page order matters: the blank page is index 0 and the list index 1, and both refresh and
    // showsEmptyState rely on those numbers.
    m_listSection->addWidget(empty);

    m_listModel = new MarkerListModel(this);
    m_list = new MarkerListView(*m_controller, *m_listModel, m_listSection);
    m_listSection->addWidget(m_list);
    layout->addWidget(m_listSection, 1);

    m_refresh->observe(oscManager);
    connect(m_controller, &MarkerRecordController::stateChanged, m_refresh, &ViewRefresh::schedule);
    // Selection and dragging show in the rows in view only.
    connect(m_controller, &MarkerRecordController::stateChanged, m_list->viewport(),
            qOverload<>(&QWidget::update));
    // Taken before the first refresh so that existing records do not count as a change: opening
    // the window neither prunes the selection nor scrolls to the end. With 5 records the first
    // refresh compares 5 with 5.
    m_shownCount = oscManager.markerRecords.get().size();
    refresh();

    applyWindowPin(this);
}

MarkerRecordView::~MarkerRecordView() = default;

// An empty function falls back to the default, so a caller can replace just one and the others can
// be called without a check. A later call starts over and does not keep earlier replacements.
void MarkerRecordView::setSeams(Seams seams)
{
    const Seams defaults = defaultSeams();
    m_seams.presentDialog = seams.presentDialog ? seams.presentDialog : defaults.presentDialog;
    m_seams.presentAlert = seams.presentAlert ? seams.presentAlert : defaults.presentAlert;
    m_seams.today = seams.today ? seams.today : defaults.today;
}

bool MarkerRecordView::showsEmptyState() const
{
    return m_listSection->currentIndex() == 0;
}

QAbstractScrollArea* MarkerRecordView::scrollArea() const
{
    return m_list;
}

// The order counts: the selection is pruned before the rows are synced, and scrolling comes last
// because it needs the synced model to contain the new last row.
void MarkerRecordView::refresh()
{
    const auto& records = m_oscManager.markerRecords.get();
    const bool countChanged = records.size() != m_shownCount;
    m_shownCount = records.size();
    if (countChanged)
        m_controller->pruneSelection();

    m_listModel->sync(records);

    const bool hasRecords = !records.empty();
    m_listSection->setCurrentIndex(hasRecords ? 1 : 0);
    m_export->setEnabled(hasRecords);
    m_export->setFill(hasRecords ? standardColor(StandardColor::Blue)
                                 : faded(standardColor(StandardColor::Gray), 0.5));
    // Read once, so that the button's enabled state, colour and tooltip cannot disagree within one
    // refresh.
    const bool canAdd = m_controller->canAdd();
    m_add->setEnabled(canAdd);
    m_add->setFill(canAdd ? standardColor(StandardColor::Green)
                          : faded(standardColor(StandardColor::Gray), 0.5));
    m_add->setToolTip(canAdd ? QStringLiteral("记录当前播放时间点")
                             : QStringLiteral("需要正在播放或暂停的 CUE 才能添加"));
    // Brings a change made at the controller to the switch. The toggled signal this raises hands
    // the controller the value it already holds, so the two settle at once.
    if (m_autoScroll->isChecked() != m_controller->isAutoScroll())
        m_autoScroll->setChecked(m_controller->isAutoScroll());

    // Going from 3 to 4 records scrolls to row 3. A deletion also changes the count and scrolls,
    // provided records remain; reordering or editing leaves the position alone.
    if (countChanged && hasRecords && m_controller->isAutoScroll())
        scrollToLastRow();
}

// Needs at least one row, since an empty model would give index -1; refresh makes sure of that.
void MarkerRecordView::scrollToLastRow()
{
    m_list->scrollTo(m_listModel->index(m_listModel->rowCount() - 1),
                     QAbstractItemView::PositionAtBottom);
}

void MarkerRecordView::addMarker()
{
    m_controller->addMarker();
}

// Returns the name without a suffix, which exportMarkers appends. Year, month and day in that
// order make the files sort by day.
QString MarkerRecordView::exportFileName() const
{
    return QStringLiteral("LocationMemory_") +
           m_seams.today().toString(QStringLiteral("yyyy-MM-dd"));
}

void MarkerRecordView::exportMarkers()
{
    // Checked here as well as through the disabled button, because the records can be gone before
    // the next refresh updates it.
    if (m_oscManager.markerRecords.get().empty())
        return;
    auto* dialog = new QFileDialog(this, QStringLiteral("导出 Marker 记录"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(fileFilter);
    // Completes a name typed without a suffix; the suggested name below already carries one.
    dialog->setDefaultSuffix(QStringLiteral("vantrel"));
    dialog->selectFile(exportFileName() + QStringLiteral(".vantrel"));
    // The files are read inside the handler, while the dialog still exists: it deletes itself on
    // closing, but only once control is back in the event loop. Connected before presenting, so a
    // presenter that finishes the dialog immediately is still heard.
    connect(dialog, &QDialog::finished, this,
            [this, dialog](int result) { finishExport(result, dialog->selectedFiles()); });
    m_seams.presentDialog(dialog);
}

void MarkerRecordView::importMarkers()
{
    auto* dialog = new QFileDialog(this, QStringLiteral("导入 Marker 记录"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Allows just one existing file to be chosen, which is why finishImport reads the first entry
    // alone.
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(fileFilter);
    connect(dialog, &QDialog::finished, this,
            [this, dialog](int result) { finishImport(result, dialog->selectedFiles()); });
    m_seams.presentDialog(dialog);
}

void MarkerRecordView::finishExport(int result, const QStringList& files)
{
    // Cancelling, or accepting without a usable path, ends quietly with no alert.
    if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty())
        return;
    const bool succeeded = m_oscManager.exportMarkers(files.first());
    // Queued so that the dialog's finished handler returns before the alert opens. With this as
    // the context object, the call is dropped if the view is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, succeeded] { showExportResult(succeeded); }, Qt::QueuedConnection);
}

void MarkerRecordView::finishImport(int result, const QStringList& files)
{
    // The same test as for export, so a cancelled import never reaches the model.
    if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty())
        return;
    QString error;
    // The model appends one turn later; the alert is queued behind it.
    const bool succeeded = m_oscManager.importMarkers(files.first(), &error);
    QMetaObject::invokeMethod(
        this, [this, succeeded] { showImportResult(succeeded); }, Qt::QueuedConnection);
}

void MarkerRecordView::showExportResult(bool succeeded)
{
    presentAlert(succeeded, QStringLiteral("导出成功"),
                 QStringLiteral("Marker 记录已成功导出到文件。"), QStringLiteral("导出失败"),
                 QStringLiteral("无法导出 marker 记录，请检查文件权限。"));
}

void MarkerRecordView::showImportResult(bool succeeded)
{
    presentAlert(succeeded, QStringLiteral("导入成功"), QStringLiteral("Marker 记录已成功导入。"),
                 QStringLiteral("导入失败"),
                 QStringLiteral("无法导入 marker 记录，请检查文件格式是否正确。"));
}

// Takes the texts for both outcomes and lets succeeded pick the icon and one pair. The alert lives
// on the heap and deletes itself on closing, since presenting it may return while it is still
// open.
void MarkerRecordView::presentAlert(bool succeeded, const QString& good, const QString& goodDetail,
                                    const QString& bad, const QString& badDetail)
{
    auto* alert = new QMessageBox(this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(succeeded ? QMessageBox::Information : QMessageBox::Warning);
    alert->setText(succeeded ? good : bad);
    alert->setInformativeText(succeeded ? goodDetail : badDetail);
    alert->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    m_seams.presentAlert(alert);
}

} // namespace vantrel
