/*
 * Keeps the widgets for the playing cue in step with the model. refresh() is the way in: it styles
 * the header, picks the mode from the model, lets refreshList() or refreshFallback() fill the
 * rows, and calls applyGaps() last, because the gaps depend on which rows were left hidden. Both
 * modes hand their file and times to showMedia(), and placeMedia() makes, keeps or drops the
 * waveform and meter section by comparing m_mediaKey. The header has no layout of its own; an
 * event filter places its title and buttons.
 */
#include "PlayingCuePanel.h"

#include "CardBorders.h"
#include "CueCardView.h"
#include "CueMediaSection.h"
#include "PlayingCueTags.h"
#include "RunningCueStack.h"

#include "cueviews/AudioWaveformView.h"
#include "cueviews/DrawingRules.h"
#include "cueviews/PlayingStatusColor.h"
#include "cueviews/PreWaitCountdown.h"
#include "cueviews/SettingsFont.h"
#include "cueviews/TimeRow.h"

#include "show/OSCManager.h"
#include "show/cues/CueCards.h"
#include "show/cues/CueText.h"

#include "waveform/WaveformStore.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// Lays the title over the full header and the button row at its top right.
class HeaderLayers : public QObject {
public:
    // The header is this object's parent and also the parent of the title and the buttons, so all
    // are destroyed together and the plain pointers need no clearing.
    HeaderLayers(QWidget* header, QLabel* title, QWidget* buttons)
        : QObject(header)
        , m_header(header)
        , m_title(title)
        , m_buttons(buttons)
    {
        // With no layout in the header, its resizes and the layout requests of its children must
        // be caught here; a button row that grows arrives at place() as a LayoutRequest.
        header->installEventFilter(this);
        title->installEventFilter(this); // a new font: elide again
    }

    // Runs before the watched widget handles the event, and returns false so that the widget still
    // receives it.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest ||
            event->type() == QEvent::Show || event->type() == QEvent::FontChange)
            place();
        return false;
    }

    // Cuts from the whole text in `title`, not from the label's own text, which may already be
    // shortened, so a header that widens gets its letters back. A changed text brings another
    // LayoutRequest and another call here; that ends because QLabel ignores a text it already has.
    void place()
    {
        const QRect area = m_header->rect();
        const int buttonsWidth = std::min(area.width(), m_buttons->sizeHint().width());
        // QRect::right() is the last pixel inside, hence the + 1: in a header 400 wide, buttons 90
        // wide start at 399 + 1 - 90 = 310 and end at its edge.
        m_buttons->setGeometry(area.right() + 1 - buttonsWidth, 0, buttonsWidth,
                               PlayingCuePanel::buttonRowHeight);
        // 120 at both sides; where the buttons reach further in, they lie over the title's end,
        // so the title and its colour show at any width.
        const int side = PlayingCuePanel::titleSidePadding;
        // A header 400 wide leaves the title 160, from 120 to 280. One 200 wide would leave 200 -
        // 240 = -40, so the room for the text is held at 0 below.
        const QRect titleArea = area.adjusted(side, 0, -side, 0);
        m_title->setGeometry(titleArea);
        // One line: a title wider than its room ends in an ellipsis.
        m_title->setText(m_title->fontMetrics().elidedText(title, Qt::ElideRight,
                                                           std::max(0, titleArea.width())));
        m_buttons->raise();
    }

private:
    QWidget* m_header;
    QLabel* m_title;
    QWidget* m_buttons;
    const QString title = QStringLiteral("PLAYING CUE");
};

// Gaps between the panel's rows, in points.
constexpr int rowGap = 10;
constexpr int fallbackTagsGap = 4;  // under the header, in fallback mode
constexpr int timeStackGap = 8;     // time row, waveform: one stack
constexpr int fallbackMediaTop = 4; // the fallback waveform row's own top padding

// Turns an empty path into none, so that showMedia() can test for a file by presence alone.
std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

} // namespace

// A row of the panel under its header, and the gap kept above it while it shows.
struct PlayingCuePanel::Row {
    // Owned by the panel through Qt's parent link, as the spacer is by the layout; a Row frees
    // neither.
    QWidget* widget;
    QSpacerItem* gap;
};

// Supplies the shared store and leaves all the building to the other constructor.
PlayingCuePanel::PlayingCuePanel(OSCManager& model, QWidget* parent)
    : PlayingCuePanel(model, WaveformStore::shared(), parent)
{
}

// The initialisers depend on the order of the members in the class: m_header must come before
// m_title and m_buttons, and m_buttons before m_buttonRow.
PlayingCuePanel::PlayingCuePanel(OSCManager& model, WaveformStore& store, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_store(store)
    , m_layout(new QVBoxLayout(this))
    , m_header(new QWidget(this))
    , m_title(new QLabel(QStringLiteral("PLAYING CUE"), m_header))
    , m_buttons(new QWidget(m_header))
    , m_buttonRow(new QHBoxLayout(m_buttons))
    , m_preWait(new PreWaitCountdown(model, this))
    , m_tags(new PlayingCueTags(model, this))
    , m_card(new CueCardView(model.scheduler(), this))
    , m_runningCues(new RunningCueStack(this))
    , m_timeRow(new TimeRow(model, this))
    , m_timePlaceholder(new QWidget(this))
    , m_mediaHost(new QWidget(this))
{
    setObjectName(QStringLiteral("playingCuePanel"));
    m_card->setObjectName(QStringLiteral("playingCueCard"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextFormat(Qt::PlainText);
    m_buttonRow->setContentsMargins(0, 0, 0, 0);
    m_buttonRow->setSpacing(8);
    m_buttonRow->setAlignment(Qt::AlignVCenter);
    // Not leaked: the constructor parents it to m_header.
    new HeaderLayers(m_header, m_title, m_buttons);

    auto* mediaLayout = new QVBoxLayout(m_mediaHost);
    mediaLayout->setContentsMargins(0, 0, 0, 0);
    m_mediaHost->hide();
    m_timePlaceholder->hide();

    m_layout->setContentsMargins(0, 0, 0, 0);
    // No spacing from the layout, since the spacers below carry the gaps and each can be set by
    // itself.
    m_layout->setSpacing(0);
    m_layout->addWidget(m_header);
    // The order here is the order on screen, and also the order in which applyGaps() walks the
    // rows to find the one above. A row added elsewhere would get no gap.
    for (QWidget* widget : {static_cast<QWidget*>(m_preWait), static_cast<QWidget*>(m_tags),
                            static_cast<QWidget*>(m_card), static_cast<QWidget*>(m_runningCues),
                            static_cast<QWidget*>(m_timeRow), m_timePlaceholder, m_mediaHost}) {
        auto* gap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        m_layout->addSpacerItem(gap);
        m_layout->addWidget(widget);
        m_rows.push_back({widget, gap});
    }
    m_layout->addStretch(1); // given more height than it needs, the panel keeps to the top
    // Last, because refresh() touches all the rows and their spacers.
    refresh();
}

// Defined here, where Row is complete; the header only declares it, and the vector of rows can't
// be destroyed without its definition.
PlayingCuePanel::~PlayingCuePanel() = default;

// Measures the full words rather than the label's text, which may be cut at the present width; a
// hint taken from the cut text would keep the panel narrow.
QSize PlayingCuePanel::sizeHint() const
{
    // The header asks for its title whole between the two side paddings, and for the buttons.
    const QSize rows = QWidget::sizeHint();
    const int title = int(std::ceil(QFontMetricsF(m_title->font()).horizontalAdvance(
                          QStringLiteral("PLAYING CUE")))) +
                      2 * titleSidePadding;
    return {std::max({rows.width(), title, m_buttons->sizeHint().width()}), rows.height()};
}

// A bounded size of 40 gives 48; one of 20 gives 24, which the button row raises to 32.
int PlayingCuePanel::headerHeight(double titleFontSize)
{
    const double size = drawing::boundedFontSize(titleFontSize);
    return std::max(int(std::ceil(1.2 * size)), buttonRowHeight);
}

// Adds up only what is hidden now, so the result falls to 0 once the time row and the media show.
// It goes by the settings alone and doesn't ask whether a cue has a file.
int PlayingCuePanel::heightToCome() const
{
    const OSCManager& m = m_model;
    int height = 0;
    // The time row and its placeholder stand for the same place, so either one showing means that
    // its height is already taken.
    if (m_timeRow->isHidden() && m_timePlaceholder->isHidden())
        height += timeStackGap + TimeRow::rowHeight(m.elapsedTimeFontSize());
    if (m_mediaHost->isHidden() && (m.showPlayingCueWaveform() || m.showLevelMeter())) {
        height += rowGap;
        if (m.showPlayingCueWaveform())
            height += int(std::ceil(drawing::bounded(m.waveformHeight(), 0,
                                                     AudioWaveformView::maximumBlockHeight, 0) +
                                    AudioWaveformView::rulerHeight +
                                    AudioWaveformView::rulerSpacing));
        if (m.showLevelMeter())
            height += CueMediaSection::meterHeight(m.waveformMonoOnly());
    }
    return height;
}

// Safe to repeat: fonts and colours are compared first and set only when they differ, which spares
// the label needless change events and the header a new placement.
void PlayingCuePanel::refresh()
{
    const OSCManager& m = m_model;
    const double size = m.playingCueTitleFontSize();
    const QFont titleFont =
        settingsFont(m.playingCueTitleFontName(), size, QFont::DemiBold, FontDesign::defaultDesign);
    if (m_title->font() != titleFont)
        m_title->setFont(titleFont);
    QPalette palette = m_title->palette();
    if (palette.color(QPalette::WindowText) != playingStatusColor(m)) {
        palette.setColor(QPalette::WindowText, playingStatusColor(m));
        m_title->setPalette(palette);
    }
    m_header->setFixedHeight(headerHeight(size));

    // Chosen afresh at each refresh, so the mode can switch at any time. Each branch therefore
    // also clears what the other may have left: list mode hides the placeholder, fallback mode
    // empties the pre-wait countdown and the running cues.
    m_mode = m.runningCueListReady() ? Mode::list : Mode::fallback;
    if (m_mode == Mode::list)
        refreshList();
    else
        refreshFallback();
    applyGaps();
}

// The first cue fills the tags, card, time row and media; the cues from index 1 on go to the
// running-cue stack.
void PlayingCuePanel::refreshList()
{
    const OSCManager& m = m_model;
    const auto& cues = m.playingCues();
    const double fontSize = drawing::boundedFontSize(m.activeCueFontSize());
    CueCardView::Content card;
    card.font =
        settingsFont(m.playingCueFontName(), fontSize, QFont::DemiBold, m.playingCueFontDesign());
    card.fontSize = fontSize;
    card.border = StillBorder{m.playingCueBlinkingColor(), m.playingCueBorderWidth()};
    card.progressColor = m.playingCueProgressColor();

    m_timePlaceholder->hide();
    // Every row is still given its empty state before the return, or it would go on showing the
    // last cue. Placing media without a cue's key also deletes the section kept for that cue.
    if (cues.empty()) {
        card.name = QStringLiteral("NO CUE");
        m_card->setContent(card);
        m_preWait->setCue(std::nullopt);
        m_tags->hide();
        m_runningCues->setRows({}, m.playingCueBlinkingColor());
        m_timeRow->setTimes(std::nullopt, 0);
        placeMedia(QString(), false);
        return;
    }

    const PlayingCue& first = cues.front();
    const CueCard values = playingCueCard(m, first, 0);
    m_preWait->setCue(first);
    m_tags->setTags({values.number, values.autoContinue, values.autoFollow, values.loop, first.id,
                     first.name, first.number});
    m_tags->show();

    card.name = values.name;
    card.durationLabel = values.durationLabel;
    card.fade = values.fade;
    card.progress = values.progress;
    m_card->setContent(card);

    // The other running cues, measured together so their columns line up.
    const double compact = drawing::boundedFontSize(m.playingCueCompactFontSize());
    // One set of fonts serves both the measuring and the drawing, so the column widths fit the
    // texts that are drawn in them.
    RunningCueFonts fonts;
    fonts.number = settingsFont(m.playingCueTitleFontName(), compact, QFont::Normal,
                                FontDesign::defaultDesign);
    fonts.name =
        settingsFont(m.playingCueFontName(), compact, QFont::DemiBold, m.playingCueFontDesign());
    fonts.time =
        settingsFont(m.elapsedTimeFontName(), compact, QFont::Normal, m.elapsedTimeFontDesign());
    fonts.duration = fonts.name;
    fonts.compactSize = compact;
    std::vector<RunningCueTexts> texts;
    for (std::size_t i = 1; i < cues.size(); ++i)
        texts.push_back(runningCueTexts(playingCueCard(m, cues[i], i), cues[i]));
    // Measured over all the rows before a single face is built, because each face carries the
    // shared widths.
    const RunningCueColumns columns = runningCueColumns(texts, m.timeDisplayMode(), fonts);
    std::vector<RunningCueRowFace> faces;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        RunningCueRowFace face;
        face.texts = texts[i];
        face.columns = columns;
        face.fonts = fonts;
        face.mode = m.timeDisplayMode();
        face.progressColor = m.playingCueProgressColor();
        face.separatorColor = m.playingCueBlinkingColor();
        // A separator under each row but the last: three other cues get two.
        face.showsSeparator = i + 1 < texts.size();
        faces.push_back(std::move(face));
    }
    m_runningCues->setRows(faces, m.playingCueBlinkingColor());

    // During the pre-wait the time row gets the same empty times as when no cue plays, and the
    // meter is told that nothing is playing.
    const bool waiting = first.isInPreWait();
    const TenthsTimes times = tenthsTimes(first.elapsed, first.duration);
    if (waiting)
        m_timeRow->setTimes(std::nullopt, 0);
    else
        m_timeRow->setTimes(times.remaining, times.elapsed);

    // The key follows the cue, not its file, so two cues in turn that use the same file each get a
    // fresh waveform and meter. The prefix also keeps list keys apart from the "file:" keys of
    // fallback mode.
    const std::optional<QString> path = nonEmpty(first.filePath);
    showMedia(QStringLiteral("cue:") + first.id,
              {path, first.startTime, first.endTime, first.elapsed,
               first.isRunning && !first.isPaused && !waiting, true});
}

// Takes its values from the model's active cue; the playing cues serve only to offer a first id
// when the cue for the mic badges is resolved.
void PlayingCuePanel::refreshFallback()
{
    const OSCManager& m = m_model;
    const CueCard values = activeCueCard(m);
    const bool panicking = m.activeCueIsPanicking();
    m_preWait->setCue(std::nullopt);
    m_runningCues->setRows({}, m.playingCueBlinkingColor());

    const auto& cues = m.playingCues();
    const std::optional<QString> firstID =
        cues.empty() ? std::nullopt : std::optional<QString>(cues.front().id);
    m_tags->setTags({values.number, values.autoContinue, values.autoFollow, values.loop,
                     m.resolvedCueID(firstID, m.activeCueTargetNumber()), m.activeCueName(),
                     m.activeCueTargetNumber()});
    m_tags->show();

    const double fontSize = drawing::boundedFontSize(m.activeCueFontSize());
    CueCardView::Content card;
    // While panicking, the name gives way to NO CUE and the meter is barred further down, but the
    // waveform may stay.
    card.name = panicking ? QStringLiteral("NO CUE") : values.name;
    card.durationLabel = values.durationLabel; // none while panicking
    card.progress = values.progress;
    card.progressColor = m.playingCueProgressColor();
    card.font =
        settingsFont(m.playingCueFontName(), fontSize, QFont::DemiBold, m.playingCueFontDesign());
    card.fontSize = fontSize;
    card.border =
        cardBorder(m.playingCueBlinking(), m.playingCueBlinkingMode(), m.playingCueBlinkingColor(),
                   m.playingCueBorderWidth(), m.playingCueBlinkingDuration(),
                   m.playingCueMarqueeHighlightRange(), double(m.playingCueDotsCount()));
    m_card->setContent(card);

    // Before the cue starts a transparent row keeps the time row's place, so nothing jumps.
    const double elapsed = m.activeCueElapsedTimeDisplay();
    if (elapsed > 0) {
        const TenthsTimes times = tenthsTimes(elapsed, m.activeCueDuration());
        m_timeRow->setTimes(times.remaining, times.elapsed);
        m_timePlaceholder->hide();
    } else {
        m_timeRow->setTimes(std::nullopt, 0);
        const double size = m.elapsedTimeFontSize();
        // At least 30, at most 518: a size of 20 gives 30, 40 gives 46 and 1000 gives 518. A size
        // that isn't finite is replaced first, since it could not be converted to an int.
        const double height = std::isfinite(size) ? std::max(size + 6, 30.0) : 30.0;
        m_timePlaceholder->setFixedHeight(int(std::ceil(std::min(height, 512.0 + 6))));
        m_timePlaceholder->show();
    }

    const std::optional<QString> path = nonEmpty(m.activeCueFilePath());
    // Without a file there is no key, so the section of the previous file is deleted.
    showMedia(path ? QStringLiteral("file:") + *path : QString(),
              {path, m.activeCueStartTime(), m.activeCueEndTime(), elapsed,
               m.activeCueIsRunning() && !m.activeCueIsPaused(), !panicking});
}

// placeMedia() must run first, as it may delete or create m_media. A section that is only hidden,
// for instance by the settings, stays and still gets its content, so it is up to date when it
// shows again.
void PlayingCuePanel::showMedia(const QString& key, const MediaCue& cue)
{
    const OSCManager& m = m_model;
    CueMediaSection::Content media;
    media.showsWaveform = cue.path && m.showPlayingCueWaveform();
    media.showsMeter = cue.path && m.showLevelMeter() && cue.meterAllowed;
    placeMedia(key, media.showsWaveform || media.showsMeter);
    if (!m_media)
        return;
    media.waveform.filePath = cue.path;
    media.waveform.waveformFillColor = m.playingCueWaveformFillColor();
    media.waveform.waveformStrokeColor = m.playingCueWaveformStrokeColor();
    media.waveform.playheadColor = m.playingCuePlayheadColor();
    media.waveform.startTime = cue.startTime;
    media.waveform.endTime = cue.endTime;
    media.waveform.elapsedTime = cue.elapsed;
    media.waveform.height = m.waveformHeight();
    media.waveform.monoOnly = m.waveformMonoOnly();
    media.waveform.showsPlayhead = true;
    media.meter.filePath = cue.path;
    media.meter.elapsed = cue.elapsed;
    media.meter.startTime = cue.startTime;
    media.meter.endTime = cue.endTime;
    media.meter.monoOnly = m.waveformMonoOnly();
    media.meter.isPlaying = cue.isPlaying;
    m_media->setContent(media);
}

void PlayingCuePanel::placeMedia(const QString& key, bool shown)
{
    // A new cue (list mode) or file (fallback mode) gets a new waveform and meter.
    if (key != m_mediaKey) {
        // Deleting the widget also takes it out of the host's layout. The pointer must be cleared
        // at once, because the next test and showMedia() rely on it.
        delete m_media;
        m_media = nullptr;
        m_mediaKey = key;
    }
    if (shown && !m_media) {
        m_media = new CueMediaSection(m_model.scheduler(), m_store, m_mediaHost);
        m_mediaHost->layout()->addWidget(m_media);
    }
    // The host is hidden, not just left empty, so that applyGaps() closes the gap above it.
    m_mediaHost->setVisible(shown && m_media);
}

// Sets the spacer above each row, 0 for a hidden one. With all its rows showing, fallback mode
// gives tags 4, card 10, time row 8 and waveform 8 + 4 = 12. In list mode the waveform gets 8
// right under the time row and 10 under any other row.
void PlayingCuePanel::applyGaps()
{
    const bool list = m_mode == Mode::list;
    QWidget* previous = m_header;
    bool changed = false;
    for (const Row& row : m_rows) {
        int gap = 0;
        // Asks the row itself; isVisible() would also depend on whether the window is on screen.
        if (!row.widget->isHidden()) {
            if (previous == m_header && row.widget == m_tags && !list)
                gap = fallbackTagsGap;
            else if (row.widget == m_mediaHost && previous == m_timeRow)
                gap = timeStackGap;
            else if (!list && (row.widget == m_timeRow || row.widget == m_timePlaceholder))
                gap = timeStackGap;
            else if (!list && row.widget == m_mediaHost)
                gap = timeStackGap;
            else
                gap = rowGap;
            if (!list && row.widget == m_mediaHost)
                gap += fallbackMediaTop;
            // Only a showing row moves this on, so a gap is judged by the row really seen above
            // it.
            previous = row.widget;
        }
        if (row.gap->sizeHint().height() != gap) {
            row.gap->changeSize(0, gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
            changed = true;
        }
    }
    // A box layout doesn't notice changeSize() by itself; without this the old gaps would stay
    // until something else caused a new layout.
    if (changed)
        m_layout->invalidate();
}

} // namespace vantrel
