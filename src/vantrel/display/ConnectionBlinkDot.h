#pragma once

#include <QWidget>

#include <memory>

namespace vantrel {

class Scheduler;
class ScheduledTask;

// The green 8-point dot of the connect button: bright for half a second, dim (0.15) for the
// next, by the parity of the wall clock's half seconds, so every dot blinks in step. While shown
// it redraws on a half-second task of the scheduler, started on the next half-second boundary;
// hidden, it schedules nothing. Main thread only; the scheduler outlives it.
class ConnectionBlinkDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int diameter = 8;

    explicit ConnectionBlinkDot(Scheduler& scheduler, QWidget* parent = nullptr);
    ~ConnectionBlinkDot() override;

    // 1 or 0.15 at a wall time in seconds since 1970.
    static double opacityAt(double wallSeconds);
    double opacity() const;
    bool isTicking() const { return bool(m_task); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Scheduler& m_scheduler;
    std::unique_ptr<ScheduledTask> m_task;
};

} // namespace vantrel
