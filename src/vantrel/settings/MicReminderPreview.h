#pragma once

#include "cueviews/MicReminderGrid.h"

#include <QWidget>

namespace vantrel {

// The settings window's preview of the reminder grid: a black box 200 high with rounded corners
// and a faint white edge, the grid centred in it and shrunk to fit (never enlarged). The content
// size that decides the scale is the larger of the estimate (micReminderContentSize) and what the
// badges actually take, and the box clips, so no badge ink leaves it. Takes no clicks.
// Main thread only.
class MicReminderPreview : public QWidget {
    Q_OBJECT
public:
    explicit MicReminderPreview(QWidget* parent = nullptr);

    static constexpr int boxHeight = 200;

    // The grid and the estimated content size (cw, ch) the scale divides by.
    void setGrid(const MicReminderGridFace& face, const QSizeF& estimatedSize);
    const MicReminderGridFace& grid() const { return m_face; }
    // min(W / cw, H / ch, 1) for the current size.
    double scale() const;

    QSize sizeHint() const override { return {200, boxHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MicReminderGridFace m_face;
    QSizeF m_estimate;
};

} // namespace vantrel
