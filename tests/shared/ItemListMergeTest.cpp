#include "shared/ItemListMerge.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantrel;

namespace {

// An item as "id=value"; the id is what comes before "=".
using Items = std::vector<std::string>;

// An item without "=" is its own id, since find then gives npos and substr takes the whole string.
Items merge(const Items& base, const Items& mine, const Items& disk)
{
    return mergeItemLists(base, mine, disk, [](const std::string& item) {
        return QString::fromStdString(item.substr(0, item.find('=')));
    });
}

} // namespace

TEST(ItemListMergeTest, MyChangesGoIntoTheDisksList)
{
    // Where both sides touched an id, mine wins. Position comes from my list: in the third row b
    // follows a in mine, so it lands after a on disk, behind the x that only the disk has. Of a
    // repeated id the first item stays.
    const struct {
        const char* name;
        Items base, mine, disk, merged;
    } rows[] = {
        {"nothing changed: the disk's list", {"a=1"}, {"a=1"}, {"a=2", "b=1"}, {"a=2", "b=1"}},
        {"both added", {}, {"a=1"}, {"b=1"}, {"a=1", "b=1"}},
        {"an addition goes after its predecessor",
         {"a=1", "c=1"},
         {"a=1", "b=1", "c=1"},
         {"x=1", "a=1", "c=1"},
         {"x=1", "a=1", "b=1", "c=1"}},
        {"additions in a row stay in order",
         {"a=1"},
         {"a=1", "b=1", "c=1"},
         {"a=1", "x=1"},
         {"a=1", "b=1", "c=1", "x=1"}},
        {"I removed one", {"a=1", "b=1"}, {"b=1"}, {"a=1", "b=1", "c=1"}, {"b=1", "c=1"}},
        {"I changed one, the other program another",
         {"a=1", "b=1"},
         {"a=2", "b=1"},
         {"a=1", "b=3"},
         {"a=2", "b=3"}},
        {"the other program removed one I did not touch",
         {"a=1", "b=1"},
         {"a=1", "b=1"},
         {"b=1"},
         {"b=1"}},
        {"the other program removed one I changed: mine comes back",
         {"a=1", "b=1"},
         {"a=1", "b=2"},
         {"a=1"},
         {"a=1", "b=2"}},
        {"both added the same id: mine", {}, {"a=1"}, {"a=2"}, {"a=1"}},
        {"nothing saved before: all mine goes in, the disk's stay",
         {},
         {"a=1", "b=1"},
         {"c=1", "a=1"},
         {"c=1", "a=1", "b=1"}},
        {"a repeated id counts once", {}, {"a=1", "a=2"}, {"b=1", "b=2"}, {"a=1", "b=1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(merge(row.base, row.mine, row.disk), row.merged);
    }
}
