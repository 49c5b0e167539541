#pragma once

#include "show/cues/CueCards.h"

#include <QFont>
#include <QWidget>

#include <optional>

class QLabel;

namespace vantrel {

class OSCManager;

// A playing cue's time row: the elapsed time (white at 0.7) and "-" with the remaining time
// (white at 0.5), a pair centred in the row 120 points apart, in the playback-time font,
// max(font size + 6, 30) high. Where the pair is wider than the row (times of many hours in a
// narrow window, a large font), both shrink alike until they show whole.
// Hidden, taking no height, while the row is absent (timeRowTexts). Follows the model's time
// mode and font settings by itself. Main thread only; the model outlives it.
class TimeRow : public QWidget {
    Q_OBJECT
public:
    explicit TimeRow(OSCManager& model, QWidget* parent = nullptr);

    // The times as tenthsTimes gives them.
    void setTimes(std::optional<double> remaining, double elapsedShown);

    // The row's height for a playback-time font size.
    static int rowHeight(double fontSize);

    QString elapsedText() const;   // empty while not shown
    QString remainingText() const; // empty while not shown
    QLabel* elapsedLabel() const { return m_elapsed; }
    QLabel* remainingLabel() const { return m_remainingLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void fitFont();

    OSCManager& m_model;
    QFont m_font; // the setting's, before any shrinking
    std::optional<double> m_remaining;
    double m_elapsedShown = 0;
    QLabel* m_elapsed;
    QLabel* m_remainingLabel;
};

} // namespace vantrel
