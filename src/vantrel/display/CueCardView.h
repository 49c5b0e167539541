#pragma once

#include "CardBorders.h"
#include "DiagonalStripePattern.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace vantrel {

class CardBorderView;
class CueNameLabel;
class FadeCueIcon;
class Scheduler;

// The name box of a cue card (NEXT CUE, PLAYING CUE): the fade mark and the wrapping name, the
// duration at the right, behind them the progress fill growing from the
// left and diagonal stripes while the cue is disarmed, and the outline of the border settings.
// The card rectangle sits half an outline inside the widget, so the outline, centred on the
// card's edge, shows whole. Its height follows its width (the name wraps).
//
// Room for the duration: five times the font size, or the duration's own width and its padding
// where that is more (an hour or longer), while the name's longest word still fits beside it;
// narrower, only as much as the name then leaves, down to the duration's own width and its
// padding, so the two never touch. The duration goes on a line of its own below the name (at the
// right, as beside it) where a word would break beside it, or where the name wraps and would keep
// less than half the line beside the duration's full room; a name that fits beside it stays there.
// As the card narrows the duration moves below once and stays; where it is wider than the line
// there (a long duration in a narrow window, a large font), it shrinks until it fits whole. The
// name always shows, never under the duration, wrapping where its script allows a break, inside a
// word only when the word alone is wider than the line. Its size hint is the card with the name's
// lines unwrapped (a name of 32 average characters at least). Main thread only.
class CueCardView : public QWidget {
    Q_OBJECT
public:
    static constexpr int namePadding = 12;
    static constexpr int durationTrailingPadding = 12;

    explicit CueCardView(Scheduler& scheduler, QWidget* parent = nullptr);

    struct Content {
        QString name;
        std::optional<QString> durationLabel;
        bool fade = false;
        bool disarmed = false;
        double progress = 0; // played share, 0 to 1: the fill's share of the card's width
        QColor progressColor;
        QFont font;
        double fontSize = 70; // bounded: the fade mark's side, the duration's reserve
        CardBorder border;
        bool operator==(const Content&) const = default;
    };
    void setContent(const Content& content);
    const Content& content() const { return m_content; }

    QRectF cardRect() const;
    // The room kept at the right for the duration in a card `width` wide (0 while it is below).
    int durationReserve(int width) const;
    // Whether the duration takes a line of its own below the name in a card `width` wide.
    bool durationBelow(int width) const;
    // The duration's font in a card `width` wide: the content's, smaller where that is wider
    // than the line below the name.
    QFont durationFont(int width) const;
    // The stripes while disarmed: white at 0.48, half an outline inside the card.
    std::optional<DiagonalStripePattern> stripes() const;
    // The progress fill in the card's colour at 0.3; empty at progress 0.
    QRectF progressRect() const;

    CueNameLabel* nameLabel() const { return m_name; }
    QLabel* durationLabel() const { return m_duration; }
    FadeCueIcon* fadeIcon() const { return m_fadeIcon; }
    CardBorderView* borderView() const { return m_border; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double margin() const;
    // The name's and fade mark's room in a card `width` wide, before the duration's reserve.
    int contentWidth(int width) const;
    struct NameRoom {
        int reserve = 0; // at the right of the name for the duration
        bool below = false; // the duration on its own line below the name
    };
    NameRoom nameRoom(int width) const;
    // The duration's height in a card `width` wide.
    int durationHeight(int width) const;
    // The duration's text at the content's font and its trailing padding, in whole pixels.
    int durationRoom() const;
    // The room a wide card keeps for the duration: the larger of five times the font size and
    // the duration's own room; 0 without a duration.
    int fullDurationReserve() const;
    void placeName();
    void placeOverlays();

    Content m_content;
    FadeCueIcon* m_fadeIcon;
    CueNameLabel* m_name;
    QLabel* m_duration;
    QSize m_durationSize; // the label's size at the content's font
    CardBorderView* m_border;
};

} // namespace vantrel
