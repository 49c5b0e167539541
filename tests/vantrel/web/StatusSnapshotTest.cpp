// The status snapshot: its text rules, and the document built from a show model.
#include "web/StatusSnapshot.h"

#include "web/WaveformIdTable.h"

#include "shared/Colors.h"

#include "WebTestSupport.h"

#include "support/ShowModelFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace vantrel;

namespace {

// Checks the status snapshot from its smallest text rules up to the whole JSON document. The first
// group of tests calls the colour, font and encoding functions directly, with no show model. The
// fixture further down sets fields on a settled show model, turns it into a WebSnapshot with
// makeSnapshot, encodes that with encodeSnapshot and mostly reads the JSON back, so the checks see
// what a client would parse. Two tests compare the raw text instead, which pins key order and
// number format as well. The id table belongs to the fixture and outlives each snapshot, so ids
// handed out by one build can be looked up afterwards.
std::string text(const std::optional<QString>& s)
{
    return s ? s->toStdString() : std::string("(none)");
}

} // namespace

TEST(SnapshotTextTest, WritesColoursAsCssText)
{
    struct Row {
        QColor color;
        // When set, this replaces the colour's own alpha: the opaque QColor(10, 132, 255) with 0.3
        // comes out as 0.300. With no value the alpha is the colour's own, as the half-transparent
        // blue row shows.
        std::optional<double> alpha;
        const char* css;
    };
    const Row rows[] = {
        {QColor(255, 214, 10), std::nullopt, "rgba(255,214,10,1.000)"},
        {QColor(50, 215, 75), std::nullopt, "rgba(50,215,75,1.000)"},
        {QColor::fromRgbF(0, 0, 1, 0.5f), std::nullopt, "rgba(0,0,255,0.500)"},
        {QColor(10, 132, 255), 0.3, "rgba(10,132,255,0.300)"},
        {QColor::fromRgbF(0.5f, 0.5f, 0.5f), std::nullopt, "rgba(127,127,127,1.000)"}, // truncated
        {QColor::fromHsv(0, 255, 255), std::nullopt, "rgba(255,0,0,1.000)"},
        {QColor(), std::nullopt, "rgba(255,255,255,1.000)"}, // not convertible: white
    };
    // The rows fix truncation, not rounding, of the channels: 0.5 * 255 is 127.5 and gives 127.
    // The HSV row checks that a colour held in another model is converted to RGB first.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.css);
        EXPECT_EQ(cssColor(row.color, row.alpha), QString::fromLatin1(row.css));
    }
}

// The colour text is written without QString::asprintf: over colours and alphas of every kind,
// ties of the third decimal, their neighbours, NaNs, infinities and the widest doubles included,
// it is byte for byte what asprintf's "rgba(%d,%d,%d,%.3f)" wrote.
TEST(SnapshotTextTest, WritesColoursAsPrintfDid)
{
    // The reference that cssColor is measured against. It starts from the same sRGBComponents, so
    // a difference can come only from how the numbers are scaled, limited and written, not from
    // the colour conversion.
    const auto printfCss = [](const QColor& color, std::optional<double> alpha) {
        const SRGBComponents c = sRGBComponents(color);
        // Converting a NaN or an out-of-range double to int is undefined in C++, so NaN is turned
        // into 0 and the rest is clamped to the int range before the cast. The limit is that of
        // int, not 0 to 255, so a component of 1.5 gives 382.
        const auto byte = [](double component) {
            const double scaled = std::trunc(component * 255);
            return std::isnan(scaled) ? 0
                                      : int(std::clamp(scaled, double(INT_MIN), double(INT_MAX)));
        };
        return QString::asprintf("rgba(%d,%d,%d,%.3f)", byte(c.red), byte(c.green), byte(c.blue),
                                 alpha.value_or(c.alpha));
    };

    // Besides the invalid colour, these bring in components below 0, above 1 and far beyond int
    // range, an alpha that is itself near a rounding tie, and a colour stored as HSV. The loops
    // below add 72 plain RGB colours to these four.
    std::vector<QColor> colors = {QColor(), QColor::fromRgbF(-0.5f, 1.5f, 1e30f),
                                  QColor::fromRgbF(0.1f, 0.2f, 0.3f, 0.0005f),
                                  QColor::fromHsvF(0.6f, 0.3f, 0.9f, 0.25f)};
    for (int r : {0, 1, 127, 128, 254, 255})
        for (int g : {0, 2, 214, 255})
            for (int b : {0, 10, 255})
                colors.push_back(QColor(r, g, b));

    const double inf = std::numeric_limits<double>::infinity();
    // 0.0625 is exact in binary and so a true tie at the third decimal, while 0.0005 and 0.0015
    // are stored slightly off theirs. Negative zero and -0.0004 test the sign of a result that
    // rounds to zero.
    std::vector<std::optional<double>> alphas = {
        std::nullopt, 0.0,      -0.0,    1.0,    0.3,          0.0005,       0.0015,
        0.0625,       0.9995,   -0.0004, 1e-300, 1e300,        -1e300,       5e-324,
        DBL_MAX,      -DBL_MAX, inf,     -inf,   std::nan(""), -std::nan("")};
    for (int k = -20; k <= 20020; ++k) // every step of 1/20000 over 0...1, and a little beyond
        alphas.push_back(k / 20000.0);
    for (int k = 0; k < 1000; ++k) { // the ties of the third decimal and their neighbours
        // For k = 62 this is 0.0625. The next doubles on either side must round down and up by
        // their exact binary value, which a shortcut such as multiplying by 1000 and rounding can
        // get wrong.
        const double tie = (k + 0.5) / 1000;
        alphas.insert(alphas.end(), {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 2.0)});
    }
    // The seed is fixed and the standard defines this generator's sequence, so a failing value
    // comes up again on the next run.
    std::mt19937_64 bits(20240601); // any double at all, by its bit pattern
    for (int k = 0; k < 20000; ++k) {
        const std::uint64_t pattern = bits();
        double value;
        // Copying the bytes reinterprets the 64 bits as a double without breaking the aliasing
        // rules. The patterns can yield subnormals, infinities and NaNs as well as ordinary
        // numbers.
        std::memcpy(&value, &pattern, sizeof value);
        alphas.push_back(value);
    }

    // Counts mismatches, not comparisons. The loop stops at the 21st, so a broken rule doesn't
    // flood the log with tens of thousands of failures.
    int compared = 0;
    for (std::size_t i = 0; i < alphas.size(); ++i) {
        // Cycling through the colours pairs each alpha with one colour, about 43,000 comparisons,
        // where the full product with 76 colours would need over three million.
        const QColor& color = colors[i % colors.size()];
        const QString expected = printfCss(color, alphas[i]);
        const QString written = cssColor(color, alphas[i]);
        if (written != expected) {
            // An alpha of -1 in this message can stand for no alpha given, since the optional has
            // no number to print.
            ADD_FAILURE() << "alpha " << (alphas[i] ? *alphas[i] : -1) << ": "
                          << written.toStdString() << " instead of " << expected.toStdString();
            if (++compared > 20)
                break;
        }
    }
    // The alpha list holds a single empty entry, which met one colour above. This pass gives every
    // colour its turn with its own alpha, through cssColor's default argument.
    for (const QColor& color : colors)
        EXPECT_EQ(cssColor(color), printfCss(color, std::nullopt));
}

TEST(SnapshotTextTest, PicksTheBadgeTextColourByLuminance)
{
    // Yellow, blue and red all have a channel at 255 yet need different text colours, so the
    // brightest channel can't decide. Both yellows take black text; pure red and pure blue take
    // white.
    const std::pair<QColor, const char*> rows[] = {
        {QColor(255, 255, 0), "#000"}, {QColor(0, 0, 255), "#fff"}, {QColor(255, 214, 10), "#000"},
        {Qt::white, "#000"},           {Qt::black, "#fff"},         {QColor(255, 0, 0), "#fff"},
    };
    for (const auto& [color, expected] : rows) {
        SCOPED_TRACE(color.name().toStdString());
        EXPECT_EQ(badgeTextColor(color), QString::fromLatin1(expected));
    }
}

TEST(SnapshotTextTest, BuildsTheBadgeFontStack)
{
    struct Row {
        FontDesign design;
        // An empty name counts as no name, so the stack then holds just the fallbacks of the
        // design. A real name goes first, in quotes.
        std::optional<QString> name;
        QString stack;
    };
    const Row rows[] = {
        {FontDesign::rounded, std::nullopt, "ui-rounded, -apple-system, sans-serif"},
        {FontDesign::serif, std::nullopt, "ui-serif, Georgia, serif"},
        {FontDesign::monospaced, std::nullopt, "ui-monospace, SFMono-Regular, Menlo, monospace"},
        {FontDesign::defaultDesign, std::nullopt, "-apple-system, BlinkMacSystemFont, sans-serif"},
        {FontDesign::serif, "", "ui-serif, Georgia, serif"},
        {FontDesign::serif, "Noto Serif", R"("Noto Serif", ui-serif, Georgia, serif)"},
        {FontDesign::rounded, R"(My "Mono")", R"("My \"Mono\"", ui-rounded, -apple-system, sans-serif)"},
        {FontDesign::rounded, R"(A\B")", R"("A\\B\"", ui-rounded, -apple-system, sans-serif)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(text(row.name));
        // The name ends up inside a CSS string, so its quotes and backslashes must be escaped or
        // they would end the string early. A name of A, backslash, B, quote gets a backslash
        // before each of the two special characters.
        EXPECT_EQ(badgeFontStack(row.design, row.name), row.stack);
    }
}

TEST(SnapshotTextTest, EncodesTheEmptySnapshot)
{
    // The comparison is on text because parsing into a QJsonObject would lose the key order. It
    // also shows which keys an empty next cue leaves out: number, armed, durationLabel and
    // waveformID are absent, while the flags and the empty mics array stay.
    EXPECT_EQ(encodeSnapshot(emptySnapshot()).toStdString(),
              R"j({"showPlaying":true,"showNext":true,"showTimer":true,"connected":false,)j"
              R"j("swap":false,"playingReady":false,"playingStatus":"idle","timeMode":"",)j"
              R"j("playing":[],)j"
              R"j("next":{"name":"NO CUE","fade":false,"autoContinue":false,"autoFollow":false,"mics":[]},)j"
              R"j("timer":{"label":"00:00:00.0","clock":"--:--:--","phase":"idle"},)j"
              R"j("style":{"playingTitle":22,"playingName":70,"nextTitle":22,"nextName":70,)j"
              R"j("time":24,"number":17,"compact":10,"playingBadge":16,"nextBadge":16,)j"
              R"j("waveHeight":120,"mono":false,"playingBorder":"rgba(0,255,0,1.000)",)j"
              R"j("playingBorderWidth":2,"playingBlink":false,"playingBlinkDuration":1,)j"
              R"j("nextBorder":"rgba(255,255,0,1.000)","nextBorderWidth":2,"nextBlink":true,)j"
              R"j("nextBlinkDuration":1,"playingBlinkMode":"normal","playingHighlight":0.1,)j"
              R"j("playingDots":8,"nextBlinkMode":"normal","nextHighlight":0.1,"nextDots":8,)j"
              R"j("progress":"rgba(0,0,255,0.300)","playingFill":"rgba(128,128,128,1.000)",)j"
              R"j("playingStroke":"rgba(128,128,128,1.000)","playhead":"rgba(255,255,0,1.000)",)j"
              R"j("nextFill":"rgba(128,128,128,1.000)","nextStroke":"rgba(128,128,128,1.000)",)j"
              R"j("micSize":28,"micColor":"rgba(255,214,10,1.000)","micText":"#000",)j"
              R"j("micFont":"ui-monospace, monospace"}})j");
}

TEST(SnapshotTextTest, KeepsTheDocumentWhenANumberIsNotFinite)
{
    // JSON has no way to write NaN or infinity. A single one put out as text would make the whole
    // document unparsable, so the encoder has to replace or drop it.
    WebSnapshot snapshot;
    WebCue cue;
    cue.id = "C1";
    cue.name = "Intro";
    cue.mark = "play";
    cue.progress = std::numeric_limits<double>::quiet_NaN();
    cue.elapsedSeconds = std::numeric_limits<double>::infinity();
    cue.startTime = std::numeric_limits<double>::quiet_NaN();
    cue.endTime = 4.5;
    snapshot.playing.push_back(cue);
    snapshot.style.waveHeight = -std::numeric_limits<double>::infinity();

    const QJsonObject json = QJsonDocument::fromJson(encodeSnapshot(snapshot)).object();
    // QJsonDocument::fromJson gives a null document on a syntax error, and its object is empty.
    // Stopping here keeps the checks below from reading defaults, where a missing number would
    // also look like 0.
    ASSERT_FALSE(json.isEmpty());
    const QJsonObject written = json["playing"][0].toObject();
    EXPECT_EQ(written["progress"], 0);        // required: 0
    EXPECT_EQ(written["elapsedSeconds"], 0);
    EXPECT_FALSE(written.contains("startTime")); // optional: left out
    EXPECT_EQ(written["endTime"], 4.5);
    EXPECT_EQ(json["style"].toObject()["waveHeight"], 0);
}

namespace {

// Snapshots of a show model set up by each test.
class StatusSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override { model = &show.buildSettled(); }

    QJsonObject snapshot()
    {
        // Each call builds and encodes a new snapshot from the model's present state, so a test
        // that changes the model must call it again. The time is the fixture's fixed one, which
        // keeps the clock text predictable.
        return QJsonDocument::fromJson(encodeSnapshot(makeSnapshot(*model, ids, now))).object();
    }
    // Gives an empty object when no cue is listed, so a check that a key is absent would also pass
    // on an empty list.
    QJsonObject firstPlaying() { return snapshot()["playing"][0].toObject(); }

    static PlayingCue cue(const QString& id, double elapsed, std::optional<double> duration)
    {
        PlayingCue c;
        c.id = id;
        c.name = "Cue " + id;
        c.elapsed = elapsed;
        c.duration = duration;
        return c;
    }
    void play(std::vector<PlayingCue> cues)
    {
        // The ready flag matters as much as the list: while it is off, the snapshot shows the
        // active cue instead. With it on, even an empty list is taken as the answer.
        model->playingCues = std::move(cues);
        model->runningCueListReady = true;
    }

    test::ShowModelHolder show;
    OSCManager* model = nullptr;
    WaveformIdTable ids;
    QDateTime now{QDate(2024, 5, 6), QTime(19, 30, 5)}; // local time
};

} // namespace

TEST_F(StatusSnapshotTest, EncodesAFixtureShowState)
{
    PlayingCue intro;
    intro.id = "C1";
    intro.name = "  Intro  ";
    intro.number = "1";
    intro.filePath = "/show/intro.wav";
    // With a duration known, progress is elapsed over duration: 12.34 / 60 = 0.20566..., not the
    // 0.2 set in percentElapsed below. The remaining 47.66 seconds read as -0:47.7.
    intro.elapsed = 12.34;
    intro.duration = 60;
    intro.percentElapsed = 0.2;
    // Mode 2 comes out as autoFollow and mode 1, on the second cue, as autoContinue.
    intro.continueMode = 2;
    intro.type = "Audio";
    intro.startTime = 1.5;
    intro.endTime = 61.5;
    PlayingCue wind;
    wind.id = "C2";
    wind.name = "Wind";
    wind.number = "2A";
    wind.filePath = "/show/wind.wav";
    wind.elapsed = 0;
    // This cue has no duration, so its progress comes from here, 45 read as 0.45, and it gets
    // neither a remaining nor a duration label.
    wind.percentElapsed = 45;
    wind.isPaused = true;
    wind.continueMode = 1;
    wind.infiniteLoop = true;
    // The type is matched after trimming, so this still sets the fade flag.
    wind.type = " fade ";
    play({intro, wind});

    model->micPlotEnabled = true;
    // Mics are numbered from 1 to this count. Of the first cue's assignments 3, 1, 9 and 0, the
    // last two lie outside that range and are dropped; the list comes out in number order with 1
    // and 3 lit.
    model->micCount = 4;
    model->micAssignments = QHash<QString, std::vector<qint64>>{{"C1", {3, 1, 9, 0}}, {"N1", {2}}};
    model->playheadCueName = "Finale";
    model->playheadCueTargetNumber = QString("10");
    model->playheadCueArmed = true;
    // 95.25 seconds is exactly halfway between two tenths and is expected to round up, to 1:35.3.
    model->playheadCueDuration = 95.25;
    model->playheadCueFilePath = QString("/show/finale.wav");
    model->playheadCueType = QString("Audio");
    model->playheadCueID = QString("N1");
    model->isConnected = true;
    model->showTimer = false;
    model->swapCuePositions = true;
    // 3723.46 seconds is 1 h 2 min 3.46 s, shown as 01:02:03.5. The timer data is written even
    // though showTimer is off, and a stopped stopwatch with time on it has the phase "stopped",
    // not "idle".
    model->timerElapsedTime = 3723.46;
    model->elapsedTimeFontDesign = FontDesign::rounded;
    // The quotes in the name are escaped twice in the expected text: once for the CSS string and
    // again for the JSON string that holds it.
    model->elapsedTimeFontName = QString(R"j(My "Mono")j");
    model->micBadgeColor = QColor(0, 0, 255);
    model->playingCueBlinkingMode = BlinkingMode::marquee;
    model->playingCueMarqueeHighlightRange = 0.25;
    model->nextCueBlinkingMode = BlinkingMode::dots;
    model->nextCueDotsCount = 12;
    model->waveformHeight = 96.5;
    model->playingCueBlinkingColor = QColor(255, 0, 0);

    // The overall status is "play" although the second cue is paused, with the first cue still
    // playing.
    const QByteArray json = encodeSnapshot(makeSnapshot(*model, ids, now));
    EXPECT_EQ(json.toStdString(),
              R"j({"showPlaying":true,"showNext":true,"showTimer":false,"connected":true,)j"
              R"j("swap":true,"playingReady":true,"playingStatus":"play","timeMode":"同时显示",)j"
              R"j("playing":[)j"
              R"j({"id":"C1","number":"#1","name":"Intro","autoContinue":false,"autoFollow":true,)j"
              R"j("loop":false,"elapsedLabel":"0:12.3","remainingLabel":"-0:47.7",)j"
              R"j("durationLabel":"1:00.0","progress":0.20566666666666666,"mark":"play",)j"
              R"j("waveformID":"7dddc7b7f60b4e12","startTime":1.5,"endTime":61.5,)j"
              R"j("elapsedSeconds":12.34,"fade":false,"mics":[{"number":1,"lit":true},)j"
              R"j({"number":2,"lit":false},{"number":3,"lit":true},{"number":4,"lit":false}]},)j"
              R"j({"id":"C2","number":"#2A","name":"Wind","autoContinue":true,"autoFollow":false,)j"
              R"j("loop":true,"elapsedLabel":"0:00.0","progress":0.45,"mark":"pause",)j"
              R"j("elapsedSeconds":0,"fade":true,"mics":[]}],)j"
              R"j("next":{"name":"Finale","number":"#10","armed":true,"durationLabel":"1:35.3",)j"
              R"j("waveformID":"17755f3ce6cebb44","fade":false,"autoContinue":false,)j"
              R"j("autoFollow":false,"mics":[{"number":1,"lit":false},{"number":2,"lit":true},)j"
              R"j({"number":3,"lit":false},{"number":4,"lit":false}]},)j"
              R"j("timer":{"label":"01:02:03.5","clock":"19:30:05","phase":"stopped"},)j"
              R"j("style":{"playingTitle":22,"playingName":70,"nextTitle":22,"nextName":70,)j"
              R"j("time":24,"number":17,"compact":10,"playingBadge":16,"nextBadge":16,)j"
              R"j("waveHeight":96.5,"mono":false,"playingBorder":"rgba(255,0,0,1.000)",)j"
              R"j("playingBorderWidth":2,"playingBlink":false,"playingBlinkDuration":1,)j"
              R"j("nextBorder":"rgba(255,214,10,1.000)","nextBorderWidth":2,"nextBlink":true,)j"
              R"j("nextBlinkDuration":1,"playingBlinkMode":"marquee","playingHighlight":0.25,)j"
              R"j("playingDots":8,"nextBlinkMode":"dots","nextHighlight":0.1,"nextDots":12,)j"
              R"j("progress":"rgba(10,132,255,0.300)","playingFill":"rgba(152,152,157,1.000)",)j"
              R"j("playingStroke":"rgba(152,152,157,1.000)","playhead":"rgba(255,214,10,1.000)",)j"
              R"j("nextFill":"rgba(152,152,157,1.000)","nextStroke":"rgba(152,152,157,1.000)",)j"
              R"j("micSize":28,"micColor":"rgba(0,0,255,1.000)","micText":"#fff",)j"
              R"j("micFont":"\"My \\\"Mono\\\"\", ui-rounded, -apple-system, sans-serif"}})j");

    // The ids handed out lead back to their paths.
    EXPECT_EQ(ids.path("7dddc7b7f60b4e12"), QString("/show/intro.wav"));
    EXPECT_EQ(ids.path("17755f3ce6cebb44"), QString("/show/finale.wav"));
    // idOf computes an id without entering it in the table. The second playing cue got no waveform
    // id in the snapshot, so its path was never registered and the lookup finds nothing.
    EXPECT_EQ(ids.path(*WaveformIdTable::idOf("/show/wind.wav")), std::nullopt);
}

TEST_F(StatusSnapshotTest, ShowsTheActiveCueWhileTheRunningListIsUnknown)
{
    // play() isn't called here, so the running list stays not ready and the snapshot makes one
    // card from these active-cue fields, under the fixed id "active".
    model->activeCueName = "Storm";
    model->activeCueTargetNumber = QString("7");
    model->activeCueElapsedTimeDisplay = 5.06;
    model->activeCueDuration = 20;
    // The active cue's progress comes from this field and is capped at 1. Elapsed over duration
    // would have given 5.06 / 20 = 0.253.
    model->activeCuePercentElapsed = 45; // no division by 100 here
    model->activeCueFilePath = QString("/show/storm.wav");
    model->activeCueHasLoop = true;
    // Mics of the active cue are found by its number while no running cue is known.
    model->micCount = 2;
    // The active cue has no id of its own to look up, so its number 7 leads to record S7, and that
    // id to the assigned mic 2.
    model->micPlotRecords = std::vector<MicPlotRecord>{{"S7", "Storm", QString("7"), {2}}};
    model->micAssignments = QHash<QString, std::vector<qint64>>{{"S7", {2}}};
    // In this mode the unlit mics are left out: mic 1 is within the count but missing from the
    // expected array.
    model->showMode = ShowMode::performance;

    struct Row {
        const char* name;
        bool running, paused, panicking;
        const char* mark;
        const char* status;
        bool durationLabel;
    };
    // The flags overlap on purpose: paused wins over running, and panicking wins over running too.
    // While panicking the duration label goes but the elapsed and remaining labels stay.
    const Row rows[] = {
        {"neither", false, false, false, "none", "idle", true},
        {"running", true, false, false, "play", "play", true},
        {"paused", true, true, false, "pause", "pause", true},
        {"panicking", true, false, true, "stop", "stop", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model->activeCueIsRunning = row.running;
        model->activeCueIsPaused = row.paused;
        model->activeCueIsPanicking = row.panicking;
        const QJsonObject json = snapshot();
        EXPECT_EQ(json["playingStatus"], row.status);
        const QJsonArray playing = json["playing"].toArray();
        ASSERT_EQ(playing.size(), 1);
        const QJsonObject active = playing[0].toObject();
        EXPECT_EQ(active["id"], "active");
        EXPECT_EQ(active["mark"], row.mark);
        EXPECT_EQ(active["name"], "Storm");
        EXPECT_EQ(active["number"], "#7");
        EXPECT_EQ(active["elapsedLabel"], "0:05.1");
        EXPECT_EQ(active["remainingLabel"], "-0:14.9");
        EXPECT_EQ(active.contains("durationLabel"), row.durationLabel);
        EXPECT_EQ(active["progress"], 1);
        EXPECT_EQ(active["loop"], true);
        EXPECT_EQ(active["fade"], false);
        EXPECT_EQ(active["elapsedSeconds"], 5.06);
        EXPECT_EQ(active["waveformID"], *WaveformIdTable::idOf("/show/storm.wav"));
        EXPECT_EQ(active["mics"], QJsonArray({QJsonObject{{"number", 2}, {"lit", true}}}));
    }

    // Nothing elapsed yet: no time labels; the link's status texts read as no cue.
    model->activeCueElapsedTimeDisplay = 0.04;
    model->activeCueName = "未连接";
    const QJsonObject idle = firstPlaying();
    EXPECT_FALSE(idle.contains("elapsedLabel"));
    EXPECT_FALSE(idle.contains("remainingLabel"));
    EXPECT_EQ(idle["name"], "NO CUE");
}

TEST_F(StatusSnapshotTest, ListsNoCueWhenNothingRuns)
{
    play({});
    QJsonObject json = snapshot();
    EXPECT_EQ(json["playing"], QJsonArray());
    EXPECT_EQ(json["playingStatus"], "idle");
    EXPECT_EQ(json["playingReady"], true);

    // Panic shows in the overall status even with no cue listed, because it is read from the
    // active cue's flag and not from the list.
    model->activeCueIsPanicking = true;
    EXPECT_EQ(snapshot()["playingStatus"], "stop");
}

TEST_F(StatusSnapshotTest, LabelsPlayingTimes)
{
    struct Row {
        const char* name;
        std::vector<PlayingCue> cues;
        std::size_t index;
        TimeDisplayMode mode;
        const char* elapsed; // nullptr: no label
        const char* remaining;
        double progress;
    };
    // An elapsed time that rounds to 0.0 hides the labels of the first cue, but a later cue still
    // shows 0:00.0. Remaining time is dropped once it rounds to nothing, as at 9.96 of 10, or goes
    // negative. Times round to tenths before they are split into hours and minutes, so 3599.96
    // gives 1:00:00.0 and never 59:60.0.
    const Row rows[] = {
        {"first cue just started", {cue("A", 0.04, 10)}, 0, TimeDisplayMode::both, nullptr, nullptr, 0.004},
        {"second cue at 0", {cue("A", 1, 10), cue("B", 0, 10)}, 1, TimeDisplayMode::both, "0:00.0", "-0:10.0", 0},
        {"second cue without duration", {cue("A", 1, 10), cue("B", 0, std::nullopt)}, 1,
         TimeDisplayMode::both, "0:00.0", nullptr, 0},
        {"nearly done", {cue("A", 9.96, 10)}, 0, TimeDisplayMode::both, "0:10.0", nullptr, 0.996},
        {"remaining only", {cue("A", 5, 10)}, 0, TimeDisplayMode::remainingOnly, nullptr, "-0:05.0", 0.5},
        {"elapsed only", {cue("A", 5, 10)}, 0, TimeDisplayMode::elapsedOnly, "0:05.0", nullptr, 0.5},
        {"beyond its duration", {cue("A", 12, 10)}, 0, TimeDisplayMode::both, "0:12.0", nullptr, 1},
        {"negative elapsed", {cue("A", 1, 10), cue("B", -3, 10)}, 1, TimeDisplayMode::both, "0:00.0",
         "-0:10.0", 0},
        {"an hour", {cue("A", 3599.96, 7200)}, 0, TimeDisplayMode::both, "1:00:00.0", "-1:00:00.0", 0.49999444444444443},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model->timeDisplayMode = row.mode;
        play(row.cues);
        const QJsonObject json = snapshot()["playing"][int(row.index)].toObject();
        // A missing key reads as an empty string, which equals the QString() expected for nullptr,
        // so one comparison covers both the labelled and the unlabelled rows.
        EXPECT_EQ(json["elapsedLabel"].toString(), row.elapsed ? QString(row.elapsed) : QString());
        EXPECT_EQ(json["remainingLabel"].toString(), row.remaining ? QString(row.remaining) : QString());
        EXPECT_NEAR(json["progress"].toDouble(), row.progress, 1e-12);
    }
}

TEST_F(StatusSnapshotTest, ReadsProgressWithoutADurationAsAShareOrAPercentage)
{
    // Values above 1 are taken as percentages and smaller ones as shares, so both inputs must give
    // 0.45.
    for (const double percent : {45.0, 0.45}) {
        SCOPED_TRACE(percent);
        PlayingCue c = cue("A", 3, std::nullopt);
        c.percentElapsed = percent;
        play({c});
        EXPECT_EQ(firstPlaying()["progress"], 0.45);
    }
    PlayingCue over = cue("A", 3, 0); // a zero duration counts as none
    // Read as a percentage this is 2.5, which is then capped at 1.
    over.percentElapsed = 250;
    play({over});
    EXPECT_EQ(firstPlaying()["progress"], 1);
    EXPECT_FALSE(firstPlaying().contains("durationLabel"));
}

TEST_F(StatusSnapshotTest, CleansNames)
{
    PlayingCue blank = cue("A", 1, 10);
    blank.name = "   ";
    PlayingCue status = cue("B", 1, 10);
    status.name = "连接失败";
    play({blank, status});
    model->playheadCueName = "   ";
    const QJsonObject json = snapshot();
    // A blank name in the playing list shrinks to one space, whereas a blank name for the next cue
    // becomes "NO CUE". Link status texts become "NO CUE" in the playing list as well.
    EXPECT_EQ(json["playing"][0]["name"], " ");
    EXPECT_EQ(json["playing"][1]["name"], "NO CUE");
    EXPECT_EQ(json["next"].toObject()["name"], "NO CUE");
}

TEST_F(StatusSnapshotTest, PutsWaveformIdsOnlyOnTheFirstPlayingAndTheNextCue)
{
    PlayingCue first = cue("A", 1, 10);
    first.filePath = "/show/a.wav";
    PlayingCue second = cue("B", 1, 10);
    second.filePath = "/show/b.wav";
    play({first, second});
    model->playheadCueFilePath = QString("/show/a.wav");
    model->micCount = 2;
    // The second cue has a mic assigned too, so its empty array below shows that mics are withheld
    // by position and not for lack of data.
    model->micAssignments = QHash<QString, std::vector<qint64>>{{"A", {1}}, {"B", {2}}};

    QJsonObject json = snapshot();
    const QString id = json["playing"][0]["waveformID"].toString();
    EXPECT_EQ(id.size(), 16);
    EXPECT_EQ(json["next"].toObject()["waveformID"], id) << "one path, one id";
    EXPECT_FALSE(json["playing"][1].toObject().contains("waveformID"));
    EXPECT_EQ(json["playing"][1]["mics"], QJsonArray()) << "only the first cue carries mics";
    EXPECT_EQ(ids.path(id), QString("/show/a.wav"));

    model->showPlayingCueWaveform = false;
    // The optional now holds an empty string rather than no value, and that must not be given an
    // id either.
    model->playheadCueFilePath = QString();
    json = snapshot();
    EXPECT_FALSE(json["playing"][0].toObject().contains("waveformID"));
    EXPECT_FALSE(json["next"].toObject().contains("waveformID")) << "an empty path has no id";
}

TEST_F(StatusSnapshotTest, ShowsTheStopwatchPhase)
{
    struct Row {
        double elapsed;
        bool running;
        const char* phase;
        const char* label;
    };
    // The phase follows the exact time, not its label: 0.01 s still reads 00:00:00.0 but counts as
    // stopped. A running stopwatch is "running" even at zero.
    const Row rows[] = {
        {0, false, "idle", "00:00:00.0"},
        {0.01, false, "stopped", "00:00:00.0"},
        {2.3, false, "stopped", "00:00:02.3"},
        {0, true, "running", "00:00:00.0"},
        {3725.46, true, "running", "01:02:05.5"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.elapsed);
        model->timerElapsedTime = row.elapsed;
        model->isTimerRunning = row.running;
        const QJsonObject timer = snapshot()["timer"].toObject();
        EXPECT_EQ(timer["phase"], row.phase);
        EXPECT_EQ(timer["label"], row.label);
    }
}

TEST_F(StatusSnapshotTest, WritesTheClockInAsciiDigitsWhateverTheLocale)
{
    // A default-constructed QLocale takes the current default, which is process-wide. It is put
    // back before the check so that later tests don't run under the Arabic locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString clock = snapshot()["timer"].toObject()["clock"].toString();
    QLocale::setDefault(before);
    EXPECT_EQ(clock, "19:30:05");
}

TEST_F(StatusSnapshotTest, KeepsTheDocumentWhenTheModelHoldsNonFiniteTimes)
{
    // Unlike the encoder test above, the bad values here enter through the model, so they also
    // pass through the progress, label and mark logic of makeSnapshot before they are written.
    PlayingCue c = cue("A", std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity());
    c.startTime = std::numeric_limits<double>::infinity();
    play({c});
    model->playheadCueEndTime = std::numeric_limits<double>::quiet_NaN();
    const QJsonObject json = snapshot();
    ASSERT_FALSE(json.isEmpty());
    EXPECT_EQ(json["playing"][0]["elapsedSeconds"], 0);
    EXPECT_FALSE(json["playing"][0].toObject().contains("startTime"));
    EXPECT_FALSE(json["next"].toObject().contains("endTime"));
}
