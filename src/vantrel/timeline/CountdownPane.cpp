/*
 * Shows the countdown blocks in a scroll area and keeps them current. A pass, the refresh
 * schedule, a scroll or a show event leads to layOutStrip(), which asks for the blocks in sight,
 * sizes the canvas and hands it the new strip. The canvas compares that strip with the one it
 * holds and requests repaints for what differs. Its paint copies each block's ground from an image
 * kept by place, then draws the texts over it. Where the painter cannot copy images exactly, the
 * ground is drawn directly.
 */
#include "CountdownPane.h"

#include "timeline/ResizeGrip.h"
#include "timeline/TimelineGestures.h"
#include "timeline/TimelineRows.h"

#include "show/OSCManager.h"

#include "cueviews/DrawingRules.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// Each block draws two texts a second: the fonts are made once per size, not per text. Main
// thread only.
const QFont& countdownFont(double points)
{
    // The returned reference lasts only until a later call inserts or clears; drawTexts() passes
    // it straight to setFont(), which copies. The key is the size asked for, not the bounded one.
    static QHash<double, QFont> fonts;
    const auto known = fonts.constFind(points);
    if (known != fonts.constEnd())
        return known.value();
    if (fonts.size() >= 16) // sizes follow the pane's height; a few at a time
        fonts.clear();
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPointSizeF(drawing::boundedFontSize(points));
    return fonts.insert(points, font).value();
}

// The outline's stroke and its anti-aliasing reach this far outside a block's rectangle.
constexpr double blockBleed = 2;

// Grounds kept for blocks not drawn lately, beyond those of the last paint.
constexpr int spareGrounds = 64;

} // namespace

QPainterPath topRoundedBlockPath(const QRectF& rect)
{
    // A block 10 wide and 100 high gets radius 5, so its two corner curves meet at the middle of
    // the top. The outer max keeps an inverted rectangle from giving a negative radius.
    const double r = std::max(0.0, std::min({8.0, rect.width() / 2, rect.height() / 2}));
    QPainterPath path;
    path.moveTo(rect.left(), rect.bottom());
    path.lineTo(rect.left(), rect.top() + r);
    path.quadTo(rect.topLeft(), QPointF(rect.left() + r, rect.top()));
    path.lineTo(rect.right() - r, rect.top());
    path.quadTo(rect.topRight(), QPointF(rect.right(), rect.top() + r));
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    return path;
}

namespace {

void drawGroundPaths(QPainter& painter, const CountdownBlock& block)
{
    const QPainterPath path = topRoundedBlockPath(block.rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // The fills take the outline's shape (rather than a clip, whose anti-aliased mask would
    // depend on the area being repainted).
    QPainterPath header;
    header.addRect(block.header);
    QPainterPath body;
    body.addRect(block.body);
    painter.fillPath(path.intersected(header), block.headerFill);
    painter.fillPath(path.intersected(body), block.bodyFill);

    painter.setBrush(Qt::NoBrush);
    // Half of the stroke falls outside the outline: 1 point for a playing block, half a point
    // otherwise. A much wider pen needs a larger blockBleed, or the images and repaint areas cut
    // it off.
    painter.setPen(block.playing ? drawing::strokePen(QColor(Qt::white), 2)
                                 : drawing::strokePen(QColor::fromRgbF(0, 0, 0, 0.45f), 1));
    painter.drawPath(path);
    painter.restore();
}

void drawTexts(QPainter& painter, const CountdownBlock& block)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Text stays within its block, so a long number never reaches a neighbour.
    painter.setClipRect(block.rect, Qt::IntersectClip);
    painter.setFont(countdownFont(block.numberFontSize));
    painter.setPen(block.numberColor);
    painter.drawText(block.header, Qt::AlignCenter, block.number);
    painter.setFont(countdownFont(block.secondsFontSize));
    painter.setPen(block.secondsColor);
    painter.drawText(block.body, Qt::AlignCenter, block.seconds);
    painter.restore();
}

// A ground image lands on whole device pixels only under a painter that moves by whole pixels.
bool copiesGroundsExactly(const QPainter& painter)
{
    // At a ratio of 1.5 an image placed at x = 3 would start at 4.5 device pixels and could not be
    // copied pixel for pixel; scaling, rotation or a fractional offset spoil it likewise. Such
    // painters get the paths drawn directly.
    const QTransform& transform = painter.deviceTransform();
    const qreal ratio = painter.device()->devicePixelRatioF();
    return transform.type() <= QTransform::TxTranslate &&
           transform.dx() == std::floor(transform.dx()) &&
           transform.dy() == std::floor(transform.dy()) && ratio == std::floor(ratio) && ratio >= 1;
}

} // namespace

CountdownGround CountdownGround::of(const CountdownBlock& block, qreal devicePixelRatio)
{
    CountdownGround ground;
    ground.block = block;
    // Rounds outward to whole points: a block from 46.5 to 87 grows to 44.5…89 and then to 44…89.
    // With a whole ratio both the origin and the size are whole device pixels.
    const QRect area =
        block.rect.adjusted(-blockBleed, -blockBleed, blockBleed, blockBleed).toAlignedRect();
    ground.origin = area.topLeft();
    ground.image = QImage(area.size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    ground.image.setDevicePixelRatio(devicePixelRatio);
    // The black must lie below the paths already here: the opaque image replaces whatever it is
    // copied over, and the fills may be translucent.
    ground.image.fill(Qt::black);
    QPainter painter(&ground.image);
    painter.translate(-ground.origin);
    drawGroundPaths(painter, block);
    return ground;
}

bool CountdownGround::fits(const CountdownBlock& other, qreal devicePixelRatio) const
{
    // Texts and their colours are left out, so a changed second keeps the image. A null image, as
    // in a new entry of the map, never fits.
    return !image.isNull() && image.devicePixelRatio() == devicePixelRatio &&
           block.rect == other.rect && block.header == other.header && block.body == other.body &&
           block.headerFill == other.headerFill && block.bodyFill == other.bodyFill &&
           block.playing == other.playing;
}

void drawCountdownBlock(QPainter& painter, const CountdownBlock& block)
{
    if (copiesGroundsExactly(painter)) {
        const CountdownGround ground =
            CountdownGround::of(block, painter.device()->devicePixelRatioF());
        painter.drawImage(ground.origin, ground.image);
    } else {
        drawGroundPaths(painter, block);
    }
    drawTexts(painter, block);
}

CountdownStripCanvas::CountdownStripCanvas(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("countdownStrip"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CountdownStripCanvas::setStrip(CountdownLayout strip)
{
    // Most refreshes fall within the same whole second: those repaint nothing. Over the same
    // arrangement only the blocks that changed repaint.
    const bool arranged = strip.pitch == m_strip.pitch &&
                          strip.contentWidth == m_strip.contentWidth &&
                          strip.overflow == m_strip.overflow &&
                          strip.canvasHeight == m_strip.canvasHeight &&
                          strip.firstBlock == m_strip.firstBlock &&
                          strip.blocks.size() == m_strip.blocks.size();
    QRegion changed;
    if (arranged) {
        for (std::size_t i = 0; i < strip.blocks.size(); ++i) {
            const CountdownBlock& now = strip.blocks[i];
            const CountdownBlock& before = m_strip.blocks[i];
            if (now == before)
                continue;
            for (const QRectF& rect : {now.rect, before.rect})
                changed += rect.adjusted(-blockBleed, -blockBleed, blockBleed, blockBleed)
                               .toAlignedRect();
        }
    }
    // Both the comparison and the collected areas need the old strip, so it is replaced only now.
    // update() merely schedules a paint, which then reads the new one.
    m_strip = std::move(strip);
    if (!arranged)
        update();
    else if (!changed.isEmpty())
        update(changed);
}

void CountdownStripCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF area = event->rect();
    painter.fillRect(area, Qt::black);
    const std::vector<CountdownBlock>& blocks = m_strip.blocks;
    if (blocks.empty() || !(m_strip.pitch > 0))
        return;
    // Block i of the strip sits at i × pitch + 2: only those laid out that meet the area are
    // drawn (the strip lays out those in sight).
    const auto laidOut = double(m_strip.firstBlock);
    // With pitch 60, firstBlock 10 and an area from 660 to 780, first is floor(656 ÷ 60) − 10 = 0
    // and last is ceil(782 ÷ 60) − 10 = 4. The range may hold a block too many at either end; the
    // intersection test in the loop drops it.
    const double first = std::floor((area.left() - blockBleed - 2) / m_strip.pitch) - laidOut;
    const double last = std::ceil((area.right() + blockBleed) / m_strip.pitch) - laidOut;
    const auto count = double(blocks.size());
    // Clamped while still doubles, as converting a negative double to an unsigned type is
    // undefined. An area well beyond the blocks laid out gives begin equal to end.
    const auto begin = std::size_t(std::clamp(first, 0.0, count));
    const auto end = std::size_t(std::clamp(last + 1, 0.0, count));
    ++m_paints;
    const bool copies = copiesGroundsExactly(painter);
    const qreal ratio = painter.device()->devicePixelRatioF();
    for (std::size_t i = begin; i < end; ++i) {
        const CountdownBlock& block = blocks[i];
        if (!block.rect.adjusted(-blockBleed, -blockBleed, blockBleed, blockBleed).intersects(area))
            continue;
        if (!copies) {
            drawCountdownBlock(painter, block);
            continue;
        }
        // The key is the place among all blocks shown, not the cue. When a cue leaves the strip
        // the others shift places, and fits() then notices a block that looks different.
        Ground& kept = m_grounds[m_strip.firstBlock + i];
        if (!kept.ground.fits(block, ratio))
            kept.ground = CountdownGround::of(block, ratio);
        kept.lastUse = m_paints;
        painter.drawImage(kept.ground.origin, kept.ground.image);
        drawTexts(painter, block);
    }
    // With 12 blocks in range, nothing is dropped until more than 76 grounds are held; then every
    // one not drawn in this paint goes. Scrolling back a little thus finds its images again.
    if (m_grounds.size() > qsizetype(end - begin) + spareGrounds)
        m_grounds.removeIf([this](const auto& entry) { return entry.value().lastUse < m_paints; });
}

CountdownPane::CountdownPane(TimelineState& state, IndexedShow& show, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_show(show)
    , m_grip(new ResizeGrip(this))
    , m_scrollArea(new QScrollArea(this))
    , m_canvas(new CountdownStripCanvas)
{
    setObjectName(QStringLiteral("countdownPane"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#countdownPane, QScrollArea, QScrollArea > QWidget { background: black; border: none; }"
        "QScrollBar:horizontal { height: 14px; background: black; margin: 0; }"
        "QScrollBar::handle:horizontal { background: rgba(255, 255, 255, 90); min-width: 24px;"
        " margin: 4px 2px; border-radius: 3px; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }"));
    m_scrollArea->setObjectName(QStringLiteral("countdownScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(false);
    // The canvas is created without a parent; setWidget() makes the scroll area its owner.
    m_scrollArea->setWidget(m_canvas);
    // Scrolling brings other blocks into sight.
    connect(m_scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { layOutStrip(); });
    m_grip->setHandlers(
        [this](QPointF start, QPointF location) {
            countdownDragChanged(m_state, start, location, m_paneHeight);
            emit stateChanged();
        },
        [this] {
            countdownDragEnded(m_state);
            emit stateChanged();
        });
}

CountdownPane::~CountdownPane() = default;

void CountdownPane::showPass(const LayoutPass& pass)
{
    m_width = std::max(0.0, drawing::boundedCoordinate(pass.windowWidth));
    m_height = std::max(1.0, drawing::boundedCoordinate(pass.countdownInnerHeight));
    m_paneHeight = pass.countdownPaneHeight;
    const int width = int(std::lround(m_width));
    const int handle = int(TimelineState::resizeHandleHeight);
    const int inner = int(std::lround(m_height));
    m_grip->setGeometry(0, 0, width, handle);
    m_scrollArea->setGeometry(0, handle, width, inner);
    Arrangement now = arrangement(pass);
    if (now != m_arrangement) {
        m_arrangement = std::move(now);
        layOutStrip();
    }
    if (pass.countdownInterval != m_interval) {
        m_interval = pass.countdownInterval;
        // A hidden pane only notes the new interval; showEvent() starts the schedule with it.
        if (isVisible())
            scheduleRefresh();
    }
}

CountdownPane::Arrangement CountdownPane::arrangement(const LayoutPass& pass) const
{
    // The row list compares by pointer: a new list counts as a change even with equal rows, and
    // holding the pointer keeps the old list's address from being reused.
    Arrangement arrangement{m_width, m_height, pass.rowList, {}, m_state.followPlayhead,
                            m_state.lastFollowedCueID};
    for (const PlayingCue& cue : m_show.model().playingCues())
        arrangement.playing.push_back(
            {cue.id, cue.isRunning, cue.isPaused, cue.infiniteLoop, cue.duration});
    return arrangement;
}

void CountdownPane::layOutStrip()
{
    if (m_layingOut)
        return; // the scroll bar moved while the canvas took its new size: see below
    m_layingOut = true;
    const ShowSnapshot show = m_show.snapshot();
    const auto rows = sharedTimelineRows(show);
    const QScrollBar& bar = *m_scrollArea->horizontalScrollBar();
    // Only the blocks in sight are laid out. A new size of the canvas can move the bar; the
    // blocks are then laid out once more where it stopped.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int left = bar.value();
        CountdownLayout strip =
            countdownLayout(m_state, show, *rows, m_width, m_height, left, left + m_width);
        // The bar takes the 14 points the strip leaves free below the canvas when it overflows.
        m_scrollArea->setHorizontalScrollBarPolicy(strip.overflow ? Qt::ScrollBarAlwaysOn
                                                                  : Qt::ScrollBarAlwaysOff);
        // Rounding up keeps the last fraction of a point reachable by scrolling. A strip that fits
        // takes the same rounded width as the scroll area, so there is nothing to scroll.
        const int canvasWidth =
            int(strip.overflow ? std::ceil(strip.contentWidth) : std::lround(m_width));
        m_canvas->resize(canvasWidth, int(std::lround(strip.canvasHeight)));
        m_canvas->setStrip(std::move(strip));
        // Say the view is 800 wide at 900 and the canvas shrinks to 1200: the bar stops at 400,
        // while the blocks were laid out for 900 to 1700. The second round lays them out from 400.
        if (bar.value() == left)
            break;
    }
    m_layingOut = false;
}

void CountdownPane::scheduleRefresh()
{
    const auto period = toDuration(std::chrono::duration<double>(m_interval));
    m_refresh = m_show.model().scheduler().schedule(
        period,
        [this] {
            layOutStrip();
            emit refreshed();
        },
        period);
}

void CountdownPane::showEvent(QShowEvent*)
{
    // Nothing refreshed the strip on schedule while the pane was hidden, so it is laid out before
    // the schedule starts.
    layOutStrip();
    scheduleRefresh();
}

void CountdownPane::hideEvent(QHideEvent*)
{
    // showPass() starts no schedule while the pane is hidden, so none is held until showEvent().
    m_refresh.reset();
}

} // namespace vantrel
