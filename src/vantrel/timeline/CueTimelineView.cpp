/*
 * Builds the timeline window and keeps it in step with the show model. The child sections share
 * one `TimelineState` by reference; they or the header's handlers change it, then `stateChanged`
 * lays everything out again. Every path ends in `refresh`, which flashes the ruler for newly
 * followed cues, updates the header, places the sections from one fresh layout pass, opens
 * requested editors and may ask the model to read the timeline again. Model changes get there
 * through `ViewRefresh`, which exists only after the first show; until then `refresh` is called
 * directly.
 */
#include "CueTimelineView.h"

#include "timeline/CountdownPane.h"
#include "timeline/CueMatching.h"
#include "timeline/FlagEditorSheet.h"
#include "timeline/MarkTrack.h"
#include "timeline/ReminderTrackView.h"
#include "timeline/SectionDrawing.h"
#include "timeline/TextEditorSheet.h"
#include "timeline/TimelineGestures.h"
#include "timeline/TimelineHeaderBar.h"
#include "timeline/TimelineLocatorPane.h"
#include "timeline/TimelineLowerRegion.h"
#include "timeline/TimelineMarkStore.h"
#include "timeline/TimelineRowsArea.h"
#include "timeline/TimelineRulerBar.h"
#include "timeline/TimelineWindowRules.h"

#include "ui/ViewRefresh.h"
#include "ui/WindowPin.h"

#include "show/OSCManager.h"

#include "waveform/WaveformStore.h"

#include <QLabel>
#include <QPainter>

namespace vantrel {

CueTimelineView::CueTimelineView(OSCManager& oscManager, QWidget* parent)
    : CueTimelineView(oscManager, TimelineMarkStore::shared(), WaveformStore::shared(), parent)
{
}

// The children take references to `m_state` and `m_show`, so both members must stay declared ahead
// of the widget pointers: members are initialised in declaration order.
CueTimelineView::CueTimelineView(OSCManager& oscManager, TimelineMarkStore& marks,
                                 WaveformStore& waveforms, QWidget* parent)
    : QWidget(parent)
    , m_oscManager(oscManager)
    , m_marks(marks)
    , m_waveforms(waveforms)
    , m_show(oscManager)
    , m_header(new TimelineHeaderBar(this))
    , m_divider(new QWidget(this))
    , m_placeholder(new QLabel(this))
    , m_rowsArea(new TimelineRowsArea(m_state, m_show, oscManager.scheduler(), waveforms, this))
    , m_ruler(new TimelineRulerBar(m_state, oscManager.scheduler(), this))
    , m_lowerRegion(new TimelineLowerRegion(m_state, m_show, this))
    , m_flagTrack(new TrackSection(TrackKind::flag, m_state, this))
    , m_textTrack(new TrackSection(TrackKind::text, m_state, this))
    , m_reminderTrack(new TrackSection(TrackKind::reminder, m_state, this))
    , m_locatorPane(new TimelineLocatorPane(m_state, oscManager.scheduler(), waveforms, this))
    , m_countdownPane(new CountdownPane(m_state, m_show, this))
{
    setObjectName(QStringLiteral("cueTimelineView"));
    setMinimumSize(minimumSizeHint());
    setFont(arialFont(13));
    m_divider->setObjectName(QStringLiteral("headerDivider"));
    m_divider->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 51);"));
    m_placeholder->setObjectName(QStringLiteral("placeholder"));
    // Plain text keeps Qt from reading markup into a message: a name with `<b>` in it shows those
    // characters.
    m_placeholder->setTextFormat(Qt::PlainText);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true); // a message may name a long cue list
    m_placeholder->setFont(arialFont(15, QFont::Medium));
    m_placeholder->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179);"));
    m_flagTrack->setContent(new MarkTrackContent(TrackKind::flag, m_state, marks));
    m_textTrack->setContent(new MarkTrackContent(TrackKind::text, m_state, marks));
    m_reminderTrack->setContent(new ReminderTrackView(oscManager));
    // Child widgets would otherwise appear together with the window. Each section stays hidden
    // until a layout pass gives it a frame.
    for (QWidget* section : std::initializer_list<QWidget*>{
             m_rowsArea, m_ruler, m_lowerRegion, m_flagTrack, m_textTrack, m_reminderTrack,
             m_locatorPane, m_countdownPane})
        section->hide();

    m_flash = std::make_unique<RulerFlashTimer>(oscManager.scheduler(), m_state,
                                                [this] { m_ruler->flashChanged(); });

    // A section has already written to the shared state when it emits, so one handler without
    // arguments serves them all.
    auto changed = [this] { stateChanged(); };
    connect(m_rowsArea, &TimelineRowsArea::stateChanged, this, changed);
    connect(m_ruler, &TimelineRulerBar::stateChanged, this, changed);
    connect(m_lowerRegion, &TimelineLowerRegion::stateChanged, this, changed);
    connect(m_locatorPane, &TimelineLocatorPane::stateChanged, this, changed);
    connect(m_countdownPane, &CountdownPane::stateChanged, this, changed);
    for (TrackSection* track : {m_flagTrack, m_textTrack, m_reminderTrack})
        connect(track, &TrackSection::stateChanged, this, changed);
    // The cast relies on the contents set above. The reminder track holds a `ReminderTrackView`
    // instead and must stay out of this loop.
    for (TrackSection* track : {m_flagTrack, m_textTrack})
        connect(static_cast<MarkTrackContent*>(&track->content()), &MarkTrackContent::stateChanged,
                this, changed);

    connect(m_header, &TimelineHeaderBar::refreshClicked, this,
            [this] { m_oscManager.startTimelineScan(); });
    // In this and the following header handlers the state changes first, since `stateChanged` lays
    // out from it at once.
    connect(m_header, &TimelineHeaderBar::zoomOutHorizontallyClicked, this, [this] {
        zoomOutHorizontally(m_state);
        stateChanged();
    });
    connect(m_header, &TimelineHeaderBar::zoomInHorizontallyClicked, this, [this] {
        zoomInHorizontally(m_state);
        stateChanged();
    });
    connect(m_header, &TimelineHeaderBar::zoomOutVerticallyClicked, this, [this] {
        zoomOutVertically(m_state);
        stateChanged();
    });
    connect(m_header, &TimelineHeaderBar::zoomInVerticallyClicked, this, [this] {
        zoomInVertically(m_state);
        stateChanged();
    });
    connect(m_header, &TimelineHeaderBar::followToggled, this, [this](bool on) {
        m_state.followPlayhead = on;
        stateChanged();
    });

    applyWindowPin(this);
}

CueTimelineView::~CueTimelineView() = default;

// Defined here because the header only forward-declares the pane's class, and the conversion to
// `QWidget&` needs the full type.
QWidget& CueTimelineView::locatorPane() const
{
    return *m_locatorPane;
}

QWidget& CueTimelineView::countdownPane() const
{
    return *m_countdownPane;
}

FlagEditorSheet* CueTimelineView::flagEditor() const
{
    return m_flagEditor;
}

TextEditorSheet* CueTimelineView::textEditor() const
{
    return m_textEditor;
}

void CueTimelineView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the window is shown again; the marks, the scan request and
    // the subscriptions belong to the first one only.
    if (!m_appeared)
        appear();
}

// The order matters: marks are in the state before the first full refresh, and `m_refresh` exists
// before the playing-cue subscription, whose callback uses it without a null check.
void CueTimelineView::appear()
{
    m_appeared = true;
    copyMarks();
    connect(&m_marks, &TimelineMarkStore::marksChanged, this, [this] {
        copyMarks();
        stateChanged();
    });
    if (appearActions(m_state, m_show.snapshot()))
        m_oscManager.startTimelineScan();

    m_refresh = new ViewRefresh(this, [this] { refresh(); });
    m_refresh->observe(m_oscManager);
    // The first delivery is the list as it stands: no change, no flash. Later lists arrive
    // before the model stores them; they are handled at the refresh, with the model in step.
    bool first = true;
    m_playingCuesObserver = m_oscManager.playingCues.subscribe(
        [this, first](const std::vector<PlayingCue>& cues) mutable {
            // `first` is the lambda's own copy, hence `mutable`: the exchange yields true for the
            // first delivery and false for all later ones.
            if (std::exchange(first, false))
                return;
            const PlayingCue* followed = followedCue(cues);
            if (!followed)
                return;
            // Only the newest entry is compared, so followed cues A, a, B, A are kept as A, B, A:
            // a return to an earlier cue counts as a new change. The cue is copied because
            // `followed` points into the delivered list.
            if (m_newlyFollowedCues.empty() ||
                m_newlyFollowedCues.back().id.compare(followed->id, Qt::CaseInsensitive) != 0)
                m_newlyFollowedCues.push_back(*followed);
            m_refresh->schedule();
        });
    refresh();
}

// The sections lay out from the state's copies, not from the store, so a change in the store shows
// only after this copy and a refresh.
void CueTimelineView::copyMarks()
{
    m_state.timelineFlags = m_marks.flags();
    m_state.timelineTexts = m_marks.texts();
}

// Brings a change of the state to the screen at once rather than a turn later. Before the first
// show there is no `ViewRefresh` to go through.
void CueTimelineView::stateChanged()
{
    if (m_refresh)
        m_refresh->refreshNow();
    else
        refresh();
}

void CueTimelineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Can run before the first show; `m_appeared` then keeps `refresh` from asking for another
    // reading.
    refresh();
}

void CueTimelineView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void CueTimelineView::refresh()
{
    if (!m_newlyFollowedCues.empty()) {
        const ShowSnapshot show = m_show.snapshot();
        bool flashed = false;
        // The exchange empties the member before the loop, so a cue queued during handling waits
        // for the next refresh. Each cue goes in as a list of its own, and `|=` does not
        // short-circuit, so later cues are still handled after one has flashed.
        for (const PlayingCue& cue : std::exchange(m_newlyFollowedCues, {}))
            flashed |= m_flash->handlePlayingCuesChange(show, {cue});
        if (flashed) // most lists only move the followed cue on
            m_ruler->flashChanged();
    }
    const OSCManager& model = m_oscManager;
    m_header->setTitle(headerTitle(model.workspaceDisplayName(), model.timelineLoading(),
                                   model.timelineMessage(), model.isConnected(),
                                   !model.timelineCues().empty()));
    m_header->setRefreshEnabled(!model.timelineLoading());
    m_header->setFollowing(m_state.followPlayhead);
    placeSections();
    syncEditors();
    // A reading that would only wait on a stream that never answered the last one is not begun,
    // and the cues that want it stay due for when the stream answers.
    const bool reading = model.timelineLoading() || model.isTimelineScanning() ||
                         model.timelineRereadWaitsOnStream();
    // `due` comes last so that it is not asked at all before the first show or while disconnected.
    if (m_appeared && model.isConnected() &&
        m_reread.due(m_show.snapshot(), reading, model.clock().now()))
        m_oscManager.rereadTimeline();
}

// Matches the rows of the last pass with the playing cues of the current snapshot, so the result
// can change between two layouts.
std::vector<int> CueTimelineView::liveRows()
{
    return m_pass ? playingRows(m_show.snapshot(), m_pass->rows()) : std::vector<int>();
}

void CueTimelineView::placeSections()
{
    const int headerHeight = m_header->sizeHint().height();
    m_header->setGeometry(0, 0, width(), headerHeight);
    m_divider->setGeometry(0, headerHeight, width(), 1);
    const int top = headerHeight + 1;
    // The height is clamped because the view can be lower than its header. With a header of 44 and
    // a height of 460, `top` is 45 and the area is 415 high.
    const QSizeF area(width(), std::max(0, height() - top));

    const ShowSnapshot show = m_show.snapshot();
    LayoutPass pass = timelineLayout(m_state, show, area);
    const std::initializer_list<std::pair<TimelineSection, QWidget*>> sections{
        {TimelineSection::rowsArea, m_rowsArea},
        {TimelineSection::ruler, m_ruler},
        {TimelineSection::lowerRegion, m_lowerRegion},
        {TimelineSection::flagTrack, m_flagTrack},
        {TimelineSection::textTrack, m_textTrack},
        {TimelineSection::reminderTrack, m_reminderTrack},
        {TimelineSection::locatorPane, m_locatorPane},
        {TimelineSection::countdownPane, m_countdownPane}};
    if (pass.rows().empty()) {
        // Dropping the old pass makes `liveRows` and `layoutPass` report nothing while the
        // placeholder shows.
        m_pass.reset();
        for (const auto& [section, widget] : sections)
            widget->hide();
        m_placeholder->setText(
            placeholderText(m_oscManager.timelineLoading(), m_oscManager.timelineMessage()));
        m_placeholder->setGeometry(QRectF(QPointF(0, top), area).toAlignedRect());
        m_placeholder->show();
        return;
    }
    m_placeholder->hide();
    for (const auto& [section, widget] : sections) {
        const std::optional<SectionFrame> frame = pass.frame(section);
        if (!frame) {
            widget->hide();
            continue;
        }
        // Frames count from below the divider, so `top` is added. `toAlignedRect` rounds outward:
        // a frame from 145.5 to 165.5 becomes 145 to 166, which leaves no gap between neighbours.
        widget->setGeometry(
            QRectF(0, top + frame->y, pass.windowWidth, frame->height).toAlignedRect());
        widget->show();
    }
    // Hidden sections receive the pass too. They all get the same one, so their rows and time axis
    // agree.
    m_rowsArea->showPass(pass);
    m_ruler->showPass(pass);
    m_lowerRegion->showPass(pass);
    for (TrackSection* track : {m_flagTrack, m_textTrack, m_reminderTrack})
        track->showPass(pass);
    if (auto* reminders = qobject_cast<ReminderTrackView*>(&m_reminderTrack->content()))
        reminders->showPass(m_state, pass, show);
    m_locatorPane->showPass(pass, show);
    m_countdownPane->showPass(pass);
    // Moved last, since the calls above still read `pass`.
    m_pass = std::move(pass);
}

// Opens a sheet when the state asks for one and none of its kind exists. The `QPointer` turns null
// when a sheet is destroyed, which allows the next one. `open` returns at once, so the timeline
// keeps refreshing behind the sheet, and `finished` brings its result into the layout.
void CueTimelineView::syncEditors()
{
    if (m_state.showFlagEditor && !m_flagEditor) {
        m_flagEditor = new FlagEditorSheet(m_state, m_marks, this);
        connect(m_flagEditor, &QDialog::finished, this, [this] { stateChanged(); });
        m_flagEditor->open();
    }
    if (m_state.showTextEditor && !m_textEditor) {
        m_textEditor = new TextEditorSheet(m_state, m_marks, this);
        connect(m_textEditor, &QDialog::finished, this, [this] { stateChanged(); });
        m_textEditor->open();
    }
}

} // namespace vantrel
