/*
 * Exercises the marker list of OSCManager: writing it to and reading it from a JSON file,
 * deleting, annotating, moving and recording markers, and the OSC messages that jump to a cue. A
 * test builds a model through the fixture, sets its published fields directly and then calls the
 * method under test. List edits are posted, so tests first check that nothing has changed and then
 * call runPostedWork() to let the edit land. The jump commands go out without that step and are
 * read back from the fixture's senders.
 */
#include "support/ReadyLinkFixture.h"

#include "show/markers/LocationMemoryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using Records = std::vector<std::shared_ptr<MarkerRecord>>;

// The text is in lower case while the golden file expects upper case. QUuid holds the value and
// not the spelling, so the export has to choose the case itself.
const QUuid idA = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
const QUuid idB = QUuid::fromString(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));

// Builds a marker with fixed cue name, time and elapsed seconds, so two records differ just in
// what the caller passes. ImportFailuresChangeNothing searches the encoded text for these
// defaults, such as "cueNumber": "1"; after a change here its replacements would match nothing.
// Pass std::nullopt for a marker without a cue number, since leaving the argument out gives "1".
std::shared_ptr<MarkerRecord> record(QUuid id, std::optional<QString> cueNumber = "1",
                                     QString note = {})
{
    return std::make_shared<MarkerRecord>(id, "Intro", std::move(cueNumber), "Marker 1", 1,
                                          QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC),
                                          12.5, std::move(note));
}

// Copies the records into plain values that compare by content. Comparing the shared pointers
// would compare addresses, and an import makes new objects.
std::vector<MarkerRecordCodable> codables(const std::vector<std::shared_ptr<MarkerRecord>>& list)
{
    std::vector<MarkerRecordCodable> values;
    for (const auto& r : list)
        values.push_back(MarkerRecordCodable::from(*r));
    return values;
}

// The marker text for a failed open keeps a missing file from looking like an empty one, and it
// shows up in the failure message.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Replaces the content of the file. A short write counts as failure, and the QFile closes on
// return, before the code under test opens the path.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct LocationMemoryTest : ReadyLinkFixture {
    QString path(const QString& name) const { return dir.filePath(name); }
};

// The file

TEST_F(LocationMemoryTest, ExportWritesTheGoldenFile)
{
    OSCManager& model = build();
    // 15:07:09.750 at an offset of 3600 seconds is 14:07:09.750 in UTC, and the golden text has
    // 14:07:09Z: the fraction is cut off, not rounded up to 10.
    auto withNumber = std::make_shared<MarkerRecord>(
        idA, "Intro", "1", "Marker 1", 1,
        // Milliseconds and an offset: the file holds whole seconds in UTC.
        QDateTime(QDate(2024, 3, 5), QTime(15, 7, 9, 750), Qt::OffsetFromUTC, 3600), 12.5,
        "Door \"slam\"\nthen é");
    // Without a cue number the key is left out of the file altogether, not written as null. The
    // elapsed time 3 is written without a decimal point.
    auto withoutNumber = std::make_shared<MarkerRecord>(
        idB, "Rain", std::nullopt, "Marker 2", 2,
        QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59), Qt::UTC), 3, "");
    withoutNumber->note = "edited"; // the current note is written
    model.markerRecords = Records{withNumber, withoutNumber};

    ASSERT_TRUE(model.exportMarkers(path("markers.vantrel")));
    // The comparison is byte for byte, so it also pins the sorted keys, the indent of four spaces,
    // the upper-case ids and the newline at the end. Any change to the layout fails here.
    EXPECT_EQ(readAll(path("markers.vantrel")).toStdString(),
              R"([
    {
        "cueName": "Intro",
        "cueNumber": "1",
        "elapsedTime": 12.5,
        "id": "0F8FAD5B-D9CB-469F-A165-70867728950E",
        "markerName": "Marker 1",
        "markerNumber": 1,
        "note": "Door \"slam\"\nthen é",
        "timestamp": "2024-03-05T14:07:09Z"
    },
    {
        "cueName": "Rain",
        "elapsedTime": 3,
        "id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7",
        "markerName": "Marker 2",
        "markerNumber": 2,
        "note": "edited",
        "timestamp": "2024-12-31T23:59:59Z"
    }
]
)");

    // An empty list is an empty array, and the export replaces the file.
    model.markerRecords = Records{};
    ASSERT_TRUE(model.exportMarkers(path("markers.vantrel")));
    // Parsed before comparing, so the spacing of an empty array does not matter. A file that could
    // not be read would parse to a null document, which differs from an empty array.
    EXPECT_EQ(QJsonDocument::fromJson(readAll(path("markers.vantrel"))),
              QJsonDocument(QJsonArray()));
}

TEST_F(LocationMemoryTest, FailedExportLeavesWhatWasThere)
{
    OSCManager& model = build();
    model.markerRecords = Records{record(idA)};
    // Two ways for the target to be unusable: the name belongs to a directory, which must survive,
    // or its parent directory does not exist and is not created by the export.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    EXPECT_FALSE(model.exportMarkers(path("folder")));
    EXPECT_FALSE(model.exportMarkers(path("missing/markers.vantrel")));
    EXPECT_TRUE(QFileInfo(path("folder")).isDir());

    // A marker whose time JSON cannot hold does not cut the old file.
    ASSERT_TRUE(writeFile(path("old.vantrel"), "[]"));
    model.markerRecords = Records{std::make_shared<MarkerRecord>(
        idA, "X", std::nullopt, "M", 1, QDateTime::currentDateTimeUtc(), std::nan(""))};
    EXPECT_FALSE(model.exportMarkers(path("old.vantrel")));
    EXPECT_EQ(readAll(path("old.vantrel")), "[]");
    // The pattern also catches a leftover whose name starts like the target's and goes on with a
    // suffix.
    EXPECT_EQ(QDir(dir.path()).entryList({"old*"}, QDir::Files | QDir::Hidden),
              QStringList({"old.vantrel"})); // no temporary file left over
}

TEST_F(LocationMemoryTest, ExportedFileImportsBackTheSameMarkers)
{
    OSCManager& model = build();
    model.markerRecords = Records{record(idA, "1", "first"), record(idB, std::nullopt, "second")};
    // Taken before the export, because the list is emptied before the import and the records would
    // then be gone.
    const auto exported = codables(model.markerRecords.get());
    ASSERT_TRUE(model.exportMarkers(path("m.vantrel")));

    // The list must be empty for the ids to come back unchanged: an imported id that is already
    // listed is replaced by a fresh one, and the comparison below would fail.
    model.markerRecords = Records{};
    QString error;
    ASSERT_TRUE(model.importMarkers(path("m.vantrel"), &error)) << error.toStdString();
    EXPECT_TRUE(model.markerRecords.get().empty()); // appended one turn later
    runPostedWork();
    EXPECT_EQ(codables(model.markerRecords.get()), exported);
    // A key missing from the file comes back as no cue number, not as an empty text.
    EXPECT_EQ(model.markerRecords.get()[1]->cueNumber, std::nullopt);
}

TEST_F(LocationMemoryTest, ReaderAcceptsAnyKeyOrderSpacingAndANullCueNumber)
{
    // Each value is written differently from how the export would write it: 15:07:09+01:00 is
    // 14:07:09 in UTC, 7.0 is the whole number 7 and 1e1 is 10. The id is in lower case, and the
    // unknown key "extra" is ignored.
    const QByteArray text =
        R"([{"timestamp":"2024-03-05T15:07:09+01:00","note":"","markerNumber":7.0,
        "markerName" : "M",  "id":"0f8fad5b-d9cb-469f-a165-70867728950e","elapsedTime":1e1,
        "cueNumber":null,"cueName":"C","extra":[1,2]}])";
    QString error;
    const auto markers = LocationMemoryFile::decode(text, &error);
    ASSERT_TRUE(markers) << error.toStdString();
    ASSERT_EQ(markers->size(), 1u);
    const MarkerRecordCodable& m = markers->front();
    EXPECT_EQ(m.id, idA);
    EXPECT_EQ(m.cueNumber, std::nullopt);
    EXPECT_EQ(m.markerNumber, 7);
    EXPECT_EQ(m.elapsedTime, 10);
    EXPECT_EQ(m.timestamp, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC));
}

TEST_F(LocationMemoryTest, ImportFailuresChangeNothing)
{
    // The rows below edit this text, so their search strings must match the encoder's layout
    // exactly, down to the one space after a colon. A search that matches nothing leaves the file
    // valid, and the row then fails because the import succeeds.
    const QByteArray good = LocationMemoryFile::encode(codables({record(idA)}));
    // Works on a copy, so each row has just its own defect.
    const auto replaced = [&good](const char* from, const char* to) {
        QByteArray text = good;
        return text.replace(from, to);
    };
    struct Row {
        const char* what;
        QByteArray text;
    };
    // With the reader test above, these rows draw the line of what is accepted: 7.0 is a marker
    // number and 1.5 is not; cueNumber may be missing or null but not a number; an empty note is
    // fine but a missing one is not. 1e999 is valid JSON grammar but overflows a double.
    const std::vector<Row> rows{
        {"not JSON", "[{"},
        {"an object, not a list", "{}"},
        {"a list of texts", R"(["a"])"},
        {"no note", replaced(R"("note": "",)", "")},
        {"no id", replaced(R"("id": "0F8FAD5B-D9CB-469F-A165-70867728950E",)", "")},
        {"id not a UUID", replaced("0F8FAD5B-D9CB", "0F8FAD5B-D9CX")},
        {"id in braces", replaced(R"("0F8FAD5B-D9CB-469F-A165-70867728950E")",
                                  R"("{0F8FAD5B-D9CB-469F-A165-70867728950E}")")},
        {"cue number a number", replaced(R"("cueNumber": "1")", R"("cueNumber": 1)")},
        {"marker number a fraction", replaced(R"("markerNumber": 1)", R"("markerNumber": 1.5)")},
        {"marker number a text", replaced(R"("markerNumber": 1)", R"("markerNumber": "1")")},
        {"elapsed time a text", replaced(R"("elapsedTime": 12.5)", R"("elapsedTime": "12.5")")},
        {"elapsed time beyond a double",
         replaced(R"("elapsedTime": 12.5)", R"("elapsedTime": 1e999)")},
        {"timestamp without a zone", replaced("14:07:09Z", "14:07:09")},
        {"timestamp not a date", replaced("2024-03-05T14:07:09Z", "yesterday")},
        {"cue name missing", replaced(R"("cueName": "Intro",)", "")},
    };
    OSCManager& model = build();
    model.markerRecords = Records{record(idB)};
    // A copy of the list of pointers, so the later comparisons ask for the same record objects and
    // not merely for equal content.
    const auto before = model.markerRecords.get();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A good marker first: one bad marker refuses the whole file.
        QByteArray text = row.text;
        // Texts made from the good file begin with "[\n". The encoded list of one marker loses
        // that start through mid(2) and its closing "\n]\n" through chopped(3), which leaves the
        // bare object; with a comma it fits in front of the bad one. The first three rows have no
        // such start and stay as they are.
        if (text.startsWith("[\n"))
            text.insert(2, LocationMemoryFile::encode(codables({record(idB)})).mid(2).chopped(3) +
                               ",\n");
        ASSERT_TRUE(writeFile(path("bad.vantrel"), text));
        QString error;
        EXPECT_FALSE(model.importMarkers(path("bad.vantrel"), &error));
        EXPECT_FALSE(error.isEmpty());
        // An import posts its append, so without this turn a marker that was queued in spite of
        // the failure would go unnoticed.
        runPostedWork();
        EXPECT_EQ(model.markerRecords.get(), before);
    }

    QString error;
    EXPECT_FALSE(model.importMarkers(path("missing.vantrel"), &error));
    EXPECT_FALSE(error.isEmpty());
    QFile huge(path("huge.vantrel"));
    // One byte above the limit. Resizing sets the length without building that much content in
    // memory.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) &&
                huge.resize(LocationMemoryFile::maxFileSize + 1));
    huge.close();
    EXPECT_FALSE(model.importMarkers(path("huge.vantrel"), &error));
    runPostedWork();
    EXPECT_EQ(model.markerRecords.get(), before);
}

TEST_F(LocationMemoryTest, ImportingAListedIdGivesTheNewRecordAFreshId)
{
    OSCManager& model = build();
    model.markerRecords = Records{record(idA)};
    ASSERT_TRUE(model.exportMarkers(path("m.vantrel")));
    // A caller that does not want the error text may pass a null pointer.
    ASSERT_TRUE(model.importMarkers(path("m.vantrel"), nullptr));
    runPostedWork();
    // A reference to the model's own list, not a copy: the checks after the second import read the
    // grown list through it.
    const auto& list = model.markerRecords.get();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->id, idA);
    EXPECT_NE(list[1]->id, idA);
    EXPECT_FALSE(list[1]->id.isNull());
    EXPECT_EQ(list[1]->cueName, list[0]->cueName);
    EXPECT_EQ(list[1]->elapsedTime, list[0]->elapsedTime);

    // Ids new to the list are kept, in file order; a repeat within one file is renewed too.
    model.markerRecordsFromCodables(codables({record(idB), record(idB)}));
    // markerRecordsFromCodables appends at once, with no posted work to run: two records plus two
    // make four. The first idB is new and kept; the second now repeats a listed id and gets
    // another.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(model.markerRecords.get()[2]->id, idB);
    EXPECT_NE(model.markerRecords.get()[3]->id, idB);
}

// The list

TEST_F(LocationMemoryTest, DeleteAndNoteLandOneTurnLaterInCallOrder)
{
    OSCManager& model = build();
    const QUuid idC = QUuid::createUuid();
    // idA stands in the list twice, so one deletion has to remove two rows, at the start and at
    // the end.
    model.markerRecords = Records{record(idA), record(idB), record(idC), record(idA)};
    const auto b = model.markerRecords.get()[1];
    int listWrites = 0;
    Subscription watch = model.markerRecords.subscribe([&](const auto&) { ++listWrites; });
    std::vector<QString> notes;
    Subscription noteWatch = b->note.subscribe([&](const QString& n) { notes.push_back(n); });
    // Cleared after subscribing, so that whatever the subscriptions themselves reported does not
    // count.
    listWrites = 0;
    notes.clear();

    model.setMarkerNote(idB, "cue light");
    model.deleteMarker(idA); // both rows with that id
    EXPECT_EQ(model.markerRecords.get().size(), 4u);
    EXPECT_TRUE(notes.empty());
    runPostedWork();
    EXPECT_EQ(notes, std::vector<QString>{"cue light"});
    ASSERT_EQ(model.markerRecords.get().size(), 2u);
    // The same object as before: the note was changed inside the record, and the deletion kept the
    // pointer.
    EXPECT_EQ(model.markerRecords.get()[0], b);
    EXPECT_EQ(listWrites, 1); // the note did not reassign the list

    // Ids that are not listed are passed over without disturbing the rest: of the two ids to
    // delete just idC matches, and two records become one.
    model.setMarkerNote(QUuid::createUuid(), "nobody");
    model.deleteMarkers({idC, QUuid::createUuid()});
    runPostedWork();
    ASSERT_EQ(model.markerRecords.get().size(), 1u);
    EXPECT_EQ(model.markerRecords.get()[0], b);

    // Work for a model that is gone does nothing.
    model.deleteMarker(idB);
    // The deletion is already queued when the model is destroyed, so the queued work must notice
    // that its target is gone. From here on the reference model must not be used.
    manager.reset();
    runPostedWork();
}

TEST_F(LocationMemoryTest, MarkerComesFromThePlayheadOrThePlayingCue)
{
    struct Row {
        const char* what;
        bool running, paused, panicking;
        QString playheadName;
        std::optional<QString> playheadNumber;
        // The cached time comes first, and the published one counts only when the cache holds
        // none. A cached 0 is still a value: the row "playhead at 0" has a published 3 and yet
        // gives no marker.
        std::optional<double> cachedElapsed, publishedElapsed;
        std::optional<QString> cueName; // none: no marker
        std::optional<QString> cueNumber;
        double elapsed;
    };
    // A running or paused cue that is not panicking supplies the marker. Otherwise the playhead
    // does, provided it has a number and a time above 0. A panicking cue is not used even as a
    // last resort, as the row with the playhead at 0 shows.
    const std::vector<Row> rows{
        {"playhead loaded at 12.5, nothing running", false, false, false, "Verse", "7", 12.5, 3,
         "Verse", "7", 12.5},
        {"published playhead time when the cache has none",
         false,
         false,
         false,
         "Verse",
         "7",
         {},
         3,
         "Verse",
         "7",
         3},
        {"playhead at 0", false, false, false, "Verse", "7", 0, 3, {}, {}, 0},
        {"playhead with no time at all", false, false, false, "Verse", "7", {}, {}, {}, {}, 0},
        {"running cue wins over the playhead",
         true,
         false,
         false,
         "Verse",
         "7",
         12.5,
         {},
         "Intro",
         "1",
         4.2},
        {"paused cue", false, true, false, "Verse", "7", 12.5, {}, "Intro", "1", 4.2},
        {"panicking cue, no usable playhead", true, false, true, "Verse", "7", 0, {}, {}, {}, 0},
        {"panicking cue, usable playhead", true, false, true, "Verse", "7", 2, {}, "Verse", "7", 2},
        {"link closed: the running cue",
         true,
         false,
         false,
         "未连接",
         "7",
         12.5,
         {},
         "Intro",
         "1",
         4.2},
        {"playhead without a number", false, false, false, "Verse", {}, 12.5, {}, {}, {}, 0},
        {"nothing at all", false, false, false, "", {}, {}, {}, {}, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Built anew for each row, so the list starts out empty and no cue state carries over from
        // the row before.
        OSCManager& model = build();
        // Sets the clock to a known time, so the timestamp can be compared exactly.
        scheduler.manualClock().setWallTime(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));
        model.activeCueIsRunning = row.running;
        model.activeCueIsPaused = row.paused;
        model.activeCueIsPanicking = row.panicking;
        model.activeCueName = "Intro";
        model.activeCueTargetNumber = "1";
        model.activeCueElapsedTimeDisplay = 4.2;
        model.playheadCueName = row.playheadName;
        model.playheadCueTargetNumber = row.playheadNumber;
        model.playheadCueActionElapsed = row.publishedElapsed;
        // The playhead time lives in two places, the published field set above and this cache, and
        // the row sets both to show which one is used.
        model.updateDataCache(
            [&row](CueDataCache& c) { c.playheadCueActionElapsed = row.cachedElapsed; });
        std::vector<std::shared_ptr<MarkerRecord>> told;
        model.onMarkerRecorded = [&](const auto& r) { told.push_back(r); };

        model.addMarker("Marker 3", 3);
        EXPECT_TRUE(model.markerRecords.get().empty()); // one turn later
        runPostedWork();
        // The remaining expected values of such a row mean nothing, so the loop goes on before
        // they are read.
        if (!row.cueName) {
            EXPECT_TRUE(model.markerRecords.get().empty());
            EXPECT_TRUE(told.empty());
            continue;
        }
        ASSERT_EQ(model.markerRecords.get().size(), 1u);
        const MarkerRecord& m = *model.markerRecords.get().front();
        // The callback ran once, with the very record that is in the list.
        EXPECT_EQ(told, model.markerRecords.get());
        EXPECT_EQ(m.cueName, *row.cueName);
        EXPECT_EQ(m.cueNumber, row.cueNumber);
        EXPECT_EQ(m.elapsedTime, row.elapsed);
        EXPECT_EQ(m.markerName, "Marker 3");
        EXPECT_EQ(m.markerNumber, 3);
        EXPECT_EQ(m.note.get(), "");
        EXPECT_FALSE(m.id.isNull());
        EXPECT_EQ(m.timestamp, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));
    }
}

// The jump commands

TEST_F(LocationMemoryTest, LoadAtSendsHoursMinutesAndSeconds)
{
    OSCManager& model = buildReady();
    setWorkspace("W");
    // 3725.5 seconds are 1 hour (3600), 2 minutes (120) and 5.5 seconds. In the expected bytes the
    // address has 26 characters and two zero bytes, as OSC pads strings to a multiple of four. The
    // lengths are given explicitly because a QByteArray made from a literal alone would end at the
    // first zero.
    model.loadCueAt("12", 3725.5);
    // "/workspace/W/cue/12/loadAt", ",iif", 1, 2, 5.5f, big-endian.
    const QByteArray expected = QByteArray("/workspace/W/cue/12/loadAt\0\0", 28) +
                                QByteArray(",iif\0\0\0\0", 8) + QByteArray("\0\0\0\x01", 4) +
                                QByteArray("\0\0\0\x02", 4) + QByteArray("\x40\xB0\0\0", 4);
    const auto sent = takeSent();
    ASSERT_EQ(sent.size(), 1u);
    // Compared as hex text, so a failure shows which bytes differ.
    EXPECT_EQ(sent[0].toHex(' ').toStdString(), expected.toHex(' ').toStdString());

    // Without a workspace the address starts at /cue or /select, with no /workspace part.
    setWorkspace(std::nullopt);
    model.loadCueActionAt("12", 3725.5);
    model.selectCue("12");
    const auto bare = takeSent();
    ASSERT_EQ(bare.size(), 2u);
    // The bytes were spelled out by hand above, so here the encoder may supply the expected value.
    EXPECT_EQ(bare[0], encodeOSCTimeMessage("/cue/12/loadActionAt", 1, 2, 5.5f));
    EXPECT_EQ(bare[1], encodeOSCMessage("/select/12"));

    setWorkspace("W");
    // A dot and a space inside the number are sent as they are.
    model.selectCue("2.5 A");
    EXPECT_EQ(takeSentAddresses(), QStringList({"/workspace/W/select/2.5 A"}));
}

TEST_F(LocationMemoryTest, CueNumbersThatCouldNameOtherCuesAreNotSentButHashIs)
{
    OSCManager& model = buildReady();
    setWorkspace("W");
    // A slash would start another part of the address, the characters * ? [ ] { } form OSC
    // patterns that can match several cues, and a zero character ends an OSC string. Spaces at
    // either end and an empty number are refused as well. The zero is added as a QChar because a
    // literal would stop at it.
    for (const QString& number :
         {QString("1/2"), QString("*"), QString("1?"), QString("[1]"), QString("{1,2}"),
          QString(" 1"), QString("1 "), QString("1") + QChar(0), QString()}) {
        SCOPED_TRACE(number.toStdString());
        model.selectCue(number);
        model.loadCueAt(number, 1);
        model.loadCueActionAt(number, 1);
        EXPECT_TRUE(takeSent().empty());
    }
    // "#" changes nothing in which cues an address matches: it is sent.
    model.selectCue("#1");
    model.loadCueAt("#1", 1);
    model.loadCueActionAt("#1", 1);
    EXPECT_EQ(takeSentAddresses(),
              (QStringList{"/workspace/W/select/#1", "/workspace/W/cue/#1/loadAt",
                           "/workspace/W/cue/#1/loadActionAt"}));
    // A time that is not a number is not sent either.
    model.loadCueAt("1", std::nan(""));
    model.loadCueActionAt("1", std::numeric_limits<double>::infinity());
    EXPECT_TRUE(takeSent().empty());
}

TEST_F(LocationMemoryTest, CommandsWithoutAReadyLinkAreDropped)
{
    OSCManager::LinkOptions options;
    options.replyPort = freeUdpPort();
    options.senderFactory = senders.factory();
    OSCManager& model = build(std::move(options));
    setWorkspace("W");
    const auto sendCommands = [&model] {
        model.selectCue("1");
        model.loadCueAt("1", 2);
        model.loadCueActionAt("1", 2);
    };
    const QStringList commands{"/workspace/W/select/1", "/workspace/W/cue/1/loadAt",
                               "/workspace/W/cue/1/loadActionAt"};
    // Keeps the three commands in the order sent and drops other messages, so that whatever the
    // link sends while it is set up does not disturb the comparison.
    const auto commandsIn = [&commands](const QStringList& sent) {
        QStringList found;
        for (const QString& address : sent)
            if (commands.contains(address))
                found.append(address);
        return found;
    };

    // No link: a command opens none.
    sendCommands();
    runPostedWork();
    // No probe means that no sender was even created.
    EXPECT_TRUE(senders.probes.empty());

    // A link still preparing: the commands are gone, not held until it is ready.
    model.reconnect();
    sendCommands();
    // The link becomes ready after the commands were given. Had they been queued, they would go
    // out now and show up in the check below.
    senders.last().report(OscSender::State::ready);
    runPostedWork();
    EXPECT_EQ(commandsIn(takeSentAddresses()), QStringList());

    // Once ready the same commands leave at once.
    sendCommands();
    EXPECT_EQ(commandsIn(takeSentAddresses()), commands);
}

} // namespace

TEST_F(LocationMemoryTest, MovesLandOneTurnLaterResolvedFromTheIds)
{
    OSCManager& model = build();
    std::vector<QUuid> ids;
    Records five;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(QUuid::createUuid());
        five.push_back(record(ids.back()));
    }
    // Writes each record as its index in ids, so an order reads as a short list of numbers: {1, 0,
    // 2, 3} means that the first two have changed places and the fifth is gone.
    const auto orderOf = [&] {
        std::vector<int> order;
        for (const auto& r : model.markerRecords.get())
            order.push_back(int(std::find(ids.begin(), ids.end(), r->id) - ids.begin()));
        return order;
    };
    // The target is a gap in the list as it stands before the move. Moving record 0 to 3 puts it
    // in front of record 3, at index 2 once it has been taken out. For {4, 0, 2} to 4, two moved
    // records stand before the target, so the block goes in at 4 - 2 = 2, behind 1 and 3.
    const struct {
        const char* name;
        std::vector<int> moved; // by their place in the list of five
        qsizetype to;
        bool deleteFourFirst; // record 4 goes in the same turn, before the move lands
        std::vector<int> expected;
    } rows[] = {
        {"down past the row dropped on", {0}, 3, false, {1, 2, 0, 3, 4}},
        {"up", {3}, 1, false, {0, 3, 1, 2, 4}},
        {"a block keeps its order", {4, 0, 2}, 4, false, {1, 3, 0, 2, 4}},
        {"an id deleted meanwhile is skipped", {0, 4}, 2, true, {1, 0, 2, 3}},
        {"past the end lands at the end", {1}, 99, false, {0, 2, 3, 4, 1}},
        {"before the start lands first", {3}, -4, false, {3, 0, 1, 2, 4}},
        {"no listed id changes nothing", {}, 0, false, {0, 1, 2, 3, 4}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model.markerRecords = five;
        // A set has no order, so the order within the moved block can come just from the list
        // itself.
        QSet<QUuid> moved;
        for (int i : row.moved)
            moved.insert(ids[i]);
        if (row.deleteFourFirst)
            model.deleteMarker(ids[4]);
        // Posted after the deletion, so the move finds four records and has to work from the ids,
        // not from positions noted at the time of the call.
        model.moveMarkers(moved, row.to);
        if (!row.deleteFourFirst && !row.moved.empty()) {
            EXPECT_EQ(orderOf(), (std::vector<int>{0, 1, 2, 3, 4})); // not yet
        }
        runPostedWork();
        EXPECT_EQ(orderOf(), row.expected);
    }
}
