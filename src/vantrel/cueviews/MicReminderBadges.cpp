#include "cueviews/MicReminderBadges.h"

#include "cueviews/MicReminderGrid.h"

#include "show/OSCManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vantrel {
namespace {

constexpr double minimumBlinkPeriod = 0.1;
constexpr double minimumPreviewSeconds = 2;
constexpr double maximumShowingSeconds = 24 * 3600;
constexpr double minimumBadgeSize = 16;

double blinkPeriod(double duration)
{
    return duration > minimumBlinkPeriod ? duration : minimumBlinkPeriod; // NaN too
}

double blinks(qint64 count)
{
    return double(std::max<qint64>(count, 1));
}

} // namespace

double micReminderShowingSeconds(qint64 blinkCount, double blinkDuration, bool staticPreview)
{
    double total = std::min(blinks(blinkCount) * blinkPeriod(blinkDuration), maximumShowingSeconds);
    if (staticPreview)
        total = std::max(total, minimumPreviewSeconds);
    return total;
}

MicReminderPhase micReminderPhase(double elapsed, qint64 blinkCount, double blinkDuration,
                                  bool staticPreview)
{
    if (!(elapsed > 0))
        return MicReminderPhase::lit;
    if (staticPreview)
        return elapsed < micReminderShowingSeconds(blinkCount, blinkDuration, true)
                   ? MicReminderPhase::lit
                   : MicReminderPhase::gone;
    const double period = blinkPeriod(blinkDuration);
    if (std::trunc(elapsed / period) >= blinks(blinkCount))
        return MicReminderPhase::gone;
    return std::fmod(elapsed, period) < period / 2 ? MicReminderPhase::lit
                                                   : MicReminderPhase::dimmed;
}

MicReminderBadges::MicReminderBadges(OSCManager& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_grid(new MicReminderBadgeGrid(model, this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    m_grid->setShowsBackground(true);
    m_grid->hide();
}

MicReminderBadges::~MicReminderBadges() = default;

void MicReminderBadges::setReminder(std::optional<Clock::TimePoint> start,
                                    std::vector<qint64> numbers, bool staticPreview)
{
    if (numbers.empty())
        start.reset();
    m_start = start;
    m_numbers = std::move(numbers);
    m_staticPreview = staticPreview;
    showFrame(m_model.clock().now());
}

void MicReminderBadges::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_grid->setGeometry(rect());
}

void MicReminderBadges::setOverlayShown(bool shown)
{
    // Over another view, a shown overlay makes Qt repaint everything under it from the window
    // down whenever anything below changes (the animated borders: 30 times a second). It is
    // only shown while it has something to show. A window of its own is its owner's to show.
    if (!isWindow())
        setVisible(shown);
}

void MicReminderBadges::showFrame(Clock::TimePoint now)
{
    const OSCManager& m = m_model;
    m_phase = MicReminderPhase::gone;
    if (m_start) {
        const double elapsed = std::chrono::duration<double>(now - *m_start).count();
        m_phase = micReminderPhase(elapsed, m.micReminderBlinkCount(), m.micReminderBlinkDuration(),
                                   m_staticPreview);
    }
    if (m_phase == MicReminderPhase::gone) {
        m_ticket.reset(); // may run inside the ticket's own frame: the clock allows it
        m_grid->hide();
        setOverlayShown(false);
        return;
    }
    m_grid->setNumbers(m_numbers);
    m_grid->setBadgeSize(std::max(double(m.micReminderBadgeSize()), minimumBadgeSize));
    m_grid->setColumns(micReminderGridColumns(m.micCount(), m.micReminderRows()));
    m_grid->setLit(m_phase == MicReminderPhase::lit);
    m_grid->setGeometry(rect());
    m_grid->show(); // colour and font are read from the model whenever the grid paints
    setOverlayShown(true);
    if (!m_ticket)
        m_ticket = FrameClock::subscribe(m_model.scheduler(),
                                         [this](const FrameClock::Frame& f) { showFrame(f.time); });
}

} // namespace vantrel
