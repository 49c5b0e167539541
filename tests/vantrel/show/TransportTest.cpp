#include "LinkTestSupport.h"
#include "ShowModelFixture.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

using ShowModeSwitchTest = ShowModelFixture;

TEST_F(ShowModeSwitchTest, SwitchLandsOneTurnLaterAndIsStored)
{
    OSCManager& model = build();
    store.remove("showMode");
    std::vector<ShowMode> seen;
    Subscription observer = model.showMode.subscribe([&](ShowMode mode) { seen.push_back(mode); });
    seen.clear(); // the current value on subscribing

    // The current mode: no task, nothing stored.
    model.setShowMode(ShowMode::rehearsal);
    runPostedWork();
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(store.contains("showMode"));

    model.setShowMode(ShowMode::performance);
    EXPECT_EQ(model.showMode.get(), ShowMode::rehearsal); // returns first
    EXPECT_FALSE(store.contains("showMode"));
    runPostedWork();
    EXPECT_EQ(model.showMode.get(), ShowMode::performance);
    EXPECT_EQ(store.value("showMode"), QVariant("performance"));
    EXPECT_EQ(seen, std::vector<ShowMode>{ShowMode::performance});

    // Two switches in one turn: the second finds the mode it asks for already set.
    model.setShowMode(ShowMode::rehearsal);
    model.setShowMode(ShowMode::rehearsal);
    runPostedWork();
    EXPECT_EQ(store.value("showMode"), QVariant("rehearsal"));
    EXPECT_EQ(seen, (std::vector<ShowMode>{ShowMode::performance, ShowMode::rehearsal}));

    // The stored mode is the one the next model starts in.
    model.setShowMode(ShowMode::performance);
    runPostedWork();
    observer = {};
    EXPECT_EQ(build().showMode.get(), ShowMode::performance);
}

TEST_F(ShowModeSwitchTest, SwitchForAModelThatIsGoneDoesNothing)
{
    build().setShowMode(ShowMode::performance);
    manager.reset();
    runPostedWork();
    EXPECT_FALSE(store.contains("showMode"));
}

} // namespace
