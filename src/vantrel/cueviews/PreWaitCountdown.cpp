/*
 * Draws the pre-wait bar and drives its animation. setCue() and each frame tick both go through
 * showFrame(), which recomputes the progress, then either hides the widget and drops its ticket or
 * sizes, shows and repaints it. Painting reads only the stored progress, through bar(), so a
 * repaint between frames shows the same moment again.
 */
#include "cueviews/PreWaitCountdown.h"

#include "cueviews/DrawingRules.h"
#include "cueviews/SettingsFont.h"

#include "show/OSCManager.h"

#include "shared/Colors.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

constexpr double preWaitLabelPaddingX = 8;
constexpr double preWaitLabelPaddingY = 5;

QColor orangeAt(double opacity)
{
    QColor color = standardColor(StandardColor::Orange);
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace

double PreWaitBar::height() const
{
    // A bounded font size of 16 gives 26; sizes of 12 and below give 22.
    return std::max(drawing::boundedFontSize(badgeFontSize) + 10, 22.0);
}

QFont PreWaitBar::labelFont() const
{
    return settingsFont(std::nullopt, std::max(badgeFontSize, 11.0), QFont::DemiBold,
                        FontDesign::monospaced);
}

QString PreWaitBar::label() const
{
    return preWaitLabel(progress.remaining);
}

void PreWaitBar::paint(QPainter& painter, const QRectF& rect) const
{
    painter.save();
    QRectF fill = rect;
    // The fraction is held to 0 to 1 so the fill stays inside the bar: at 0.25 a bar 200 wide is
    // filled for 50.
    fill.setWidth(std::max(0.0, rect.width() * std::clamp(progress.fraction, 0.0, 1.0)));
    painter.fillRect(fill, orangeAt(0.35));

    painter.setFont(labelFont());
    painter.setPen(orangeAt(1));
    painter.drawText(rect.adjusted(preWaitLabelPaddingX, preWaitLabelPaddingY,
                                   -preWaitLabelPaddingX, -preWaitLabelPaddingY),
                     Qt::AlignCenter | Qt::TextSingleLine, label());

    // The outline lies inside the edge.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(drawing::strokePen(orangeAt(0.85), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

PreWaitCountdown::PreWaitCountdown(OSCManager& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    hide();
}

PreWaitCountdown::~PreWaitCountdown() = default;

void PreWaitCountdown::setCue(const std::optional<PlayingCue>& cue)
{
    m_cue = cue;
    // Uses the frame clock's time rather than waiting for a tick, so a new cue shows at once and a
    // removed one disappears at once.
    showFrame(FrameClock::frameNow(m_model.scheduler()).time);
}

std::optional<PreWaitBar> PreWaitCountdown::bar() const
{
    if (!m_progress)
        return std::nullopt;
    return PreWaitBar{*m_progress, m_model.playingCueBadgeFontSize()};
}

QSize PreWaitCountdown::sizeHint() const
{
    // Without progress a default one stands in, so the hint can still be worked out while the
    // widget is hidden.
    const PreWaitBar look{m_progress.value_or(PreWaitProgress{}),
                          m_model.playingCueBadgeFontSize()};
    const QFontMetricsF metrics(look.labelFont());
    return {int(std::ceil(metrics.horizontalAdvance(look.label()) + 2 * preWaitLabelPaddingX)),
            int(std::ceil(look.height()))};
}

void PreWaitCountdown::paintEvent(QPaintEvent*)
{
    if (const std::optional<PreWaitBar> look = bar()) {
        QPainter painter(this);
        look->paint(painter, QRectF(rect()));
    }
}

void PreWaitCountdown::showFrame(Clock::TimePoint now)
{
    // Must come first, since bar() below depends on the fresh progress.
    m_progress = m_cue ? preWaitProgress(*m_cue, now) : std::nullopt;
    if (!m_progress) {
        m_ticket.reset(); // may run inside the ticket's own frame: the clock allows it
        hide();
        return;
    }
    // setCue() may arrive while a ticket is already held; subscribing only without one keeps a
    // single stream of frames.
    if (!m_ticket)
        m_ticket = FrameClock::subscribe(m_model.scheduler(),
                                         [this](const FrameClock::Frame& f) { showFrame(f.time); });
    // bar() has a value here, as the empty case has returned. Setting the height on each frame
    // lets it follow a changed font size in the model.
    setFixedHeight(int(std::ceil(bar()->height())));
    show();
    FrameClock::repaint(this, rect());
}

} // namespace vantrel
