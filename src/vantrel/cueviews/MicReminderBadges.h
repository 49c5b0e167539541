#pragma once

#include "ui/FrameClock.h"

#include "shared/Clock.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class MicReminderBadgeGrid;
class OSCManager;

// How long a reminder shows, in seconds: max(count, 1) blinks of max(duration, 0.1) s, at least
// 2 s for a steady preview. Computed in double and held to a day, so no count or duration can
// overflow a conversion to milliseconds.
double micReminderShowingSeconds(qint64 blinkCount, double blinkDuration, bool staticPreview);

// What the reminder shows `elapsed` seconds after it began.
enum class MicReminderPhase { lit, dimmed, gone };
// Blinking: lit in the first half of each period, dimmed in the second, gone after `count`
// periods. Steady: lit until the showing time has passed. Before its start it shows lit.
MicReminderPhase micReminderPhase(double elapsed, qint64 blinkCount, double blinkDuration,
                                  bool staticPreview);

// The reminder's badges over a window: the reminder grid (badges of max(badge size, 16), in the
// columns the mic count and rows give) centred on a dark plate, blinking from `start` or steady
// for a preview, then nothing. Time is the model clock's now minus `start`; the widget redraws on
// the frame clock only while the grid shows. Takes no mouse events and has no background.
// Main thread only; the model outlives it.
class MicReminderBadges : public QWidget {
    Q_OBJECT
public:
    explicit MicReminderBadges(OSCManager& model, QWidget* parent = nullptr);
    ~MicReminderBadges() override;

    // The reminder to show; none (or no numbers) shows nothing.
    void setReminder(std::optional<Clock::TimePoint> start, std::vector<qint64> numbers,
                     bool staticPreview);
    void clear() { setReminder(std::nullopt, {}, false); }

    MicReminderPhase phase() const { return m_phase; }
    bool isAnimating() const { return bool(m_ticket); }
    MicReminderBadgeGrid* grid() const { return m_grid; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFrame(Clock::TimePoint now);
    void setOverlayShown(bool shown);

    OSCManager& m_model;
    MicReminderBadgeGrid* m_grid;
    std::optional<Clock::TimePoint> m_start;
    std::vector<qint64> m_numbers;
    bool m_staticPreview = false;
    MicReminderPhase m_phase = MicReminderPhase::gone;
    std::unique_ptr<FrameClock::Ticket> m_ticket;
};

} // namespace vantrel
