// The PLAYING CUE panel over fixture show models: its states in both modes, the rows of the
// other running cues and which widgets keep their identity.
#include "display/PlayingCuePanel.h"

#include "display/CardBorderView.h"
#include "display/ConnectionBlinkDot.h"
#include "display/ContentView.h"
#include "display/CueCardView.h"
#include "display/CueMediaSection.h"
#include "display/CueNameLabel.h"
#include "display/CueTag.h"
#include "display/NextCuePanel.h"
#include "display/TimerPanel.h"
#include "display/TopBarButtons.h"
#include "display/PlayingCueTags.h"
#include "display/RunningCueRow.h"
#include "display/RunningCueStack.h"

#include "cueviews/AnalyzedLevelMeter.h"
#include "cueviews/AudioWaveformView.h"
#include "cueviews/PreWaitCountdown.h"
#include "cueviews/TimeRow.h"

#include "waveform/WaveformStore.h"

#include "shared/Colors.h"
#include "support/Screenshots.h"
#include "support/ShowModelFixture.h"

#include "StandInFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>

#include <gtest/gtest.h>

#include <chrono>
#include <variant>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

PlayingCue runningCue(const QString& id, const QString& name, double elapsed,
                      std::optional<double> duration)
{
    PlayingCue cue;
    cue.id = id;
    cue.name = name;
    cue.number = id;
    cue.elapsed = elapsed;
    cue.lastElapsedOSC = elapsed;
    cue.duration = duration;
    cue.filePath = "/show/audio/" + id + ".wav";
    return cue;
}

struct PlayingCuePanelTest : test::ShowModelFixture {
    OSCManager& model = buildSettled();
    WaveformStore store{[this] {
        WaveformStoreOptions options;
        options.notifications = &notifications;
        return options;
    }()};
    PlayingCuePanel panel{model, store};

    PlayingCuePanelTest()
    {
        panel.resize(1200, 700);
        QPalette black = panel.palette(); // as the window shows it
        black.setColor(QPalette::Window, Qt::black);
        panel.setPalette(black);
        panel.setAutoFillBackground(true);
        panel.show();
        model.runningCueListReady = true;
    }
    ~PlayingCuePanelTest() override { AudioWaveformView::waitForLoads(); }

    void show(std::vector<PlayingCue> cues)
    {
        model.playingCues = std::move(cues);
        panel.refresh();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // lay out now
    }
    bool shown(QWidget* widget) const { return widget && widget->isVisibleTo(&panel); }
    QString cardName() const { return panel.card()->nameLabel()->text(); }
};

} // namespace

TEST_F(PlayingCuePanelTest, ListModeWithNoCueOneCueAndThree)
{
    model.playingCueBlinking = true; // the empty list's outline never animates
    show({});
    EXPECT_EQ(panel.mode(), PlayingCuePanel::Mode::list);
    EXPECT_EQ(cardName(), "NO CUE");
    EXPECT_TRUE(std::holds_alternative<StillBorder>(panel.card()->content().border));
    EXPECT_EQ(std::get<StillBorder>(panel.card()->content().border).color,
              model.playingCueBlinkingColor());
    for (QWidget* part :
         {static_cast<QWidget*>(panel.tags()), static_cast<QWidget*>(panel.runningCues()),
          static_cast<QWidget*>(panel.timeRow()), panel.timePlaceholder()})
        EXPECT_FALSE(shown(part));
    EXPECT_EQ(panel.media(), nullptr);

    show({runningCue("1", "Overture", 12.34, 60)});
    EXPECT_EQ(cardName(), "Overture");
    EXPECT_EQ(panel.card()->durationLabel()->text(), "1:00.0");
    EXPECT_TRUE(shown(panel.tags()));
    EXPECT_EQ(panel.tags()->numberTag()->text(), "#1");
    EXPECT_FALSE(shown(panel.runningCues()));
    EXPECT_EQ(panel.timeRow()->elapsedText(), "0:12.3");
    EXPECT_EQ(panel.timeRow()->remainingText(), "-0:47.7");
    ASSERT_NE(panel.media(), nullptr);
    EXPECT_TRUE(shown(panel.media()->waveform()));
    EXPECT_TRUE(panel.media()->waveform()->options().showsPlayhead);
    EXPECT_EQ(panel.media()->meter()->height(), 44);
    // In list mode the first cue's times and waveform come after the other cues' rows.
    EXPECT_LT(panel.card()->geometry().bottom(), panel.timeRow()->geometry().top());

    show({runningCue("1", "Overture", 12.34, 60), runningCue("2", "Rain", 3, 40),
          runningCue("3", "Wind", 1, std::nullopt)});
    const QList<RunningCueRow*> rows = panel.runningCues()->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->face().texts.name, "Rain");
    EXPECT_TRUE(rows[0]->face().showsSeparator);
    EXPECT_FALSE(rows[1]->face().showsSeparator);  // the last one
    EXPECT_EQ(rows[1]->face().texts.duration, ""); // no duration: an empty cell in the column
    EXPECT_GT(rows[1]->face().columns.durationWidth, 0);
    EXPECT_LT(panel.card()->geometry().bottom(), panel.runningCues()->geometry().top());
    EXPECT_LT(panel.runningCues()->geometry().bottom(), panel.timeRow()->geometry().top());
    model.waveformMonoOnly = true;
    panel.refresh();
    EXPECT_EQ(panel.media()->meter()->height(), 28);
    EXPECT_FALSE(test::saveScreenshot(panel, "three").isEmpty());
}

TEST_F(PlayingCuePanelTest, TheDurationsRoomShrinksSoTheNameAlwaysShows)
{
    show({runningCue("1", "Preshow music", 4, 95.5)});
    CueCardView& card = *panel.card();
    const CueNameLabel& name = *card.nameLabel();
    const int full = 5 * 70;
    const int own = card.durationLabel()->sizeHint().width() + CueCardView::durationTrailingPadding;
    const int sides = 2 * (1 + CueCardView::namePadding); // half the 2-point outline, the padding
    const int longest = name.longestWordWidth();
    const int oneLine = name.oneLineWidth();
    ASSERT_GT(oneLine, full); // "Preshow music" at 70 points
    ASSERT_LT(longest + own, 2 * full);
    struct Row {
        int width;
        int reserve;
        int lines;
        bool below;
    };
    const auto check = [&](const Row& row) {
        SCOPED_TRACE(row.width);
        panel.resize(row.width, 2000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ASSERT_EQ(card.width(), row.width);
        EXPECT_EQ(card.durationReserve(card.width()), row.reserve);
        EXPECT_EQ(card.durationBelow(card.width()), row.below);
        const QRect shown = name.geometry();
        const QRect duration = card.durationLabel()->geometry();
        EXPECT_EQ(shown.width(), row.width - sides - row.reserve);
        if (row.below) {
            EXPECT_LT(shown.bottom(), duration.top());
            EXPECT_EQ(duration.bottom(), card.height() - 1 - sides / 2); // on the card
        } else {
            EXPECT_LT(shown.right(), duration.left());
        }
        EXPECT_EQ(name.lineCount(shown.width()), row.lines);
        EXPECT_EQ(card.height(), card.heightForWidth(row.width));
        EXPECT_GE(shown.height(), name.heightForWidth(shown.width()));
    };
    const Row words[] = {
        {1200, full, 1, false},
        {sides + full + oneLine, full, 1, false},
        // The name wraps beside the duration's full room while that leaves it half the line.
        {sides + full + oneLine - 1, full, 2, false},
        {sides + 2 * full, full, 2, false},
        // Less than half: the duration goes below and the name gets the whole line.
        {sides + 2 * full - 1, 0, 1, true},
        {sides + longest, 0, 2, true},
        // Narrower than the longest word: it breaks inside, on the whole line.
        {sides + longest - 20, 0, 3, true},
    };
    for (const Row& row : words)
        check(row);
    EXPECT_FALSE(test::saveScreenshot(panel, "narrow").isEmpty());

    // One word: the duration's room shrinks to keep it whole beside it, down to the duration's
    // own width; then the duration goes below.
    show({runningCue("1", "Intermission", 4, 95.5)});
    const int word = name.longestWordWidth();
    ASSERT_EQ(word, name.oneLineWidth());
    const Row oneWord[] = {
        {sides + full + word, full, 1, false},
        {sides + full + word - 50, full - 50, 1, false},
        {sides + own + word, own, 1, false},
        {sides + own + word - 1, 0, 1, true},
    };
    for (const Row& row : oneWord)
        check(row);
}

TEST_F(PlayingCuePanelTest, ThePreWaitCountsDownAboveTheCardWithoutATimeRow)
{
    PlayingCue waiting = runningCue("4", "Thunder", 0, 12);
    waiting.preWait = 5;
    waiting.preWaitStartedAt = scheduler.clock().now();
    panel.show();
    show({waiting});
    EXPECT_TRUE(shown(panel.preWaitCountdown()));
    EXPECT_TRUE(panel.preWaitCountdown()->isAnimating());
    EXPECT_LT(panel.preWaitCountdown()->geometry().bottom(), panel.tags()->geometry().top());
    EXPECT_FALSE(shown(panel.timeRow()));
    ASSERT_NE(panel.media(), nullptr);
    EXPECT_FALSE(panel.media()->meter()->inputs().isPlaying);
    scheduler.advance(2s);
    EXPECT_EQ(panel.preWaitCountdown()->bar()->label(), "PREWAITING 00:00:03");
    EXPECT_FALSE(test::saveScreenshot(panel, "prewait").isEmpty());

    // The action begins: the countdown goes, the time row comes, the meter plays.
    waiting.lastElapsedOSC = 0.3;
    waiting.elapsed = 0.3;
    show({waiting});
    EXPECT_FALSE(shown(panel.preWaitCountdown()));
    EXPECT_FALSE(panel.preWaitCountdown()->isAnimating());
    EXPECT_TRUE(shown(panel.timeRow()));
    EXPECT_TRUE(panel.media()->meter()->inputs().isPlaying);
}

TEST_F(PlayingCuePanelTest, FallbackModeShowsTheActiveCue)
{
    model.runningCueListReady = false;
    model.activeCueName = "  Storm  ";
    model.activeCueTargetNumber = std::optional<QString>("5");
    model.activeCueDuration = 40.0;
    model.activeCueElapsedTimeDisplay = 0;
    model.activeCueFilePath = std::optional<QString>("/show/audio/storm.wav");
    model.activeCueIsRunning = true;
    model.activeCueHasLoop = true;
    model.playingCueBlinking = true;
    model.playingCueBlinkingMode = BlinkingMode::marquee;
    panel.refresh();
    EXPECT_EQ(panel.mode(), PlayingCuePanel::Mode::fallback);
    EXPECT_EQ(cardName(), "Storm");
    EXPECT_TRUE(std::holds_alternative<MarqueeBorder>(panel.card()->content().border));
    EXPECT_TRUE(shown(panel.tags()->loopTag()));
    // Before it starts a transparent row keeps the time row's place.
    EXPECT_TRUE(shown(panel.timePlaceholder()));
    EXPECT_EQ(panel.timePlaceholder()->height(), 30);
    EXPECT_FALSE(shown(panel.timeRow()));

    model.activeCueElapsedTimeDisplay = 10;
    model.activeCuePercentElapsed = 0.25;
    panel.refresh();
    EXPECT_FALSE(shown(panel.timePlaceholder()));
    EXPECT_EQ(panel.timeRow()->elapsedText(), "0:10.0");
    TimeRow* timeRow = panel.timeRow();
    model.activeCueElapsedTimeDisplay = 10.1;
    panel.refresh();
    EXPECT_EQ(panel.timeRow(), timeRow); // updated in place
    EXPECT_EQ(timeRow->elapsedText(), "0:10.1");
    ASSERT_NE(panel.media(), nullptr);
    EXPECT_TRUE(panel.media()->meter()->inputs().isPlaying);
    EXPECT_EQ(panel.card()->progressRect().width(), panel.card()->cardRect().width() * 0.25);

    // Progress beyond the end fills the card exactly; absurd times do not stop anything.
    model.activeCuePercentElapsed = 1.5;
    model.activeCueElapsedTimeDisplay = 1e300;
    panel.refresh();
    EXPECT_EQ(panel.card()->progressRect(), panel.card()->cardRect());
    EXPECT_FALSE(test::saveScreenshot(panel, "fallback").isEmpty());

    // Panicking: NO CUE, no duration, no meter; the waveform stays.
    model.activeCueElapsedTimeDisplay = 10;
    model.activeCueIsPanicking = true;
    panel.refresh();
    EXPECT_EQ(cardName(), "NO CUE");
    EXPECT_FALSE(panel.card()->content().durationLabel.has_value());
    EXPECT_TRUE(shown(panel.media()->waveform()));
    EXPECT_FALSE(shown(panel.media()->meter()));

    // Paused: the meter stops.
    model.activeCueIsPanicking = false;
    model.activeCueIsPaused = true;
    panel.refresh();
    EXPECT_FALSE(panel.media()->meter()->inputs().isPlaying);
}

TEST_F(PlayingCuePanelTest, TitleColourFollowsThePlayingState)
{
    PlayingCue paused = runningCue("1", "A", 3, 10);
    paused.isPaused = true;
    const PlayingCue running = runningCue("2", "B", 3, 10);
    struct Row {
        const char* what;
        bool listReady;
        std::vector<PlayingCue> cues;
        bool activePaused, activeRunning, panicking;
        StandardColor colour;
    };
    const Row rows[] = {
        {"nothing", true, {}, false, false, false, StandardColor::White},
        {"one running, one paused",
         true,
         {paused, running},
         false,
         false,
         false,
         StandardColor::Green},
        {"only paused", true, {paused}, false, false, false, StandardColor::Yellow},
        {"panicking while cues run", true, {running}, false, false, true, StandardColor::Red},
        {"fallback, paused and running", false, {}, true, true, false, StandardColor::Yellow},
        {"fallback, running", false, {}, false, true, false, StandardColor::Green},
        {"fallback, panicking", false, {}, false, true, true, StandardColor::Red},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        model.runningCueListReady = row.listReady;
        model.playingCues = row.cues;
        model.activeCueIsPaused = row.activePaused;
        model.activeCueIsRunning = row.activeRunning;
        model.activeCueIsPanicking = row.panicking;
        panel.refresh();
        EXPECT_EQ(panel.title()->palette().color(QPalette::WindowText), standardColor(row.colour));
    }
}

TEST_F(PlayingCuePanelTest, RowColumnsHoldTheirLongestTextsUncut)
{
    // Hour-long times in the default fonts: regular digits measured, semibold or monospaced
    // drawn would be cut; the columns are measured in the drawn fonts.
    PlayingCue first = runningCue("1", "Main", 1, 10);
    PlayingCue longest = runningCue("2", "Long", 3599.94, 7199.94); // 59:59.9 and -1:00:00.0
    PlayingCue hour = runningCue("3", "Hour", 1, 3600);             // 1:00:00.0
    hour.isPaused = true;
    hour.type = "Fade";
    show({first, longest, hour});
    const QList<RunningCueRow*> rows = panel.runningCues()->rows();
    ASSERT_EQ(rows.size(), 2);
    const auto drawn = rows[0]->drawnTexts();
    EXPECT_EQ(drawn.elapsed, "59:59.9");
    EXPECT_EQ(drawn.remaining, "-1:00:00.0");
    EXPECT_EQ(drawn.duration, "1:59:59.9");
    EXPECT_EQ(rows[1]->drawnTexts().duration, "1:00:00.0");
    EXPECT_EQ(rows[1]->drawnTexts().remaining, "-59:59.0");
    EXPECT_EQ(rows[0]->drawnTexts().number, "#2");

    // Only the third cue fades: both rows keep the mark's column; the second's stays empty.
    for (RunningCueRow* row : rows) {
        EXPECT_TRUE(row->face().columns.hasFade);
        EXPECT_FALSE(row->face().layout(QRectF(row->rect())).fade.isEmpty());
    }
    EXPECT_FALSE(rows[0]->face().texts.fade);
    EXPECT_TRUE(rows[1]->face().texts.fade);

    // The paused row's yellow mark sits at the far right; the running row keeps the room.
    const auto pauseOf = [](RunningCueRow* row) {
        return row->face().layout(QRectF(row->rect())).pause;
    };
    EXPECT_EQ(pauseOf(rows[0]), pauseOf(rows[1]));
    EXPECT_NEAR(pauseOf(rows[1]).right(), rows[1]->width() - RunningCueRowFace::paddingX, 0.01);
    const auto yellowIn = [](RunningCueRow* row, const QRectF& area) {
        const QImage image = row->grab().toImage();
        int count = 0;
        for (int y = int(area.top()); y < int(area.bottom()); ++y)
            for (int x = int(area.left()); x < int(area.right()); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.red() > 180 && c.green() > 150 && c.blue() < 90;
            }
        return count;
    };
    EXPECT_GT(yellowIn(rows[1], pauseOf(rows[1])), 10);
    EXPECT_EQ(yellowIn(rows[0], pauseOf(rows[0])), 0);
    EXPECT_FALSE(test::saveScreenshot(*panel.runningCues(), "rows").isEmpty());

    // Elapsed only: no remaining column.
    model.timeDisplayMode = TimeDisplayMode::elapsedOnly;
    panel.refresh();
    EXPECT_EQ(panel.runningCues()->rows()[0]->drawnTexts().remaining, "");
    EXPECT_TRUE(
        panel.runningCues()->rows()[0]->face().layout(QRectF(0, 0, 900, 30)).remaining.isEmpty());
}

TEST_F(PlayingCuePanelTest, WidgetsKeepTheirIdentityAsTheListChanges)
{
    panel.show();
    show({runningCue("1", "A", 1, 60), runningCue("2", "B", 1, 60), runningCue("3", "C", 1, 60)});
    QPointer<CueMediaSection> media = panel.media();
    ASSERT_NE(media, nullptr);
    const MeterNeedle* needle = &media->meter()->needle();
    QPointer<RunningCueRow> rowB = panel.runningCues()->row("2");
    QPointer<RunningCueRow> rowC = panel.runningCues()->row("3");

    // Elapsed updates: the same waveform, meter and needle, the playhead moves.
    for (double elapsed : {1.1, 1.2, 1.3}) {
        show({runningCue("1", "A", elapsed, 60), runningCue("2", "B", elapsed, 60),
              runningCue("3", "C", elapsed, 60)});
        EXPECT_EQ(panel.media(), media);
        EXPECT_EQ(&panel.media()->meter()->needle(), needle);
        EXPECT_DOUBLE_EQ(media->waveform()->options().elapsedTime, elapsed);
    }

    // Rows keep their widgets by id as the list reorders and shrinks.
    show({runningCue("1", "A", 2, 60), runningCue("3", "C", 2, 60), runningCue("2", "B", 2, 60)});
    EXPECT_EQ(panel.runningCues()->rows(), (QList<RunningCueRow*>{rowC, rowB}));
    EXPECT_FALSE(rowB->face().showsSeparator);
    show({runningCue("1", "A", 2, 60), runningCue("3", "C", 2, 60)});
    EXPECT_TRUE(rowB.isNull());
    EXPECT_EQ(panel.runningCues()->rows(), QList<RunningCueRow*>{rowC});

    // A new first cue gets a new waveform and meter.
    show({runningCue("3", "C", 2, 60)});
    EXPECT_TRUE(media.isNull());
    ASSERT_NE(panel.media(), nullptr);
    EXPECT_FALSE(shown(panel.runningCues()));
}

namespace {

struct PlayingCueStandInTest : test::StandInFixture {
    WaveformStoreOptions storeOptions()
    {
        WaveformStoreOptions options;
        options.notifications = &notifications;
        return options;
    }

    // A few poll and UI ticks, and the views' turn after them.
    void play(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            tick();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(PlayingCueStandInTest, ScreenshotsOfThePlayingStates)
{
    startDemoStandIn();
    connectModel();
    WaveformStore store{storeOptions()};
    ContentView view{*model, store};
    view.resize(1280, 800);
    view.show();
    play(3);
    PlayingCuePanel& panel = *view.playingCuePanel();
    EXPECT_EQ(panel.card()->nameLabel()->text(), "NO CUE");
    EXPECT_FALSE(test::saveScreenshot(view, "nothing-playing").isEmpty());

    // The preshow loop, then the storm group's two tracks beside it.
    qlab->go();
    play(10);
    EXPECT_EQ(panel.card()->nameLabel()->text(), "Preshow music");
    ASSERT_TRUE(qlab->setPlayhead("C0000000-0000-4000-8000-000000000005"));
    qlab->go();
    play(10);
    EXPECT_EQ(panel.mode(), PlayingCuePanel::Mode::list);
    EXPECT_EQ(panel.runningCues()->rows().size(), 2);
    EXPECT_FALSE(test::saveScreenshot(view, "running").isEmpty());
    view.resize(400, 300); // the smallest window: names cut, times whole
    play(1);
    for (RunningCueRow* row : panel.runningCues()->rows())
        EXPECT_EQ(row->drawnTexts().elapsed, row->face().texts.elapsed);
    EXPECT_FALSE(test::saveScreenshot(view, "running-smallest").isEmpty());
    view.resize(1280, 800);

    qlab->pause();
    play(5);
    EXPECT_EQ(panel.title()->palette().color(QPalette::WindowText),
              standardColor(StandardColor::Yellow));
    EXPECT_FALSE(test::saveScreenshot(view, "paused").isEmpty());

    // The thunder waits half a second before it plays.
    qlab->stop();
    play(3);
    ASSERT_TRUE(qlab->setPlayhead("C0000000-0000-4000-8000-000000000004"));
    qlab->go();
    play(2);
    EXPECT_TRUE(panel.preWaitCountdown()->isVisibleTo(&view));
    EXPECT_FALSE(test::saveScreenshot(view, "prewait").isEmpty());

    play(10);
    qlab->panic();
    play(2); // the panic fades the thunder out for a second: still listed, panicking
    EXPECT_TRUE(model->activeCueIsPanicking);
    EXPECT_EQ(panel.title()->palette().color(QPalette::WindowText),
              standardColor(StandardColor::Red));
    EXPECT_FALSE(test::saveScreenshot(view, "panicking").isEmpty());
    play(12); // the cue has stopped: nothing panics any more
    EXPECT_FALSE(model->activeCueIsPanicking);
    EXPECT_EQ(panel.card()->nameLabel()->text(), "NO CUE");
    EXPECT_EQ(panel.title()->palette().color(QPalette::WindowText),
              standardColor(StandardColor::White));
    AudioWaveformView::waitForLoads();
}

namespace {

// Where `widget` lies in `view`.
QRect placed(const QWidget* widget, const QWidget* view)
{
    return QRect(widget->mapTo(view, QPoint(0, 0)), widget->size());
}

} // namespace

TEST_F(PlayingCueStandInTest, ANewWindowOpensShowingItsShow)
{
    startDemoStandIn();
    connectModel();
    qlab->go();
    play(10);
    WaveformStore store{storeOptions()};
    for (const QSize screen : {QSize(1600, 1000), QSize(1280, 800)}) {
        SCOPED_TRACE(screen.width());
        ContentView view{*model, store};
        const QSize available = screen - QSize(0, 22); // under the menu bar
        const QSize opening = view.openingSize(available);
        EXPECT_LE(opening.width(), available.width());
        EXPECT_LE(opening.height(), available.height());
        EXPECT_GT(opening.width(), 1000);
        view.resize(opening);
        view.show();
        play(2);
        PlayingCuePanel& panel = *view.playingCuePanel();
        ASSERT_EQ(panel.card()->nameLabel()->text(), "Preshow music");
        EXPECT_EQ(panel.title()->text(), "PLAYING CUE");
        const CueNameLabel* name = panel.card()->nameLabel();
        EXPECT_EQ(name->lineCount(name->width()), 1);
        const CueNameLabel* nextName = view.nextCuePanel()->card()->nameLabel();
        EXPECT_EQ(nextName->text(), "Fade out preshow");
        EXPECT_EQ(nextName->lineCount(nextName->width()), 1);
        EXPECT_TRUE(panel.media() && panel.media()->isVisibleTo(&view));
        // Everything down to TIMER's stopwatch is on screen (its buttons too on the larger one).
        EXPECT_LE(placed(view.timerPanel()->stopwatch(), &view).bottom(), view.height() - 1);
        if (screen.height() == 1000) {
            EXPECT_LE(placed(view.timerPanel(), &view).bottom(), view.height() - 1);
        }
        EXPECT_FALSE(test::saveScreenshot(view, QString("opening-%1x%2")
                                                    .arg(screen.width())
                                                    .arg(screen.height()))
                         .isEmpty());

        // The time row: the elapsed and the remaining time, 120 apart, centred as a pair.
        const TimeRow* row = panel.timeRow();
        const QRect elapsed = placed(row->elapsedLabel(), row);
        const QRect remaining = placed(row->remainingLabel(), row);
        EXPECT_EQ(remaining.left() - elapsed.right() - 1, 120);
        EXPECT_LE(std::abs(elapsed.left() + remaining.right() + 1 - row->width()), 1);
        AudioWaveformView::waitForLoads();
    }
}

TEST_F(PlayingCueStandInTest, AtTheSmallestWindowTheTitleIsCutButColouredAndTheNameWraps)
{
    startDemoStandIn();
    connectModel();
    WaveformStore store{storeOptions()};
    ContentView view{*model, store};
    view.resize(400, 300);
    view.show();
    qlab->go();
    play(10);
    PlayingCuePanel& panel = *view.playingCuePanel();
    ASSERT_EQ(panel.card()->nameLabel()->text(), "Preshow music");
    EXPECT_FALSE(test::saveScreenshot(view, "400x300").isEmpty());

    // The title keeps its 120 at both sides, ends in an ellipsis and shows green where the
    // buttons, lying over its end, leave it.
    const QRect header = placed(panel.header(), &view);
    const QRect title = placed(panel.title(), &view);
    EXPECT_EQ(title.left() - header.left(), 120);
    EXPECT_EQ(header.right() - title.right(), 120);
    EXPECT_TRUE(panel.title()->text().endsWith(QChar(0x2026)));
    const QRect buttons = placed(view.connectButton(), &view);
    EXPECT_LT(buttons.left(), title.right()); // over the title's end
    const QImage image = view.grab().toImage();
    int green = 0;
    for (int y = title.top(); y <= title.bottom(); ++y)
        for (int x = title.left(); x < std::min(title.right(), buttons.left()); ++x) {
            const QColor c = image.pixelColor(x, y);
            green += c.green() > 120 && c.red() < 100 && c.blue() < 100;
        }
    EXPECT_GT(green, 20);
    // The buttons are opaque: no letter of the title shows through CONNECTED beside its dot.
    ASSERT_EQ(view.connectButton()->label(), "CONNECTED");
    const QRect dot = placed(view.connectButton()->dot(), &view);
    int through = 0;
    for (int y = buttons.top(); y <= buttons.bottom(); ++y)
        for (int x = buttons.left(); x <= buttons.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            through += !dot.contains(x, y) && c.green() > 120 && c.red() < 100 && c.blue() < 100;
        }
    EXPECT_EQ(through, 0);

    // The name: whole words a line over the card's width, the duration on its own line below
    // it, the two apart; the name's first line on screen.
    const CueCardView& card = *panel.card();
    const CueNameLabel& label = *card.nameLabel();
    const QRect name = placed(&label, &view);
    const QRect duration = placed(card.durationLabel(), &view);
    EXPECT_TRUE(card.durationBelow(card.width()));
    EXPECT_GE(name.width(), label.longestWordWidth());
    EXPECT_EQ(label.lines(name.width()), QStringList({"Preshow", "music"}));
    EXPECT_FALSE(name.intersects(duration));
    EXPECT_LT(name.bottom(), duration.top());
    EXPECT_GE(name.height(), label.heightForWidth(name.width())); // no line cut off
    EXPECT_LT(name.top() + label.fontMetrics().height(), view.height());
    AudioWaveformView::waitForLoads();
}
