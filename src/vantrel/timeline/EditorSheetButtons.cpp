#include "EditorSheetButtons.h"

#include "ui/FontSize.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace vantrel {

QLabel* addEditorSheetTitle(QDialog& dialog, QBoxLayout& column)
{
    auto* title = new QLabel(dialog.windowTitle(), &dialog);
    title->setFont(systemFont(13, QFont::Bold));
    column.addWidget(title);
    return title;
}

EditorSheetButtons addEditorSheetButtons(QDialog& dialog, QBoxLayout& column, bool editing,
                                         std::function<void()> deleteMark)
{
    EditorSheetButtons buttons;
    auto* row = new QHBoxLayout;
    if (editing) {
        buttons.deleteButton = new QPushButton(QStringLiteral("删除"), &dialog);
        buttons.deleteButton->setAutoDefault(false);
        QObject::connect(buttons.deleteButton, &QPushButton::clicked, &dialog,
                         [&dialog, deleteMark = std::move(deleteMark)] {
                             deleteMark();
                             dialog.done(QDialog::Accepted + 1); // neither "完成" nor "取消"
                         });
        row->addWidget(buttons.deleteButton);
    }
    row->addStretch(1);
    buttons.cancelButton = new QPushButton(QStringLiteral("取消"), &dialog);
    buttons.cancelButton->setAutoDefault(false);
    QObject::connect(buttons.cancelButton, &QPushButton::clicked, &dialog, &QDialog::reject);
    row->addWidget(buttons.cancelButton);
    buttons.doneButton = new QPushButton(QStringLiteral("完成"), &dialog);
    buttons.doneButton->setDefault(true);
    QObject::connect(buttons.doneButton, &QPushButton::clicked, &dialog, &QDialog::accept);
    row->addWidget(buttons.doneButton);
    column.addLayout(row);
    return buttons;
}

} // namespace vantrel
