/*
 * Gives an editor dialog its dark palette, its title label and its bottom row of buttons. The
 * caller passes the dialog and its column layout; title and buttons are appended to that column,
 * so the order of calls is the order on screen. The dialog owns the widgets, and the returned
 * pointers only refer to them.
 */
#include "EditorSheetButtons.h"

#include "ui/FontSize.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace vantrel {

void useDarkSheetScheme(QDialog& dialog)
{
    const QColor white(Qt::white);
    const QColor dimmed(255, 255, 255, 77);
    QPalette dark = dialog.palette();
    dark.setColor(QPalette::Window, QColor(0x26, 0x26, 0x28));
    dark.setColor(QPalette::WindowText, white);
    dark.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2c, 0x2e));
    dark.setColor(QPalette::Text, white);
    dark.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 115));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    dark.setColor(QPalette::ButtonText, white);
    dark.setColor(QPalette::BrightText, white);
    dark.setColor(QPalette::Light, QColor(0x5a, 0x5a, 0x5e));
    dark.setColor(QPalette::Midlight, QColor(0x48, 0x48, 0x4a));
    dark.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x32));
    dark.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    dark.setColor(QPalette::HighlightedText, white);
    dark.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3c));
    dark.setColor(QPalette::ToolTipText, white);
    // Must follow the calls above: `setColor` without a group sets the disabled colours too and
    // would overwrite the dimmed white (77 of 255, about 30 % opaque).
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, dimmed);
    dialog.setPalette(dark);
    dialog.setAutoFillBackground(true);
}

// The window title is read once, so it must be set before this call.
QLabel* addEditorSheetTitle(QDialog& dialog, QBoxLayout& column)
{
    auto* title = new QLabel(dialog.windowTitle(), &dialog);
    title->setFont(systemFont(13, QFont::Bold));
    column.addWidget(title);
    return title;
}

// `deleteMark` is used only when `editing` is true and must then hold a callable.
EditorSheetButtons addEditorSheetButtons(QDialog& dialog, QBoxLayout& column, bool editing,
                                         std::function<void()> deleteMark)
{
    EditorSheetButtons buttons;
    auto* row = new QHBoxLayout;
    if (editing) {
        buttons.deleteButton = new QPushButton(QStringLiteral("删除"), &dialog);
        // Push buttons in a dialog are auto-default at first; switched off here, Return does not
        // trigger this button merely because it has the focus.
        buttons.deleteButton->setAutoDefault(false);
        QObject::connect(buttons.deleteButton, &QPushButton::clicked, &dialog,
                         [&dialog, deleteMark = std::move(deleteMark)] {
                             // The mark is deleted before `done` emits `finished`, so its handlers
                             // already see it gone. The code is 2, for which Qt emits neither
                             // `accepted` nor `rejected`.
                             deleteMark();
                             dialog.done(QDialog::Accepted + 1); // neither "完成" nor "取消"
                         });
        row->addWidget(buttons.deleteButton);
    }
    // The stretch pushes the next two buttons to the right edge and leaves the delete button, if
    // present, at the left.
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
