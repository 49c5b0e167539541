#include "FlagEditorSheet.h"

#include "timeline/ColorWell.h"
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
    const bool editing = state.editingFlagID.has_value();
    setWindowTitle(editing ? QStringLiteral("旗帜设置") : QStringLiteral("添加旗帜"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    m_title = new QLabel(windowTitle(), this);
    m_title->setFont(systemFont(13, QFont::Bold));
    column->addWidget(m_title);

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

    auto* buttons = new QHBoxLayout;
    if (editing) {
        m_delete = new QPushButton(QStringLiteral("删除"), this);
        m_delete->setAutoDefault(false);
        connect(m_delete, &QPushButton::clicked, this, [this] {
            deleteEditedFlag(m_state, m_store);
            done(QDialog::Rejected + 2); // closed by neither "完成" nor "取消"
        });
        buttons->addWidget(m_delete);
    }
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_done = new QPushButton(QStringLiteral("完成"), this);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_done);
    column->addLayout(buttons);
}

void FlagEditorSheet::accept()
{
    saveFlagDraft(m_state, m_store);
    QDialog::accept();
}

void FlagEditorSheet::reject()
{
    cancelFlagEditor(m_state);
    QDialog::reject();
}

} // namespace vantrel
