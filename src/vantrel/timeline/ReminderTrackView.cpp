/*
 * Keeps one small widget of mic badges for each row whose reminder is in sight. Each showPass()
 * asks the placement functions for the visible groups, reuses the widgets of rows that stay, makes
 * new ones and deletes the rest. Widgets are matched by row index alone, so updateGroup() sets
 * numbers, look and geometry afresh every time. All groups sit in an inner widget, which lets one
 * opacity effect fade them together.
 */
#include "ReminderTrackView.h"

#include "show/OSCManager.h"

#include "cueviews/DrawingRules.h"
#include "cueviews/MicBadge.h"

#include <QGraphicsOpacityEffect>

#include <cmath>

namespace vantrel {

ReminderTrackView::ReminderTrackView(const OSCManager& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_content(new QWidget(this))
    , m_opacity(new QGraphicsOpacityEffect(m_content))
{
    setObjectName(QStringLiteral("reminderTrackContent"));
    m_content->setObjectName(QStringLiteral("reminderBadges"));
    m_opacity->setOpacity(1);
    // The effect is switched on only while the track is locked, so unlocked badges are painted
    // directly without the detour an effect takes. The content widget owns it once it is set.
    m_opacity->setEnabled(false);
    m_content->setGraphicsEffect(m_opacity);
}

void ReminderTrackView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
}

double ReminderTrackView::contentOpacity() const
{
    // A disabled effect fades nothing, whatever opacity it holds.
    return m_opacity->isEnabled() ? m_opacity->opacity() : 1.0;
}

void ReminderTrackView::showPass(const TimelineState& state, const LayoutPass& pass,
                                 const ShowSnapshot& show)
{
    m_opacity->setOpacity(state.signTrackLocked ? lockedOpacity : 1.0);
    m_opacity->setEnabled(state.signTrackLocked);

    const ReminderTrackGeometry geometry{pass.rowHeaderWidth, pass.originX, pass.stripWidth,
                                         state.pixelsPerSecond};
    const std::vector<TimelineRow>& rows = pass.rows();
    QHash<int, QWidget*> kept;
    const auto [first, end] = reminderRowRange(rows, geometry);
    // The last row is left out, as it has no next row whose mics it could announce.
    for (int i = first; i < end && i + 1 < int(rows.size()); ++i) {
        const std::optional<ReminderBadgePlacement> placement =
            reminderBadgeGroup(show, rows, i, geometry);
        if (!placement)
            continue;
        // Taking the group out of the map is what marks it as still needed: whatever remains in
        // m_groups after the loop is deleted.
        QWidget* group = m_groups.take(i);
        if (group)
            updateGroup(*group, *placement);
        else
            group = makeGroup(*placement);
        kept.insert(i, group);
    }
    qDeleteAll(m_groups); // rows whose group went out of sight
    m_groups = std::move(kept);
}

QWidget* ReminderTrackView::makeGroup(const ReminderBadgePlacement& placement)
{
    auto* group = new QWidget(m_content);
    group->setObjectName(QStringLiteral("reminderBadgeGroup"));
    group->setAttribute(Qt::WA_TransparentForMouseEvents);
    updateGroup(*group, placement);
    // A child added to a parent that is already visible stays hidden until it is shown.
    group->show();
    return group;
}

void ReminderTrackView::updateGroup(QWidget& group, const ReminderBadgePlacement& placement)
{
    // Taken before any badge is added, so its size is the old count, on which both the reuse below
    // and the final clean-up rely.
    const QList<MicBadge*> existing = group.findChildren<MicBadge*>(Qt::FindDirectChildrenOnly);
    MicBadgeFace face;
    face.lit = true;
    face.size = reminderBadgeSize();
    face.color = m_model.micReminderColor();
    face.numberScale = 0.82;
    face.fontName = m_model.elapsedTimeFontName();
    face.fontDesign = m_model.elapsedTimeFontDesign();

    double x = 0;
    double height = 0;
    for (std::size_t i = 0; i < placement.numbers.size(); ++i) {
        face.number = placement.numbers[i];
        MicBadge* badge = int(i) < existing.size() ? existing[qsizetype(i)] : nullptr;
        if (!badge) {
            badge = new MicBadge(face, {}, &group);
            badge->show();
        } else {
            badge->setFace(face);
        }
        const QSizeF size = face.faceSize();
        // x stays fractional and is rounded only here, so rounding errors do not add up: steps of
        // 19.44 place the badges at 0, 19, 39 and 58.
        badge->setGeometry(int(std::lround(x)), 0, int(std::ceil(size.width())),
                           int(std::ceil(size.height())));
        x += size.width() + placement.spacing;
        height = std::max(height, size.height());
    }
    // When a group goes from four mics to two, the badges at 2 and 3 are left over and removed.
    for (qsizetype i = qsizetype(placement.numbers.size()); i < existing.size(); ++i)
        delete existing[i];
    // The loop adds a spacing after the last badge as well, which is taken off again; with no
    // badges the width would be negative and is raised to 0.
    const double groupWidth = std::max(0.0, x - placement.spacing);
    // Groups that begin left of the track are placed there and clipped by it.
    group.setGeometry(int(std::lround(drawing::boundedCoordinate(placement.x))),
                      int(std::lround(placement.y)), int(std::ceil(groupWidth)),
                      int(std::ceil(height)));
}

} // namespace vantrel
