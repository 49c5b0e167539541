#pragma once

#include <functional>

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;

namespace vantrel {

// The frame both mark editors share: the title in the headline font, and the row of buttons at
// the bottom: "删除" (only while an existing mark is edited: runs `deleteMark`, then closes),
// a stretch, "取消" (rejects: Esc does the same) and "完成" (the default: Return accepts).
struct EditorSheetButtons {
    QPushButton* deleteButton = nullptr; // none for a new mark
    QPushButton* cancelButton = nullptr;
    QPushButton* doneButton = nullptr;
};

// Gives the sheet the timeline window's dark scheme (a sheet is a window of its own and does not
// take its parent's palette): light text and controls on a dark grey ground.
void useDarkSheetScheme(QDialog& dialog);
QLabel* addEditorSheetTitle(QDialog& dialog, QBoxLayout& column);
EditorSheetButtons addEditorSheetButtons(QDialog& dialog, QBoxLayout& column, bool editing,
                                         std::function<void()> deleteMark);

} // namespace vantrel
