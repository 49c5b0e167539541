/*
 * Builds the tag row once and then only changes fonts, texts and visibility. The badge texts and
 * colours are fixed in the constructor; setTags() takes the fonts from the model's settings on
 * each call, shows or hides the tags, and passes the cue on to the mic badges.
 */
#include "PlayingCueTags.h"

#include "CueTag.h"

#include "cueviews/DrawingRules.h"
#include "cueviews/MicBadgeRow.h"
#include "cueviews/SettingsFont.h"

#include "show/OSCManager.h"

#include "ui/FontSize.h"

#include "shared/Colors.h"

#include <QHBoxLayout>

namespace vantrel {

PlayingCueTags::PlayingCueTags(OSCManager& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_number(new CueTag(CueTag::Style::number, Qt::white, this))
    , m_autoContinue(new CueTag(CueTag::Style::badge, standardColor(StandardColor::Yellow), this))
    , m_autoFollow(new CueTag(CueTag::Style::badge, standardColor(StandardColor::Orange), this))
    , m_loop(new CueTag(CueTag::Style::badge, standardColor(StandardColor::Purple), this))
    , m_mics(new MicBadgeRow(model, this))
{
    setObjectName(QStringLiteral("playingCueTags"));
    m_autoContinue->setText(QStringLiteral("AUTO CONTINUE"));
    m_autoFollow->setText(QStringLiteral("AUTO FOLLOW"));
    m_loop->setText(QStringLiteral("LOOP"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The casts give the list one element type; without them the braces would mix CueTag* with
    // QWidget* for the loop variable.
    for (QWidget* tag : {static_cast<QWidget*>(m_number), static_cast<QWidget*>(m_autoContinue),
                         static_cast<QWidget*>(m_autoFollow), static_cast<QWidget*>(m_loop)})
        row->addWidget(tag, 0, Qt::AlignBottom);
    // A fixed space as well as the stretch: in a narrow row the stretch shrinks to nothing, and
    // this still holds the badges off the tags.
    row->addSpacing(8);
    row->addStretch(1);
    row->addWidget(m_mics, 0, Qt::AlignBottom);
}

// Each call replaces the whole state, so a field left at its default hides its tag.
void PlayingCueTags::setTags(const Tags& tags)
{
    const OSCManager& m = m_model;
    const QFont numberFont = settingsFont(m.playingCueTitleFontName(), m.cueNumberFontSize(),
                                          QFont::Normal, FontDesign::defaultDesign);
    // Set only on a change, as this runs with every refresh of the panel.
    if (m_number->font() != numberFont)
        m_number->setFont(numberFont);
    m_number->setText(tags.number.value_or(QString()));
    // Presence decides, not length: a number that is present but empty still shows its tag.
    m_number->setVisible(tags.number.has_value());

    const QFont badgeFont =
        systemFont(drawing::boundedFontSize(m.playingCueBadgeFontSize()), QFont::DemiBold);
    for (CueTag* badge : {m_autoContinue, m_autoFollow, m_loop})
        if (badge->font() != badgeFont)
            badge->setFont(badgeFont);
    m_autoContinue->setVisible(tags.autoContinue);
    m_autoFollow->setVisible(tags.autoFollow);
    m_loop->setVisible(tags.loop);
    m_mics->setCue(tags.micCueID, tags.name, tags.cueNumber);
}

} // namespace vantrel
