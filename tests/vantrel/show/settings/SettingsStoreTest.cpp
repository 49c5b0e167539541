/*
 * Tests how settings pass between the store and the show model: which defaults fill an empty
 * store, how stored values are read or refused, and what is written back. The loading tests seed
 * the store, build a model and compare both ends, the model's fields and the stored values,
 * because building also writes back what it loaded. Store, model, text table and post counter come
 * from the shared fixture, and seeding has to precede build(). Later tests walk the settings table
 * itself to check its consistency, its assign path and its slider ranges.
 */
#include "support/ShowModelFixture.h"

#include "show/settings/SettingsTable.h"

#include "shared/Colors.h"

#include <QFile>
#include <QSet>
#include <QSignalSpy>

#include <set>
#include <sstream>

using namespace vantrel;
using namespace vantrel::test;
using Kind = UserDefaults::Kind;

namespace {

QColor standard(StandardColor color)
{
    return standardColor(color);
}

// The colour must be one that can be archived: the result is dereferenced unchecked, and an
// invalid QColor has no archived form.
QByteArray archived(const QColor& color)
{
    return *archivedData(color);
}

// Text for failure messages. Texts are quoted and a missing font name reads "absent", so an empty
// name and none look different; the enum types fall through to the last branch and print as their
// number.
std::string describe(const SettingValue& value)
{
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>)
                return "\"" + v.toStdString() + "\"";
            else if constexpr (std::is_same_v<T, std::optional<QString>>)
                return v ? "\"" + v->toStdString() + "\"" : "absent";
            else if constexpr (std::is_same_v<T, QColor>)
                return v.name(QColor::HexArgb).toStdString();
            else if constexpr (std::is_arithmetic_v<T>) {
                // The stream's default precision is six significant digits, so two doubles that
                // differ further down can print alike in a failed comparison.
                std::ostringstream out;
                out << v;
                return out.str();
            } else
                return "choice " + std::to_string(int(v));
        },
        value);
}

// The stored value under key has the kind and value of `expected`; a QColor is expected as its
// archived data, an invalid QVariant as no key at all.
void expectStored(const UserDefaults& store, const QString& key, const QVariant& expected)
{
    SCOPED_TRACE(key.toStdString());
    if (!expected.isValid()) {
        EXPECT_FALSE(store.contains(key));
        return;
    }
    const QVariant stored = store.value(key);
    // The type of the expected value picks the kind it must be stored as. The kind is checked
    // before the value, because QVariant converts freely: a stored text "1" would otherwise pass
    // for the number 1.
    switch (expected.typeId()) {
    case QMetaType::QColor:
        // A failed ASSERT leaves just this helper, so the caller goes on with its next key.
        ASSERT_EQ(store.kindOf(key), Kind::Data);
        // Decoded colours are compared, not archive bytes, so the check does not depend on how the
        // archive is laid out.
        EXPECT_EQ(colorFromArchivedData(stored.toByteArray()), expected.value<QColor>());
        break;
    case QMetaType::QString:
        ASSERT_EQ(store.kindOf(key), Kind::String);
        EXPECT_EQ(stored.toString(), expected.toString());
        break;
    case QMetaType::Bool:
        ASSERT_EQ(store.kindOf(key), Kind::Boolean);
        EXPECT_EQ(stored.toBool(), expected.toBool());
        break;
    // Tables have to write 0.0 for a setting stored as a double; a plain 0 would demand a stored
    // integer.
    case QMetaType::Double:
        ASSERT_EQ(store.kindOf(key), Kind::Double);
        EXPECT_EQ(stored.toDouble(), expected.toDouble());
        break;
    // Both int and qlonglong end here, so tables may use either for whole numbers.
    default:
        ASSERT_EQ(store.kindOf(key), Kind::Integer);
        EXPECT_EQ(stored.toLongLong(), expected.toLongLong());
    }
}

// The key is the row's name in the table, which for a colour lacks the "Data" of its store key:
// "micBadgeColor" here, "micBadgeColorData" in expectStored.
void expectSetting(const OSCManager& manager, const QString& key, const SettingValue& expected)
{
    const SettingDescriptor* row = findSetting(key);
    ASSERT_NE(row, nullptr) << key.toStdString();
    const SettingValue actual = row->valueIn(manager);
    // Variants are equal only if they hold the same type, so qint64(5) does not match 5.0.
    // describe supplies the readable text for a failure.
    EXPECT_TRUE(actual == expected)
        << key.toStdString() << ": " << describe(actual) << ", expected " << describe(expected);
}

} // namespace

using SettingsStoreTest = ShowModelFixture;

// A first start: every setting keeps its default and is written back, the five font names
// excepted, which stay absent.
TEST_F(SettingsStoreTest, EmptyStoreIsFilledWithTheDefaults)
{
    const QColor gray = standard(StandardColor::Gray);
    const QColor yellow = standard(StandardColor::Yellow);
    // The type of each value counts: 70.0 demands a stored double, qlonglong(6) a stored integer
    // and a QColor archived data. Choices are stored as their raw texts, such as "同时显示", so
    // changing such a text would make existing stores fall back to the default.
    const struct {
        const char* key;
        QVariant value;
    } expected[] = {
        {"appLanguage", QString("zh-Hans")},
        {"qlabHost", QString("127.0.0.1")},
        {"qlabPort", qlonglong(53000)},
        {"activeCueFontSize", 70.0},
        {"playheadCueFontSize", 70.0},
        {"playingCueTitleFontSize", 22.0},
        {"nextCueTitleFontSize", 22.0},
        {"elapsedTimeFontSize", 24.0},
        {"playingCueCompactFontSize", 10.0},
        {"cueNumberFontSize", 17.0},
        {"playingCueBadgeFontSize", 16.0},
        {"nextCueBadgeFontSize", 16.0},
        {"micBadgeSize", 28.0},
        {"micPlotEnabled", true},
        {"micBadgeColorData", yellow},
        {"micReminderEnabled", false},
        {"micReminderLeadTime", 10.0},
        {"micReminderBlinkDuration", 0.5},
        {"micReminderBlinkCount", qlonglong(6)},
        {"micReminderBadgeSize", 96.0},
        {"micReminderRows", qlonglong(1)},
        {"micReminderSeparateWindow", false},
        {"micReminderColorData", QColor::fromRgbF(1.0f, 0.45f, 0.0f, 1.0f)},
        {"elapsedTimeFontDesign", QString("等宽")},
        {"swapCuePositions", false},
        {"showPlayingCue", true},
        {"showNextCue", true},
        {"showTimer", true},
        {"showPlayingCueWaveform", true},
        {"showNextCueWaveform", true},
        {"showLevelMeter", true},
        {"waveformHeight", 120.0},
        {"waveformMonoOnly", false},
        {"elapsedTimeCompensation", 1.0},
        {"remainingTimeCompensation", 1.0},
        {"timeDisplayMode", QString("同时显示")},
        {"playingCueBorderWidth", 2.0},
        {"playingCueBlinking", false},
        {"playingCueBlinkingDuration", 1.0},
        {"playingCueBlinkingColorData", standard(StandardColor::Green)},
        {"nextCueBorderWidth", 2.0},
        {"nextCueBlinking", true},
        {"nextCueBlinkingDuration", 1.0},
        {"nextCueBlinkingColorData", yellow},
        {"playingCueFontDesign", QString("圆角")},
        {"nextCueFontDesign", QString("圆角")},
        {"playingCueBlinkingMode", QString("普通闪烁")},
        {"playingCueMarqueeHighlightRange", 0.1},
        {"playingCueDotsCount", qlonglong(8)},
        {"nextCueBlinkingMode", QString("普通闪烁")},
        {"nextCueMarqueeHighlightRange", 0.1},
        {"nextCueDotsCount", qlonglong(8)},
        {"playingCueProgressColorData", standard(StandardColor::Blue)},
        {"waveformFillColorData", gray},
        {"waveformStrokeColorData", gray},
        {"playingCueWaveformFillColorData", gray},
        {"playingCueWaveformStrokeColorData", gray},
        {"playingCuePlayheadColorData", yellow},
        {"nextCueWaveformFillColorData", gray},
        {"nextCueWaveformStrokeColorData", gray},
    };
    // Together with the five absent font names these make the 65 rows of the table, so a setting
    // added there without an entry here is noticed.
    ASSERT_EQ(std::size(expected), 60u);

    // Building is what fills the store: the fields are loaded and then written back when they are
    // bound.
    const OSCManager& model = build();

    QStringList expectedKeys;
    for (const auto& row : expected) {
        expectedKeys << row.key;
        expectStored(store, row.key, row.value);
    }
    // Both lists are sorted, as the order in which the keys come back is not part of the rule.
    QStringList storedKeys = store.keys();
    storedKeys.sort();
    expectedKeys.sort();
    EXPECT_EQ(storedKeys, expectedKeys); // nothing else: no font names, no showMode

    // The model holds the same defaults, and the table describes each key as stored.
    ASSERT_EQ(settingsTable().size(), 65u);
    // Holds the table against the model and the store: a fresh field must equal the row's default,
    // and its key must be stored in the kind the row names. A font name has no value by default,
    // so there the key has to be missing.
    for (const SettingDescriptor& row : settingsTable()) {
        SCOPED_TRACE(row.key.toStdString());
        EXPECT_TRUE(row.valueIn(model) == row.defaultValue()) << describe(row.valueIn(model));
        if (row.kind() == SettingKind::fontName)
            EXPECT_FALSE(store.contains(row.storeKey()));
        else
            EXPECT_EQ(store.kindOf(row.storeKey()), row.storedKind());
    }
    EXPECT_EQ(languageChangedPosts, 1); // by the language's writer at binding
    EXPECT_EQ(text->currentLanguage.get(), AppLanguage::simplifiedChinese);
}

// What a pre-seeded store loads as, and what binding writes back over it.
TEST_F(SettingsStoreTest, LoadRules)
{
    // A panel's waveform colour comes from its own key, then from the general waveform colour,
    // then from the default gray. With a red general fill and no panel keys, both panels load red
    // and store it under their own keys. From then on those keys win, so a later change of the
    // general colour no longer reaches the panels at loading.
    const QColor red = standard(StandardColor::Red);
    const QColor blue = standard(StandardColor::Blue);
    const QColor gray = standard(StandardColor::Gray);
    const QColor green = standard(StandardColor::Green);
    const QColor yellow = standard(StandardColor::Yellow);
    // Bytes that do not decode to a colour; the rows below expect the default or the fallback in
    // their place.
    const QByteArray junk("not a colour");
    using Loaded = std::vector<std::pair<QString, SettingValue>>;
    // Keys that a row does not name go unchecked. Binding also settles the kind: a port stored as
    // 65535.0 loads as quint16 65535 and goes back as an integer. Reminder rows are held to 1 to
    // 5, so 0 becomes 1 and 9 becomes 5, while a port that does not fit, such as 70000, gives way
    // to the default 53000 and is not cut off at the limit.
    const struct {
        const char* name;
        // Booleans are read by two rules. Strict ones take a boolean, 0 or 1 and otherwise keep
        // their default, so the text "false" for showNextCue and the 2 for nextCueBlinking both
        // give true because that is the default. Lenient ones read the value itself: "yes" and 2
        // are true, "no" and 0.0 are false.
        QVariantMap seed;
        Loaded loaded;
        QVariantMap stored; // an invalid value: the key is absent
    } rows[] = {
        {"stored language",
         {{"appLanguage", "ja"}},
         {{"appLanguage", AppLanguage::japanese}},
         {{"appLanguage", "ja"}}},
        {"unknown language gives the text table's",
         {{"appLanguage", "fr"}},
         {{"appLanguage", AppLanguage::simplifiedChinese}},
         {{"appLanguage", "zh-Hans"}}},
        {"choice by raw value",
         {{"timeDisplayMode", "只显示倒计时"},
          {"nextCueBlinkingMode", "方点走马灯"},
          {"playingCueFontDesign", "默认"}},
         {{"timeDisplayMode", TimeDisplayMode::remainingOnly},
          {"nextCueBlinkingMode", BlinkingMode::dots},
          {"playingCueFontDesign", FontDesign::defaultDesign}},
         {{"timeDisplayMode", "只显示倒计时"},
          {"nextCueBlinkingMode", "方点走马灯"},
          {"playingCueFontDesign", "默认"}}},
        {"case names and near misses are no raw values",
         {{"timeDisplayMode", "elapsedOnly"},
          {"playingCueBlinkingMode", " 方点走马灯"},
          {"elapsedTimeFontDesign", 3}},
         {{"timeDisplayMode", TimeDisplayMode::both},
          {"playingCueBlinkingMode", BlinkingMode::normal},
          {"elapsedTimeFontDesign", FontDesign::monospaced}},
         {{"timeDisplayMode", "同时显示"},
          {"playingCueBlinkingMode", "普通闪烁"},
          {"elapsedTimeFontDesign", "等宽"}}},
        {"reminder rows below the range",
         {{"micReminderRows", 0}},
         {{"micReminderRows", qint64(1)}},
         {{"micReminderRows", 1}}},
        {"reminder rows above the range",
         {{"micReminderRows", 9}},
         {{"micReminderRows", qint64(5)}},
         {{"micReminderRows", 5}}},
        {"reminder rows in range, as a whole double",
         {{"micReminderRows", 3.0}},
         {{"micReminderRows", qint64(3)}},
         {{"micReminderRows", 3}}},
        {"no other setting has a range",
         {{"activeCueFontSize", -12.5},
          {"micReminderBlinkCount", 0},
          {"playingCueDotsCount", -3},
          {"waveformHeight", 0}},
         {{"activeCueFontSize", -12.5},
          {"micReminderBlinkCount", qint64(0)},
          {"playingCueDotsCount", qint64(-3)},
          {"waveformHeight", 0.0}},
         {{"activeCueFontSize", -12.5},
          {"micReminderBlinkCount", 0},
          {"playingCueDotsCount", -3},
          {"waveformHeight", 0.0}}},
        {"port: a whole number that fits",
         {{"qlabPort", 8000}},
         {{"qlabPort", quint16(8000)}},
         {{"qlabPort", 8000}}},
        {"port: the top of the range",
         {{"qlabPort", 65535.0}},
         {{"qlabPort", quint16(65535)}},
         {{"qlabPort", 65535}}},
        {"port: digits as text",
         {{"qlabPort", "8000"}},
         {{"qlabPort", quint16(53000)}},
         {{"qlabPort", 53000}}},
        {"port: out of range",
         {{"qlabPort", 70000}},
         {{"qlabPort", quint16(53000)}},
         {{"qlabPort", 53000}}},
        {"port: negative",
         {{"qlabPort", -1}},
         {{"qlabPort", quint16(53000)}},
         {{"qlabPort", 53000}}},
        {"port: a fraction",
         {{"qlabPort", 8000.5}},
         {{"qlabPort", quint16(53000)}},
         {{"qlabPort", 53000}}},
        {"whole numbers reject fractions and booleans",
         {{"micReminderBlinkCount", 2.5}, {"nextCueDotsCount", true}},
         {{"micReminderBlinkCount", qint64(6)}, {"nextCueDotsCount", qint64(8)}},
         {{"micReminderBlinkCount", 6}, {"nextCueDotsCount", 8}}},
        {"numbers: an integer is a number, text and non-finite values are not",
         {{"waveformHeight", 200},
          {"micReminderLeadTime", "30"},
          {"micBadgeSize", std::numeric_limits<double>::quiet_NaN()},
          {"elapsedTimeCompensation", std::numeric_limits<double>::infinity()}},
         {{"waveformHeight", 200.0},
          {"micReminderLeadTime", 10.0},
          {"micBadgeSize", 28.0},
          {"elapsedTimeCompensation", 1.0}},
         {{"waveformHeight", 200.0},
          {"micReminderLeadTime", 10.0},
          {"micBadgeSize", 28.0},
          {"elapsedTimeCompensation", 1.0}}},
        {"host: any text, also empty; a number as its text",
         {{"qlabHost", ""}, {"playingCueFontName", 12}},
         {{"qlabHost", QString("")}, {"playingCueFontName", std::optional<QString>("12")}},
         {{"qlabHost", ""}, {"playingCueFontName", "12"}}},
        {"font names stay as stored",
         {{"nextCueTitleFontName", "Menlo-Regular"}},
         {{"nextCueTitleFontName", std::optional<QString>("Menlo-Regular")},
          {"nextCueFontName", std::optional<QString>()}},
         {{"nextCueTitleFontName", "Menlo-Regular"}, {"nextCueFontName", QVariant()}}},
        {"mic plot switch: stored false",
         {{"micPlotEnabled", false}},
         {{"micPlotEnabled", false}},
         {{"micPlotEnabled", false}}},
        {"mic plot switch: any stored value reads leniently",
         {{"micPlotEnabled", "no"}},
         {{"micPlotEnabled", false}},
         {{"micPlotEnabled", false}}},
        {"strict booleans: boolean, 0 and 1 only",
         {{"showTimer", 0},
          {"waveformMonoOnly", 1.0},
          {"showNextCue", "false"},
          {"nextCueBlinking", 2}},
         {{"showTimer", false},
          {"waveformMonoOnly", true},
          {"showNextCue", true},
          {"nextCueBlinking", true}},
         {{"showTimer", false},
          {"waveformMonoOnly", true},
          {"showNextCue", true},
          {"nextCueBlinking", true}}},
        {"plain booleans read leniently",
         {{"swapCuePositions", "yes"},
          {"playingCueBlinking", 2},
          {"micReminderSeparateWindow", 0.0}},
         {{"swapCuePositions", true},
          {"playingCueBlinking", true},
          {"micReminderSeparateWindow", false}},
         {{"swapCuePositions", true},
          {"playingCueBlinking", true},
          {"micReminderSeparateWindow", false}}},
        {"general waveform colour reaches both panels",
         {{"waveformFillColorData", archived(red)}},
         {{"waveformFillColor", red},
          {"playingCueWaveformFillColor", red},
          {"nextCueWaveformFillColor", red},
          {"playingCueWaveformStrokeColor", gray}},
         {{"waveformFillColorData", red},
          {"playingCueWaveformFillColorData", red},
          {"nextCueWaveformFillColorData", red},
          {"playingCueWaveformStrokeColorData", gray}}},
        {"a panel's own colour wins over the fallback",
         {{"waveformStrokeColorData", archived(red)},
          {"nextCueWaveformStrokeColorData", archived(blue)}},
         {{"playingCueWaveformStrokeColor", red}, {"nextCueWaveformStrokeColor", blue}},
         {{"playingCueWaveformStrokeColorData", red}, {"nextCueWaveformStrokeColorData", blue}}},
        {"unreadable colours take the default or the fallback",
         {{"micBadgeColorData", junk},
          {"playingCueBlinkingColorData", "green"},
          {"waveformFillColorData", archived(green)},
          {"playingCueWaveformFillColorData", junk}},
         {{"micBadgeColor", yellow},
          {"playingCueBlinkingColor", green},
          {"playingCueWaveformFillColor", green}},
         {{"micBadgeColorData", yellow},
          {"playingCueBlinkingColorData", green},
          {"playingCueWaveformFillColorData", green}}},
        {"a colour is read from its Data key only",
         {{"micBadgeColor", archived(red)}},
         {{"micBadgeColor", yellow}},
         {{"micBadgeColorData", yellow}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The model of the row before has written a full set of settings, and a key left over
        // would load as if it had been seeded.
        for (const QString& key : store.keys())
            store.remove(key);
        seed(row.seed);
        const OSCManager& model = build();
        for (const auto& [key, value] : row.loaded)
            expectSetting(model, key, value);
        // Looked at after the build and so after the write-back: a refused seed, like the text
        // "8000" for the port, must have been replaced by the value that was loaded.
        for (auto it = row.stored.begin(); it != row.stored.end(); ++it)
            expectStored(store, it.key(), it.value());
    }
}

TEST_F(SettingsStoreTest, StoredLanguageIsSharedWithTheTextTable)
{
    // Japanese is not the default, so the checks below can tell a language that was loaded from
    // one that was merely left alone.
    seed({{"appLanguage", "ja"}});
    const OSCManager& model = build();
    EXPECT_EQ(model.appLanguage.get(), AppLanguage::japanese);
    EXPECT_EQ(text->currentLanguage.get(), AppLanguage::japanese);
    EXPECT_EQ(languageChangedPosts, 2); // once by loading, once by binding

    // Starts the count again, so the single write that follows can be checked by itself.
    languageChangedPosts = 0;
    // Written through manager because the reference above is const. One assignment has to reach
    // the text table and the store, and must post the change once.
    manager->appLanguage = AppLanguage::english;
    EXPECT_EQ(text->currentLanguage.get(), AppLanguage::english);
    EXPECT_EQ(store.text("appLanguage"), "en");
    EXPECT_EQ(languageChangedPosts, 1);
}

TEST_F(SettingsStoreTest, ShowModeIsReadButNeverWritten)
{
    // Loading needs the exact text "performance"; the other values here give rehearsal. They stay
    // in the store as they are, unlike a refused port, which is overwritten with its default.
    const struct {
        const char* name;
        QVariant stored;
        ShowMode loaded;
    } rows[] = {
        {"performance", "performance", ShowMode::performance},
        {"rehearsal", "rehearsal", ShowMode::rehearsal},
        {"other case", "Performance", ShowMode::rehearsal},
        {"not text", 1, ShowMode::rehearsal},
        {"absent", QVariant(), ShowMode::rehearsal},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row before may have left its mode behind, and the last row needs the key to be
        // absent.
        store.remove("showMode");
        if (row.stored.isValid())
            store.setValue("showMode", row.stored);
        EXPECT_EQ(build().showMode.get(), row.loaded);
        // For the last row both sides are an invalid QVariant, which shows that the build did not
        // create the key.
        EXPECT_EQ(store.value("showMode"), row.stored);
    }
}

TEST_F(SettingsStoreTest, EveryWriteIsStoredAlsoWhenUnchanged)
{
    OSCManager& model = build();
    // Attached after building, so notices sent while the model is set up are not counted.
    QSignalSpy willChange(&model, &ObservableObject::objectWillChange);

    // The default, true, is already stored by now. Taking the key away makes it visible whether
    // the equal value is written again.
    store.remove("showTimer");
    model.showTimer = true; // the value it already has
    // The notice goes out although the value is the same, so an observer must not read it as proof
    // of a change.
    EXPECT_EQ(willChange.count(), 1);
    EXPECT_EQ(store.exactBool("showTimer"), true);

    model.playingCueFontName = QString("Menlo-Regular");
    EXPECT_EQ(store.text("playingCueFontName"), "Menlo-Regular");
    // A font name without a value removes its key, which is the state that loads as no font name
    // again.
    model.playingCueFontName = std::nullopt;
    EXPECT_FALSE(store.contains("playingCueFontName"));

    model.micReminderRows = 9; // only loading limits the rows
    // A model built from this store would load the 9 as 5.
    EXPECT_EQ(store.value("micReminderRows").toLongLong(), 9);

    model.nextCueBlinkingColor = standard(StandardColor::Purple);
    EXPECT_EQ(colorFromArchivedData(*store.data("nextCueBlinkingColorData")),
              standard(StandardColor::Purple));
    model.nextCueBlinkingColor = QColor(); // cannot be archived: the old colour stays
    EXPECT_EQ(colorFromArchivedData(*store.data("nextCueBlinkingColorData")),
              standard(StandardColor::Purple));

    model.qlabHost = QString("192.168.1.20"); // only stored; the link reads it when it opens
    EXPECT_EQ(store.text("qlabHost"), "192.168.1.20");
    model.timeDisplayMode = TimeDisplayMode::elapsedOnly;
    // Stored by its raw value and not by the name of the case, which loading would refuse:
    // "elapsedOnly" in the store gives the default, both.
    EXPECT_EQ(store.text("timeDisplayMode"), "只显示正计时");
}

TEST_F(SettingsStoreTest, TableRowsAreConsistent)
{
    // Keys of the text table, gathered first so that a label key with no text behind it is found
    // below. A row without a label is allowed.
    QSet<QString> textKeys;
    for (const LocalizedStringRow& row : LocalizedString::tableRows())
        textKeys.insert(QString::fromUtf8(row.key));
    QSet<QString> keys;
    for (const SettingDescriptor& row : settingsTable()) {
        SCOPED_TRACE(row.key.toStdString());
        // findSetting returns one row for a key, so a key used twice would leave the other row out
        // of its reach.
        EXPECT_FALSE(keys.contains(row.key));
        keys.insert(row.key);
        EXPECT_TRUE(row.labelKey.isEmpty() || textKeys.contains(row.labelKey))
            << row.labelKey.toStdString();
        // Compares two truth values, so it fails for a colour row with another rule and also for
        // another kind of row with the colour rule.
        EXPECT_EQ(row.read == ReadRule::colour, row.kind() == SettingKind::colour);
        // The language is a choice too but stands apart: for an unknown value it takes the text
        // table's language, so the raw-value rule must not be set on it.
        EXPECT_EQ(row.read == ReadRule::rawValue, row.kind() == SettingKind::blinkingMode ||
                                                      row.kind() == SettingKind::timeDisplayMode ||
                                                      row.kind() == SettingKind::fontDesign);
        if (!row.fallbackKey.isEmpty()) {
            // A fallback must be loaded before the row that falls back on it.
            const SettingDescriptor* fallback = findSetting(row.fallbackKey);
            ASSERT_NE(fallback, nullptr);
            EXPECT_EQ(fallback->kind(), SettingKind::colour);
            // Rows lie in one table, so a lower address is an earlier row. This depends on the
            // loop taking rows by reference; a copy would have an unrelated address.
            EXPECT_LT(fallback, &row);
        }
    }
}

namespace {

// A value of the setting's own type that differs from its default and survives loading.
SettingValue otherValue(const SettingDescriptor& row)
{
    return std::visit(
        [](const auto& v) -> SettingValue {
            using T = std::decay_t<decltype(v)>;
            // if constexpr keeps just the branch for the type at hand, so v + 1 is not compiled
            // for a colour. The port needs its cast, since v + 1 is an int there and would not
            // select the quint16 alternative.
            if constexpr (std::is_same_v<T, bool>)
                return !v;
            else if constexpr (std::is_same_v<T, qint64>)
                return v + 1;
            else if constexpr (std::is_same_v<T, quint16>)
                return quint16(v + 1);
            else if constexpr (std::is_same_v<T, double>)
                return v + 1.5;
            else if constexpr (std::is_same_v<T, QString>)
                return v + "0";
            else if constexpr (std::is_same_v<T, std::optional<QString>>)
                return std::optional<QString>("DejaVuSans-Bold");
            else if constexpr (std::is_same_v<T, QColor>)
                return standard(v == standard(StandardColor::Purple) ? StandardColor::Red
                                                                     : StandardColor::Purple);
            else if constexpr (std::is_same_v<T, AppLanguage>)
                return v == AppLanguage::english ? AppLanguage::japanese : AppLanguage::english;
            else if constexpr (std::is_same_v<T, BlinkingMode>)
                return v == BlinkingMode::dots ? BlinkingMode::marquee : BlinkingMode::dots;
            else if constexpr (std::is_same_v<T, TimeDisplayMode>)
                return v == TimeDisplayMode::remainingOnly ? TimeDisplayMode::elapsedOnly
                                                           : TimeDisplayMode::remainingOnly;
            else
                return v == FontDesign::serif ? FontDesign::rounded : FontDesign::serif;
        },
        row.defaultValue());
}

// A file that cannot be opened gives the same empty result as an empty file, so a caller has to
// check that there are bytes before it compares two results.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The settings window writes every row through assign: each kind reaches the field, the store,
// and a model started later.
TEST_F(SettingsStoreTest, AssignRoundTripsEverySetting)
{
    OSCManager& model = build();
    // Filled in table order, so written[i] is the value of row i when the reloaded model is
    // checked.
    std::vector<SettingValue> written;
    // Collects the kinds met on the way. Their number must equal the number of types a
    // SettingValue can hold, so a type that no row uses would fail the test.
    std::set<int> kinds;
    for (const SettingDescriptor& row : settingsTable()) {
        SCOPED_TRACE(row.key.toStdString());
        written.push_back(otherValue(row));
        kinds.insert(int(row.kind()));
        ASSERT_TRUE(row.assign(model, written.back()));
        EXPECT_TRUE(row.valueIn(model) == written.back()) << describe(row.valueIn(model));
    }
    EXPECT_EQ(kinds.size(), std::variant_size_v<SettingValue>);

    // Built from what the first model stored, so it shows that assign reached the store and not
    // just the field. Checking starts after the last row is assigned, and so a write that
    // disturbed another setting's key would show as well.
    OSCManager& reloaded = build();
    for (std::size_t i = 0; i < settingsTable().size(); ++i)
        expectSetting(reloaded, settingsTable()[i].key, written[i]);
}

TEST_F(SettingsStoreTest, AssignRefusesAValueOfAnotherKind)
{
    OSCManager& model = build();
    const QString file = dir.path() + "/defaults.json";
    // Brings the file up to date before it is read, so the defaults written by the build are part
    // of the baseline.
    ASSERT_TRUE(store.synchronize());
    const QByteArray before = fileBytes(file);
    // Without this, two failed reads would compare as equal at the end.
    ASSERT_FALSE(before.isEmpty());
    QSignalSpy willChange(&model, &ObservableObject::objectWillChange);

    // Refusal goes by exact type: a whole double is no integer, a QString is no optional font name
    // and an integer 0 is no boolean. Loading is more generous and does take a stored 0 for
    // showTimer.
    EXPECT_FALSE(findSetting("micBadgeSize")->assign(model, SettingValue(QString("40"))));
    EXPECT_FALSE(findSetting("micReminderBlinkCount")->assign(model, SettingValue(7.0)));
    EXPECT_FALSE(findSetting("playingCueFontName")->assign(model, SettingValue(QString("x"))));
    EXPECT_FALSE(findSetting("showTimer")->assign(model, SettingValue(qint64(0))));
    // A refused value must not announce a change either, since observers would then refresh for
    // nothing.
    EXPECT_EQ(willChange.count(), 0);
    EXPECT_EQ(model.micBadgeSize.get(), 28);
    // Flushes whatever a refused call might have left in the store, so that the byte comparison
    // would show it.
    ASSERT_TRUE(store.synchronize());
    EXPECT_EQ(fileBytes(file), before);
}

// Sliders bound what the window writes, never what loads.
TEST_F(SettingsStoreTest, SliderRangesHoldTheDefaultsAndDoNotClampAtLoad)
{
    // Counted, so that the loop cannot pass by finding no sliders.
    int sliders = 0;
    for (const SettingDescriptor& row : settingsTable()) {
        if (!row.slider)
            continue;
        SCOPED_TRACE(row.key.toStdString());
        ++sliders;
        // The std::get calls below depend on this: a number row holds a double and an integer row
        // a qint64, and asking for the wrong one throws.
        EXPECT_TRUE(row.kind() == SettingKind::number || row.kind() == SettingKind::integer);
        EXPECT_LT(row.slider->min, row.slider->max);
        EXPECT_GT(row.slider->step, 0);
        const SettingValue d = row.defaultValue();
        const double value = row.kind() == SettingKind::number ? std::get<double>(d)
                                                               : double(std::get<qint64>(d));
        // A default outside the range would be a value that the slider cannot show on a first
        // start.
        EXPECT_GE(value, row.slider->min);
        EXPECT_LE(value, row.slider->max);
    }
    EXPECT_EQ(sliders, 24);
    // The three numbers are minimum, maximum and step; the default of 28 lies inside 16 to 72.
    EXPECT_EQ(findSetting("micBadgeSize")->slider, (SliderRange{16, 72, 1}));
    EXPECT_EQ(findSetting("playingCueBorderWidth")->slider, (SliderRange{1, 10, 0.5}));
    EXPECT_EQ(findSetting("nextCueMarqueeHighlightRange")->slider, (SliderRange{0.05, 0.5, 0.01}));
    EXPECT_FALSE(findSetting("elapsedTimeCompensation")->slider);

    // The badge size of 100 lies above its slider's maximum of 72 and still loads as stored.
    // Reminder rows are different, as loading itself limits them.
    seed({{"micBadgeSize", 100.0}, {"playingCueDotsCount", qlonglong(500)}});
    OSCManager& model = build();
    EXPECT_EQ(model.micBadgeSize.get(), 100);
    EXPECT_EQ(model.playingCueDotsCount.get(), 500);
}
