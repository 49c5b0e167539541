#pragma once

#include <QAbstractButton>

namespace vantrel {

// The mic plot's export button, 100 × 34: the share symbol and "导出" in black on yellow, or
// faint white on a faint fill while there is nothing to export (then it is disabled). Main
// thread only.
class MicPlotExportButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit MicPlotExportButton(QWidget* parent = nullptr);

    static constexpr QSize fixedSize{100, 34};
    QSize sizeHint() const override { return fixedSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vantrel
