#pragma once

#include <QLabel>
#include <QWidget>

#include <chrono>
#include <memory>

class QPushButton;

namespace vantrel {

class OSCManager;
class ScheduledTask;

// A value of the TIMER panel: white text centred in a 2-point outline of white at 0.5.
class ValueBox : public QLabel {
    Q_OBJECT
public:
    explicit ValueBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The TIMER panel: the model's stopwatch and the time of day side by side, and under the
// stopwatch the buttons of its state (START when idle, STOP while running, START and RESET
// while paused). The stopwatch lives in the model; the buttons only ask it. The clock reads the
// scheduler's wall clock on a one-second task aligned to the second, only while shown. No
// button takes focus. Main thread only; the model outlives it.
class TimerPanel : public QWidget {
    Q_OBJECT
public:
    explicit TimerPanel(OSCManager& model, QWidget* parent = nullptr);
    ~TimerPanel() override;

    // Reads the model's stopwatch and font settings.
    void refresh();

    QLabel* title() const { return m_title; }
    ValueBox* stopwatch() const { return m_stopwatch; }
    ValueBox* clock() const { return m_clock; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* stopButton() const { return m_stop; }
    QPushButton* resetButton() const { return m_reset; }

    // "HH:mm:ss" of the scheduler's wall time (moved on by `ahead`) in local time, ASCII digits.
    QString clockText(std::chrono::milliseconds ahead = {}) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPushButton* makeButton(const QString& text, const QColor& color);

    OSCManager& m_model;
    QLabel* m_title;
    ValueBox* m_stopwatch;
    ValueBox* m_clock;
    QPushButton* m_start;
    QPushButton* m_stop;
    QPushButton* m_reset;
    std::unique_ptr<ScheduledTask> m_tick;
};

} // namespace vantrel
