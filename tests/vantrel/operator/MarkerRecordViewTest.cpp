/*
 * Runs a MarkerRecordView on a ready model with mouse, key and drag events, and checks the rows as
 * laid out and drawn, the commands sent and the records stored. An action goes from the view
 * through its list or controller to the model and comes back as changed rows, which is why the
 * tests call settle() before they look. Dialogs and alerts are caught by seams and never wait for
 * a person; delays and repeated ticks are stepped with scheduler.advance(). Texts and places in a
 * row come from the delegate's own layout and runs, and one test compares those with the pixels on
 * screen.
 */
#include "operator/MarkerRecordView.h"
#include "operator/MarkerCommand.h"
#include "operator/MarkerListModel.h"
#include "operator/MarkerListView.h"
#include "operator/MarkerRecordController.h"
#include "operator/MarkerRowDelegate.h"
#include "operator/MarkerToolbarButton.h"
#include "ui/SwitchToggle.h"

#include "show/markers/LocationMemoryFile.h"

#include "MarkerTestSupport.h"
#include "support/Screenshots.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::markerRecord;
using test::playingCue;

// Closes a file dialog as its buttons do.
void close(QDialog* dialog, int result)
{
    // done() sets the result and emits finished() with it, so whatever the view connected to the
    // dialog runs without a button being clicked.
    dialog->done(result);
}

// Copies of what a message box said, since the box is deleted as soon as it is presented.
// recordsWhenShown is the length of the record list at that moment, which shows whether the rows
// came before the alert.
struct Alert {
    QString text, detail;
    QMessageBox::Icon icon;
    QStringList buttons;
    std::size_t recordsWhenShown;
};

// What Qt logs while it lives.
class QtMessages {
public:
    // A Qt message handler is a plain function without an object, so keep() reaches the live
    // instance through s_current. That leaves room for one instance at a time. While it lives,
    // messages are collected and not passed on to the previous handler.
    QtMessages()
        : m_previous(qInstallMessageHandler(&QtMessages::keep))
    {
        s_current = this;
    }
    ~QtMessages()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines;

private:
    static void keep(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        // The handler is installed in the initializer list, before the constructor body sets
        // s_current, so a message in between finds it null and is dropped.
        if (s_current)
            s_current->lines << text;
    }
    static inline QtMessages* s_current = nullptr;
    QtMessageHandler m_previous;
};

// A text drawn alone on black, unclipped: the ink a row has to hold whole (on the row's own
// background every pixel of it is at least as bright).
QImage inkAlone(const MarkerRowRun& run, QSize size)
{
    // Takes the size of the grabbed viewport and keeps the run's own baseline, so pixel (x, y)
    // here and in the grab are the same place.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(run.font);
    painter.setPen(run.color);
    painter.drawText(run.baseline, run.text);
    return image;
}

// Judges by the brightest channel, so coloured text counts like white text. Exactly 60 is not ink
// yet, which leaves out dim backgrounds and the faintest edges of smoothed glyphs.
bool isInk(QRgb pixel)
{
    return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) > 60;
}

// Names of one line at any width, of two lines in a narrow window only, and of two always.
const QStringList wrappingNames = {
    QStringLiteral("Blackout"),
    QStringLiteral("Scene 14 — the long walk to the garden gate, slowly"),
    QStringLiteral("第8场 Scene 8 — the long walk"),
    QStringLiteral("Act 2\n第二幕 opening"),
    QStringLiteral("第12场 Scene 12 — the long walk to the garden gate, 慢慢地走 (gypsy jig)"),
};

// The view under test with its outward steps replaced: file dialogs are collected, message boxes
// are noted down and the day is fixed. The seams have to be set before a test starts an export or
// an import.
struct MarkerRecordViewTest : test::ReadyLinkFixture {
    void SetUp() override
    {
        // The model and its MarkerCommand are set up first, because the view is built on them.
        model = &buildReady();
        MarkerCommand::forModel(*model).setLogSink([this](const QString& line) { lines << line; });
        view = std::make_unique<MarkerRecordView>(*model);
        MarkerRecordView::Seams seams;
        // The dialog is kept and not shown. The list holds QPointers, so an entry turns null if
        // its dialog is deleted, instead of pointing at freed memory.
        seams.presentDialog = [this](QFileDialog* dialog) { dialogs << dialog; };
        seams.presentAlert = [this](QMessageBox* alert) {
            QStringList buttons;
            for (QAbstractButton* button : alert->buttons())
                buttons << button->text();
            // The count is taken while the alert is being presented; taken later, it could not
            // tell which of the two came first.
            alerts.push_back({alert->text(), alert->informativeText(), alert->icon(), buttons,
                              model->markerRecords.get().size()});
            // The seam takes the box over, so it is freed here, after its texts and buttons have
            // been copied.
            delete alert;
        };
        // A fixed day lets the proposed export name be compared with a literal.
        seams.today = [] { return QDate(2024, 5, 1); };
        view->setSeams(seams);
        // The view opens as narrow as it allows itself to be. Tests that read view->width() first
        // use this as their narrow case.
        view->resize(view->minimumSizeHint().width(), 600);
        view->show();
    }
    // The view goes while the model and the lists filled by the seams still exist. Left to the
    // destructor, dialogs and alerts, declared after it, would be destroyed before it.
    void TearDown() override { view.reset(); }

    // Record i + 1 has the number i + 1 and the time 61.5 * (i + 1). The first is at 61.5 seconds
    // and therefore loads with 0 1 1.5. Calling it again replaces the list with new records, it
    // does not extend it.
    void fill(int count)
    {
        std::vector<std::shared_ptr<MarkerRecord>> records;
        for (int i = 0; i < count; ++i)
            records.push_back(markerRecord(QString::number(i + 1), 61.5 * (i + 1),
                                           QStringLiteral("Scene %1 — entrance").arg(i + 1)));
        model->markerRecords = records;
        settle();
    }
    // Records named in turn by `names`, every third with a note.
    void fillNamed(int count, const QStringList& names, const QStringList& notes = {})
    {
        std::vector<std::shared_ptr<MarkerRecord>> records;
        for (int i = 0; i < count; ++i) {
            records.push_back(
                markerRecord(QString::number(i + 1), 61.5 * (i + 1), names[i % names.size()]));
            // Rows 0, 3, 6 and so on get a note; i / 3 steps through the notes in turn, so row 3
            // gets the second one if there are two.
            if (!notes.isEmpty() && i % 3 == 0)
                records.back()->note = notes[(i / 3) % notes.size()];
        }
        model->markerRecords = records;
        settle();
    }
    void setWidth(int width)
    {
        view->resize(width, view->height());
        settle();
    }
    // One round may post work for the next, as when a changed list asks for a new layout and that
    // for a repaint, so the events are run several times.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    MarkerListView* list() const { return view->list(); }
    // In viewport coordinates, so it moves with scrolling and can go straight into a mouse event
    // on the viewport.
    QRect rowRect(int i) const { return list()->visualRect(list()->model()->index(i, 0)); }
    // Clicks 3 pixels inside the top left corner, clear of the note, so the click counts for the
    // cue and not for the note editor.
    void clickRow(int i, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, modifiers,
                          rowRect(i).topLeft() + QPoint(3, 3));
    }
    void clickNote(int i)
    {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list()->noteRect(i).center());
    }
    // The records shown, in list order.
    std::vector<const MarkerRecord*> shown() const
    {
        // Plain pointers for comparing which records are shown and in what order. They do not keep
        // a record alive.
        std::vector<const MarkerRecord*> records;
        for (int i = 0; i < list()->listModel().rowCount(); ++i)
            records.push_back(list()->listModel().recordAt(i).get());
        return records;
    }
    MarkerRowLayout rowLayout(int i) const
    {
        return list()->delegate().layoutFor(list()->model()->index(i, 0), rowRect(i));
    }
    QList<MarkerRowRun> rowRuns(int i) const
    {
        return list()->delegate().runsFor(list()->model()->index(i, 0), rowRect(i));
    }
    // The row's first text of that part, as drawn.
    MarkerRowRun rowRun(int i, MarkerRowRun::Part part) const
    {
        for (const MarkerRowRun& run : rowRuns(i))
            if (run.part == part)
                return run;
        return {part, QStringLiteral("<none>"), {}, {}, {}};
    }
    QStringList sent() { return test::takeMarkerDatagrams(*this); }
    QString writeFile(const QByteArray& bytes)
    {
        // Uses the same path each time and overwrites what was there, so import one file before
        // writing the next. The QFile closes on return, which puts the bytes in the file before
        // the caller reads it.
        const QString path = dir.path() + "/import.vantrel";
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        return path;
    }

    OSCManager* model = nullptr;
    std::unique_ptr<MarkerRecordView> view;
    QStringList lines;
    QList<QPointer<QFileDialog>> dialogs;
    std::vector<Alert> alerts;
};

// Import needs neither records nor a connection, export needs records, and add follows the cue
// state; the add button's tooltip changes along with it.
TEST_F(MarkerRecordViewTest, ToolbarFollowsTheModelAndFitsTheWindow)
{
    // Nothing recorded, not connected.
    model->playheadCueName = QString("未连接");
    settle();
    EXPECT_TRUE(view->showsEmptyState());
    EXPECT_TRUE(view->importButton()->isEnabled());
    EXPECT_FALSE(view->exportButton()->isEnabled());
    EXPECT_FALSE(view->addButton()->isEnabled());
    EXPECT_EQ(view->addButton()->toolTip(), "需要正在播放或暂停的 CUE 才能添加");

    model->playheadCueName = QString("Intro");
    model->playheadCueTargetNumber = QString("1");
    fill(2);
    EXPECT_FALSE(view->showsEmptyState());
    EXPECT_TRUE(view->exportButton()->isEnabled());
    EXPECT_TRUE(view->addButton()->isEnabled());
    EXPECT_EQ(view->addButton()->toolTip(), "记录当前播放时间点");

    // Three buttons of 100 and the switch do not fit 360 points: the view asks for more.
    EXPECT_GT(view->minimumSizeHint().width(), 360);
    for (QWidget* button :
         {static_cast<QWidget*>(view->importButton()), static_cast<QWidget*>(view->exportButton()),
          static_cast<QWidget*>(view->addButton())}) {
        EXPECT_EQ(button->size(), QSize(100, 34));
        // A button's geometry is relative to its parent widget, so it is moved by the parent's
        // place in the view before the two rectangles are compared.
        EXPECT_TRUE(view->rect().contains(
            button->geometry().translated(button->parentWidget()->mapTo(view.get(), QPoint()))));
    }
}

// An open note editor has to survive the stream of updates that a playing cue causes. Replacing
// the editor on an update would lose what has been typed, so the test compares the editor pointer
// as well as its text.
TEST_F(MarkerRecordViewTest, RowsAndTheOpenNoteEditorStayWhileACuePlays)
{
    // Collects from here to the last line, where the list must be empty: opening, updating and
    // closing the editor may not make Qt log anything.
    const QtMessages messages;
    fill(3);
    // Taken before the cue plays. The same pointers in the same order afterwards mean that the
    // rows still stand for the same records.
    const std::vector<const MarkerRecord*> before = shown();
    ASSERT_EQ(before.size(), 3u);

    // A click on the note opens its editor and fires nothing.
    clickNote(1);
    ASSERT_TRUE(list()->isEditingNote(1));
    EXPECT_TRUE(view->controller().selectedMarkerIds().isEmpty());
    EXPECT_EQ(sent(), QStringList());
    QLineEdit* editor = list()->noteEditor(1);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(rowRect(1).contains(editor->geometry()));
    editor->setText("louder");

    // A cue plays for 2 s: the list is published ten times a second.
    for (int tick = 0; tick < 20; ++tick) {
        // Assigns an equal list on every tick, so an update arrives although nothing about the
        // rows has changed. Twenty ticks of 100 ms make the 2 seconds.
        model->playingCues = {playingCue("9", false)};
        scheduler.advance(100ms);
        settle();
    }
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(list()->noteEditor(1), editor);
    EXPECT_TRUE(list()->isEditingNote(1));
    EXPECT_EQ(editor->text(), "louder");
    model->playingCues = {playingCue("9", false)};
    settle();
    EXPECT_EQ(list()->rowToolTip(), "CUE 正在播放中，无法切换 marker 点");

    // The note is stored although a cue is playing: the lock stops jumps to a marker, not the
    // editing of notes.
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(model->markerRecords.get()[1]->note.get(), "louder");
    EXPECT_FALSE(list()->isEditingNote(1));
    EXPECT_EQ(rowRun(1, MarkerRowRun::Part::Note).text, "louder");
    EXPECT_FALSE(rowRun(1, MarkerRowRun::Part::Note).font.italic());

    // An empty note shows the placeholder again.
    clickNote(1);
    ASSERT_NE(list()->noteEditor(1), nullptr);
    EXPECT_EQ(list()->noteEditor(1)->text(), "louder");
    list()->noteEditor(1)->clear();
    // Return on an empty editor stores the empty note and removes the editor, which the null
    // pointer below confirms.
    QTest::keyClick(list()->noteEditor(1), Qt::Key_Return);
    settle();
    EXPECT_FALSE(list()->isEditingNote(1));
    EXPECT_EQ(list()->noteEditor(1), nullptr);
    const MarkerRowRun placeholder = rowRun(1, MarkerRowRun::Part::Note);
    EXPECT_EQ(placeholder.text, "备注");
    EXPECT_TRUE(placeholder.font.italic());
    // The placeholder is told from a real note by its slant and its faded colour, so a note that
    // really reads 备注 would look different.
    EXPECT_FLOAT_EQ(placeholder.color.alphaF(), 0.4f);
    EXPECT_EQ(messages.lines, QStringList());
}

// A note of some length beside a cue: "wait for the actor to cross the stage wa..." repeated.
QString noteOf(qsizetype length)
{
    // The phrase has 38 characters, so a length of 40 takes two rounds, 76 characters, cut back to
    // the phrase and "wa". A length of 0 never enters the loop.
    QString note;
    while (note.size() < length)
        note += QStringLiteral("wait for the actor to cross the stage ");
    note.truncate(length);
    return note;
}

// Name and note share the row's width, and the name has priority. The test crosses two window
// widths, three cues and three note lengths, and for each checks both what is drawn and what a
// click in each part does.
TEST_F(MarkerRecordViewTest, TheCueKeepsItsRoomBesideANoteAndAClickOnItLoads)
{
    const QString mixed = QStringLiteral("第8场 Scene 8 — the long walk");
    const struct {
        const char* number;
        QString name;
    } cues[] = {
        {"8", mixed},
        {"99.5.12", QStringLiteral("Blackout")},
        {"12", QStringLiteral("Act 2\n第二幕 opening")},
    };
    const int narrow = view->width(); // the window as it opens
    for (const int width : {narrow, 1920}) {
        setWidth(width);
        for (const auto& cue : cues) {
            for (const qsizetype length : {0, 40, 200}) {
                SCOPED_TRACE(testing::Message()
                             << "width " << width << ", " << cue.number << ", note of " << length);
                // 83.25 seconds are one minute and 23.25 seconds, which the load command below
                // carries as 0 1 23.25.
                auto record = markerRecord(QString(cue.number), 83.25, cue.name);
                record->note = noteOf(length);
                model->markerRecords = {record};
                settle();

                // The cue's number and every line of its name show whole.
                QStringList name;
                for (const MarkerRowRun& run : rowRuns(0)) {
                    if (run.part == MarkerRowRun::Part::Name)
                        name << run.text;
                }
                // One run stands for one drawn line, so joining with line breaks also checks the
                // wrapping: the mixed name has to stay on one line at both widths, and the name
                // with its own break has to give exactly two.
                EXPECT_EQ(name.join(u'\n'), cue.name);
                EXPECT_EQ(rowRun(0, MarkerRowRun::Part::Number).text,
                          QStringLiteral("#") + cue.number);
                // The note gives way: at most half the row, so the part that loads is larger.
                const MarkerRowLayout row = rowLayout(0);
                // Multiplied instead of divided, so that no half pixel is lost: the note stays
                // strictly under half of the row.
                EXPECT_LT(2 * row.noteRect.width(), rowRect(0).width());
                EXPECT_FALSE(row.noteRect.intersects(row.nameRect));
                // Only the wide window has room for 40 characters in one run; in the narrow one
                // the note may be wrapped or cut.
                if (length == 40 && width > narrow) {
                    EXPECT_EQ(rowRun(0, MarkerRowRun::Part::Note).text, noteOf(40));
                }

                // A click on the cue loads the marker; one on the note opens its editor.
                QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  row.nameRect.center());
                // The row may still be selected, yet each click has to send the full sequence.
                // Taking the commands here also lets the click on the note be checked for sending
                // nothing.
                EXPECT_EQ(sent(), (QStringList{"/select/" + QString(cue.number),
                                               "/cue/" + QString(cue.number) + "/loadAt 0 1 23.25",
                                               "/select/" + QString(cue.number)}));
                EXPECT_FALSE(list()->isEditingNote(0));
                clickNote(0);
                EXPECT_TRUE(list()->isEditingNote(0));
                EXPECT_EQ(sent(), QStringList());
            }
        }

        // The window as a person sees it: the mixed name beside notes of 0, 40 and 200
        // characters.
        std::vector<std::shared_ptr<MarkerRecord>> records;
        // The three lengths shift the time as well, to 83.25, 123.25 and 283.25 seconds.
        for (const qsizetype length : {0, 40, 200}) {
            records.push_back(markerRecord("8", 83.25 + double(length), mixed));
            records.back()->note = noteOf(length);
        }
        model->markerRecords = records;
        settle();
        for (int i = 0; i < 3; ++i) {
            QStringList name;
            for (const MarkerRowRun& run : rowRuns(i)) {
                if (run.part == MarkerRowRun::Part::Name)
                    name << run.text;
            }
            // Joined without a separator, since this name has no line break of its own: a wrap
            // that swallowed a character would show up as a difference.
            EXPECT_EQ(name.join(QString()), mixed) << "row " << i;
        }
        EXPECT_FALSE(
            test::saveScreenshot(*view, QStringLiteral("notes-0-40-200-%1").arg(width)).isEmpty());
    }
}

// The note editor opens with the caret after the note, nothing selected: a key adds to the note,
// Escape changes nothing, and no note is ever shortened by opening and confirming it. A note too
// long for the one-line editor stays as it is and the click says why.
TEST_F(MarkerRecordViewTest, TheNoteEditorNeverReplacesNorCutsANote)
{
    fill(1);
    // Holds the record itself, because the table below empties the model's list and still uses
    // this record as the pattern for its imports.
    const std::shared_ptr<MarkerRecord> kept = model->markerRecords.get()[0];
    MarkerRecord& record = *kept;
    model->setMarkerNote(record.id, "wait for the actor");
    settle();
    clickNote(0);
    QLineEdit* editor = list()->noteEditor(0);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->hasSelectedText());
    EXPECT_EQ(editor->cursorPosition(), editor->text().size());
    QTest::keyClicks(editor, " to cross");
    // Escape neither stores nor throws away the typed text: the editor stays open with it, and the
    // Return that follows stores the longer note.
    QTest::keyClick(editor, Qt::Key_Escape);
    settle();
    EXPECT_EQ(record.note.get(), "wait for the actor"); // Escape stores nothing
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(record.note.get(), "wait for the actor to cross");

    // Three kinds of line break, among them a carriage return pair and the Unicode line separator.
    // A one-line editor could turn them into something else, so opening and confirming has to give
    // back the very same characters.
    const QString lineBreaks = QStringLiteral("stand by\nGO\r\nthen\u2028hold");
    const struct {
        const char* name;
        QString note;
        bool editable;
    } rows[] = {
        {"line breaks", lineBreaks, true},
        {"as long as the editor takes", noteOf(MarkerListView::editableNoteLength), true},
        {"a character longer", noteOf(MarkerListView::editableNoteLength + 1), false},
        {"108,000 characters", noteOf(108000) + QStringLiteral("慢"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Imported from a file, as such notes come.
        std::vector<MarkerRecordCodable> markers{MarkerRecordCodable::from(record)};
        markers[0].note = row.note;
        // Import adds to the list, so it is emptied first; otherwise row 0 would not be the
        // imported record.
        model->markerRecords = {};
        settle();
        QString error;
        ASSERT_TRUE(model->importMarkers(writeFile(LocationMemoryFile::encode(markers)), &error))
            << error.toStdString();
        settle();
        ASSERT_EQ(shown().size(), 1u);

        // Removes a hint left by the table row before, so the text checked below can only come
        // from this click.
        QToolTip::hideText();
        clickNote(0);
        EXPECT_EQ(list()->isEditingNote(0), row.editable);
        // Only an editable note opens an editor. For a longer one the click must leave the hint,
        // and Return goes to the list itself, where it must not touch the note either.
        if (QLineEdit* open = list()->noteEditor(0)) {
            EXPECT_EQ(open->text(), row.note);
            QTest::keyClick(open, Qt::Key_Return);
        } else {
            EXPECT_EQ(QToolTip::text(), MarkerListView::longNoteHint());
            QTest::keyClick(list()->viewport(), Qt::Key_Return);
        }
        settle();
        EXPECT_FALSE(list()->isEditingNote(0));

        // Checks by way of a file instead of the row, because the row may show a shortened text
        // while the record has to keep the whole one.
        const QString path = dir.path() + "/export.vantrel";
        ASSERT_TRUE(model->exportMarkers(path));
        const auto exported = LocationMemoryFile::read(path, &error);
        ASSERT_TRUE(exported.has_value()) << error.toStdString();
        ASSERT_EQ(exported->size(), 1u);
        // The sizes come first, since a difference between two numbers is easier to read than one
        // between texts of 108,001 characters.
        EXPECT_EQ((*exported)[0].note.size(), row.note.size());
        EXPECT_EQ((*exported)[0].note, row.note);
    }
}

// A double-click on a note leaves its editor as a click does: the caret after the note, nothing
// selected, so a key and Return add the key (the second click would select a word there, in
// Chinese the whole run of Han characters) and never load the marker; a double-click after a
// pause selects a word as usual. Clicks go through the window, as a person's do.
TEST_F(MarkerRecordViewTest, ADoubleClickOnANoteNeverLetsOneKeyReplaceIt)
{
    const struct {
        const char* name;
        QString note;
    } rows[] = {
        {"Chinese", QStringLiteral("第二幕开场前等灯光暗下再走")},
        {"Latin", QStringLiteral("wait for the actor")},
        {"mixed, over two lines",
         QStringLiteral("等灯光 then GO\n第二幕 wait for the actor to cross "
                        "the stage before the music 慢慢地")},
    };
    fill(1);
    const std::shared_ptr<MarkerRecord> record = model->markerRecords.get()[0];
    // Events sent to the window are handed to whichever widget is under the pointer at that
    // moment. That lets the second press of a double-click reach the editor that the first one
    // opened; sent to the viewport, it would bypass the editor.
    QWindow* window = view->windowHandle();
    ASSERT_NE(window, nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model->setMarkerNote(record->id, row.note);
        settle();
        sent();
        // Window coordinates, taken before the click while the note is still drawn as text. The
        // view is a window of its own, so its coordinates are the window's.
        const QPoint note = list()->viewport()->mapTo(view.get(), list()->noteRect(0).center());
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, note);
        settle();
        QLineEdit* editor = list()->noteEditor(0);
        ASSERT_NE(editor, nullptr);
        EXPECT_FALSE(editor->hasSelectedText()) << editor->selectedText().toStdString();
        EXPECT_EQ(editor->cursorPosition(), editor->text().size());
        EXPECT_EQ(sent(), QStringList());

        // Later, a double-click in the open editor selects a word, as an editor's does.
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier,
                           editor->mapTo(view.get(), QPoint(10, editor->height() / 2)));
        // Guards the other side: suppressing the selection may last for the opening double-click,
        // but not for as long as the editor is open.
        EXPECT_TRUE(editor->hasSelectedText());
        // End drops the selected word and puts the caret behind the note, so that the Q is added
        // and does not replace the word.
        QTest::keyClick(editor, Qt::Key_End);

        QTest::keyClick(editor, 'Q');
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        EXPECT_FALSE(list()->isEditingNote(0));
        // The expected text keeps the line break of the mixed note, so neither opening nor storing
        // may flatten it.
        EXPECT_EQ(record->note.get(), row.note + u'Q');
        EXPECT_EQ(sent(), QStringList());
    }
}

// A note past what the editor takes (only a file brings one) says so in its row, and a click on
// it shows how to change it, which works: export, change the note in the file, delete the
// markers, import. A note at the editor's limit stays editable: typing and pasting stop there.
TEST_F(MarkerRecordViewTest, ANoteTooLongToEditSaysSoAndNoEditMakesOne)
{
    const auto hasMark = [this] {
        const MarkerRowRun mark = rowRun(0, MarkerRowRun::Part::ReadOnlyMark);
        return mark.text == MarkerRowLayout::readOnlyMarkText();
    };
    // Brings a note in the way a file does, past the editor and its limit. The list is emptied
    // first, as an import adds to what is there.
    const auto importOne = [this](const QString& note) {
        MarkerRecordCodable marker =
            MarkerRecordCodable::from(*markerRecord("7", 61.5, QStringLiteral("第7场 Scene 7")));
        marker.note = note;
        model->markerRecords = {};
        settle();
        QString error;
        EXPECT_TRUE(model->importMarkers(writeFile(LocationMemoryFile::encode({marker})), &error))
            << error.toStdString();
        settle();
    };

    // At the limit: a key and a paste change nothing, and the note opens again.
    const QString atLimit = noteOf(MarkerListView::editableNoteLength);
    importOne(atLimit);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_FALSE(hasMark());
    clickNote(0);
    QLineEdit* editor = list()->noteEditor(0);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_X);
    // insert() enters text at the caret as a paste would and obeys the editor's maximum length, so
    // with the note already at the limit nothing goes in.
    editor->insert(QStringLiteral("pasted 粘贴"));
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(shown()[0]->note.get(), atLimit);
    clickNote(0);
    editor = list()->noteEditor(0);
    ASSERT_NE(editor, nullptr);
    // Deleting has to work at the limit: the stored note is one character shorter, which also
    // shows that the earlier rejected input had not locked the editor.
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(shown()[0]->note.get(), atLimit.chopped(1));

    // Past it: the row says so; a click shows how to change it, and the hint stays.
    for (const qsizetype length : {MarkerListView::editableNoteLength + 1, qsizetype(108000)}) {
        SCOPED_TRACE(length);
        const QString longNote = noteOf(length);
        importOne(longNote);
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_TRUE(hasMark());
        const MarkerRowRun first = rowRun(0, MarkerRowRun::Part::Note);
        // The last character of the first line may be an ellipsis, so it is left out before the
        // text is compared with the start of the note.
        EXPECT_TRUE(longNote.startsWith(first.text.chopped(1))) << first.text.toStdString();
        // Full white tells the text from the faded placeholder of an empty note.
        EXPECT_EQ(first.color, QColor(Qt::white));
        const MarkerRowLayout layout = rowLayout(0);
        EXPECT_GE(layout.noteRect.width(), 40);
        // The mark stands on a line below the start of the note, so the two do not share a
        // baseline.
        EXPECT_LT(rowRun(0, MarkerRowRun::Part::Note).baseline.y(),
                  rowRun(0, MarkerRowRun::Part::ReadOnlyMark).baseline.y());
        EXPECT_TRUE(rowRect(0).contains(layout.noteRect));

        QToolTip::hideText();
        settle();
        clickNote(0);
        // The events are run after the click so that a hint which the click's own follow-up events
        // would hide again is caught.
        settle();
        EXPECT_FALSE(list()->isEditingNote(0));
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), MarkerListView::longNoteHint());
    }
    EXPECT_FALSE(test::saveScreenshot(*view, "long-note").isEmpty());
    // Qt keeps its tooltip in a private widget class, so it has to be found among the top-level
    // windows by class name.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->inherits("QTipLabel") && window->isVisible()) {
            EXPECT_FALSE(test::saveScreenshot(*window, "long-note-hint").isEmpty());
        }
    }

    // The hint's way: export, change the note in the file, delete the markers, import.
    const QString path = dir.path() + "/export.vantrel";
    ASSERT_TRUE(model->exportMarkers(path));
    QString error;
    auto markers = LocationMemoryFile::read(path, &error);
    ASSERT_TRUE(markers.has_value()) << error.toStdString();
    (*markers)[0].note = QStringLiteral("shorter 短一些");
    // The old markers must go before the import: it would add the changed marker beside the long
    // one, and two rows would remain.
    QSet<QUuid> ids;
    for (const MarkerRecord* record : shown())
        ids.insert(record->id);
    model->deleteMarkers(ids);
    settle();
    ASSERT_TRUE(model->importMarkers(writeFile(LocationMemoryFile::encode(*markers)), &error));
    settle();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0]->note.get(), "shorter 短一些");
    EXPECT_FALSE(hasMark());
    EXPECT_TRUE(list()->isNoteEditable(0));
}

// Follows one selection through a click, a Shift click, a locked click and a deletion from the
// context menu. The locked click on row 1 must leave the three rows selected, because the deletion
// after it relies on them.
TEST_F(MarkerRecordViewTest, ClicksAndTheContextMenu)
{
    fill(3);
    clickRow(0);
    EXPECT_EQ(sent(), (QStringList{"/select/1", "/cue/1/loadAt 0 1 1.5", "/select/1"}));
    clickRow(2, Qt::ShiftModifier);
    settle();
    // A Shift click widens the selection without firing, even in rehearsal mode where jumps are
    // allowed.
    EXPECT_EQ(sent(), QStringList());
    EXPECT_EQ(view->controller().selectedMarkerIds().size(), 3);
    EXPECT_EQ(list()->rowToolTip(), "点击执行 marker 命令");

    // Deleting one row of the selection deletes all three, in performance mode too.
    model->showMode = ShowMode::performance;
    settle();
    EXPECT_EQ(list()->rowToolTip(), "演出模式下不能切换时间点");
    clickRow(1);
    EXPECT_EQ(sent(), QStringList());
    // The caller owns the menu. It is never shown: triggering its action runs the same slot as
    // picking it would.
    std::unique_ptr<QMenu> menu(list()->rowMenu(1));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), "删除");
    actions[0]->trigger();
    settle();
    EXPECT_TRUE(model->markerRecords.get().empty());
    EXPECT_TRUE(shown().empty());
    EXPECT_TRUE(view->showsEmptyState());
}

// With a paused cue around, the click sends a panic at once and the load later. The view is
// destroyed 50 ms into that wait, and after 120 ms in total the load has to be out, so whatever
// waits to send it may not depend on the view.
TEST_F(MarkerRecordViewTest, TheLoadStillFollowsAfterTheWindowCloses)
{
    fill(1);
    model->playingCues = {playingCue("5", true)};
    model->activeCueIsPaused = true;
    clickRow(0);
    EXPECT_EQ(sent(), (QStringList{"/select/1", "/panic"}));
    scheduler.advance(50ms);
    view.reset();
    scheduler.advance(70ms);
    EXPECT_EQ(sent(), (QStringList{"/cue/1/loadAt 0 1 1.5", "/select/1"}));
}

// Positions shift while the drag is under way, so the test separates a row's place from its
// record: the payload and the dragged item go by id, the pointer by place.
TEST_F(MarkerRecordViewTest, DropsOnRowsMoveByIdEvenAfterARecordVanished)
{
    fill(5);
    // A copy of the list, so the indices keep their first meaning and the deleted record stays
    // alive for the checks.
    const auto records = model->markerRecords.get();
    view->controller().beginDrag(records[0]);
    settle();
    EXPECT_TRUE(view->controller().isDimmed(records[0]->id));

    auto payload = std::make_unique<QMimeData>();
    payload->setText(MarkerRecordController::dragPayload(records[0]->id));
    // Record 2 goes while the drag hovers; the row of record 4 now stands at position 2.
    model->deleteMarker(records[1]->id);
    settle();
    const QPoint onRecord4 = rowRect(2).center();
    ASSERT_EQ(shown()[2], records[3].get());
    // Drag events are built by hand and sent to the viewport, since a real drag needs the
    // platform's own drag loop. Entering over record 4 is what moves record 1, giving 3,4,1,5.
    QDragEnterEvent enter(onRecord4, Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    settle();
    // Moving on over the row the record went to changes nothing more.
    QDragMoveEvent move(onRecord4 + QPoint(0, 2), Qt::MoveAction, payload.get(), Qt::LeftButton,
                        Qt::NoModifier);
    // The same place now holds record 1 itself. Treating it as a new target would make the rows
    // swap back and forth under a resting pointer.
    QApplication::sendEvent(list()->viewport(), &move);
    settle();
    QDropEvent drop(onRecord4, Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    settle();

    QStringList order;
    for (const auto& record : model->markerRecords.get())
        order << *record->cueNumber;
    EXPECT_EQ(order, (QStringList{"3", "4", "1", "5"}));
    EXPECT_FALSE(view->controller().draggedItem());
    EXPECT_FALSE(view->controller().isDimmed(records[0]->id));
    EXPECT_EQ(shown()[2], records[0].get());
}

// The dialog runs without blocking, so an export has two halves: exportMarkers() presents the
// dialog, and its result goes on to the writing and the alert. finishExport() is also called
// directly to reach a path that cannot be picked in the dialog.
TEST_F(MarkerRecordViewTest, ExportProposesTodaysNameAndReportsTheResult)
{
    fill(2);
    view->exportMarkers();
    ASSERT_EQ(dialogs.size(), 1);
    QFileDialog* dialog = dialogs[0];
    EXPECT_EQ(dialog->windowTitle(), "导出 Marker 记录");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->nameFilters().join(';').contains("(*.vantrel *.json)"));
    // Only the file name is compared, as the folder depends on where the test runs.
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(),
              "LocationMemory_2024-05-01.vantrel");

    // Cancelled: nothing written, no alert.
    const QString path = dir.path() + "/out.vantrel";
    // A path is selected before cancelling, so a handler that looked at the path and not at the
    // result would write the file and be caught.
    dialog->selectFile(path);
    close(dialog, QDialog::Rejected);
    settle();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(alerts.empty());

    view->exportMarkers();
    dialogs.last()->selectFile(path);
    close(dialogs.last(), QDialog::Accepted);
    settle();
    EXPECT_TRUE(QFile::exists(path));
    // The folder does not exist, so opening the file for writing fails and the warning is shown.
    view->finishExport(QDialog::Accepted, {dir.path() + "/missing/folder/out.vantrel"});
    settle();
    // Two alerts in all: the cancelled dialog adds none, the written file one and the failed one
    // another.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].text, "导出成功");
    EXPECT_EQ(alerts[0].detail, "Marker 记录已成功导出到文件。");
    EXPECT_EQ(alerts[0].icon, QMessageBox::Information);
    EXPECT_EQ(alerts[0].buttons, QStringList{"确定"});
    EXPECT_EQ(alerts[1].text, "导出失败");
    EXPECT_EQ(alerts[1].detail, "无法导出 marker 记录，请检查文件权限。");
    EXPECT_EQ(alerts[1].icon, QMessageBox::Warning);
    EXPECT_EQ(alerts[1].buttons, QStringList{"确定"});
}

TEST_F(MarkerRecordViewTest, ImportAppendsThenReportsOrRefusesTheWholeFile)
{
    fill(1);
    std::vector<MarkerRecordCodable> markers;
    // The second record is a hard case: it has no cue number and its time is too large to show,
    // yet it has to be imported like the other.
    for (const auto& record : {markerRecord("7", 12.5), markerRecord(std::nullopt, 1e300)})
        markers.push_back(MarkerRecordCodable::from(*record));
    const QString good = writeFile(LocationMemoryFile::encode(markers));

    view->importMarkers();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0]->windowTitle(), "导入 Marker 记录");
    EXPECT_EQ(dialogs[0]->fileMode(), QFileDialog::ExistingFile);
    EXPECT_FALSE(dialogs[0]->isModal());
    close(dialogs[0], QDialog::Rejected);
    settle();
    EXPECT_TRUE(alerts.empty());

    view->importMarkers();
    dialogs.last()->selectFile(good);
    close(dialogs.last(), QDialog::Accepted);
    settle();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, "导入成功");
    EXPECT_EQ(alerts[0].detail, "Marker 记录已成功导入。");
    EXPECT_EQ(alerts[0].icon, QMessageBox::Information);
    EXPECT_EQ(alerts[0].buttons, QStringList{"确定"});
    // One record from before and two imported make three.
    EXPECT_EQ(alerts[0].recordsWhenShown, 3u); // the rows came first
    ASSERT_EQ(shown().size(), 3u);
    // Row 2 is the record with 1e300 seconds; the time that cannot be formatted ends up as dashes
    // and does not stop the import.
    EXPECT_EQ(rowRun(2, MarkerRowRun::Part::Time).text, "--:--");

    // Not an array: nothing is added.
    view->finishImport(QDialog::Accepted, {writeFile(R"({"id": "x"})")});
    settle();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].text, "导入失败");
    EXPECT_EQ(alerts[1].detail, "无法导入 marker 记录，请检查文件格式是否正确。");
    EXPECT_EQ(alerts[1].icon, QMessageBox::Warning);
    // Still the three from the import before: a refused file may not leave a part of itself
    // behind.
    EXPECT_EQ(model->markerRecords.get().size(), 3u);
}

// Auto-scroll starts switched on, so filling the list leaves the bar at its end. Once it is off, a
// longer list has to leave the bar where it was put.
TEST_F(MarkerRecordViewTest, FollowsTheNewestRowWhileAutoScrollIsOn)
{
    fill(30);
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(0);
    QTest::mouseClick(view->autoScrollSwitch(), Qt::LeftButton);
    EXPECT_FALSE(view->controller().isAutoScroll());
    fill(31);
    EXPECT_EQ(bar->value(), 0);
}

// The list model compares the new records with its rows and reports just the difference. With 2000
// rows a full reset would be slow and would lose the state the view keeps by row, so the counter
// for resets has to stay at 0.
TEST_F(MarkerRecordViewTest, ALongListHearsOnlyOfTheRecordsThatChanged)
{
    fill(2000);
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    // The point lies 10 pixels in and 10 up from the bottom left corner, inside the last row, as
    // the list stands at its end.
    EXPECT_EQ(list()->indexAt(list()->viewport()->rect().bottomLeft() - QPoint(-10, 10)).row(),
              1999);

    // Counts signals, not rows: one signal can cover a whole run of neighbouring rows.
    struct Counts {
        int inserted = 0, removed = 0, reordered = 0, reset = 0, changed = 0;
    } counts;
    const MarkerListModel& rows = list()->listModel();
    QObject::connect(&rows, &QAbstractItemModel::rowsInserted, [&] { ++counts.inserted; });
    QObject::connect(&rows, &QAbstractItemModel::rowsRemoved, [&] { ++counts.removed; });
    QObject::connect(&rows, &QAbstractItemModel::layoutChanged, [&] { ++counts.reordered; });
    QObject::connect(&rows, &QAbstractItemModel::modelReset, [&] { ++counts.reset; });
    QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&] { ++counts.changed; });

    // A cue plays: nothing in the list changes.
    for (int tick = 0; tick < 10; ++tick) {
        // Flips the paused state on each tick, so the published value really changes while the
        // rows have no reason to.
        model->playingCues = {playingCue("9", tick % 2 == 0)};
        scheduler.advance(100ms);
        settle();
    }
    EXPECT_EQ(counts.inserted + counts.removed + counts.reordered + counts.reset + counts.changed,
              0);

    // Adding, deleting, a note and a drag each report their own change.
    auto records = model->markerRecords.get();
    records.push_back(markerRecord("2001", 5));
    model->markerRecords = records;
    settle();
    EXPECT_EQ(counts.inserted, 1);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Records 10 and 11 are neighbours and go in one removal, record 500 in another, hence two
    // signals for three records.
    model->deleteMarkers({records[10]->id, records[11]->id, records[500]->id});
    settle();
    EXPECT_EQ(counts.removed, 2);
    model->setMarkerNote(records[0]->id, "cue light");
    settle();
    EXPECT_EQ(counts.changed, 1);
    // Records 1 and 3 lie before the deleted ones and still stand at their old positions. Moving
    // one is reported as a single layout change, not as a removal and an insertion.
    view->controller().beginDrag(records[1]);
    view->controller().dragEntered(records[3]->id);
    settle();
    EXPECT_EQ(counts.reordered, 1);
    EXPECT_EQ(shown()[3], records[1].get()); // over the row at 3: to position 3
    EXPECT_EQ(counts.reset, 0);
    // 2000 and one added, less three deleted.
    EXPECT_EQ(rows.rowCount(), 1998);

    // Selecting far down the list by Shift-click.
    view->controller().endDrag();
    bar->setValue(bar->maximum());
    settle();
    clickRow(1995);
    // 1997 is the last row now; rows 1995 to 1997 make the three selected ones.
    clickRow(1997, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(view->controller().selectedMarkerIds().size(), 3);
    EXPECT_FALSE(test::saveScreenshot(*view, "two-thousand-rows").isEmpty());
}

// Names wrap differently at each width, so row heights change above and below the view. The row at
// the top has to keep its place through that, and each slot has to match the height the delegate
// draws.
TEST_F(MarkerRecordViewTest, RowsFitEveryWidthAndTheRowInViewStays)
{
    fillNamed(60, wrappingNames, {QStringLiteral("cue light 备注")});
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    const int rows = list()->listModel().rowCount();
    // Each row's slot is as tall as the row drawn in it, and the next follows 8 below.
    const auto rowsFit = [&](int width) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        int oneLine = 0;
        for (int i = 0; i < rows; ++i) {
            const MarkerRowLayout drawn = rowLayout(i);
            EXPECT_EQ(rowRect(i).height(), drawn.height) << "row " << i;
            if (i > 0) {
                // QRect's bottom() is the last pixel inside, one less than top plus height, hence
                // the extra 1 before the gap of 8 comes out.
                EXPECT_EQ(rowRect(i).top() - rowRect(i - 1).bottom() - 1, 8) << "row " << i;
            }
            // Returns how many names fit on one line, which the caller uses to prove that the
            // heights did differ between the widths.
            oneLine += drawn.nameLines == 1;
        }
        return oneLine;
    };

    const int narrow = view->width();
    // Row 30 sits in the middle of the 60, with rows of changing height on both sides. Its top is
    // then compared after each resize with this first value, so small shifts cannot add up
    // unnoticed.
    list()->scrollTo(list()->model()->index(30, 0), QAbstractItemView::PositionAtTop);
    settle();
    const int top = rowRect(30).top();
    ASSERT_GT(bar->value(), 0);
    const int oneLineNarrow = rowsFit(narrow);
    // Goes back to the narrow width in between and ends with a step of a single pixel, so both
    // large jumps and the smallest change are covered.
    for (const int width : {700, narrow, 560, 900, narrow + 1, narrow}) {
        setWidth(width);
        ASSERT_EQ(list()->viewport()->width() > 0, true);
        const int oneLine = rowsFit(width);
        if (width >= 700) {
            EXPECT_GT(oneLine, oneLineNarrow); // the widths give rows of other heights
        }
        EXPECT_EQ(rowRect(30).top(), top) << "width " << width;
    }

    // A marker added with auto-scroll off leaves the view where it was.
    QTest::mouseClick(view->autoScrollSwitch(), Qt::LeftButton);
    ASSERT_FALSE(view->controller().isAutoScroll());
    setWidth(700);
    auto records = model->markerRecords.get();
    records.push_back(markerRecord("61", 5, QStringLiteral("Encore")));
    model->markerRecords = records;
    settle();
    EXPECT_EQ(rowRect(30).top(), top);
    rowsFit(700);

    // At the end of the list, the view stays at the end.
    bar->setValue(bar->maximum());
    settle();
    setWidth(narrow);
    EXPECT_EQ(bar->value(), bar->maximum());
    // rows was read before the marker was added, so as an index it now names the new last row.
    EXPECT_TRUE(list()->viewport()->rect().contains(rowRect(rows)));
}

// Compares the delegate's runs with the pixels in both directions: ink that a run would give must
// be in the grab, and ink in the grab must lie where a row may have it. A clipped glyph fails the
// first, a spilled one the second.
TEST_F(MarkerRecordViewTest, MixedScriptRowsHoldEveryGlyph)
{
    fillNamed(5, wrappingNames, {QStringLiteral("cue light 备注"), QStringLiteral("慢 gypsy")});
    const int narrow = view->width();
    for (const int width : {narrow, 700}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        setWidth(width);
        const QImage drawn = list()->viewport()->grab().toImage();
        std::vector<QRect> contents; // each row's box inside its padding, a pixel to spare
        // One pixel less than the padding, which leaves room for the soft edge of a glyph that
        // reaches just past its box.
        const int inset = MarkerRowLayout::padding - 1;
        int wrapped = 0;
        for (int i = 0; i < list()->listModel().rowCount(); ++i) {
            SCOPED_TRACE(testing::Message() << "row " << i);
            const QRect row = rowRect(i);
            // Needs the whole row in view, since the grab holds no pixels of a row that is
            // scrolled out.
            ASSERT_TRUE(list()->viewport()->rect().contains(row));
            contents.push_back(row.adjusted(inset, inset, -inset, -inset));
            std::vector<int> nameTops, nameBottoms;
            for (const MarkerRowRun& run : rowRuns(i)) {
                SCOPED_TRACE(run.text.toStdString());
                // The text alone, unclipped: all of it inside the row, and all of it drawn.
                const QImage alone = inkAlone(run, drawn.size());
                // top starts below the image and bottom above it, so a run without ink leaves
                // bottom smaller than top and fails the first check.
                int top = drawn.height(), bottom = -1, outside = 0, missing = 0;
                for (int y = 0; y < alone.height(); ++y)
                    for (int x = 0; x < alone.width(); ++x) {
                        if (!isInk(alone.pixel(x, y)))
                            continue;
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                        outside += !contents.back().contains(x, y);
                        // Counts pixels that are ink when the text is drawn alone but not in the
                        // grab, which is how a cut glyph shows.
                        missing += !isInk(drawn.pixel(x, y));
                    }
                EXPECT_GE(bottom, top);
                EXPECT_EQ(outside, 0);
                EXPECT_EQ(missing, 0);
                if (run.part == MarkerRowRun::Part::Name) {
                    nameTops.push_back(top);
                    nameBottoms.push_back(bottom);
                }
            }
            // The lines of a name do not reach into each other.
            if (nameTops.size() == 2) {
                ++wrapped;
                // Compares the ink and not the line boxes, so a descender of the first line that
                // touches the second is caught even if the boxes do not overlap.
                EXPECT_LT(nameBottoms[0], nameTops[1]);
            }
        }
        // One of the names has its own line break, so a wrapped row is due at both widths; without
        // one the check above would never have run.
        EXPECT_GT(wrapped, 0);
        // No ink anywhere but inside a row's padding (the rows' outlines aside).
        int stray = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                if (!isInk(drawn.pixel(x, y)))
                    continue;
                // Ink is in place inside a row's padding or on the one-pixel ring at the row's
                // edge, which is the row rectangle less the same rectangle shrunk by 1.
                bool placed = false;
                for (int i = 0; i < int(contents.size()) && !placed; ++i)
                    placed = contents[std::size_t(i)].contains(x, y) ||
                             (rowRect(i).contains(x, y) &&
                              !rowRect(i).adjusted(1, 1, -1, -1).contains(x, y));
                stray += !placed;
            }
        EXPECT_EQ(stray, 0);
        EXPECT_FALSE(
            test::saveScreenshot(*view, QStringLiteral("mixed-scripts-%1").arg(width)).isEmpty());
    }
}

// Laying out and drawing must deal with the part that can be seen, not with the full text, while
// the record and the export keep all of it.
TEST_F(MarkerRecordViewTest, HugeTextsShowTheirStartAndStayWhole)
{
    // 4 MB of name, 1 MB of note, a cue number of 100,000 digits.
    QString name;
    // Sizes count UTF-16 units of two bytes, so 2 * 1024 * 1024 of them are the 4 MB, and the 512
    // * 1024 below the 1 MB.
    while (name.size() < 2 * 1024 * 1024)
        name += QStringLiteral("the long walk 慢慢地走 ");
    QString note;
    while (note.size() < 512 * 1024)
        note += QStringLiteral("louder\n");
    auto huge = markerRecord(QString(100000, u'9'), 12, name);
    huge->note = note;
    model->markerRecords = {markerRecord("1", 5, "Blackout"), huge};
    settle();

    const QList<MarkerRowRun> runs = rowRuns(1);
    const MarkerRowLayout row = rowLayout(1);
    EXPECT_EQ(row.nameLines, 2);
    QStringList shownName;
    for (const MarkerRowRun& run : runs) {
        SCOPED_TRACE(run.text.left(80).toStdString());
        // Compares characters with pixels: a line with more characters than the list is wide could
        // not show them, so the text must have been cut before it was drawn.
        EXPECT_LE(run.text.size(), list()->width()); // no more than can show
        if (run.part == MarkerRowRun::Part::Name)
            shownName << run.text;
    }
    ASSERT_EQ(shownName.size(), 2);
    // The first line is an untouched start of the name; the ellipsis belongs at the end of the
    // last line shown.
    EXPECT_TRUE(name.startsWith(shownName[0]));
    EXPECT_TRUE(shownName[1].endsWith(u'…'));
    EXPECT_TRUE(rowRun(1, MarkerRowRun::Part::Number).text.endsWith(u'…'));
    QStringList shownNote;
    for (const MarkerRowRun& run : runs) {
        if (run.part == MarkerRowRun::Part::Note)
            shownNote << run.text;
    }
    ASSERT_EQ(shownNote.size(), row.noteLines);
    // The note consists of lines with one word each, yet the row shows them running on, so line
    // breaks are drawn as spaces in a note.
    EXPECT_TRUE(shownNote.join(QString()).startsWith("louder louder"))
        << shownNote.join(u'|').toStdString();
    EXPECT_TRUE(shownNote.back().endsWith(u'…'));
    EXPECT_EQ(rowRect(1).height(), row.height);
    EXPECT_FALSE(test::saveScreenshot(*view, "huge-texts").isEmpty());

    // The whole text stays with the record and goes out with the export.
    EXPECT_EQ(model->markerRecords.get()[1]->cueName.size(), name.size());
    const QString path = dir.path() + "/huge.vantrel";
    ASSERT_TRUE(model->exportMarkers(path));
    // Bytes in the file against characters in the two texts: a file that held only the shortened
    // texts would be far below this.
    EXPECT_GT(QFileInfo(path).size(), name.size() + note.size());
}

// While the pointer rests near an edge no drag events arrive, so the scrolling has to go on by
// itself and keep moving the record to the row that comes under the pointer.
TEST_F(MarkerRecordViewTest, ADragHeldAtAnEdgeScrollsAndCarriesTheRecord)
{
    fill(80);
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    bar->setValue(0);
    settle();
    const auto records = model->markerRecords.get();
    QWidget* viewport = list()->viewport();
    const int x = viewport->width() / 2;
    // The row at a point, or the next above when the point falls between rows.
    const auto rowNear = [&](QPoint point) {
        for (int up = 0; up < 16; ++up)
            if (const QModelIndex index = list()->indexAt(point - QPoint(0, up)); index.isValid())
                return index.row();
        return -1;
    };
    const int lastInView = rowNear(QPoint(x, viewport->height() - 1));
    ASSERT_GT(lastInView, 0);
    // Fewer than 40 of the 80 rows are in view, which leaves enough of the list to scroll through.
    ASSERT_LT(lastInView, 40);
    // Searches for the record itself, as its position changes during the drag. A record that is
    // gone would give the length of the list.
    const auto positionOf = [&](const std::shared_ptr<MarkerRecord>& record) {
        const auto& now = model->markerRecords.get();
        return int(std::find(now.begin(), now.end(), record) - now.begin());
    };
    // Advances in steps of 20 ms and runs the events after each, so that every scroll step sees
    // the rows as the one before left them. Advancing in one go would leave the moves waiting
    // until the end.
    const auto hold = [&](std::chrono::milliseconds time) {
        for (auto held = 0ms; held < time; held += 20ms) {
            scheduler.advance(20ms);
            settle();
        }
    };

    view->controller().beginDrag(records[0]);
    auto payload = std::make_unique<QMimeData>();
    payload->setText(MarkerRecordController::dragPayload(records[0]->id));
    QDragEnterEvent enter(rowRect(0).center(), Qt::MoveAction, payload.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    const QPoint nearBottom(x, viewport->height() - 3);
    QDragMoveEvent toBottom(nearBottom, Qt::MoveAction, payload.get(), Qt::LeftButton,
                            Qt::NoModifier);
    QApplication::sendEvent(viewport, &toBottom);
    settle();

    // Held at the bottom edge: the list scrolls and the record comes along under the pointer.
    hold(1500ms);
    EXPECT_GT(bar->value(), 0);
    const int carried = positionOf(records[0]);
    // Further down than a move within the first view could bring it, so the record must have
    // travelled with the scrolling.
    EXPECT_GT(carried, lastInView + 10);
    // One row of tolerance, since the pointer can rest in a gap or the last scroll step can be
    // ahead of the last move.
    EXPECT_NEAR(rowNear(nearBottom), carried, 1);

    // Away from the edge it stops.
    QDragMoveEvent toMiddle(viewport->rect().center(), Qt::MoveAction, payload.get(),
                            Qt::LeftButton, Qt::NoModifier);
    // The middle of the viewport is out of reach of both edges, so this move has to end the
    // scrolling that is under way.
    QApplication::sendEvent(viewport, &toMiddle);
    settle();
    const int value = bar->value();
    hold(500ms);
    EXPECT_EQ(bar->value(), value);

    // Held at the top edge it scrolls back up; the drop ends the drag where the record is.
    const QPoint nearTop(x, 3);
    QDragMoveEvent toTop(nearTop, Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &toTop);
    hold(300ms);
    EXPECT_LT(bar->value(), value);
    const int dropped = positionOf(records[0]);
    EXPECT_LT(dropped, carried);
    // The drop goes onto the record's own row, so it ends the drag without moving the record once
    // more.
    const QPoint onRecord = rowRect(dropped).center();
    QDropEvent drop(onRecord, Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    const int stopped = bar->value();
    // The pointer was near the top edge until the drop; time passing afterwards shows that the
    // scrolling ended with the drag.
    hold(300ms);
    EXPECT_EQ(bar->value(), stopped);
    EXPECT_FALSE(view->controller().draggedItem());
    EXPECT_EQ(positionOf(records[0]), dropped);
}

// Puts several states into one picture each: a selected row, a row with a note and an open note
// editor, then the same window locked. The check is that a picture was saved; how it looks is for
// a person to judge.
TEST_F(MarkerRecordViewTest, Screenshots)
{
    fill(4);
    // Sets the note on the record itself, not through the model's setMarkerNote(), and the row has
    // to pick it up after settle().
    model->markerRecords.get()[2]->note = QString("Wait for the door slam");
    settle();
    clickRow(1);
    clickNote(3);
    settle();
    EXPECT_FALSE(test::saveScreenshot(*view, "rehearsal-selected-note-open").isEmpty());

    model->showMode = ShowMode::performance;
    settle();
    EXPECT_EQ(list()->rowToolTip(), "演出模式下不能切换时间点");
    EXPECT_FALSE(test::saveScreenshot(*view, "performance-locked").isEmpty());
}

} // namespace
} // namespace vantrel
