/*
 * Keeps a row of badge widgets in step with the model. Both a new cue and an observed model change
 * end in refresh(), which rebuilds nothing: it trims or extends the existing badges to match the
 * mic list, then gives each one a new face and click action. A click runs toggle(), which writes
 * to the model and leaves the badges alone.
 */
#include "cueviews/MicBadgeRow.h"

#include "cueviews/MicBadge.h"
#include "cueviews/TrailingBadgeLayout.h"

#include "ui/ViewRefresh.h"

#include "show/OSCManager.h"
#include "show/cues/CueCards.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vantrel {
namespace {

constexpr double badgeRowNumberScale = 0.82;

TrailingBadgeLayout::Options badgeRowOptions(double badgeSize)
{
    // A size of 28 gives a gap of 2. NaN and infinity also give 2, since clamping cannot mend a
    // NaN; negative sizes give 0.
    const double gap = std::isfinite(badgeSize) ? std::clamp(badgeSize, 0.0, 1e4) / 14 : 2;
    return {gap, gap, false, false};
}

} // namespace

MicBadgeRow::MicBadgeRow(OSCManager& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_layout(new TrailingBadgeLayout(badgeRowOptions(model.micBadgeSize()), this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* refresher = new ViewRefresh(this, [this] { refresh(); });
    refresher->observeChanges(m_model);
    refresh();
}

void MicBadgeRow::setCue(const std::optional<QString>& cueID, const QString& name,
                         const std::optional<QString>& number)
{
    m_cueID = cueID;
    m_name = name;
    m_number = number;
    refresh();
}

void MicBadgeRow::refresh()
{
    const std::vector<CueMic> mics = micBadges(m_model, m_cueID);
    const bool clickable = m_cueID && m_model.showMode() == ShowMode::rehearsal;

    while (m_badges.size() > qsizetype(mics.size()))
        delete m_badges.takeLast(); // the layout lets go of a deleted widget
    while (m_badges.size() < qsizetype(mics.size())) {
        m_badges.append(new MicBadge(this));
        m_layout->addWidget(m_badges.back());
    }
    for (std::size_t i = 0; i < mics.size(); ++i) {
        MicBadgeFace face;
        face.number = mics[i].number;
        face.lit = mics[i].lit;
        face.size = m_model.micBadgeSize();
        face.color = m_model.micBadgeColor();
        face.numberScale = badgeRowNumberScale;
        face.fontName = m_model.elapsedTimeFontName();
        face.fontDesign = m_model.elapsedTimeFontDesign();
        MicBadge* badge = m_badges[qsizetype(i)];
        badge->setFace(face);
        // The action captures the mic number, not the index or the badge, because a later refresh
        // may give the same badge another mic.
        const qint64 mic = face.number;
        badge->setAction(clickable ? std::function<void()>([this, mic] { toggle(mic); })
                                   : std::function<void()>());
    }
    m_layout->setOptions(badgeRowOptions(m_model.micBadgeSize()));
    setHidden(mics.empty());
}

void MicBadgeRow::toggle(qint64 mic)
{
    if (!m_cueID)
        return;
    // Whether to add or remove is decided from the model at click time, not from the lit face. A
    // cue without an entry yields an empty list, so the click assigns the mic.
    const std::vector<qint64> assigned = m_model.micAssignments().value(*m_cueID);
    const bool wasAssigned = std::find(assigned.begin(), assigned.end(), mic) != assigned.end();
    m_model.setMicAssignment(mic, !wasAssigned, *m_cueID, m_name, m_number);
}

} // namespace vantrel
