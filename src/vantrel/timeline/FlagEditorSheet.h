#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace vantrel {

class ColorWell;
class TimelineMarkStore;
struct TimelineState;

// The flag editor: the title ("添加旗帜" for a new flag, "旗帜设置" for an existing one), the
// colour "颜色" and the buttons "删除" (existing flags only), "取消" and "完成" (the default:
// Return). Esc cancels. It edits the state's flag draft and applies it through the mark store.
// Window-modal, opened with open(); it deletes itself when it closes. Main thread only.
class FlagEditorSheet : public QDialog {
    Q_OBJECT
public:
    FlagEditorSheet(TimelineState& state, TimelineMarkStore& store, QWidget* parent);

    QLabel& title() const { return *m_title; }
    ColorWell& colorWell() const { return *m_color; }
    QPushButton* deleteButton() const { return m_delete; } // none for a new flag
    QPushButton& cancelButton() const { return *m_cancel; }
    QPushButton& doneButton() const { return *m_done; }

    void accept() override;
    void reject() override;

private:
    TimelineState& m_state;
    TimelineMarkStore& m_store;
    QLabel* m_title;
    ColorWell* m_color;
    QPushButton* m_delete = nullptr;
    QPushButton* m_cancel;
    QPushButton* m_done;
};

} // namespace vantrel
