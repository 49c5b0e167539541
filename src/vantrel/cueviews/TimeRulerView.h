#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QPainter;

namespace vantrel {

// Seconds between ruler ticks for `duration` seconds over `width` points: the first of 1, 2, 5,
// 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600 that puts at most width / 80 ticks (at least 2)
// in the duration, or whole hours above that. 1 for a duration or width not above 0.
double rulerTickStep(double duration, double startTime, double width);

// "m:ss" below an hour, "h:mm:ss" from an hour on, of the whole seconds (truncated).
QString rulerTimeLabel(double seconds);

// The thin time scale above a waveform, 20 points high: a baseline at y 15, ticks from y 12 to
// 18 every rulerTickStep, and labels centred at y 5 (the first moved right by 10, one within 20
// of the right edge moved left by 10). `duration` seconds span the full width; `startTime` is
// added to every label. Draws nothing for a duration not above 0 or not finite.
struct TimeRuler {
    static constexpr double height = 20;

    struct Label {
        double x; // centre
        QString text;
    };

    double duration = 0;
    double startTime = 0;

    // Where ticks and labels go over `width` points; nothing for a duration not above 0.
    std::vector<double> tickPositions(double width) const;
    std::vector<Label> labels(double width) const;
    void paint(QPainter& painter, double width) const;
};

// The ruler as a widget. Main thread only.
class TimeRulerView : public QWidget {
    Q_OBJECT
public:
    explicit TimeRulerView(QWidget* parent = nullptr);

    const TimeRuler& ruler() const { return m_ruler; }
    void setRuler(const TimeRuler& ruler);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimeRuler m_ruler;
};

} // namespace vantrel
