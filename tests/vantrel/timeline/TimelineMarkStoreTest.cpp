/*
 * Checks how flag and text marks are turned into JSON and back, and how a store on top of
 * UserDefaults loads, sorts, saves and combines them. The codec tests call the encode, decode and
 * sort functions directly, while the store tests go through TimelineMarkStore and often compare
 * the raw bytes under its keys. Tests with two programs give each one its own UserDefaults on the
 * same path, so a change reaches the other side only through the file, after synchronize(). A
 * further store opened on that path then shows what was really saved.
 */
#include "timeline/TimelineMarkStore.h"
#include "timeline/TimelineMarkCodec.h"

#include "shared/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel::test {
namespace {

// One id is in upper case and the other in lower case: both must decode, and the encoding test
// uses the lower-case one to show that ids are written in upper case.
const QString storedMarkIdA = QStringLiteral("0F8E4C1A-6B2D-4E8A-9C3B-1D2E3F405162");
const QString storedMarkIdB = QStringLiteral("8a7b6c5d-4e3f-4a1b-8c9d-0e1f2a3b4c5d");

SRGBComponents storedFlagColor(const TimelineFlagMark& mark)
{
    return {mark.red, mark.green, mark.blue, mark.alpha};
}

TEST(TimelineMarkCodecTest, FlagColoursComeFromNumbersOrOldColourNames)
{
    const SRGBComponents yellow = sRGBComponents(standardColor(StandardColor::Yellow));
    // Red decides which form is read. With a number in red, a missing or null channel is filled
    // in: red 0.5 with green null gives green 0.78. Without one, the colour name counts, in upper
    // or lower case, and the other numbers are ignored: "green" with green 0.1 stays 0.22, 0.72,
    // 0.32. An unknown, null or absent name gives yellow.
    const struct {
        const char* fields;
        SRGBComponents color;
    } cases[] = {
        {R"("colorName":"Pink")", {0.88, 0.28, 0.58, 1}},
        {R"("red":1)", {1, 0.78, 0.14, 1}},
        {R"("red":0.5,"green":null,"blue":0.25,"alpha":0.4)", {0.5, 0.78, 0.25, 0.4}},
        {R"("colorName":"green","green":0.1)", {0.22, 0.72, 0.32, 1}},
        {R"("red":null,"colorName":"WHITE")", {1, 1, 1, 1}},
        {R"("colorName":"teal")", yellow},
        {R"("colorName":null)", yellow},
        {R"("unknown":[1,2])", yellow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        // The fields under test are spliced in after a valid id and time, so only the colour
        // differs between the cases.
        const QByteArray json = QByteArray(R"([{"id":")") + storedMarkIdA.toUtf8() +
                                R"(","time":2.5,)" + c.fields + "}]";
        const auto marks = decodeFlagMarks(json);
        ASSERT_TRUE(marks);
        ASSERT_EQ(marks->size(), 1u);
        EXPECT_EQ((*marks)[0].id, QUuid::fromString(storedMarkIdA));
        EXPECT_EQ((*marks)[0].time, 2.5);
        EXPECT_EQ(storedFlagColor((*marks)[0]), c.color);
    }
}

TEST(TimelineMarkCodecTest, AValueOfTheWrongKindFailsTheWholeList)
{
    const QByteArray good = R"({"id":")" + storedMarkIdA.toUtf8() + R"(","time":1,"text":"A"})";
    // Each entry breaks one rule: a number for a bool, a string for the time, no text, no time, an
    // id in braces (which QUuid::fromString alone would accept), an id that is no UUID, a number
    // for the font name, a time too large for a double, and an element that is not an object.
    const QByteArray cases[] = {
        R"({"id":")" + storedMarkIdB.toUtf8() + R"(","time":1,"text":"B","bold":1})",
        R"({"id":")" + storedMarkIdB.toUtf8() + R"(","time":"1","text":"B"})",
        R"({"id":")" + storedMarkIdB.toUtf8() + R"(","time":1})",
        R"({"id":")" + storedMarkIdB.toUtf8() + R"(","text":"B"})",
        R"({"id":"{)" + storedMarkIdB.toUtf8() + R"(}","time":1,"text":"B"})",
        R"({"id":"not-a-uuid","time":1,"text":"B"})",
        R"({"id":")" + storedMarkIdB.toUtf8() + R"(","time":1,"text":"B","fontName":3})",
        R"({"id":")" + storedMarkIdB.toUtf8() + R"(","time":1e999,"text":"B"})",
        R"(7)",
    };
    for (const QByteArray& bad : cases) {
        SCOPED_TRACE(bad.constData());
        // The good mark comes first, so a decoder that returned what it had read up to the bad
        // element would be caught.
        EXPECT_FALSE(decodeTextMarks("[" + good + "," + bad + "]"));
    }
    // Valid JSON whose top level is not an array fails too, as does JSON that is cut off.
    EXPECT_FALSE(decodeTextMarks(R"({"id":1})"));
    EXPECT_FALSE(decodeTextMarks("[{"));

    // The good mark decodes when alone, which shows that the failures above come from the second
    // element. The fields it leaves out take their defaults: size 14, no font name, no styles,
    // opaque white.
    const auto texts = decodeTextMarks("[" + good + "]");
    ASSERT_TRUE(texts);
    const TimelineTextMark& mark = texts->at(0);
    EXPECT_EQ(mark.fontSize, 14);
    EXPECT_FALSE(mark.fontName);
    EXPECT_FALSE(mark.bold || mark.italic || mark.underline);
    EXPECT_EQ((SRGBComponents{mark.red, mark.green, mark.blue, mark.alpha}),
              (SRGBComponents{1, 1, 1, 1}));
    // A null font name reads the same as a missing one, and an empty text at time 0 is still a
    // valid mark.
    EXPECT_EQ(decodeTextMarks(R"([{"id":")" + storedMarkIdB.toUtf8() +
                              R"(","time":0,"text":"","fontName":null}])")
                  ->at(0)
                  .fontName,
              std::nullopt);
}

TEST(TimelineMarkCodecTest, EncodingWritesEveryFieldInOrderAndReadsBackEqual)
{
    TimelineTextMark text;
    text.id = QUuid::fromString(storedMarkIdB);
    text.time = 12.5;
    text.text = QStringLiteral("换场 \"B\"");
    text.fontName = QStringLiteral("LiberationSans-Bold");
    text.fontSize = 20;
    text.italic = true;
    text.red = 0.58;
    text.green = 0.1;
    text.blue = 0.3;
    text.alpha = 0.9;
    const std::optional<QByteArray> json = encodeTextMarks({text});
    ASSERT_TRUE(json);
    // Compared byte for byte: the field order is fixed, the id has no braces, whole numbers have
    // no decimal point, quotes are escaped and the Chinese text stays as UTF-8.
    EXPECT_EQ(*json, R"([{"id":"8A7B6C5D-4E3F-4A1B-8C9D-0E1F2A3B4C5D","time":12.5,)"
                     R"("text":"换场 \"B\"","fontName":"LiberationSans-Bold","fontSize":20,)"
                     R"("bold":false,"italic":true,"underline":false,"red":0.58,"green":0.1,)"
                     R"("blue":0.3,"alpha":0.9}])");
    EXPECT_EQ(decodeTextMarks(*json)->at(0), text);

    // Without a font name the key is left out altogether, not written as null.
    text.fontName.reset();
    EXPECT_FALSE(encodeTextMarks({text})->contains("fontName"));
    // JSON has no NaN or infinity, so one such number makes the whole encoding return nothing. The
    // flag below has its infinity in alpha, the last field.
    text.time = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(encodeTextMarks({text}));
    TimelineFlagMark flag{QUuid::fromString(storedMarkIdA),       1, 1, 0, 0,
                          std::numeric_limits<double>::infinity()};
    EXPECT_FALSE(encodeFlagMarks({flag}));
}

TEST(TimelineMarkCodecTest, LastColoursNeedThreeNumbers)
{
    const SRGBComponents yellow = sRGBComponents(standardColor(StandardColor::Yellow));
    // The first three elements must be real numbers: the string "0" and true are refused, although
    // QVariant could convert both. A fourth element is the alpha, which is 1 when absent, and
    // further ones are ignored.
    const struct {
        QVariant stored;
        SRGBComponents color;
    } cases[] = {
        {QVariantList{1, 0, 0}, {1, 0, 0, 1}},
        {QVariantList{0.2, 0.4, 0.6, 0.5, 9}, {0.2, 0.4, 0.6, 0.5}},
        {QVariantList{1, 0}, yellow},
        {QVariantList{1, "0", 0}, yellow},
        {QVariantList{1, true, 0}, yellow},
        {QVariant(QStringLiteral("red")), yellow},
        {QVariant(), yellow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(colorFromList(c.stored, yellow), c.color) << c.stored.toString().toStdString();
}

TEST(TimelineMarkCodecTest, SortingKeepsTheOrderOfEqualTimes)
{
    std::vector<TimelineFlagMark> marks;
    // Marks with equal times differ only in their ids, which is how the checks tell them apart.
    // The input positions 0 to 4 must come out as 3, 1, 4, 0, 2.
    for (double time : {3.0, 1.0, 3.0, 0.0, 1.0})
        marks.push_back({QUuid::createUuid(), time});
    const std::vector<TimelineFlagMark> before = marks;
    sortMarksByTime(marks);
    EXPECT_EQ(marks[0], before[3]);
    EXPECT_EQ(marks[1], before[1]);
    EXPECT_EQ(marks[2], before[4]);
    EXPECT_EQ(marks[3], before[0]);
    EXPECT_EQ(marks[4], before[2]);
}

// The directory is declared first because the path of the settings file is built from it; being
// destroyed last, it also outlives the settings object.
struct TimelineMarkStoreTest : ::testing::Test {
    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + "/defaults.json"};
};

TEST_F(TimelineMarkStoreTest, AnOldFlagIsSavedAsNumbersTheSameEachTime)
{
    defaults.setData(TimelineMarkStore::flagsKey,
                     R"([{"id":")" + storedMarkIdA.toUtf8() + R"(","time":4,"colorName":"Pink"}])");
    TimelineMarkStore store(defaults);
    ASSERT_EQ(store.flags().size(), 1u);
    EXPECT_EQ(storedFlagColor(store.flags()[0]), (SRGBComponents{0.88, 0.28, 0.58, 1}));

    // Updating a flag with its own unchanged value is enough to make the store save the list in
    // the present form.
    ASSERT_TRUE(store.updateFlag(store.flags()[0]));
    const QByteArray first = *defaults.data(TimelineMarkStore::flagsKey);
    ASSERT_TRUE(store.updateFlag(store.flags()[0]));
    // A second save must give the same bytes, so colours do not drift as they are written again
    // and again.
    EXPECT_EQ(*defaults.data(TimelineMarkStore::flagsKey), first);
    EXPECT_FALSE(first.contains("colorName"));
    EXPECT_TRUE(first.contains(R"("red":0.88,"green":0.28,"blue":0.58,"alpha":1)"));
    EXPECT_FALSE(defaults.contains(TimelineMarkStore::textsKey)); // only the list changed
}

TEST_F(TimelineMarkStoreTest, AnUnreadableListIsKeptAsideAndTheOtherStillLoads)
{
    const QByteArray flags = R"([{"id":")" + storedMarkIdA.toUtf8() + R"(","time":4,"red":1}])";
    // This mark has no text, which makes the whole list undecodable, while the flag list beside it
    // is valid.
    const QByteArray texts = R"([{"id":")" + storedMarkIdB.toUtf8() + R"(","time":1}])";
    defaults.setData(TimelineMarkStore::flagsKey, flags);
    defaults.setData(TimelineMarkStore::textsKey, texts);
    // The name for the kept copy is already taken, so the new copy has to go to ".unreadable.2"
    // and leave the older one as it was.
    defaults.setData(TimelineMarkStore::textsKey + ".unreadable", "older");

    TimelineMarkStore store(defaults);
    EXPECT_EQ(store.flags().size(), 1u);
    EXPECT_TRUE(store.texts().empty());
    TimelineTextMark added;
    added.id = QUuid::createUuid();
    added.text = QStringLiteral("new");
    // This save overwrites the key that held the unreadable list; from here on those bytes exist
    // only in the copy.
    store.addText(added);

    EXPECT_EQ(*defaults.data(TimelineMarkStore::textsKey + ".unreadable"), "older");
    EXPECT_EQ(*defaults.data(TimelineMarkStore::textsKey + ".unreadable.2"), texts);
    EXPECT_EQ(decodeTextMarks(*defaults.data(TimelineMarkStore::textsKey))->size(), 1u);
}

TEST_F(TimelineMarkStoreTest, ChangesSortSaveAndNotify)
{
    TimelineMarkStore store(defaults);
    int notified = 0;
    QObject::connect(&store, &TimelineMarkStore::marksChanged, [&] { ++notified; });
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    store.addFlag({a, 5});
    store.addFlag({b, 1});
    store.addFlag({c, 5});
    // Added at 5, 1 and 5, the flags end up as b, a, c: the two at 5 keep the order in which they
    // were added.
    EXPECT_EQ(store.flags()[0].id, b);
    EXPECT_EQ(store.flags()[1].id, a);
    EXPECT_EQ(store.flags()[2].id, c);

    EXPECT_TRUE(store.moveFlag(b, 9)); // dragged past both: sorted on release
    EXPECT_EQ(store.flags()[2].id, b);
    // An unknown id changes nothing and sends no signal, which the count below relies on.
    EXPECT_FALSE(store.moveFlag(QUuid::createUuid(), 1));
    store.deleteFlag(a);
    EXPECT_EQ(store.flags().size(), 2u);
    // Three additions, one successful move and one deletion.
    EXPECT_EQ(notified, 5);

    TimelineMarkStore reloaded(defaults);
    EXPECT_EQ(reloaded.flags(), store.flags());
}

// Two programs on one settings file: each change saves only the list it changed, so a list
// the other program saved meanwhile keeps its marks.
TEST_F(TimelineMarkStoreTest, TwoProgramsOnOneFileKeepEachOthersMarks)
{
    UserDefaults otherDefaults(defaults.filePath());
    TimelineMarkStore here(defaults);
    // Both stores are made before either saves, so this one has not loaded the flag added below.
    TimelineMarkStore there(otherDefaults);
    const QUuid flag = QUuid::createUuid();
    here.addFlag({flag, 5});
    ASSERT_TRUE(defaults.synchronize());
    TimelineTextMark text;
    text.id = QUuid::createUuid();
    text.text = QStringLiteral("Act 2");
    there.addText(text);
    ASSERT_TRUE(otherDefaults.synchronize());

    UserDefaults reopened(defaults.filePath());
    TimelineMarkStore next(reopened);
    ASSERT_EQ(next.flags().size(), 1u);
    EXPECT_EQ(next.flags()[0].id, flag);
    ASSERT_EQ(next.texts().size(), 1u);
    EXPECT_EQ(next.texts()[0].id, text.id);
}

// Two programs on one settings file add flags and text marks in turn, each list being one key:
// every mark of both is in the file, and a mark either deletes stays deleted, also when the
// other, which still shows it, saves its list again.
TEST_F(TimelineMarkStoreTest, TwoProgramsAddingMarksInTurnKeepEveryMark)
{
    // Two flags both programs load.
    const QUuid known = QUuid::createUuid();
    const QUuid shared = QUuid::createUuid();
    {
        // The seed store is gone and its flags are in the file before the two programs open it, so
        // both start from the same two flags.
        TimelineMarkStore seed(defaults);
        seed.addFlag({known, 3});
        seed.addFlag({shared, 4});
        ASSERT_TRUE(defaults.synchronize());
    }

    UserDefaults hereDefaults(defaults.filePath());
    UserDefaults thereDefaults(defaults.filePath());
    TimelineMarkStore here(hereDefaults);
    TimelineMarkStore there(thereDefaults);
    const auto text = [](double time, const char* label) {
        TimelineTextMark mark;
        mark.id = QUuid::createUuid();
        mark.time = time;
        mark.text = QString::fromUtf8(label);
        return mark;
    };
    const auto saved = [&] { return hereDefaults.synchronize() && thereDefaults.synchronize(); };
    // These two sets are kept in step with every change below and hold the ids the file must
    // contain at the end.
    QSet<QUuid> flags{known, shared};
    QSet<QUuid> texts;
    QUuid firstOwn[2];
    for (int round = 0; round < 6; ++round) {
        // Even rounds add in one program and odd rounds in the other. Flags fall at 2.5, 12.5 and
        // so on up to 52.5, labels at 5 up to 55.
        TimelineMarkStore& store = round % 2 == 0 ? here : there;
        const TimelineFlagMark flag{QUuid::createUuid(), 10.0 * round + 2.5};
        store.addFlag(flag);
        if (round < 2)
            firstOwn[round] = flag.id;
        const TimelineTextMark label = text(10.0 * round + 5, "第二幕 Act\nII");
        store.addText(label);
        flags.insert(flag.id);
        texts.insert(label.id);
        ASSERT_TRUE(saved());
    }
    // Of the flags both know, one moves in one program and the other goes in the other; each
    // deletes a flag of its own; a label one added is renamed.
    ASSERT_TRUE(there.moveFlag(known, 100));
    here.deleteFlag(shared);
    flags.remove(shared);
    here.deleteFlag(firstOwn[0]);
    there.deleteFlag(firstOwn[1]);
    flags.remove(firstOwn[0]);
    flags.remove(firstOwn[1]);
    // The label is followed by its id, so it does not matter which program added the one that
    // comes first here.
    TimelineTextMark renamed = there.texts().front();
    renamed.text = QStringLiteral("Finale");
    ASSERT_TRUE(there.updateText(renamed));
    ASSERT_TRUE(saved());
    here.addFlag({QUuid::createUuid(), 1}); // the list saved again, without the moved flag
    // Time 1 is earlier than the other flags so far, so the flag just added, whose id was made
    // inline, is at the front.
    flags.insert(here.flags().front().id);
    ASSERT_TRUE(saved());
    there.addFlag({QUuid::createUuid(), 2}); // the list saved again, with the deleted flag
    // The front is the flag just added only as long as this program's own list lacks the one the
    // other program put at 1.
    flags.insert(there.flags().front().id);
    ASSERT_TRUE(saved());

    UserDefaults reopened(defaults.filePath());
    TimelineMarkStore next(reopened);
    QSet<QUuid> storedFlags;
    for (const TimelineFlagMark& flag : next.flags())
        storedFlags.insert(flag.id);
    QSet<QUuid> storedTexts;
    for (const TimelineTextMark& mark : next.texts())
        storedTexts.insert(mark.id);
    EXPECT_EQ(storedFlags, flags);
    EXPECT_EQ(storedTexts, texts);
    // The sets would hide a flag stored twice, for instance at both its old and its new time, so
    // the number is compared as well. It comes to 7: two seeded, six from the rounds and two late
    // ones, less three deleted.
    EXPECT_EQ(next.flags().size(), std::size_t(flags.size()));
    EXPECT_TRUE(std::is_sorted(next.flags().begin(), next.flags().end(),
                               [](const auto& a, const auto& b) { return a.time < b.time; }));
    EXPECT_EQ(next.flags().back().id, known); // moved to 100 by the other program
    const auto finale = std::find_if(next.texts().begin(), next.texts().end(),
                                     [&](const auto& mark) { return mark.id == renamed.id; });
    ASSERT_NE(finale, next.texts().end());
    EXPECT_EQ(finale->text, "Finale");
}

TEST_F(TimelineMarkStoreTest, EditorDefaultsRoundTrip)
{
    TimelineMarkStore store(defaults);
    // Nothing is stored yet, so these are the fallbacks: yellow for flags, white for texts.
    EXPECT_EQ(store.lastFlagColor(), sRGBComponents(standardColor(StandardColor::Yellow)));
    EXPECT_EQ(store.lastTextColor(), (SRGBComponents{1, 1, 1, 1}));
    EXPECT_EQ(store.textStyleDefaults(), TextStyleDefaults{});

    store.setLastFlagColor({0.58, 0.1, 0.2, 0.5});
    EXPECT_EQ(store.lastFlagColor(), (SRGBComponents{0.58, 0.1, 0.2, 0.5}));
    const TextStyleDefaults style{QStringLiteral("LiberationSerif"), 20, true, false, true};
    store.setTextStyleDefaults(style);
    EXPECT_EQ(store.textStyleDefaults(), style);
    store.setTextStyleDefaults({});
    // Going back to a style without a font name removes the key, so no stale name is left behind.
    EXPECT_FALSE(defaults.contains(TimelineMarkStore::textFontNameKey));
    // A stored size that is not a number falls back to 14.
    defaults.setString(TimelineMarkStore::textFontSizeKey, QStringLiteral("big"));
    EXPECT_EQ(store.textStyleDefaults().fontSize, 14);
}

} // namespace
} // namespace vantrel::test
