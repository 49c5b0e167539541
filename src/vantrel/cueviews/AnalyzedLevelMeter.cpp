/*
 * Draws a level meter from a stored waveform envelope. setInputs and showEvent anchor the needle
 * to the reported position; showFrame then estimates the current position, reads the levels there,
 * lets the needle smooth them and asks for a repaint if the picture would differ. updateTicket
 * decides whether the frame clock drives showFrame or whether it runs once per change. paintEvent
 * takes the bars from the needle and the scale from a cached picture, so the needle, the waveform
 * entry and the current levels are the state these paths share.
 */
#include "cueviews/AnalyzedLevelMeter.h"

#include "cueviews/DrawingRules.h"
#include "cueviews/SettingsFont.h"

#include "shared/NotificationCenter.h"
#include "shared/Scheduler.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace vantrel {

namespace {

struct ScaleMark {
    double db;
    const char* label;
};
// Marks belong between -60 and 0 dB: levelFraction would pin others to an end of the scale, on top
// of the mark there.
constexpr std::array<ScaleMark, 9> scaleMarks{{{0, "0"},
                                               {-3, "-3"},
                                               {-6, "-6"},
                                               {-12, "-12"},
                                               {-18, "-18"},
                                               {-24, "-24"},
                                               {-36, "-36"},
                                               {-48, "-48"},
                                               {-60, "-60"}}};

// Linear in dB, from -60 at 0 to 0 dB at 1: -18 gives 42 / 60 = 0.7 and -6 gives 0.9. Bars and
// scale marks both use it, which keeps them in step.
double levelFraction(double db)
{
    return drawing::bounded((db + 60) / 60, 0, 1, 0);
}

struct GradientStop {
    double location;
    double red, green, blue;
};
// Locations are levelFraction values: green holds up to 0.7 (-18 dB), yellow from 0.8 (-12 dB) to
// 0.9 (-6 dB), and red is reached at 0 dB. Between two stops the colours blend.
constexpr std::array<GradientStop, 6> barStops{{{0, 0.25, 0.85, 0.35},
                                                {0.7, 0.25, 0.85, 0.35},
                                                {0.8, 0.95, 0.75, 0.15},
                                                {0.9, 0.95, 0.75, 0.15},
                                                {0.95, 0.95, 0.55, 0.12},
                                                {1, 0.95, 0.22, 0.18}}};

QColor white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

// Shortest wait before a frame asks the store again for a missing waveform. Lookups from other
// places ignore it but restart the wait.
constexpr auto lookupRetry = std::chrono::seconds(1);

} // namespace

MeterStyle MeterStyle::card()
{
    // The values fill MeterStyle in the order of its fields, so reordering the four doubles there
    // would silently change both presets.
    return {MeterAxis::horizontal, 10, 22, 8, 2};
}

MeterStyle MeterStyle::timeline()
{
    return {MeterAxis::vertical, 14, 28, 11, 4};
}

void paintMeterBar(QPainter& painter, const QRectF& rect, MeterAxis axis, double rmsDb,
                   double peakDb)
{
    const double W = std::max(rect.width(), 1.0);
    const double H = std::max(rect.height(), 1.0);
    const double rms = levelFraction(rmsDb);
    const double peak = levelFraction(std::max(rmsDb, peakDb));

    painter.save();
    painter.translate(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRectF background(0, 0, W, H);
    painter.fillRect(background, white(0.08));

    const bool horizontal = axis == MeterAxis::horizontal;
    QLinearGradient gradient(0, 0, horizontal ? W : 0, horizontal ? 0 : H);
    // A vertical gradient runs downward from y = 0, so its locations are flipped: the stop at 1,
    // red, lands at the top.
    for (const GradientStop& stop : barStops)
        gradient.setColorAt(horizontal ? stop.location : 1 - stop.location,
                            QColor::fromRgbF(float(stop.red), float(stop.green), float(stop.blue)));
    QRectF marker;
    // The gradient always spans the whole bar and the clip uncovers part of it, so a colour means
    // the same level however far the bar is filled. The inner save confines the clip to the
    // gradient; the marker and outline below must not be cut by it.
    painter.save();
    if (horizontal) {
        painter.setClipRect(QRectF(0, 0, std::max(W * rms, 2.0), H));
        // The marker is centred on the peak: with W 200, H 10 and a peak fraction of 0.9 it is 2.2
        // wide and runs from 178.9 to 181.1.
        const double m = std::max(H * 0.22, 2.0);
        marker = QRectF(peak * W - m / 2, 0, m, H);
    } else {
        const double f = std::max(H * rms, 2.0);
        // y grows downward, so the uncovered part starts at H - f: with H 100 and an RMS fraction
        // of 0.25 it runs from 75 to 100.
        painter.setClipRect(QRectF(0, H - f, W, f));
        const double m = std::max(W * 0.18, 2.0);
        marker = QRectF(0, (1 - peak) * H - m / 2, W, m);
    }
    painter.fillRect(background, gradient);
    painter.restore();

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(marker, white(0.95));
    painter.setPen(drawing::strokePen(white(0.25), 1));
    painter.setBrush(Qt::NoBrush);
    // The inset of half a point keeps the one-point line inside the bar's rectangle.
    painter.drawRect(QRectF(0.5, 0.5, W - 1, H - 1));
    painter.restore();
}

AnalyzedLevelMeter::AnalyzedLevelMeter(Scheduler& scheduler, const MeterStyle& style,
                                       WaveformStore& store, QWidget* parent)
    : QWidget(parent)
    , m_scheduler(scheduler)
    , m_store(store)
    , m_style(style)
{
    // Bounded once here, so that sizeHint and the painting code can calculate with the style
    // without checking it again.
    m_style.barWidth = drawing::bounded(m_style.barWidth, 1, 1000, 10);
    m_style.scaleColumnWidth = drawing::bounded(m_style.scaleColumnWidth, 0, 1000, 22);
    m_style.markFontSize = drawing::boundedFontSize(m_style.markFontSize);
    m_style.barSpacing = drawing::bounded(m_style.barSpacing, 0, 1000, 2);
    setAttribute(Qt::WA_TranslucentBackground);
    if (m_style.axis == MeterAxis::horizontal)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The store posts on the main thread, where the meter lives.
    m_storedObserver = m_store.notifications().addObserver(
        QString::fromLatin1(WaveformStore::kRemoteWaveformStored),
        [this](const Notification& notification) { handleWaveformStored(notification); });
}

AnalyzedLevelMeter::~AnalyzedLevelMeter() = default;

// Picks the response by what changed. A new file gets a new needle and a lookup, a new position or
// play state moves the anchor, and a change of trim range or mono mode alone just shows in the
// next frame.
void AnalyzedLevelMeter::setInputs(const MeterInputs& inputs)
{
    if (inputs == m_inputs)
        return;
    const MeterInputs old = std::exchange(m_inputs, inputs);
    const Clock::TimePoint now = m_scheduler.clock().now();
    // A missing path and an empty one count as the same, so going from one to the other keeps the
    // needle.
    if (old.filePath.value_or(QString()) != inputs.filePath.value_or(QString())) {
        // The new needle carries no smoothed levels over from the previous file. It must be in
        // place before reanchor, or the anchor would be lost with the old one.
        m_needle = std::make_unique<MeterNeedle>();
        lookUpEntry(now);
        m_needle->reanchor(inputs.isPlaying, now, inputs.elapsed);
    } else if (old.elapsed != inputs.elapsed || old.isPlaying != inputs.isPlaying) {
        m_needle->reanchor(inputs.isPlaying, now, inputs.elapsed);
    }
    updateTicket();
    // A playing but hidden meter has no ticket either, and also computes a single frame here.
    if (!m_ticket) // paused: drawn again only when the inputs change
        showFrame(now);
}

// The result depends on the number of bars, so updateGeometry has to follow when that changes. The
// timeline style needs 2 + 2 * (14 + 4) + 28 = 66 points of width for stereo and 48 for mono.
QSize AnalyzedLevelMeter::sizeHint() const
{
    const int bars = showsStereo() ? 2 : 1;
    const double across = bars * (m_style.barWidth + m_style.barSpacing);
    if (m_style.axis == MeterAxis::vertical)
        return {int(std::ceil(2 + across + m_style.scaleColumnWidth)), 120};
    return {200, int(std::ceil(2 + m_style.markFontSize + 6 + across))};
}

void AnalyzedLevelMeter::lookUpEntry(Clock::TimePoint now)
{
    // Noted even if there is no path or nothing is found; this is what spaces out the retries in
    // showFrame.
    m_lastLookup = now;
    m_entry = hasPath() ? m_store.waveformLookup(*m_inputs.filePath) : nullptr;
}

void AnalyzedLevelMeter::showFrame(Clock::TimePoint now)
{
    // After a fruitless lookup at 10.0 s, frames ask again from 11.0 s on instead of at the full
    // frame rate.
    if (!m_entry && hasPath() && (!m_lastLookup || now - *m_lastLookup >= lookupRetry))
        lookUpEntry(now);
    const double position = m_needle->estimatedElapsed(m_inputs.isPlaying, now, m_inputs.elapsed);
    // showsStereo reads m_levels, so the old answer must be taken before the levels are replaced.
    const bool wasStereo = showsStereo();
    m_levels = meterLevels(m_entry.get(), m_inputs.startTime, m_inputs.endTime, position,
                           m_inputs.monoOnly);
    m_needle->applyBallistics(m_levels, now);
    // One bar more or less changes the size hint, which the layout has to learn.
    if (showsStereo() != wasStereo)
        updateGeometry();
    // A frame that draws what is on screen already (a silent cue, a meter without a waveform)
    // repaints nothing.
    if (m_paintedLevels != shownLevels())
        FrameClock::repaint(this, rect());
}

// The number of bars leads the array as a double, so that one comparison also notices a switch
// between mono and stereo at equal levels.
std::array<double, 5> AnalyzedLevelMeter::shownLevels() const
{
    return {showsStereo() ? 2.0 : 1.0, m_needle->leftRMS, m_needle->leftPeak, m_needle->rightRMS,
            m_needle->rightPeak};
}

void AnalyzedLevelMeter::updateTicket()
{
    // Safe to repeat: a ticket already held is kept. Must run after a change of play state or
    // visibility, the two conditions it tests.
    if (m_inputs.isPlaying && isVisible()) {
        if (!m_ticket)
            m_ticket = FrameClock::subscribe(
                m_scheduler, [this](const FrameClock::Frame& frame) { showFrame(frame.time); });
    } else {
        m_ticket.reset(); // may run inside the ticket's own frame: the clock allows it
    }
}

void AnalyzedLevelMeter::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const Clock::TimePoint now = m_scheduler.clock().now();
    // Time went by while the meter was hidden, so the estimate starts again from the last reported
    // position.
    m_needle->reanchor(m_inputs.isPlaying, now, m_inputs.elapsed);
    if (!m_entry)
        lookUpEntry(now);
    // Opens at the level of the reported position, without ballistics.
    m_levels = meterLevels(m_entry.get(), m_inputs.startTime, m_inputs.endTime, m_inputs.elapsed,
                           m_inputs.monoOnly);
    // Without levels the needle keeps the values it has.
    if (m_levels)
        m_needle->setLevels(*m_levels);
    updateTicket();
    updateGeometry();
    update();
}

void AnalyzedLevelMeter::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Qt clears the visible state before it delivers the event for a hidden widget, so isVisible
    // is already false here and the ticket is dropped.
    updateTicket();
}

void AnalyzedLevelMeter::handleWaveformStored(const Notification& notification)
{
    if (!hasPath())
        return;
    const QString& path = *m_inputs.filePath;
    // Another written form of the path may now resolve: look up on every announcement.
    const Clock::TimePoint now = m_scheduler.clock().now();
    lookUpEntry(now);
    const QVariant paths =
        notification.userInfo.value(QString::fromLatin1(WaveformStore::kPathsKey));
    bool concerned = false;
    if (!paths.isValid() || !paths.canConvert<QStringList>() ||
        paths.metaType().id() != QMetaType::QStringList) {
        concerned = true; // no list of paths: anything may have changed
    } else {
        // Paths match if one ends with the other, in either direction: "show/a.wav" matches a
        // stored "/media/show/a.wav". This covers relative and absolute forms of one path.
        for (const QString& stored : paths.toStringList())
            if (stored == path || stored.endsWith(path) || path.endsWith(stored)) {
                concerned = true;
                break;
            }
    }
    if (!concerned)
        return;
    ++m_waveformRevision;
    // With a ticket the next frame draws the new entry anyway.
    if (!m_ticket)
        showFrame(now);
}

void AnalyzedLevelMeter::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // A paint of a part leaves older levels elsewhere: the next frame draws it all again.
    if ((QRegion(rect()) - event->region()).isEmpty())
        m_paintedLevels = shownLevels();
    else
        m_paintedLevels.reset();
    const bool stereo = showsStereo();
    const std::array<std::pair<double, double>, 2> values{
        std::pair{m_needle->leftRMS, m_needle->leftPeak},
        std::pair{m_needle->rightRMS, m_needle->rightPeak}};
    const int bars = stereo ? 2 : 1;
    const double spacing = m_style.barSpacing;
    QRectF scale;
    if (m_style.axis == MeterAxis::vertical) {
        // The one-point margins left and right are the 2 that sizeHint adds to a vertical meter's
        // width.
        const QRectF inset = QRectF(rect()).adjusted(1, 2, -1, -2);
        double x = inset.left();
        for (int k = 0; k < bars; ++k) {
            paintMeterBar(painter, QRectF(x, inset.top(), m_style.barWidth, inset.height()),
                          MeterAxis::vertical, values[k].first, values[k].second);
            x += m_style.barWidth + spacing;
        }
        // x has already passed the last bar and its spacing: with two bars of 14 and a spacing of
        // 4 they stand at 1 and 19 and the scale starts at 37. Sharing the bars' top and height
        // makes the ticks line up with the levels.
        scale = QRectF(x, inset.top(), m_style.scaleColumnWidth, inset.height());
    } else {
        // The scale row and the bars, centred in the height the meter is given.
        const double rowHeight = m_style.markFontSize + 6;
        const double content = rowHeight + bars * (spacing + m_style.barWidth);
        // With a row of 14, two bars of 10 and a spacing of 2 the content is 38 high; in a height
        // of 60 it starts at 11 and the bars at 27 and 39. Too small a height starts at 0.
        const double top = std::max((height() - content) / 2, 0.0);
        scale = QRectF(0, top, width(), rowHeight);
        double y = top + rowHeight + spacing;
        for (int k = 0; k < bars; ++k) {
            paintMeterBar(painter, QRectF(0, y, width(), m_style.barWidth),
                          MeterAxis::horizontal, values[k].first, values[k].second);
            y += m_style.barWidth + spacing;
        }
    }
    // The scale only changes with the layout: its texts are drawn once into a picture of the
    // widget's size and shown from there on every frame.
    const qreal ratio = devicePixelRatioF();
    // Redrawn too when the widget moves to a screen with another pixel ratio. The size check
    // rounds exactly as the creation below does, so an unchanged widget matches its picture.
    if (m_scalePicture.isNull() || m_scaleRect != scale ||
        m_scalePicture.devicePixelRatio() != ratio ||
        m_scalePicture.size() != (QSizeF(size()) * ratio).toSize()) {
        m_scalePicture = QPixmap((QSizeF(size()) * ratio).toSize());
        // Set before the painter opens, so that the scale is drawn in the widget's points while
        // the picture holds full device pixels.
        m_scalePicture.setDevicePixelRatio(ratio);
        m_scalePicture.fill(Qt::transparent);
        m_scaleRect = scale;
        QPainter picture(&m_scalePicture);
        if (m_style.axis == MeterAxis::vertical)
            drawScaleColumn(picture, scale);
        else
            drawScaleRow(picture, scale);
    }
    painter.drawPixmap(0, 0, m_scalePicture);
}

namespace {

// The label font at `size`, shrunk (down to `minimumFactor`) until `text` fits `available`.
QFont fittedFont(const QString& text, double size, double available, double minimumFactor)
{
    QFont font = settingsFont(std::nullopt, size, QFont::Normal, FontDesign::monospaced);
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    if (width > available && width > 0) {
        // A text 20 wide gets the factor 0.9 for 18 available points. For 10 it would need 0.5 but
        // stops at minimumFactor, so the text may still be too wide.
        const double factor = std::max(available / width, minimumFactor);
        font = settingsFont(std::nullopt, size * factor, QFont::Normal, FontDesign::monospaced);
    }
    return font;
}

} // namespace

void AnalyzedLevelMeter::drawScaleColumn(QPainter& painter, const QRectF& rect) const
{
    const double h = std::max(rect.height(), 1.0);
    const double tickWidth = std::max(0.35 * m_style.markFontSize, 3.0);
    const double labelLeft = rect.left() + tickWidth + 1;
    const double available = std::max(rect.right() - labelLeft, 0.0);
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const ScaleMark& mark : scaleMarks) {
        // 0 dB lies at the top: with a height of 120, -6 dB stands 0.1 * 120 = 12 points below it.
        const double y = rect.top() + (1 - levelFraction(mark.db)) * h;
        painter.fillRect(QRectF(rect.left(), y - 0.5, tickWidth, 1), white(0.35));
        const QString text = QString::fromLatin1(mark.label);
        painter.setFont(fittedFont(text, m_style.markFontSize, available, 0.8));
        const QFontMetricsF metrics(painter.font());
        painter.setPen(white(0.55));
        painter.drawText(QRectF(labelLeft, y - metrics.height() / 2, available, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    painter.restore();
}

void AnalyzedLevelMeter::drawScaleRow(QPainter& painter, const QRectF& rect) const
{
    const double w = std::max(rect.width(), 1.0);
    const double tickHeight = std::max(0.35 * m_style.markFontSize, 3.0);
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const ScaleMark& mark : scaleMarks) {
        const QString text = QString::fromLatin1(mark.label);
        painter.setFont(fittedFont(text, m_style.markFontSize, w, 0.7));
        const QFontMetricsF metrics(painter.font());
        const double columnWidth = std::max(metrics.horizontalAdvance(text), 1.0);
        // The column stands 8 points left of its mark, kept inside the row so that "-60" shows.
        const double left = rect.left() + std::clamp(levelFraction(mark.db) * w - 8, 0.0,
                                                     std::max(w - columnWidth, 0.0));
        // The tick follows the centre of its label, so it moves along when the label is held at an
        // edge of the row. In a row 200 wide, "-6" starts at 180 - 8 = 172, while "-60" would
        // start at -8 and is held at 0.
        const double centre = left + columnWidth / 2;
        painter.setPen(white(0.55));
        painter.drawText(QRectF(left, rect.top(), columnWidth, metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
        painter.fillRect(QRectF(centre - 0.5, rect.top() + metrics.height() + 1, 1, tickHeight),
                         white(0.35));
    }
    painter.restore();
}

} // namespace vantrel
