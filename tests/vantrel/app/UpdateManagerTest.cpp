/*
 * Checks how the automatic-check flag and the check interval pass between the defaults store, the
 * manager's observable fields and the updater backend. A fake backend appends its calls to a
 * string list owned by the fixture, so a test can compare the exact calls and their order. The
 * manager takes its starting values from the store when it is constructed, so tests seed the store
 * first and clear the log when only later calls matter. A restart is played by dropping the
 * manager, reopening the store on the same file and building a new manager.
 */
#include "platform/UpdateManager.h"

#include "platform/UpdaterBackend.h"

#include "shared/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace vantrel;

namespace {

// A framework that writes down what it was asked.
class FakeFramework final : public UpdaterBackend {
public:
    // The two flags are independent, so a test can refuse the controller or give one that has no
    // updater.
    FakeFramework(QStringList& log, bool givesController = true, bool hasUpdater = true)
        : m_log(log), m_givesController(givesController), m_hasUpdater(hasUpdater)
    {
    }
    bool startUpdaterController() override
    {
        m_log << "start";
        return m_givesController;
    }
    // Not logged, so the expected logs don't depend on how often the manager asks.
    bool hasUpdater() const override { return m_hasUpdater; }
    void setAutomaticallyChecksForUpdates(bool enabled) override
    {
        // The bool is written as 1 or 0, giving "automatic 1" or "automatic 0".
        m_log << QStringLiteral("automatic %1").arg(enabled);
    }
    // The default number format keeps six significant digits: 604800 appears in full, but 1000000
    // would appear as 1e+06.
    void setUpdateCheckInterval(double seconds) override { m_log << QStringLiteral("interval %1").arg(seconds); }
    void checkForUpdates() override { m_log << "check"; }

private:
    // Refers to the fixture's list, so the entries can still be read after the manager and its
    // backend are gone.
    QStringList& m_log;
    bool m_givesController;
    bool m_hasUpdater;
};

struct UpdateManagerTest : ::testing::Test {
    QTemporaryDir dir;
    QString path = dir.path() + "/defaults.json";
    // Held by pointer so that restartStore can close the store and open it again.
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(path);
    QStringList log;

    std::unique_ptr<UpdateManager> makeManager()
    {
        return std::make_unique<UpdateManager>(*defaults, std::make_unique<FakeFramework>(log));
    }
    void restartStore()
    {
        // The old store is destroyed first. Assigning directly would build the new one while the
        // old one still had the same file open.
        defaults.reset();
        defaults = std::make_unique<UserDefaults>(path);
    }
};

} // namespace

TEST_F(UpdateManagerTest, FirstStartChecksDailyAndWritesNothing)
{
    auto manager = makeManager();
    EXPECT_TRUE(manager->automaticallyChecksForUpdates.get());
    EXPECT_EQ(manager->updateCheckInterval.get(), 86400);
    // The order counts: the controller is started before either setting is passed on. 86400
    // seconds is 24 * 60 * 60, one day.
    EXPECT_EQ(log, (QStringList{"start", "automatic 1", "interval 86400"}));
    EXPECT_NE(manager->updaterController(), nullptr);
    EXPECT_TRUE(defaults->keys().isEmpty());
}

TEST_F(UpdateManagerTest, StoredValuesCountOnlyWhenTheyQualifyAndAreNotRewritten)
{
    // The expected columns show the fallbacks: a missing or unsuitable flag gives true, and a
    // missing or unsuitable interval gives 86400. Each value is judged on its own.
    const struct {
        const char* name;
        std::function<void(UserDefaults&)> store;
        bool automatic;
        double interval;
    } rows[] = {
        {"booleans and doubles", [](UserDefaults& d) { d.setBool("automaticallyChecksForUpdates", false);
                                                       d.setDouble("updateCheckInterval", 604800); }, false, 604800},
        {"the numbers 0 and 1, an integer interval", [](UserDefaults& d) {
             d.setInteger("automaticallyChecksForUpdates", 0); d.setInteger("updateCheckInterval", 3600); }, false, 3600},
        {"the number 1", [](UserDefaults& d) { d.setDouble("automaticallyChecksForUpdates", 1.0); }, true, 86400},
        {"another number", [](UserDefaults& d) { d.setInteger("automaticallyChecksForUpdates", 2); }, true, 86400},
        {"texts", [](UserDefaults& d) { d.setString("automaticallyChecksForUpdates", "false");
                                        // Texts are not converted, so "false" leaves the flag at
                                        // true and "3600" leaves the interval at 86400.
                                        d.setString("updateCheckInterval", "3600"); }, true, 86400},
        {"an interval that is no number", [](UserDefaults& d) { d.setBool("updateCheckInterval", true); }, true, 86400},
        {"a non-finite interval", [](UserDefaults& d) { d.setDouble("updateCheckInterval", std::nan("")); }, true, 86400},
        {"an unusual interval", [](UserDefaults& d) { d.setDouble("updateCheckInterval", 1234.5); }, true, 1234.5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one store. Without this the 3600 stored by the second row would still be
        // there in the third, which expects 86400.
        for (const QString& key : defaults->keys())
            defaults->remove(key);
        row.store(*defaults);
        // The kind is recorded beside the value, because a rewrite could keep an equal value and
        // still turn the number 0 into a boolean.
        const auto flagKind = defaults->kindOf("automaticallyChecksForUpdates");
        const QVariant storedFlag = defaults->value("automaticallyChecksForUpdates");
        const auto intervalKind = defaults->kindOf("updateCheckInterval");
        const QVariant storedInterval = defaults->value("updateCheckInterval");
        log.clear();

        auto manager = makeManager();
        EXPECT_EQ(manager->automaticallyChecksForUpdates.get(), row.automatic);
        EXPECT_EQ(manager->updateCheckInterval.get(), row.interval);
        EXPECT_EQ(log, (QStringList{"start", QStringLiteral("automatic %1").arg(row.automatic),
                                    QStringLiteral("interval %1").arg(row.interval)}));
        // Left as they were until the operator changes a setting.
        EXPECT_EQ(defaults->kindOf("automaticallyChecksForUpdates"), flagKind);
        EXPECT_EQ(defaults->value("automaticallyChecksForUpdates"), storedFlag);
        EXPECT_EQ(defaults->kindOf("updateCheckInterval"), intervalKind);
        // Compared as text because the non-finite row stores NaN, which is not equal to itself.
        EXPECT_EQ(defaults->value("updateCheckInterval").toString(), storedInterval.toString());
    }
}

TEST_F(UpdateManagerTest, EveryAssignmentReachesTheFrameworkAndIsStoredAcrossARestart)
{
    auto manager = makeManager();
    // Drops the start-up calls, so that the log below holds just what the assignments cause.
    log.clear();
    std::vector<bool> seen;
    Subscription subscription = manager->automaticallyChecksForUpdates.subscribe([&](bool v) { seen.push_back(v); });

    manager->setAutomaticallyChecksForUpdates(false);
    manager->setAutomaticallyChecksForUpdates(false); // unchanged: forwarded and stored again
    manager->setUpdateCheckInterval(604800);          // the weekly choice
    manager->setUpdateCheckInterval(std::nan(""));    // refused
    // The refused NaN leaves no entry, while the repeated false leaves a second one.
    EXPECT_EQ(log, (QStringList{"automatic 0", "automatic 0", "interval 604800"}));
    // The leading true is the current value, delivered on subscribing. The two that follow show
    // that an unchanged assignment notifies as well.
    EXPECT_EQ(seen, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(defaults->kindOf("automaticallyChecksForUpdates"), UserDefaults::Kind::Boolean);
    EXPECT_EQ(defaults->kindOf("updateCheckInterval"), UserDefaults::Kind::Double);
    EXPECT_EQ(manager->updateCheckInterval.get(), 604800);

    // The manager goes before the store is replaced, since it was built on the old store object
    // and writes settings to it.
    manager.reset();
    restartStore();
    log.clear();
    manager = makeManager();
    EXPECT_FALSE(manager->automaticallyChecksForUpdates.get());
    EXPECT_EQ(manager->updateCheckInterval.get(), 604800);
    EXPECT_EQ(log, (QStringList{"start", "automatic 0", "interval 604800"}));
}

// The settings window binds the fields themselves: a plain write forwards and stores too.
TEST_F(UpdateManagerTest, WritingTheFieldsForwardsAndStoresAsTheSettersDo)
{
    auto manager = makeManager();
    log.clear();

    // Assigns to the observable field itself, not through the setter, and must have the same
    // effects.
    manager->automaticallyChecksForUpdates = false;
    manager->updateCheckInterval = 3600;
    manager->updateCheckInterval = 3600; // unchanged: forwarded and stored again
    EXPECT_EQ(log, (QStringList{"automatic 0", "interval 3600", "interval 3600"}));
    EXPECT_EQ(defaults->exactBool("automaticallyChecksForUpdates"), false);
    EXPECT_EQ(defaults->number("updateCheckInterval"), 3600);

    // A non-finite interval is taken back to the last one, which goes out and is stored again.
    log.clear();
    std::vector<double> seen;
    Subscription subscription =
        manager->updateCheckInterval.subscribe([&](double v) { seen.push_back(v); });
    manager->updateCheckInterval = std::numeric_limits<double>::infinity();
    EXPECT_EQ(manager->updateCheckInterval.get(), 3600);
    // Only the last value is pinned, so a subscriber may be told of the infinity before it is
    // taken back.
    EXPECT_EQ(seen.back(), 3600);
    // A single entry shows that the infinity itself did not reach the framework.
    EXPECT_EQ(log, (QStringList{"interval 3600"}));
    EXPECT_EQ(defaults->number("updateCheckInterval"), 3600);
}

TEST_F(UpdateManagerTest, WithoutAControllerSettingsStillPersistAndNothingIsForwarded)
{
    // Without a controller neither settings nor checks are forwarded. With a controller but no
    // updater the settings are held back, yet the manual check still goes out.
    const struct {
        const char* name;
        bool framework;
        bool givesController;
        bool hasUpdater;
        QStringList expectedLog; // after construction, two settings and a manual check
    } rows[] = {
        {"no framework configured", false, false, false, {}},
        {"no controller given", true, false, true, {"start"}},
        {"a controller without updater", true, true, false, {"start", "check"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString& key : defaults->keys())
            defaults->remove(key);
        log.clear();
        // Stays null in the first row, so the manager is also built with no backend at all.
        std::unique_ptr<UpdaterBackend> framework;
        if (row.framework)
            framework = std::make_unique<FakeFramework>(log, row.givesController, row.hasUpdater);
        // Lives for one row only, so each row starts with a new manager that reads the emptied
        // store.
        UpdateManager manager(*defaults, std::move(framework));
        EXPECT_EQ(manager.updaterController() != nullptr, row.givesController);

        manager.setAutomaticallyChecksForUpdates(false);
        manager.setUpdateCheckInterval(3600);
        manager.checkForUpdates();
        EXPECT_EQ(log, row.expectedLog);
        // The same in every row: storing a setting does not depend on whether it could be
        // forwarded.
        EXPECT_EQ(defaults->exactBool("automaticallyChecksForUpdates"), false);
        EXPECT_EQ(defaults->number("updateCheckInterval"), 3600);
    }
}
