/*
 * Drives a cue timeline window with synthetic mouse and key events and checks how flag and text
 * marks are added, dragged, locked, edited, deleted and drawn. A gesture goes to a track's content
 * widget, which may open an editor sheet; the sheet is looked up after runPostedWork(). Results
 * are read at three levels: the view's state, which follows a drag as it happens, the
 * TimelineMarkStore shared by the windows, and the encoded data under its keys in the fixture's
 * store. The last test needs no window and measures the ink of text marks painted into an image.
 */
#include "timeline/ColorWell.h"
#include "timeline/CueTimelineView.h"
#include "timeline/FlagEditorSheet.h"
#include "timeline/MarkTrack.h"
#include "timeline/TextEditorSheet.h"
#include "timeline/TextMarkDrawing.h"
#include "timeline/TimelineLowerRegion.h"
#include "timeline/TimelineMarkCodec.h"
#include "timeline/TimelineMarkStore.h"

#include "text/LocalizedString.h"
#include "ui/FontPicker.h"
#include "waveform/WaveformStore.h"

#include "support/LinkTestSupport.h"
#include "support/Screenshots.h"
#include "support/ShowModelFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

// Sends a mouse event at a point of the widget, with its global position.
void sendMouseTo(QWidget& widget, QEvent::Type type, QPointF local,
                 Qt::MouseButtons buttons = Qt::LeftButton)
{
    // Qt expects a move to name no changing button and to report the held ones in `buttons`. A
    // release is the reverse, so callers pass Qt::NoButton for it, since nothing is held
    // afterwards.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, widget.mapToGlobal(local), button, buttons, Qt::NoModifier);
    // Delivery is synchronous and bypasses hit testing, so a drag's effect can be read on the next
    // line and points outside the widget, such as x = -5000, still reach it.
    QApplication::sendEvent(&widget, &event);
}

// What the widget draws over black (the window's background), without its own palette.
QImage renderedOnBlack(QWidget& widget)
{
    // The format has an alpha channel, but the opaque black fill means translucent drawing is
    // blended here and the pixels read back are final colours.
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    // Leaving out DrawWindowBackground is what keeps the palette from being painted over the
    // black.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A show of three 10-second cues and a timeline window with both mark tracks shown; Follow off,
// the axis at its start.
struct MarkTracksTest : ShowModelFixture {
    // The window is built on this, on the marks and on the model, so a test's view has to be gone
    // before the fixture's members are. Views held as locals of the test body satisfy that.
    WaveformStore waveforms;
    std::unique_ptr<TimelineMarkStore> marks;
    // Not owned: it points at the object whose reference buildSettled() returns.
    OSCManager* model = nullptr;

    void SetUp() override
    {
        model = &buildSettled();
        model->timelineCues = {MicPlotCue{"a", "A", "1", "Audio", 10.0, {}, {}},
                               MicPlotCue{"b", "B", "2", "Audio", 10.0, {}, {}},
                               MicPlotCue{"c", "C", "3", "Audio", 10.0, {}, {}}};
        // Built on the fixture's `store`, so a test can read the encoded data directly or build a
        // second mark store over the same data.
        marks = std::make_unique<TimelineMarkStore>(store);
    }

    std::unique_ptr<CueTimelineView> openWindow()
    {
        auto view = std::make_unique<CueTimelineView>(*model, *marks, waveforms);
        view->resize(1600, 900);
        view->show();
        // Work posted by showing the window is run before the toggles are clicked, and again after
        // them, so that callers get a window with its tracks in place.
        runPostedWork();
        view->lowerRegion().toggle(TrackKind::flag).click();
        view->lowerRegion().toggle(TrackKind::text).click();
        runPostedWork();
        return view;
    }

    static MarkTrackContent& track(CueTimelineView& view, TrackKind kind)
    {
        TrackSection& section = kind == TrackKind::flag ? view.flagTrack() : view.textTrack();
        // The cast is unchecked. It holds for the flag and text sections; any kind other than flag
        // ends up at the text track, so don't pass the reminder kind.
        return static_cast<MarkTrackContent&>(section.content());
    }

    // Double-clicks the track at x, then presses Return in the editor that opened.
    static void addMarkAt(CueTimelineView& view, TrackKind kind, double x)
    {
        sendMouseTo(track(view, kind), QEvent::MouseButtonDblClick, QPointF(x, 18));
        runPostedWork();
        QDialog* editor = kind == TrackKind::flag ? static_cast<QDialog*>(view.flagEditor())
                                                  : static_cast<QDialog*>(view.textEditor());
        // A failed ASSERT returns from this helper only and the calling test carries on, which is
        // why callers check the number of marks before indexing into them.
        ASSERT_TRUE(editor);
        // A blank new text is not stored as a mark, so the text editor needs some content before
        // Return.
        if (kind == TrackKind::text)
            view.textEditor()->textField().setText("cue");
        QTest::keyClick(editor, Qt::Key_Return);
        runPostedWork();
    }
};

TEST_F(MarkTracksTest, ADoubleClickProposesTheTimeUnderItAndReturnAddsTheFlag)
{
    auto view = openWindow();
    const LayoutPass& pass = *view->layoutPass();
    // The expected times below rest on these two values; with another scroll origin or zoom the
    // same x would mean another time.
    ASSERT_EQ(pass.originX, 0);
    ASSERT_EQ(view->state().pixelsPerSecond, 28);
    // In track coordinates time 0 lies at x = header - 56, and a second is 28 pixels wide. So
    // header - 56 + 140 gives 140 / 28 = 5 s, and x = 10, left of the axis start, is held at 0.
    const double header = pass.rowHeaderWidth;
    const struct {
        double x;
        double time;
    } cases[] = {{10, 0}, {header - 56 + 140, 5}, {header - 56 + 280, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        sendMouseTo(track(*view, TrackKind::flag), QEvent::MouseButtonDblClick, QPointF(c.x, 18));
        runPostedWork();
        ASSERT_TRUE(view->flagEditor());
        EXPECT_TRUE(view->flagEditor()->isVisible());
        EXPECT_TRUE(view->flagEditor()->isModal());
        EXPECT_EQ(view->flagEditor()->title().text(), "添加旗帜");
        EXPECT_FALSE(view->flagEditor()->deleteButton());
        EXPECT_NEAR(view->state().flagDraftTime, c.time, 1e-9);
        EXPECT_NEAR(view->state().flagDraftTime, (56 + c.x - header) / 28 > 0 ? c.time : 0, 1e-9);
        // Return accepts the sheet with its proposed time and colour untouched, so the loop leaves
        // one flag per case.
        QTest::keyClick(view->flagEditor(), Qt::Key_Return);
        runPostedWork();
        EXPECT_FALSE(view->flagEditor());
    }
    ASSERT_EQ(marks->flags().size(), 3u);
    EXPECT_EQ(marks->flags()[1].time, 5);
    // Accepting the default still records it as the last used colour.
    EXPECT_EQ(marks->lastFlagColor(), sRGBComponents(standardColor(StandardColor::Yellow)));
    // Decoding the raw data shows that the flags were written out and not just kept in memory.
    EXPECT_EQ(decodeFlagMarks(*store.data(TimelineMarkStore::flagsKey))->size(), 3u);
    saveScreenshot(*view, "three-flags");
}

TEST_F(MarkTracksTest, EveryTrackDrawsItsBandInTheWindow)
{
    auto view = openWindow();
    // openWindow() shows only the flag and text tracks, so the third one is switched on here.
    view->lowerRegion().toggle(TrackKind::reminder).click();
    runPostedWork();
    const QImage window = view->grab().toImage();
    // 0.05 * 255 = 12.75, which rounds to 13.
    const QColor band(13, 13, 13); // white 0.05 over the black window
    for (TrackSection* section : {&view->flagTrack(), &view->textTrack(), &view->reminderTrack()}) {
        SCOPED_TRACE(section->objectName().toStdString());
        ASSERT_TRUE(section->isVisible());
        // pos() is relative to the content's parent, so mapping it from the section is right only
        // while the content is a direct child of the section.
        const QRect content(section->mapTo(view.get(), section->content().pos()),
                            section->content().size());
        // Points clear of the playhead marker and the top line.
        for (double across : {0.3, 0.6, 0.9}) {
            const QPoint at(content.left() + int(content.width() * across),
                            content.top() + content.height() * 2 / 3);
            EXPECT_EQ(window.pixelColor(at), band) << at.x() << "," << at.y();
        }
    }
    saveScreenshot(*view, "every-track");
}

TEST_F(MarkTracksTest, EditorSheetsAreDarkAndTheFontLabelStaysInEveryLanguage)
{
    auto view = openWindow();
    LocalizedString& texts = LocalizedString::shared();
    // The language belongs to a shared object that outlives this test, so it is remembered here
    // and put back at the end.
    const AppLanguage language = texts.currentLanguage.get();
    texts.setCurrentLanguage(AppLanguage::english);
    sendMouseTo(track(*view, TrackKind::text), QEvent::MouseButtonDblClick, QPointF(500, 18));
    runPostedWork();
    TextEditorSheet* editor = view->textEditor();
    ASSERT_TRUE(editor);
    editor->textField().setText("Storm");
    runPostedWork();
    EXPECT_EQ(editor->fontPicker().label()->text(), "字体");
    EXPECT_LT(editor->palette().color(QPalette::Window).lightness(), 60);

    // The preview of white text, the default colour, stands out from its ground.
    const QImage preview = editor->preview().grab().toImage();
    // The brightest pixel stands for the text and the corner pixel for the ground. Lightness runs
    // from 0 to 255: pure white on a ground of 59 differs by 196, so the limit of 150 leaves room
    // for softened glyph edges.
    int brightest = 0;
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x)
            brightest = std::max(brightest, preview.pixelColor(x, y).lightness());
    const int ground = preview.pixelColor(0, 0).lightness();
    EXPECT_LT(ground, 60);
    EXPECT_GT(brightest - ground, 150);

    // The text editor over the window, as an operator sees the sheet.
    QImage over = view->grab().toImage();
    QPainter painter(&over);
    painter.drawImage((over.width() - editor->width()) / 2, 0, editor->grab().toImage());
    // Painting has to be finished before the image is saved.
    painter.end();
    over.save(QStringLiteral(VANTREL_SCREENSHOT_DIR) +
              QStringLiteral("/MarkTracksTest.text-editor-over-window.png"));
    // The text sheet is closed before the track behind it is used again to open the flag sheet.
    editor->reject();
    runPostedWork();

    sendMouseTo(track(*view, TrackKind::flag), QEvent::MouseButtonDblClick, QPointF(500, 18));
    runPostedWork();
    ASSERT_TRUE(view->flagEditor());
    EXPECT_LT(view->flagEditor()->palette().color(QPalette::Window).lightness(), 60);
    EXPECT_EQ(view->flagEditor()->palette().color(QPalette::WindowText), QColor(Qt::white));
    view->flagEditor()->reject();
    texts.setCurrentLanguage(language);
}

TEST_F(MarkTracksTest, CancelAndEscapeStoreNothing)
{
    auto view = openWindow();
    MarkTrackContent& flags = track(*view, TrackKind::flag);
    sendMouseTo(flags, QEvent::MouseButtonDblClick, QPointF(400, 18));
    runPostedWork();
    ASSERT_TRUE(view->flagEditor());
    view->flagEditor()->cancelButton().click();
    runPostedWork();
    sendMouseTo(track(*view, TrackKind::text), QEvent::MouseButtonDblClick, QPointF(400, 18));
    runPostedWork();
    ASSERT_TRUE(view->textEditor());
    view->textEditor()->textField().setText("never");
    QTest::keyClick(view->textEditor(), Qt::Key_Escape);
    runPostedWork();
    EXPECT_FALSE(view->textEditor());
    EXPECT_FALSE(view->state().showTextEditor || view->state().showFlagEditor);
    // The backing store is asked for the keys themselves: cancelling must leave no empty list
    // behind and must not record a colour or font size either.
    for (const QString& key :
         {TimelineMarkStore::flagsKey, TimelineMarkStore::textsKey,
          TimelineMarkStore::lastFlagColorKey, TimelineMarkStore::lastTextColorKey,
          TimelineMarkStore::textFontSizeKey})
        EXPECT_FALSE(store.contains(key)) << key.toStdString();
}

TEST_F(MarkTracksTest, DraggingMovesByTheTravelAndStoresTheSortedListOnRelease)
{
    auto view = openWindow();
    const double header = view->layoutPass()->rowHeaderWidth;
    addMarkAt(*view, TrackKind::flag, header - 56 + 28 * 2); // 2 s
    addMarkAt(*view, TrackKind::flag, header - 56 + 28 * 4); // 4 s
    ASSERT_EQ(marks->flags().size(), 2u);
    // The mark is followed by its id because its index changes once it is dragged past its
    // neighbour.
    const QUuid first = marks->flags()[0].id;
    MarkTrackContent& flags = track(*view, TrackKind::flag);
    // Four pixels right of the mark's time position; the assertion below confirms that this point
    // hits the flag.
    const QPointF grip(flags.xOfTime(2) + 4, 18);
    ASSERT_EQ(flags.markAt(grip), first);

    sendMouseTo(flags, QEvent::MouseButtonPress, grip);
    // Only the horizontal travel counts: 100 / 28 = 3.571 s is added to the 2 s at which the drag
    // began, and the 5 pixels down change nothing. The grip's 4-pixel offset drops out as well.
    sendMouseTo(flags, QEvent::MouseMove, grip + QPointF(100, 5));
    EXPECT_NEAR(view->state().timelineFlags[0].time, 2 + 100.0 / 28, 1e-9); // 5.571 s
    EXPECT_EQ(marks->flags()[0].time, 2); // not stored while dragging
    // The release is what commits the dragged time: 5.571 s is now behind the neighbour at 4 s, so
    // the stored order flips.
    sendMouseTo(flags, QEvent::MouseButtonRelease, grip + QPointF(100, 5), Qt::NoButton);
    runPostedWork();
    ASSERT_EQ(marks->flags()[1].id, first); // past its neighbour: sorted
    EXPECT_NEAR(marks->flags()[1].time, 2 + 100.0 / 28, 1e-9);
    EXPECT_NEAR(decodeFlagMarks(*store.data(TimelineMarkStore::flagsKey))->at(1).time,
                2 + 100.0 / 28, 1e-9);

    // A release lost on the way: the next press starts from where the mark stands.
    const QPointF moved(flags.xOfTime(marks->flags()[1].time) + 4, 18);
    sendMouseTo(flags, QEvent::MouseButtonPress, moved);
    // 56 pixels are 2 s, so the flag stands at 7.571 s in the view while the store still has 5.571
    // s.
    sendMouseTo(flags, QEvent::MouseMove, moved + QPointF(56, 0));
    const double lost = 2 + 100.0 / 28 + 2;
    EXPECT_NEAR(view->state().timelineFlags[1].time, lost, 1e-9);
    // A second press with no release before it. The new drag starts from the displayed 7.571 s, so
    // 28 pixels more give 8.571 s; starting from the stored 5.571 s would give 6.571 s.
    sendMouseTo(flags, QEvent::MouseButtonPress, QPointF(flags.xOfTime(lost) + 4, 18));
    sendMouseTo(flags, QEvent::MouseMove, QPointF(flags.xOfTime(lost) + 4 + 28, 18));
    EXPECT_NEAR(view->state().timelineFlags[1].time, lost + 1, 1e-9);
    // Far left stops at 0.
    sendMouseTo(flags, QEvent::MouseMove, QPointF(-5000, 18));
    sendMouseTo(flags, QEvent::MouseButtonRelease, QPointF(-5000, 18), Qt::NoButton);
    runPostedWork();
    // At time 0 the flag sorts before the neighbour at 4 s again, hence index 0.
    EXPECT_EQ(marks->flags()[0].id, first);
    EXPECT_EQ(marks->flags()[0].time, 0);
}

TEST_F(MarkTracksTest, ALockedFlagTrackAddsAndMovesNothingButClicksAndDeleteStillWork)
{
    auto view = openWindow();
    const double header = view->layoutPass()->rowHeaderWidth;
    addMarkAt(*view, TrackKind::flag, header - 56 + 28 * 3);
    ASSERT_EQ(marks->flags().size(), 1u);
    MarkTrackContent& flags = track(*view, TrackKind::flag);
    const QPointF grip(flags.xOfTime(3) + 4, 18);
    // The sample lies 2 pixels right of the grip and 4 above it, on the flag's coloured part. The
    // same point is read again once the track is locked.
    const QColor unlocked = renderedOnBlack(flags).pixelColor(grip.toPoint() + QPoint(2, -4));

    view->flagTrack().sideColumn().lockButton().click();
    runPostedWork();
    ASSERT_TRUE(view->state().flagTrackLocked);
    EXPECT_EQ(view->flagTrack().sideColumn().lockButton().toolTip(), "解锁位置");
    const QColor locked = renderedOnBlack(flags).pixelColor(grip.toPoint() + QPoint(2, -4));
    EXPECT_LT(locked.red(), unlocked.red()); // drawn at 0.9
    // A flag at opacity 0.9 lets a tenth of the 0.05 band through: a red of 1.0 becomes 0.9 +
    // 0.005 = 0.905. The tolerance of three 8-bit steps absorbs rounding.
    EXPECT_NEAR(locked.redF(), unlocked.redF() * 0.9 + 0.05 * 0.1, 3.0 / 255);

    sendMouseTo(flags, QEvent::MouseButtonDblClick, QPointF(600, 18));
    runPostedWork();
    EXPECT_FALSE(view->flagEditor());
    sendMouseTo(flags, QEvent::MouseButtonPress, grip);
    sendMouseTo(flags, QEvent::MouseMove, grip + QPointF(100, 0));
    sendMouseTo(flags, QEvent::MouseButtonRelease, grip + QPointF(100, 0), Qt::NoButton);
    runPostedWork();
    // Both levels are checked: the lock has to stop the drag in the view's state as well as in the
    // store.
    EXPECT_EQ(marks->flags()[0].time, 3);
    EXPECT_EQ(view->state().timelineFlags[0].time, 3);

    // A press and release at one point with no move between them count as a click, which the lock
    // does not block.
    sendMouseTo(flags, QEvent::MouseButtonPress, grip);
    sendMouseTo(flags, QEvent::MouseButtonRelease, grip, Qt::NoButton);
    runPostedWork();
    ASSERT_TRUE(view->flagEditor()); // a click edits
    EXPECT_EQ(view->flagEditor()->title().text(), "旗帜设置");
    view->flagEditor()->cancelButton().click();
    runPostedWork();

    // The menu is fetched by mark id and its action triggered directly, so no popup has to be
    // opened. Action 0 is the settings entry and action 1 deletes.
    QMenu* menu = flags.markMenu(marks->flags()[0].id);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "设置…");
    menu->actions()[1]->trigger(); // "删除"
    runPostedWork();
    EXPECT_TRUE(marks->flags().empty());
    EXPECT_TRUE(view->state().timelineFlags.empty());
}

TEST_F(MarkTracksTest, AnEditedFlagKeepsItsAlphaUnlessAColourIsPicked)
{
    // After the id and the time come red, green, blue and alpha. 0.58 has no exact 8-bit form (148
    // / 255 is about 0.5804), so a round trip through 8-bit colour would break the exact
    // comparison below.
    TimelineFlagMark faint{QUuid::createUuid(), 1, 0.58, 0.2, 0.3, 0.4};
    // Added before the window opens, so the view has to pick up a mark that already exists.
    marks->addFlag(faint);
    auto view = openWindow();
    MarkTrackContent& flags = track(*view, TrackKind::flag);
    const QPointF grip(flags.xOfTime(1) + 4, 18);
    sendMouseTo(flags, QEvent::MouseButtonPress, grip);
    sendMouseTo(flags, QEvent::MouseButtonRelease, grip, Qt::NoButton);
    runPostedWork();
    ASSERT_TRUE(view->flagEditor());
    QTest::keyClick(view->flagEditor(), Qt::Key_Return);
    runPostedWork();
    EXPECT_EQ(marks->flags()[0], faint); // 0.58 stays 0.58, alpha 0.4 stays

    sendMouseTo(flags, QEvent::MouseButtonPress, grip);
    sendMouseTo(flags, QEvent::MouseButtonRelease, grip, Qt::NoButton);
    runPostedWork();
    ColorWell& well = view->flagEditor()->colorWell();
    well.click();
    ASSERT_TRUE(well.dialog());
    // The dialog offers no alpha, so a picked colour is opaque: the flag's alpha goes from 0.4 to
    // 1 below.
    EXPECT_FALSE(well.dialog()->testOption(QColorDialog::ShowAlphaChannel));
    well.dialog()->setCurrentColor(QColor(0, 0, 255));
    // Accepting the dialog hands the colour to the sheet; the flag itself is stored when Done is
    // clicked.
    well.dialog()->accept();
    view->flagEditor()->doneButton().click();
    runPostedWork();
    EXPECT_EQ((SRGBComponents{marks->flags()[0].red, marks->flags()[0].green,
                              marks->flags()[0].blue, marks->flags()[0].alpha}),
              (SRGBComponents{0, 0, 1, 1}));
    EXPECT_EQ(marks->lastFlagColor(), (SRGBComponents{0, 0, 1, 1}));
}

TEST_F(MarkTracksTest, AnEmptyNewTextStoresItsStyleAndAnEmptiedTextIsDeleted)
{
    auto view = openWindow();
    MarkTrackContent& texts = track(*view, TrackKind::text);
    sendMouseTo(texts, QEvent::MouseButtonDblClick, QPointF(500, 18));
    runPostedWork();
    TextEditorSheet* editor = view->textEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title().text(), "添加文字");
    EXPECT_EQ(editor->sizeLabel().text(), "大小 14");
    // Size, style and colour are all changed before the blank text is accepted, so each must turn
    // up in the stored defaults although no mark is made.
    editor->sizeSlider().setValue(20);
    editor->styleButton(0).click(); // B
    editor->colorWell().click();
    editor->colorWell().dialog()->setCurrentColor(QColor(255, 0, 0));
    editor->colorWell().dialog()->accept();
    // Text of spaces alone counts as empty.
    editor->textField().setText("   ");
    saveScreenshot(*editor, "new-text");
    QTest::keyClick(editor, Qt::Key_Return);
    runPostedWork();
    EXPECT_TRUE(marks->texts().empty());
    // No font was picked, so the first member stays unset; the size comes from the slider and the
    // single true from style button 0.
    EXPECT_EQ(marks->textStyleDefaults(),
              (TextStyleDefaults{std::nullopt, 20, true, false, false}));
    EXPECT_EQ(marks->lastTextColor(), (SRGBComponents{1, 0, 0, 1}));

    sendMouseTo(texts, QEvent::MouseButtonDblClick, QPointF(500, 18));
    runPostedWork();
    editor = view->textEditor();
    ASSERT_TRUE(editor);
    // A new sheet starts from the stored defaults, here size 20 in place of the initial 14.
    EXPECT_EQ(editor->sizeLabel().text(), "大小 20");
    EXPECT_TRUE(editor->styleButton(0).isChecked());
    editor->textField().setText("  Storm \"B\"  ");
    editor->doneButton().click();
    runPostedWork();
    ASSERT_EQ(marks->texts().size(), 1u);
    // Outer spaces are trimmed, while inner spaces and quotes are kept.
    EXPECT_EQ(marks->texts()[0].text, "Storm \"B\"");
    EXPECT_EQ(marks->texts()[0].fontSize, 20);
    saveScreenshot(*view, "text-mark");

    // Five pixels right of the text's time position falls on its label, so the press and release
    // below open the existing mark for editing.
    const QPointF label(texts.xOfTime(marks->texts()[0].time) + 5, 18);
    ASSERT_TRUE(texts.markAt(label));
    sendMouseTo(texts, QEvent::MouseButtonPress, label);
    sendMouseTo(texts, QEvent::MouseButtonRelease, label, Qt::NoButton);
    runPostedWork();
    editor = view->textEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title().text(), "文字设置");
    ASSERT_TRUE(editor->deleteButton());
    // For an existing mark, accepting an empty text deletes it, with no use of the delete button.
    editor->textField().clear();
    QTest::keyClick(editor, Qt::Key_Return);
    runPostedWork();
    EXPECT_TRUE(marks->texts().empty());
    // Deleting the last text leaves its key in place with an encoded empty list; the data is
    // dereferenced here, so the key must exist.
    EXPECT_EQ(decodeTextMarks(*store.data(TimelineMarkStore::textsKey))->size(), 0u);
}

TEST_F(MarkTracksTest, TwoWindowsShareOneSetOfMarks)
{
    auto a = openWindow();
    a->window()->showMinimized();
    auto b = openWindow();
    addMarkAt(*b, TrackKind::flag, 600);
    // Events are sent straight to the widget, so the minimized window can still take the gesture.
    addMarkAt(*a, TrackKind::text, 700);
    EXPECT_EQ(a->state().timelineFlags.size(), 1u); // A shows B's flag at once
    EXPECT_EQ(decodeFlagMarks(*store.data(TimelineMarkStore::flagsKey))->size(), 1u);
    EXPECT_EQ(decodeTextMarks(*store.data(TimelineMarkStore::textsKey))->size(), 1u);

    // Both windows were built on *marks, so they are destroyed before that object is replaced.
    a.reset();
    b.reset();
    marks = std::make_unique<TimelineMarkStore>(store); // as the next program start reads them
    auto c = openWindow();
    EXPECT_EQ(c->state().timelineFlags.size(), 1u);
    EXPECT_EQ(c->state().timelineTexts.size(), 1u);
}

// Paints a text mark on black in a band `height` high and gives the rows that hold ink.
std::pair<int, int> textMarkInkRows(const TimelineTextMark& mark, int height, QImage* out = nullptr)
{
    // Ink beyond the 900-pixel width is clipped, which does not matter for counting rows unless a
    // row's only ink lies out there.
    QImage image(900, height, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        paintTextMark(painter, mark, 10, height);
    }
    // These start values give {height, -1} for an image without ink. Otherwise both rows are
    // inclusive, so the ink height is bottom - top + 1.
    int top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 60) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (out)
        *out = image;
    return {top, bottom};
}

TEST(TextMarkDrawingTest, ATallLabelIsSqueezedIntoTheTrackAndHugeSizesDrawAt512)
{
    TimelineTextMark mark;
    mark.text = "Hg 换场";
    mark.fontSize = 48;
    mark.underline = true;
    // 35 / 72 is about 0.486, the factor that brings this label's height within a 36-pixel track.
    EXPECT_NEAR(textMarkSqueeze(mark, 36), 35.0 / 72, 1e-12);
    const auto squeezed = textMarkInkRows(mark, 36);
    const auto natural = textMarkInkRows(mark, 400); // tall enough: no squeeze
    // Compares what is really painted with the computed factor: the squeezed ink height over the
    // natural one should come near 0.486. The tolerance is needed because ink is counted in whole
    // rows.
    const double ratio =
        double(squeezed.second - squeezed.first + 1) / (natural.second - natural.first + 1);
    EXPECT_NEAR(ratio, 0.49, 0.04);

    mark.fontSize = 14;
    mark.underline = false;
    // A label that fits is drawn at exactly its own size; the factor never enlarges it here,
    // although the track has room to spare.
    EXPECT_EQ(textMarkSqueeze(mark, 36), 1);

    TimelineTextMark huge = mark;
    huge.fontSize = 1e6;
    TimelineTextMark largest = mark;
    largest.fontSize = 512;
    QImage hugeImage, largestImage;
    textMarkInkRows(huge, 36, &hugeImage);
    textMarkInkRows(largest, 36, &largestImage);
    // Comparing whole images shows that a size of 1e6 is drawn as 512, in both width and height.
    EXPECT_EQ(hugeImage, largestImage);
    EXPECT_EQ(huge.fontSize, 1e6); // the stored value is untouched
}

} // namespace
} // namespace vantrel::test
