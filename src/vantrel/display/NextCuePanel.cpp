/*
 * Lays out the next cue as a title, a row of tags and mic badges, the card and an optional
 * waveform. The constructor builds all the widgets once, and refresh() then copies the model's
 * current values into them, hiding those that do not apply. The height still to be taken by a
 * waveform that is expected but not yet shown can be asked for separately, worked out from the
 * same gap and margin as the layout.
 */
#include "NextCuePanel.h"

#include "CardBorders.h"
#include "CueCardView.h"
#include "CueTag.h"

#include "cueviews/AudioWaveformView.h"
#include "cueviews/DrawingRules.h"
#include "cueviews/MicBadgeRow.h"
#include "cueviews/SettingsFont.h"

#include "show/OSCManager.h"
#include "show/cues/CueCards.h"

#include "ui/FontSize.h"

#include "shared/Colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vantrel {
namespace {

// Used by both the layout and heightToCome(), which must agree for the announced height to match
// the real one.
constexpr int cardToWaveformGap = 8;

} // namespace

NextCuePanel::NextCuePanel(OSCManager& model, WaveformStore& store, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_title(new QLabel(QStringLiteral("NEXT CUE"), this))
    , m_number(new CueTag(CueTag::Style::number, Qt::white, this))
    , m_autoContinue(new CueTag(CueTag::Style::badge, standardColor(StandardColor::Yellow), this))
    , m_autoFollow(new CueTag(CueTag::Style::badge, standardColor(StandardColor::Orange), this))
    , m_notArmed(new CueTag(CueTag::Style::badge, standardColor(StandardColor::Red), this))
    , m_mics(new MicBadgeRow(model, this))
    , m_card(new CueCardView(model.scheduler(), this))
    , m_waveformRow(new QWidget(this))
    , m_waveform(new AudioWaveformView(WaveformViewOptions{}, store, m_waveformRow))
{
    setObjectName(QStringLiteral("nextCuePanel"));
    m_card->setObjectName(QStringLiteral("nextCueCard"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextFormat(Qt::PlainText);
    QPalette white = m_title->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(white);
    m_autoContinue->setText(QStringLiteral("AUTO CONTINUE"));
    m_autoFollow->setText(QStringLiteral("AUTO FOLLOW"));
    m_notArmed->setText(QStringLiteral("NOT ARMED"));

    auto* tags = new QHBoxLayout;
    tags->setSpacing(8);
    for (QWidget* tag : {static_cast<QWidget*>(m_number), static_cast<QWidget*>(m_autoContinue),
                         static_cast<QWidget*>(m_autoFollow), static_cast<QWidget*>(m_notArmed)})
        tags->addWidget(tag, 0, Qt::AlignBottom);
    // The stretch takes up the spare width, keeping the tags at the left and the mic badges at the
    // right edge.
    tags->addSpacing(8);
    tags->addStretch(1);
    tags->addWidget(m_mics, 0, Qt::AlignBottom);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(m_title);
    header->addLayout(tags);

    auto* waveformLayout = new QVBoxLayout(m_waveformRow);
    // The top margin is read back by heightToCome(), so a change here carries over to it.
    waveformLayout->setContentsMargins(0, 4, 0, 0);
    waveformLayout->addWidget(m_waveform);

    auto* body = new QVBoxLayout;
    body->setSpacing(cardToWaveformGap);
    body->addWidget(m_card);
    body->addWidget(m_waveformRow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addLayout(header);
    layout->addLayout(body);
    // Comes last because it writes to every child and sets which of them are visible, including
    // the waveform row that heightToCome() looks at.
    refresh();
}

int NextCuePanel::heightToCome() const
{
    // Nothing is to come once the row is showing or when the waveform is switched off. isHidden()
    // tells the row's own state, so the answer holds even while the panel itself is not on screen.
    if (!m_waveformRow->isHidden() || !m_model.showNextCueWaveform())
        return 0;
    const QMargins row = m_waveformRow->layout()->contentsMargins();
    const double block =
        drawing::bounded(m_model.waveformHeight(), 0, AudioWaveformView::maximumBlockHeight, 0);
    // The fractional parts are summed before rounding up once: if block, ruler and spacing come to
    // 80.5, the result is 8 + 4 + 81 = 93.
    return cardToWaveformGap + row.top() +
           int(std::ceil(block + AudioWaveformView::rulerHeight + AudioWaveformView::rulerSpacing));
}

void NextCuePanel::refresh()
{
    const OSCManager& m = m_model;
    const NextCueCard values = nextCueCard(m);

    m_title->setFont(settingsFont(m.nextCueTitleFontName(), m.nextCueTitleFontSize(),
                                  QFont::DemiBold, FontDesign::defaultDesign));
    m_number->setFont(settingsFont(m.nextCueTitleFontName(), m.cueNumberFontSize(), QFont::Normal,
                                   FontDesign::defaultDesign));
    m_number->setText(values.number.value_or(QString()));
    // A hidden tag takes no room in the row, so the remaining ones close up.
    m_number->setVisible(values.number.has_value());
    const QFont badgeFont =
        systemFont(drawing::boundedFontSize(m.nextCueBadgeFontSize()), QFont::DemiBold);
    for (CueTag* badge : {m_autoContinue, m_autoFollow, m_notArmed})
        badge->setFont(badgeFont);
    m_autoContinue->setVisible(values.autoContinue);
    m_autoFollow->setVisible(values.autoFollow);
    // The card's disarmed state below uses the same test, so the tag and the card cannot disagree.
    m_notArmed->setVisible(values.armed == false);

    // The mic reminder's trigger resolves its cue from the same two values, so these badges and a
    // reminder refer to the same cue.
    m_mics->setCue(m.resolvedCueID(m.playheadCueID(), m.playheadCueTargetNumber()),
                   m.playheadCueName(), m.playheadCueTargetNumber());

    // Bounded once and then used for both the font and the card's own size value, so the two stay
    // equal.
    const double fontSize = drawing::boundedFontSize(m.playheadCueFontSize());
    CueCardView::Content card;
    card.name = values.name;
    card.durationLabel = values.durationLabel;
    card.fade = values.fade;
    card.disarmed = values.armed == false;
    card.font = settingsFont(m.nextCueFontName(), fontSize, QFont::DemiBold, m.nextCueFontDesign());
    card.fontSize = fontSize;
    card.border = cardBorder(m.nextCueBlinking(), m.nextCueBlinkingMode(), m.nextCueBlinkingColor(),
                             m.nextCueBorderWidth(), m.nextCueBlinkingDuration(),
                             m.nextCueMarqueeHighlightRange(), double(m.nextCueDotsCount()));
    m_card->setContent(card);

    // The view keeps its identity across paths and reloads by itself when the path changes.
    m_waveformRow->setVisible(values.waveformPath.has_value());
    // Without a path the hidden view simply keeps its last options.
    if (values.waveformPath) {
        WaveformViewOptions options;
        options.filePath = values.waveformPath;
        options.waveformFillColor = m.nextCueWaveformFillColor();
        options.waveformStrokeColor = m.nextCueWaveformStrokeColor();
        options.playheadColor = standardColor(StandardColor::Yellow);
        options.startTime = values.startTime;
        options.endTime = values.endTime;
        // The next cue has not started, so it is drawn with no elapsed time and without a
        // playhead.
        options.elapsedTime = 0;
        options.height = m.waveformHeight();
        options.monoOnly = m.waveformMonoOnly();
        options.showsPlayhead = false;
        m_waveform->setOptions(options);
    }
}

} // namespace vantrel
