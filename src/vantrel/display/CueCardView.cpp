#include "CueCardView.h"

#include "CardBorderView.h"
#include "CueNameLabel.h"
#include "FadeCueIcon.h"

#include "cueviews/DrawingRules.h"
#include "cueviews/FontToFit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// The outline's outer half never takes more than this room around the card.
constexpr double maximumMargin = 24;
constexpr int iconSpacing = 10;
constexpr int typicalNameLength = 32; // characters

// One line of plain text as a label sizes it.
QSize lineSize(const QFont& font, const QString& text)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, 4000, 4000), Qt::AlignRight, text).size();
}

} // namespace

CueCardView::CueCardView(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent)
    , m_fadeIcon(new FadeCueIcon(this))
    , m_name(new CueNameLabel(this))
    , m_duration(new QLabel(this))
    , m_border(new CardBorderView(scheduler, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Black like the window behind it, and opaque: the outline's 30 repaints a second then start
    // at the card instead of at the window's content and every panel on the way.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    for (QLabel* label : {static_cast<QLabel*>(m_name), m_duration}) {
        label->setTextFormat(Qt::PlainText);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
    }
    m_name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_duration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_fadeIcon->hide();
    m_duration->hide();

    setContent(Content{});
}

double CueCardView::margin() const
{
    const double line = borderLineWidth(m_content.border);
    return std::isfinite(line) ? std::clamp(line / 2, 0.0, maximumMargin) : 0.0;
}

QRectF CueCardView::cardRect() const
{
    const double m = margin();
    return QRectF(rect()).adjusted(m, m, -m, -m);
}

std::optional<DiagonalStripePattern> CueCardView::stripes() const
{
    if (!m_content.disarmed)
        return std::nullopt;
    QColor white(Qt::white);
    white.setAlphaF(0.48f);
    const QRectF card = cardRect();
    const double line =
        drawing::boundedLineWidth(borderLineWidth(m_content.border), card.width(), card.height());
    return DiagonalStripePattern{white, 1.5, 10, line / 2};
}

QRectF CueCardView::progressRect() const
{
    const QRectF card = cardRect();
    const double share =
        std::isnan(m_content.progress) ? 0 : std::clamp(m_content.progress, 0.0, 1.0);
    return QRectF(card.topLeft(), QSizeF(card.width() * share, card.height()));
}

void CueCardView::setContent(const Content& content)
{
    if (content == m_content && !m_name->text().isNull())
        return;
    m_content = content;
    m_name->setFont(content.font);
    m_name->setText(content.name);
    m_duration->setFont(content.font);
    m_duration->setText(content.durationLabel.value_or(QString()));
    m_duration->setVisible(content.durationLabel.has_value());
    m_durationSize = m_duration->sizeHint();
    m_fadeIcon->setSide(content.fontSize);
    m_fadeIcon->setVisible(content.fade);
    m_border->setBorder(content.border);

    placeName();
    placeOverlays();
    updateGeometry();
    update();
}

int CueCardView::contentWidth(int width) const
{
    const int m = int(std::ceil(margin()));
    const int icon = m_content.fade ? m_fadeIcon->sizeHint().width() + iconSpacing : 0;
    return width - 2 * (m + namePadding) - icon;
}

CueCardView::NameRoom CueCardView::nameRoom(int width) const
{
    if (!m_content.durationLabel)
        return {};
    const int line = contentWidth(width);
    const int longest = m_name->longestWordWidth();
    const int own = durationRoom();
    const int full = fullDurationReserve();
    const int reserve = std::clamp(line - longest, own, full);
    const bool wraps = m_name->oneLineWidth() > line - reserve;
    // Below, a word that would break beside the duration stays whole (or breaks less), and a
    // name that wraps gets the whole line where the full room would leave it less than half.
    // Each test only turns true as the card narrows: the duration changes sides once.
    if (line - own < longest || (wraps && 2 * (line - full) < line))
        return {0, true};
    return {reserve, false};
}

int CueCardView::durationRoom() const
{
    return m_durationSize.width() + durationTrailingPadding;
}

int CueCardView::fullDurationReserve() const
{
    if (!m_content.durationLabel)
        return 0;
    // Five times the font size holds a duration under an hour; one of an hour or more (or a
    // font whose digits are wide) gets the room its text needs.
    return std::max(int(std::ceil(5 * m_content.fontSize)), durationRoom());
}

int CueCardView::durationReserve(int width) const
{
    return nameRoom(width).reserve;
}

bool CueCardView::durationBelow(int width) const
{
    return nameRoom(width).below;
}

QFont CueCardView::durationFont(int width) const
{
    QFont font = m_content.font;
    if (!m_content.durationLabel || !durationBelow(width))
        return font;
    // Its line: the card less the name's padding at the left and its own at the right.
    const int line = width - 2 * int(std::ceil(margin())) - namePadding - durationTrailingPadding;
    const QString& text = *m_content.durationLabel;
    return fontToFit(font, line, [&](const QFont& f) {
        return f == m_content.font ? m_durationSize.width() : lineSize(f, text).width();
    });
}

int CueCardView::durationHeight(int width) const
{
    const QFont font = durationFont(width);
    if (font == m_content.font)
        return m_durationSize.height();
    return lineSize(font, *m_content.durationLabel).height();
}

int CueCardView::heightForWidth(int width) const
{
    const int m = int(std::ceil(margin()));
    const NameRoom room = nameRoom(width);
    const int name = m_name->heightForWidth(std::max(contentWidth(width) - room.reserve, 1));
    const int icon = m_content.fade ? m_fadeIcon->sizeHint().height() : 0;
    return std::max(name, icon) + (room.below ? durationHeight(width) : 0) + 2 * (m + namePadding);
}

QSize CueCardView::sizeHint() const
{
    // The name on one line beside the full reserve; room for a name of 32 average characters
    // at least, so a card opened before its show is known has room for the names to
    // come ("NO CUE" is short).
    const int m = int(std::ceil(margin()));
    const int name = std::max(m_name->sizeHint().width(),
                              typicalNameLength * QFontMetrics(m_content.font).averageCharWidth());
    const int icon = m_content.fade ? m_fadeIcon->sizeHint().width() + iconSpacing : 0;
    const int width = name + icon + fullDurationReserve() + 2 * (m + namePadding);
    return {width, heightForWidth(width)};
}

QSize CueCardView::minimumSizeHint() const
{
    return {0, heightForWidth(std::max(this->width(), 1))};
}

void CueCardView::placeName()
{
    // The fade mark, then the name, in the padded card less the duration's reserve; the name's
    // lines are centred in its height, the mark beside them.
    const int inset = int(std::ceil(margin())) + namePadding;
    const NameRoom room = nameRoom(width());
    const int below = room.below ? durationHeight(width()) : 0;
    const QRect inner = rect().adjusted(inset, inset, -inset - room.reserve, -inset - below);
    int left = inner.left();
    if (m_content.fade) {
        const QSize icon = m_fadeIcon->sizeHint();
        m_fadeIcon->setGeometry(left, inner.center().y() + 1 - icon.height() / 2, icon.width(),
                                icon.height());
        left += icon.width() + iconSpacing;
    }
    m_name->setGeometry(left, inner.top(), std::max(0, inner.right() + 1 - left),
                        std::max(0, inner.height()));
}

void CueCardView::paintEvent(QPaintEvent*)
{
    const QRectF fill = progressRect();
    const auto pattern = stripes();
    if (fill.isEmpty() && !pattern)
        return; // the card's outline repaints it 30 times a second: no painter for nothing
    QPainter painter(this);
    if (!fill.isEmpty()) {
        QColor color = m_content.progressColor;
        color.setAlphaF(color.alphaF() * 0.3f);
        painter.fillRect(fill, color);
    }
    if (pattern)
        pattern->paint(painter, cardRect());
}

void CueCardView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeName();
    placeOverlays();
}

void CueCardView::placeOverlays()
{
    m_border->setGeometry(rect());
    m_border->setCardMargin(margin());
    m_border->raise();
    const QRect card = cardRect().toAlignedRect();
    if (m_content.durationLabel)
        m_duration->setFont(durationFont(this->width()));
    const int width = std::min(m_duration->sizeHint().width(), std::max(0, card.width()));
    if (durationBelow(this->width())) {
        // Its own line under the name, at the bottom of the padded card.
        const int inset = int(std::ceil(margin())) + namePadding;
        const int height = m_duration->sizeHint().height();
        m_duration->setGeometry(card.right() + 1 - durationTrailingPadding - width,
                                this->height() - inset - height, width, height);
        return;
    }
    // Clear of the band a moving outline repaints (dots reach 2.5 line widths in), so its text,
    // drawn as outlines at these sizes, is not drawn again every frame; the same inset above
    // and below keeps the text where it was, and the name's padding keeps a line's height.
    const int reach = std::min(namePadding, int(std::ceil(5 * margin())) + 2);
    m_duration->setGeometry(card.right() + 1 - durationTrailingPadding - width, card.top() + reach,
                            width, std::max(0, card.height() - 2 * reach));
}

} // namespace vantrel
