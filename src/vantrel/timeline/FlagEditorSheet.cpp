/*
 * Edits the colour draft held in the shared TimelineState, so the sheet keeps no copy of its own.
 * The constructor builds the controls from that state, and a picked colour goes straight into the
 * draft. Every way out then passes through accept(), which saves the draft to the store, or
 * reject(), which cancels the editing state.
 */
#include "FlagEditorSheet.h"

#include "timeline/ColorWell.h"
#include "timeline/EditorSheetButtons.h"
#include "timeline/TimelineMarkEditing.h"
#include "timeline/TimelineState.h"

#include "ui/FontSize.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

FlagEditorSheet::FlagEditorSheet(TimelineState& state, TimelineMarkStore& store, QWidget* parent)
    : QDialog(parent)
    , m_state(state)
    , m_store(store)
{
    setObjectName(QStringLiteral("flagEditorSheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(320, 180);
    useDarkSheetScheme(*this);
    // Read once: it fixes the window title and whether there is a delete button for the sheet's
    // whole life.
    const bool editing = state.editingFlagID.has_value();
    setWindowTitle(editing ? QStringLiteral("旗帜设置") : QStringLiteral("添加旗帜"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    m_title = addEditorSheetTitle(*this, *column);

    auto* colorRow = new QHBoxLayout;
    colorRow->addWidget(new QLabel(QStringLiteral("颜色"), this));
    colorRow->addStretch(1);
    m_color = new ColorWell(this);
    m_color->setColor(state.flagDraftColor);
    connect(m_color, &ColorWell::colorPicked, this,
            [this](const SRGBComponents& color) { m_state.flagDraftColor = color; });
    colorRow->addWidget(m_color);
    column->addLayout(colorRow);
    column->addStretch(1);

    const EditorSheetButtons buttons = addEditorSheetButtons(
        *this, *column, editing, [this] { deleteEditedFlag(m_state, m_store); });
    m_delete = buttons.deleteButton;
    m_cancel = buttons.cancelButton;
    m_done = buttons.doneButton;
}

void FlagEditorSheet::accept()
{
    // The draft is applied before the base class closes the sheet, because closing also schedules
    // its deletion.
    saveFlagDraft(m_state, m_store);
    QDialog::accept();
}

void FlagEditorSheet::reject()
{
    cancelFlagEditor(m_state);
    QDialog::reject();
}

} // namespace vantrel
