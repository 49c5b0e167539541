#pragma once

#include "timeline/ReminderTrack.h"
#include "timeline/TimelineLayout.h"

#include <QHash>
#include <QWidget>

class QGraphicsOpacityEffect;

namespace vantrel {

class OSCManager;

// The content of the reminder track (right of its side columns, as wide as the cue strip): for
// each row whose group lies in sight, a `reminderBadgeGroup` of mic badges with the numbers the
// next cue uses, lit in the mic reminder's colour and elapsed-time font, at the moment the
// reminder would fire. The badges are pictures: they take no focus and no clicks. While the
// track is locked its content shows at 0.85 opacity.
//
// Groups are kept per row and reused from pass to pass. Main thread only; the model must
// outlive the view.
class ReminderTrackView : public QWidget {
    Q_OBJECT
public:
    static constexpr double lockedOpacity = 0.85;

    explicit ReminderTrackView(const OSCManager& model, QWidget* parent = nullptr);

    // Builds the groups of the pass (the owner sizes the view to the track's content area).
    void showPass(const TimelineState& state, const LayoutPass& pass, const ShowSnapshot& show);

    // The group of row `index`, when one is built.
    QWidget* badgeGroup(int index) const { return m_groups.value(index); }
    int groupCount() const { return int(m_groups.size()); }
    QWidget& content() const { return *m_content; }
    double contentOpacity() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeGroup(const ReminderBadgePlacement& placement);
    void updateGroup(QWidget& group, const ReminderBadgePlacement& placement);

    const OSCManager& m_model;
    QWidget* m_content;
    QGraphicsOpacityEffect* m_opacity;
    QHash<int, QWidget*> m_groups; // row index → its group
};

} // namespace vantrel
