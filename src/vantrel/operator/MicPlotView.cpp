/*
 * Keeps the mic plot window in step with the show model. ViewRefresh is given refresh() to run for
 * the model it observes; refresh() copies the model's values into the toolbar, the notice and the
 * list, then lets syncRows() and syncSheet() match rows and editor to them. Input goes the other
 * way, into the model or into the two local values m_isEditingMics and m_editingCueID. The sheet
 * follows m_editingCueID, so code that opens or closes the editor sets that id and leaves the rest
 * to syncSheet().
 */
#include "MicPlotView.h"

#include "MicCountStepper.h"
#include "MicEditorSheet.h"
#include "MicPlotExport.h"
#include "MicPlotExportButton.h"
#include "MicPlotRow.h"
#include "ui/SwitchToggle.h"

#include "show/OSCManager.h"
#include "show/crawls/UnansweredLists.h"

#include "shared/Colors.h"
#include "ui/ViewRefresh.h"
#include "ui/WindowPin.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel {
namespace {

QPalette darkPalette(QPalette palette)
{
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    palette.setColor(QPalette::ButtonText, Qt::white);
    // An alpha of 77 out of 255 makes the text of disabled buttons about 30 % white.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 77));
    return palette;
}

// Rows are keyed by record id; a repeated id gets its own row by its occurrence.
QString rowKey(const QString& id, int occurrence)
{
    // Two records with the id "A" get the occurrences 0 and 1, so their keys differ.
    return id + u'\n' + QString::number(occurrence);
}

} // namespace

// m_rowsLayout is built on m_rowsHost, so the host must stay declared before it in the class. The
// host starts without a parent; the scroll area takes ownership in setWidget().
MicPlotView::MicPlotView(OSCManager& oscManager, QWidget* parent)
    : QWidget(parent)
    , m_oscManager(oscManager)
    , m_stepper(new MicCountStepper(this))
    , m_export(new MicPlotExportButton(this))
    , m_editSwitch(
          new SwitchToggle(QStringLiteral("编辑"), standardColor(StandardColor::Yellow), this))
    , m_enableSwitch(
          new SwitchToggle(QStringLiteral("启用"), standardColor(StandardColor::Yellow), this))
    , m_content(new QStackedWidget(this))
    , m_hint(new QLabel(hintText, this))
    , m_notice(new QLabel(this))
    , m_list(new QScrollArea(this))
    , m_rowsHost(new QWidget)
    , m_rowsLayout(new QVBoxLayout(m_rowsHost))
{
    setObjectName(QStringLiteral("micPlotView"));
    setPalette(darkPalette(palette()));
    setAutoFillBackground(true);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(16, 12, 16, 12);
    toolbar->setSpacing(16);
    toolbar->addStretch(1);
    toolbar->addWidget(m_stepper);
    toolbar->addWidget(m_export);
    toolbar->addWidget(m_editSwitch);
    toolbar->addWidget(m_enableSwitch);
    toolbar->addStretch(1);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, QColor(255, 255, 255, 51));
    divider->setPalette(dividerPalette);

    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_hint->setContentsMargins(16, 16, 16, 16);
    QPalette hintPalette = m_hint->palette();
    hintPalette.setColor(QPalette::WindowText, QColor(255, 255, 255, 179));
    m_hint->setPalette(hintPalette);

    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    // This stretch stays the last item, since rows are inserted at their own index in front of it;
    // it keeps a short list at the top.
    m_rowsLayout->addStretch(1);
    m_list->setFrameShape(QFrame::NoFrame);
    // The rows get the viewport's width, so a long name is cut in its label instead of making the
    // list scroll sideways.
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setWidget(m_rowsHost);
    m_content->addWidget(m_hint);
    m_content->addWidget(m_list);

    // The rows are the operator's own, but their order and the next-cue steps follow QLab's
    // cue list: when QLab left it incomplete, the window says so.
    m_notice->setObjectName(QStringLiteral("micPlotNotice"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(16, 8, 16, 10);
    QPalette noticePalette = m_notice->palette();
    noticePalette.setColor(QPalette::WindowText, standardColor(StandardColor::Yellow));
    m_notice->setPalette(noticePalette);
    m_notice->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(toolbar);
    layout->addWidget(divider);
    layout->addWidget(m_content, 1);
    layout->addWidget(m_notice);

    connect(m_stepper, &MicCountStepper::stepRequested, this, [this](int delta) {
        // The step counts from the model's value, not from the number on the stepper; at a limit
        // the clamp gives that limit again.
        const qint64 next = m_oscManager.micCount.get() + delta;
        m_oscManager.setMicCount(
            std::clamp<qint64>(next, MicCountStepper::minimum, MicCountStepper::maximum));
    });
    connect(m_export, &QAbstractButton::clicked, this, &MicPlotView::exportPDF);
    // The switches are connected through clicked, which setChecked() does not emit, so refresh()
    // can set them without running these handlers.
    connect(m_editSwitch, &QAbstractButton::clicked, this, &MicPlotView::setEditingMics);
    connect(m_enableSwitch, &QAbstractButton::clicked, this,
            [this](bool on) { m_oscManager.setMicPlotEnabled(on); });

    auto* viewRefresh = new ViewRefresh(this, [this] { refresh(); });
    viewRefresh->observe(m_oscManager);
    // The first fill needs every widget above in place, so it comes after the layouts and
    // connections.
    refresh();
    applyWindowPin(this);
}

MicPlotView::~MicPlotView()
{
    // Runs while the members still exist; closeSheet() also cuts the sheet's connection, so it
    // cannot call back into a view that is being destroyed.
    closeSheet();
}

MicEditorSheet* MicPlotView::sheet() const
{
    return m_sheet;
}

void MicPlotView::setEditingCueID(const std::optional<QString>& id)
{
    // Setting the same id again does nothing, so refresh() may clear it on each pass over an empty
    // list.
    if (id == m_editingCueID)
        return;
    m_editingCueID = id;
    syncSheet();
}

void MicPlotView::setEditingMics(bool editing)
{
    m_isEditingMics = editing;
    if (!editing)
        setEditingCueID(std::nullopt);
    // The flag reaches the rows as part of their state, so each of them rebuilds its badges.
    refresh();
}

void MicPlotView::exportPDF()
{
    // The button is disabled without records, but this method can also be called directly.
    if (m_oscManager.micPlotRecords.get().empty())
        return;
    MicPlotExport::start(m_oscManager.micPlotRecords.get(), m_oscManager.micCount.get());
}

void MicPlotView::refresh()
{
    const std::vector<MicPlotRecord>& records = m_oscManager.micPlotRecords.get();
    m_stepper->setValue(m_oscManager.micCount.get());
    m_export->setEnabled(!records.empty());
    m_editSwitch->setChecked(m_isEditingMics);
    m_enableSwitch->setChecked(m_oscManager.micPlotEnabled.get());

    // The editor closes when a change of the record list leaves its record out.
    QStringList ids;
    ids.reserve(qsizetype(records.size()));
    for (const MicPlotRecord& record : records)
        ids << record.id;
    // Only a changed list of ids closes the editor here. An id that was set without being in the
    // list keeps its editor while the ids stay the same.
    if (ids != m_lastRecordIDs && m_editingCueID && !ids.contains(*m_editingCueID))
        setEditingCueID(std::nullopt);
    m_lastRecordIDs = ids;

    const QString& message = m_oscManager.micPlotMessage.get();
    const bool incomplete = !m_oscManager.micPlotLoading.get() && isUnansweredText(message);
    m_notice->setText(incomplete ? message : QString());
    m_notice->setVisible(incomplete);

    if (records.empty()) {
        m_content->setCurrentWidget(m_hint);
        setEditingCueID(std::nullopt); // the editor belongs to the list
    } else {
        m_content->setCurrentWidget(m_list);
    }
    // Runs for an empty list too, where it removes the rows that are left.
    syncRows();
    syncSheet();
}

void MicPlotView::syncRows()
{
    const std::vector<MicPlotRecord>& records = m_oscManager.micPlotRecords.get();
    // Rows that are still needed are taken out of the old map one by one; what remains in it
    // afterwards has no record any more.
    QHash<QString, MicPlotRow*> previous = std::exchange(m_rowsByKey, {});
    std::vector<MicPlotRow*> rows;
    rows.reserve(records.size());
    QHash<QString, int> occurrences;

    for (const MicPlotRecord& record : records) {
        MicPlotRowState state;
        state.record = record;
        state.micCount = m_oscManager.micCount.get();
        state.editing = m_isEditingMics;
        state.fontName = m_oscManager.elapsedTimeFontName.get();
        state.fontDesign = m_oscManager.elapsedTimeFontDesign.get();

        // The counter starts at 0 for an id not seen before. If the first of two equal ids goes,
        // the second takes over its key and widget, and setState() gives that widget the right
        // content.
        const QString key = rowKey(record.id, occurrences[record.id]++);
        // take() yields a null pointer for an unknown key, which means a new row.
        MicPlotRow* row = previous.take(key);
        if (row) {
            row->setState(state);
        } else {
            row = new MicPlotRow(m_oscManager, state, m_rowsHost);
            connect(row, &MicPlotRow::editRequested, this,
                    [this](const QString& id) { setEditingCueID(id); });
        }
        m_rowsByKey.insert(key, row);
        rows.push_back(row);
    }
    for (MicPlotRow* gone : std::as_const(previous)) {
        m_rowsLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater(); // one of its badges may be running its click
    }
    // Compares the widgets, not their content: the same rows in the same order leave the layout
    // alone.
    if (rows != m_rows) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // After step i the places 0 to i are final. From A, B, C to C, A, B only C moves, from
            // 2 to 0, and the others then match. A new row has index -1 and is simply inserted.
            if (m_rowsLayout->indexOf(rows[i]) != int(i)) {
                m_rowsLayout->removeWidget(rows[i]);
                m_rowsLayout->insertWidget(int(i), rows[i]);
            }
        }
        m_rows = std::move(rows);
    }
}

void MicPlotView::syncSheet()
{
    // A sheet for another record goes first, so that the code below either finds the right sheet
    // or makes a new one.
    if (m_sheet && (!m_editingCueID || m_sheet->recordID() != *m_editingCueID))
        closeSheet();
    if (m_editingCueID && m_oscManager.micPlotRecords.get().empty())
        m_editingCueID.reset(); // the editor belongs to the list, which the hint replaces
    if (!m_editingCueID)
        return;
    if (!m_sheet) {
        m_sheet = new MicEditorSheet(m_oscManager, *m_editingCueID, this);
        // Done, Return, Escape or the window's close: the editor is over.
        connect(m_sheet, &QDialog::finished, this, [this] { setEditingCueID(std::nullopt); });
        // open() returns at once, so the model's changes keep arriving and later passes refresh
        // the sheet.
        m_sheet->open();
    } else {
        m_sheet->refresh();
    }
}

void MicPlotView::closeSheet()
{
    if (!m_sheet)
        return;
    // The pointer is cleared and the connection cut before the sheet hides. When the editor moves
    // from one cue to another, a late finished signal of the old sheet would otherwise clear the
    // new id.
    MicEditorSheet* sheet = m_sheet;
    m_sheet = nullptr;
    sheet->disconnect(this);
    sheet->hide();
    sheet->deleteLater(); // it may be finishing its own click
}

} // namespace vantrel
