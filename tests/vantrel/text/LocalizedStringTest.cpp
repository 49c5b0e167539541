/*
 * Exercises the table of translated texts and the current language that selects among them.
 * Construction reads the language from a settings store, and an assignment then runs through
 * subscribers, the store and a notification, in that order. Lookups try the current language, then
 * simplified Chinese, then return the key itself. Most tests use a temporary store and their own
 * notification centre, while the last one works on the process-wide objects and has to put the
 * store's file back.
 */
#include "text/LocalizedString.h"

#include "shared/NotificationCenter.h"
#include "shared/UserDefaults.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace vantrel;

namespace {

// A table over its own store and notification centre; counts "languageChanged" posts from
// before the table exists, so the post at construction is seen too.
struct LocalizedStringTest : ::testing::Test {
    // Members are initialised from top to bottom, so the order matters: defaults needs the path of
    // dir, and observer needs center and posts.
    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + "/defaults.json"};
    NotificationCenter center;
    std::vector<Notification> posts;
    Subscription observer = center.addObserver(languageChangedNotification,
                                               [this](const Notification& n) { posts.push_back(n); });

    // Called by the tests rather than in the fixture's setup, so that a test can first put a value
    // in the store for the constructor to find.
    std::unique_ptr<LocalizedString> makeTable()
    {
        return std::make_unique<LocalizedString>(defaults, center);
    }
    std::optional<QString> stored() const { return defaults.text(LocalizedString::languageKey); }
};

} // namespace

TEST_F(LocalizedStringTest, StartAppliesOnlyAnExactStoredLanguage)
{
    // A valid stored value posts even when it changes nothing: "zh-Hans" gives one post, while an
    // empty store gives the same language with none. The number and the boolean must not be read
    // as text.
    const struct {
        QVariant stored; // invalid: nothing stored
        AppLanguage language;
        int posts;
    } rows[] = {
        {QVariant(), AppLanguage::simplifiedChinese, 0},
        {QString("ja"), AppLanguage::japanese, 1},
        {QString("zh-Hant"), AppLanguage::traditionalChinese, 1},
        {QString("zh-Hans"), AppLanguage::simplifiedChinese, 1},
        {QString("EN"), AppLanguage::simplifiedChinese, 0},
        {QString("en-US"), AppLanguage::simplifiedChinese, 0},
        {QString(""), AppLanguage::simplifiedChinese, 0},
        {qlonglong(1), AppLanguage::simplifiedChinese, 0},
        {true, AppLanguage::simplifiedChinese, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored.toString().toStdString());
        // The rows share one store, so the previous value has to go first; the row with nothing
        // stored depends on it.
        defaults.remove(LocalizedString::languageKey);
        if (row.stored.isValid()) {
            ASSERT_TRUE(defaults.setValue(LocalizedString::languageKey, row.stored));
        }
        // The centre is shared by the rows as well, so only posts from the construction below may
        // count.
        posts.clear();

        const auto table = makeTable();
        EXPECT_EQ(table->currentLanguage.get(), row.language);
        ASSERT_EQ(int(posts.size()), row.posts);
        for (const Notification& post : posts)
            EXPECT_TRUE(post.userInfo.isEmpty());
        // A bad stored value is left exactly as it was: nothing is written.
        EXPECT_EQ(defaults.value(LocalizedString::languageKey), row.stored);
    }
}

TEST_F(LocalizedStringTest, EveryAssignmentPublishesThenStoresThenPosts)
{
    const auto table = makeTable();
    std::vector<QString> events;
    QObject::connect(table.get(), &ObservableObject::objectWillChange,
                     [&] { events.push_back("willChange"); });
    Subscription subscription = table->currentLanguage.subscribe([&](AppLanguage language) {
        // Recording the stored text along with the event shows when the write happens: a
        // subscriber still sees the old value, an observer of the post sees the new one.
        events.push_back("subscriber " + rawValue(language) + " stored "
                         + stored().value_or("none"));
    });
    Subscription order = center.addObserver(languageChangedNotification, [&](const Notification&) {
        events.push_back("posted " + rawValue(table->currentLanguage.get()) + " stored "
                         + stored().value_or("none"));
    });
    // Drops the call that subscribe() makes at once with the current value.
    events.clear();

    table->setCurrentLanguage(AppLanguage::english);
    // Changes the store behind the table's back. The table stays on English, so the next
    // assignment is of an equal value and still has to replace "ja".
    defaults.setString(LocalizedString::languageKey, "ja"); // the same language must store again
    table->currentLanguage = AppLanguage::english; // a view bound to the field writes it so

    const std::vector<QString> expected{
        "willChange", "subscriber en stored none", "posted en stored en",
        "willChange", "subscriber en stored ja",   "posted en stored en",
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(posts.size(), 2u);
    EXPECT_EQ(stored(), QString("en"));
}

TEST_F(LocalizedStringTest, AStoredLanguageCarriesOverToTheNextStart)
{
    // The temporary table is gone at the end of this statement, so only what it wrote to defaults
    // can survive.
    makeTable()->setCurrentLanguage(AppLanguage::traditionalChinese);
    // Writes the settings to disk, where the second UserDefaults reads them from the same path.
    ASSERT_TRUE(defaults.synchronize());

    UserDefaults reopened(defaults.filePath());
    NotificationCenter otherCenter;
    int otherPosts = 0;
    // Has to be registered before the table is built, or the post made during construction would
    // be missed.
    Subscription count = otherCenter.addObserver(languageChangedNotification,
                                                 [&](const Notification&) { ++otherPosts; });
    LocalizedString restarted(reopened, otherCenter);
    EXPECT_EQ(restarted.currentLanguage.get(), AppLanguage::traditionalChinese);
    EXPECT_EQ(otherPosts, 1);
}

TEST_F(LocalizedStringTest, LookupsFallBackToSimplifiedChineseThenToTheKey)
{
    const auto table = makeTable();
    table->setStrings({
        {"full", {{AppLanguage::simplifiedChinese, "简"}, {AppLanguage::traditionalChinese, "繁"},
                  {AppLanguage::english, "En"}, {AppLanguage::japanese, "日"}}},
        {"noEnglish", {{AppLanguage::simplifiedChinese, "简"}, {AppLanguage::japanese, "日"}}},
        {"japaneseOnly", {{AppLanguage::japanese, "日"}}},
        {"empty", {}},
    });
    // "noEnglish" in English falls back to "简". "japaneseOnly" in English gives its key, because
    // Japanese is never used as a fallback.
    const struct {
        const char* key;
        const char* texts[4]; // per allAppLanguages()
    } rows[] = {
        {"full", {"简", "繁", "En", "日"}},
        {"noEnglish", {"简", "简", "简", "日"}},
        {"japaneseOnly", {"japaneseOnly", "japaneseOnly", "japaneseOnly", "日"}},
        {"empty", {"empty", "empty", "empty", "empty"}},
        {"notInTheTable", {"notInTheTable", "notInTheTable", "notInTheTable", "notInTheTable"}},
        {"", {"", "", "", ""}},
    };
    // The index does double duty: it picks the language and the matching column of texts.
    for (std::size_t i = 0; i < allAppLanguages().size(); ++i) {
        table->setCurrentLanguage(allAppLanguages()[i]);
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.key) + " in " + rawValue(allAppLanguages()[i]).toStdString());
            EXPECT_EQ(table->localized(row.key), QString::fromUtf8(row.texts[i]));
        }
    }
}

TEST_F(LocalizedStringTest, LookupsBeforeRegistrationGiveTheKey)
{
    // With English already chosen at construction, the first lookups return keys because the table
    // is empty, not because of the language.
    defaults.setString(LocalizedString::languageKey, "en");
    const auto table = makeTable();
    EXPECT_TRUE(table->strings().isEmpty());
    for (const char* key : {"version", "font", "systemDefault", "missing"})
        EXPECT_EQ(table->localized(key), QString(key));

    table->registerStringsInto();
    EXPECT_EQ(table->localized("version"), "Version");
    EXPECT_EQ(table->localized("missing"), "missing");
}

TEST_F(LocalizedStringTest, RegistrationFillsEveryRowAndLeavesTheLanguageAlone)
{
    const auto table = makeTable();
    table->setCurrentLanguage(AppLanguage::japanese);
    // The language change above has posted already; clearing here leaves only what setStrings()
    // and registration might post.
    posts.clear();
    int changes = 0;
    QObject::connect(table.get(), &ObservableObject::objectWillChange, [&] { ++changes; });

    // Plants a different text under a real key, so the test can tell whether registration
    // overwrites it.
    table->setStrings({{"version", {{AppLanguage::japanese, "old"}}}});
    table->registerStringsInto();
    // Kept to compare with the table after a second registration, which must change nothing.
    const LocalizedString::Table once = table->strings();
    table->registerStringsInto();

    EXPECT_EQ(table->strings(), once);
    EXPECT_EQ(table->localized("version"), "バージョン"); // the earlier entry was replaced
    EXPECT_EQ(table->currentLanguage.get(), AppLanguage::japanese);
    EXPECT_TRUE(posts.empty());
    EXPECT_EQ(changes, 0);
    // The row count is also checked in two tests below, so adding or removing a row means updating
    // all three.
    EXPECT_EQ(once.size(), 86);
}

TEST(LocalizedStringTableTest, EveryRowHasFourTextsUnderAUniqueKey)
{
    const auto& rows = LocalizedString::tableRows();
    ASSERT_EQ(rows.size(), 86u);
    QSet<QString> keys;
    for (const LocalizedStringRow& row : rows) {
        SCOPED_TRACE(row.key);
        // Tested before the insert, so the second use of a key is the one that fails.
        EXPECT_FALSE(keys.contains(row.key)) << "duplicate key";
        keys.insert(row.key);
        for (const char* text : row.texts) {
            // Stops at a null text before it is converted. The trim below makes a text of blanks
            // fail too.
            ASSERT_NE(text, nullptr);
            EXPECT_FALSE(QString::fromUtf8(text).trimmed().isEmpty());
        }
    }
    // The one format row is filled with a single integer in every language.
    for (const LocalizedStringRow& row : rows) {
        // Limited to this key because other texts may hold a bare percent sign, as the "percent"
        // row does. The text is used as a printf format with one argument, so a second "%" would
        // read an argument that was not passed.
        if (QString(row.key) != "micReminderRows")
            continue;
        for (const char* text : row.texts)
            EXPECT_EQ(QString::fromUtf8(text).count("%"), 1) << text;
        // Index 2 is English in the order of allAppLanguages().
        EXPECT_EQ(QString::asprintf(row.texts[2], 2), "2 row(s)");
    }
}

TEST(LocalizedStringTableTest, TheShellsRowsReadAsWritten)
{
    // Lookups return the text unformatted: "%d" comes back as it stands, and filling in the number
    // is left to the caller.
    const struct {
        const char* key;
        const char* texts[4];
    } rows[] = {
        {"version", {"版本", "版本", "Version", "バージョン"}},
        {"font", {"字体", "字體", "Font", "フォント"}},
        {"systemDefault", {"系统默认", "系統預設", "System Default", "システムデフォルト"}},
        {"micReminderRows", {"%d 行", "%d 行", "%d row(s)", "%d 行"}},
        {"seconds", {"秒", "秒", "sec", "秒"}},
        {"percent", {"%", "%", "%", "%"}},
        {"automaticallyCheckForUpdates",
         {"自动检查更新", "自動檢查更新", "Automatically Check for Updates", "自動的に更新を確認"}},
        {"playingCueSettings", {"PLAYING CUE", "PLAYING CUE", "PLAYING CUE", "PLAYING CUE"}},
    };
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + "/defaults.json");
    NotificationCenter center;
    LocalizedString table(defaults, center);
    table.registerStringsInto();
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < allAppLanguages().size(); ++i) {
            SCOPED_TRACE(std::string(row.key) + " in " + rawValue(allAppLanguages()[i]).toStdString());
            table.setCurrentLanguage(allAppLanguages()[i]);
            EXPECT_EQ(table.localized(row.key), QString::fromUtf8(row.texts[i]));
        }
    }
}

TEST(LocalizedStringSharedTest, SharedTableUsesTheProcessStoreAndCentre)
{
    LocalizedString& shared = LocalizedString::shared();
    EXPECT_EQ(&shared, &LocalizedString::shared());
    LocalizedString::registerStrings();
    // Taken after the first registration, so the comparison shows that registering again is
    // harmless to the shared table.
    const LocalizedString::Table once = shared.strings();
    LocalizedString::registerStrings();
    EXPECT_EQ(shared.strings(), once);
    EXPECT_EQ(once.size(), 86);

    int posts = 0;
    Subscription count = NotificationCenter::defaultCenter().addObserver(
        languageChangedNotification, [&](const Notification&) { ++posts; });
    shared.setCurrentLanguage(AppLanguage::english);
    EXPECT_EQ(posts, 1);
    // The key is spelled out instead of using languageKey, so a change to the stored name, which
    // would lose users' saved choice, fails here.
    EXPECT_EQ(UserDefaults::standard().text("appLanguage"), QString("en"));
    EXPECT_EQ(shared.localized("version"), "Version");

    // A program may choose its own store after the table exists; the table follows it.
    const QString original = UserDefaults::standard().filePath();
    QTemporaryDir dir;
    UserDefaults::setStandardFile(dir.path() + "/replaced.json");
    // The table was built while the old file was in use, so this passes only if the store is
    // looked up at the time of the write.
    shared.setCurrentLanguage(AppLanguage::japanese);
    EXPECT_EQ(UserDefaults::standard().text("appLanguage"), QString("ja"));
    // Restored before the last assignment, so that simplified Chinese is written to the original
    // store and nothing later uses a file in the temporary directory.
    UserDefaults::setStandardFile(original);
    shared.setCurrentLanguage(AppLanguage::simplifiedChinese);
}
