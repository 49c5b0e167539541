#pragma once

#include "show/cues/CueCards.h"
#include "show/playing/PlayingCue.h"

#include "ui/FrameClock.h"

#include <QWidget>

#include <memory>
#include <optional>

class QPainter;

namespace vantrel {

class OSCManager;

// The pre-wait bar: an orange fill growing from the left as the pre-wait passes, the label
// "PREWAITING " and the whole seconds left, an orange outline. A const drawing, apart from the
// widget that animates it.
struct PreWaitBar {
    PreWaitProgress progress;
    double badgeFontSize = 16; // the card's badge font size: sets the label and the height

    double height() const; // max(badgeFontSize + 10, 22)
    QFont labelFont() const;
    QString label() const;
    void paint(QPainter& painter, const QRectF& rect) const;
};

// The countdown of a cue's pre-wait, redrawn on every frame of the model's frame clock while the
// cue waits (it holds a ticket only then) and hidden, taking no height, otherwise. Main thread
// only; the model outlives it.
class PreWaitCountdown : public QWidget {
    Q_OBJECT
public:
    explicit PreWaitCountdown(OSCManager& model, QWidget* parent = nullptr);
    ~PreWaitCountdown() override;

    // The first playing cue, or none.
    void setCue(const std::optional<PlayingCue>& cue);

    // What shows now; none while hidden.
    std::optional<PreWaitBar> bar() const;
    bool isAnimating() const { return bool(m_ticket); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showFrame(Clock::TimePoint now);

    OSCManager& m_model;
    std::optional<PlayingCue> m_cue;
    std::optional<PreWaitProgress> m_progress;
    std::unique_ptr<FrameClock::Ticket> m_ticket;
};

} // namespace vantrel
