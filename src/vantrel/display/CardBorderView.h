#pragma once

#include "CardBorders.h"

#include "ui/FrameClock.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace vantrel {

class Scheduler;

// A card's outline laid over the card: drawn centred on the card rectangle (the widget's rect
// less the margin set by the owner), taking no mouse events. While it is shown and its outline
// animates it holds a ticket of the frame clock and redraws on every frame; otherwise it ticks
// not at all. Main thread only; the scheduler outlives it.
class CardBorderView : public QWidget {
    Q_OBJECT
public:
    CardBorderView(Scheduler& scheduler, QWidget* parent = nullptr);
    ~CardBorderView() override;

    const CardBorder& border() const { return m_border; }
    void setBorder(const CardBorder& border);
    // Space left around the card for the outer half of the outline.
    void setCardMargin(double margin);
    QRectF cardRect() const;

    bool isAnimating() const { return bool(m_ticket); }
    double shownWallSeconds() const { return m_wallSeconds; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTicket();

    Scheduler& m_scheduler;
    CardBorder m_border;
    double m_margin = 0;
    double m_wallSeconds = 0;
    MarqueeBorder::Outlines m_outlines;
    // What the last frame's time draws, for the next frame's repaint.
    struct LastRegion {
        QRectF card;
        double seconds = 0;
        QRegion region;
    };
    std::optional<LastRegion> m_lastRegion;
    std::unique_ptr<FrameClock::Ticket> m_ticket;
};

} // namespace vantrel
