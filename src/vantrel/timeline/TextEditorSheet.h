#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QAbstractButton;
class QPushButton;
class QSlider;

namespace vantrel {

class ColorWell;
class FontPicker;
class TimelineMarkStore;
struct TimelineState;

// The text editor: title ("添加文字" / "文字设置"), the text "文字内容", the font (FontPicker:
// PostScript names, first row the system font), "大小 N" with a slider from 10 to 48, the colour
// "颜色", the B, I and U toggles with a live preview, and the buttons "删除" (existing marks
// only), "取消" and "完成" (the default: Return). Esc cancels. It edits the state's text draft
// and applies it through the mark store. Window-modal, opened with open(); it deletes itself
// when it closes. Main thread only.
class TextEditorSheet : public QDialog {
    Q_OBJECT
public:
    TextEditorSheet(TimelineState& state, TimelineMarkStore& store, QWidget* parent);

    QLabel& title() const { return *m_title; }
    QLineEdit& textField() const { return *m_text; }
    FontPicker& fontPicker() const { return *m_font; }
    QLabel& sizeLabel() const { return *m_sizeLabel; }
    QSlider& sizeSlider() const { return *m_size; }
    ColorWell& colorWell() const { return *m_color; }
    QAbstractButton& styleButton(int index) const { return *m_styles[index]; } // B, I, U
    QWidget& preview() const { return *m_preview; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton& cancelButton() const { return *m_cancel; }
    QPushButton& doneButton() const { return *m_done; }

    void accept() override;
    void reject() override;

private:
    void showDraft();

    TimelineState& m_state;
    TimelineMarkStore& m_store;
    QLabel* m_title;
    QLineEdit* m_text;
    FontPicker* m_font;
    QLabel* m_sizeLabel;
    QSlider* m_size;
    ColorWell* m_color;
    QAbstractButton* m_styles[3];
    QWidget* m_preview;
    QPushButton* m_delete = nullptr;
    QPushButton* m_cancel;
    QPushButton* m_done;
};

} // namespace vantrel
