#include "operator/MarkerRecordView.h"

#include "operator/MarkerCommand.h"
#include "operator/MarkerRecordController.h"
#include "operator/MarkerRecordRow.h"
#include "operator/MarkerToolbarButton.h"
#include "ui/SwitchToggle.h"

#include "show/OSCManager.h"
#include "show/markers/MarkerRecord.h"

#include "shared/Colors.h"
#include "ui/FontSize.h"
#include "ui/PinButton.h"
#include "ui/ViewRefresh.h"
#include "ui/WindowPin.h"

#include <QDrag>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrel {
namespace {

constexpr int listMinimumHeight = 400;
const QString fileFilter = QStringLiteral("Location memory (*.vantrel *.json)");

QColor faded(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

void fillBackground(QWidget* widget, const QColor& color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

MarkerRecordView::Seams defaultSeams()
{
    return {
        [](QFileDialog* dialog) { dialog->show(); },
        [](QMessageBox* alert) {
            alert->setWindowModality(Qt::ApplicationModal);
            alert->show();
        },
        [] { return QDate::currentDate(); },
    };
}

} // namespace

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

    // Toolbar, its controls at the right end; the window pin may sit in the top right corner.
    auto* toolbar = new QWidget(this);
    fillBackground(toolbar, faded(Qt::black, 0.3));
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(4, 4, 4 + PinButton().sizeHint().width() + 4, 4);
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
    m_listSection->addWidget(empty);

    m_scroll = new QScrollArea(m_listSection);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fillBackground(m_scroll->viewport(), Qt::black);
    auto* list = new QWidget;
    fillBackground(list, Qt::black);
    m_listLayout = new QVBoxLayout(list);
    m_listLayout->setContentsMargins(4, 4, 4, 8);
    m_listLayout->setSpacing(8);
    m_listLayout->addStretch(1);
    m_scroll->setWidget(list);
    m_listSection->addWidget(m_scroll);
    layout->addWidget(m_listSection, 1);

    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int maximum) {
                if (m_scrollPending)
                    m_scroll->verticalScrollBar()->setValue(maximum);
            });

    m_refresh->observe(oscManager);
    connect(m_controller, &MarkerRecordController::stateChanged, m_refresh, &ViewRefresh::schedule);
    m_shownCount = oscManager.markerRecords.get().size();
    refresh();

    applyWindowPin(this);
}

MarkerRecordView::~MarkerRecordView() = default;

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

QList<MarkerRecordRow*> MarkerRecordView::rows() const
{
    QList<MarkerRecordRow*> rows;
    for (const auto& record : m_oscManager.markerRecords.get())
        if (MarkerRecordRow* row = m_rows.value(record->id))
            rows << row;
    return rows;
}

void MarkerRecordView::refresh()
{
    const auto& records = m_oscManager.markerRecords.get();
    const bool countChanged = records.size() != m_shownCount;
    m_shownCount = records.size();
    if (countChanged)
        m_controller->pruneSelection();

    syncRows();

    const bool hasRecords = !records.empty();
    m_listSection->setCurrentIndex(hasRecords ? 1 : 0);
    m_export->setEnabled(hasRecords);
    m_export->setFill(hasRecords ? standardColor(StandardColor::Blue)
                                 : faded(standardColor(StandardColor::Gray), 0.5));
    const bool canAdd = m_controller->canAdd();
    m_add->setEnabled(canAdd);
    m_add->setFill(canAdd ? standardColor(StandardColor::Green)
                          : faded(standardColor(StandardColor::Gray), 0.5));
    m_add->setToolTip(canAdd ? QStringLiteral("记录当前播放时间点")
                             : QStringLiteral("需要正在播放或暂停的 CUE 才能添加"));
    if (m_autoScroll->isChecked() != m_controller->isAutoScroll())
        m_autoScroll->setChecked(m_controller->isAutoScroll());

    if (countChanged && hasRecords && m_controller->isAutoScroll())
        scrollToLastRow();
}

void MarkerRecordView::syncRows()
{
    const auto& records = m_oscManager.markerRecords.get();
    QHash<QUuid, const MarkerRecord*> listed;
    for (const auto& record : records)
        listed.insert(record->id, record.get());
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (listed.value(it.key()) == it.value()->record().get()) {
            ++it;
            continue;
        }
        retireRow(it.value());
        it = m_rows.erase(it);
    }

    const MarkerRecordRow::State shared{false, m_controller->jumpLocked(), m_controller->lockHelp(),
                                        false};
    const QSet<QUuid>& selected = m_controller->selectedMarkerIds();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        MarkerRecordRow* row = m_rows.value(record->id);
        if (!row) {
            row = makeRow(record);
            m_rows.insert(record->id, row);
        }
        if (m_listLayout->indexOf(row) != int(i)) {
            m_listLayout->removeWidget(row);
            m_listLayout->insertWidget(int(i), row);
        }
        MarkerRecordRow::State state = shared;
        state.selected = selected.contains(record->id);
        state.dimmed = m_controller->isDimmed(record->id);
        row->setState(state);
        row->show();
    }
}

MarkerRecordRow* MarkerRecordView::makeRow(const std::shared_ptr<MarkerRecord>& record)
{
    // Callbacks hold the record weakly and look its position up when they run: the list may
    // have changed since the row was made.
    const QUuid id = record->id;
    const std::weak_ptr<MarkerRecord> weak = record;
    auto self = std::make_shared<QPointer<MarkerRecordRow>>();
    MarkerRecordRow::Callbacks callbacks;
    callbacks.onTap = [this, weak](Qt::KeyboardModifiers modifiers) {
        const auto record = weak.lock();
        if (!record)
            return;
        if (const auto position = positionOf(record->id))
            m_controller->handleRowTap(record, *position, modifiers);
    };
    callbacks.onDelete = [this, weak] {
        if (const auto record = weak.lock())
            m_controller->deleteMarker(*record);
    };
    callbacks.onNoteChange = [this, weak](const QString& note) {
        if (const auto record = weak.lock())
            m_controller->changeNote(*record, note);
    };
    callbacks.onDragStart = [this, self] {
        if (*self)
            startDrag(*self);
    };
    callbacks.onDragEnter = [this, id] { m_controller->dragEntered(id); };
    callbacks.onDrop = [this](const QString& payload) { return m_controller->drop(payload); };
    auto* row = new MarkerRecordRow(record, &MarkerRecordController::formatTime,
                                    std::move(callbacks), m_scroll->widget());
    *self = row;
    return row;
}

void MarkerRecordView::startDrag(MarkerRecordRow* row)
{
    const std::shared_ptr<MarkerRecord> record = row->record();
    m_controller->beginDrag(record);
    m_dragSource = row;
    auto* drag = new QDrag(row);
    auto* payload = new QMimeData;
    payload->setText(MarkerRecordController::dragPayload(record->id));
    drag->setMimeData(payload);
    drag->setPixmap(row->grab());
    drag->setHotSpot(QPoint(row->width() / 2, row->height() / 2));
    const QPointer<MarkerRecordView> alive = this;
    drag->exec(Qt::MoveAction);
    if (!alive) // the window closed during the drag
        return;
    // A drop outside every row ends the drag as well.
    m_dragSource = nullptr;
    m_controller->endDrag();
    for (const QPointer<MarkerRecordRow>& retired : std::exchange(m_retiredDuringDrag, {}))
        if (retired)
            retired->deleteLater();
}

void MarkerRecordView::retireRow(MarkerRecordRow* row)
{
    m_listLayout->removeWidget(row);
    row->hide();
    if (row == m_dragSource) // its drag loop is still running
        m_retiredDuringDrag << row;
    else
        row->deleteLater();
}

void MarkerRecordView::scrollToLastRow()
{
    m_scrollPending = true;
    m_scroll->widget()->layout()->activate();
    QScrollBar* bar = m_scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The range grows once the new row is laid out; follow it until then.
    QMetaObject::invokeMethod(
        this, [this] { m_scrollPending = false; }, Qt::QueuedConnection);
}

std::optional<qsizetype> MarkerRecordView::positionOf(const QUuid& id) const
{
    const auto& records = m_oscManager.markerRecords.get();
    for (std::size_t p = 0; p < records.size(); ++p)
        if (records[p]->id == id)
            return qsizetype(p);
    return std::nullopt;
}

void MarkerRecordView::addMarker()
{
    m_controller->addMarker();
}

QString MarkerRecordView::exportFileName() const
{
    return QStringLiteral("LocationMemory_") +
           m_seams.today().toString(QStringLiteral("yyyy-MM-dd"));
}

void MarkerRecordView::exportMarkers()
{
    if (m_oscManager.markerRecords.get().empty())
        return;
    auto* dialog = new QFileDialog(this, QStringLiteral("导出 Marker 记录"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(fileFilter);
    dialog->setDefaultSuffix(QStringLiteral("vantrel"));
    dialog->selectFile(exportFileName() + QStringLiteral(".vantrel"));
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
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(fileFilter);
    connect(dialog, &QDialog::finished, this,
            [this, dialog](int result) { finishImport(result, dialog->selectedFiles()); });
    m_seams.presentDialog(dialog);
}

void MarkerRecordView::finishExport(int result, const QStringList& files)
{
    if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty())
        return;
    const bool succeeded = m_oscManager.exportMarkers(files.first());
    QMetaObject::invokeMethod(
        this, [this, succeeded] { showExportResult(succeeded); }, Qt::QueuedConnection);
}

void MarkerRecordView::finishImport(int result, const QStringList& files)
{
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
