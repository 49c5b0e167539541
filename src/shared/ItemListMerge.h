#pragma once

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantrel {

// The three-way merge of a list whose items carry an identity, for two programs that save one
// settings file: what `mine` added, changed or removed since `base` is applied to `disk`, and
// every other item of `disk` stays as it is there.
// - removed (in base, not in mine): no item of that id is left;
// - changed (in both, not equal) or added (not in base): mine's item takes the place of the
//   disk's, or, where the disk has none, goes after the item that comes before it in mine and
//   is kept (first when there is none);
// - unchanged: the disk's item, or none when the disk lost it.
// Of several items with one id in a list, the first counts. `idOf` gives an item's id, a type
// QHash can key. Equality is the items' operator==.
template <typename Item, typename IdOf>
std::vector<Item> mergeItemLists(const std::vector<Item>& base, const std::vector<Item>& mine,
                                 const std::vector<Item>& disk, IdOf idOf)
{
    using Id = std::decay_t<decltype(idOf(std::declval<const Item&>()))>;
    const auto index = [&idOf](const std::vector<Item>& items) {
        QHash<Id, const Item*> byId;
        for (const Item& item : items) {
            if (!byId.contains(idOf(item)))
                byId.insert(idOf(item), &item);
        }
        return byId;
    };
    const QHash<Id, const Item*> baseById = index(base);
    const QHash<Id, const Item*> mineById = index(mine);
    const auto mineChanged = [&](const Id& id) {
        const auto m = mineById.constFind(id);
        if (m == mineById.cend())
            return false;
        const auto b = baseById.constFind(id);
        return b == baseById.cend() || !(**m == **b);
    };

    // The disk's list with this program's removals and changes.
    std::vector<Item> kept;
    QSet<Id> keptIds;
    for (const Item& item : disk) {
        const Id id = idOf(item);
        if (keptIds.contains(id) || (baseById.contains(id) && !mineById.contains(id)))
            continue;
        keptIds.insert(id);
        kept.push_back(mineChanged(id) ? *mineById.value(id) : item);
    }

    // This program's items the disk lacks, each after its predecessor in mine.
    QList<Item> first;
    QHash<Id, QList<Item>> after;
    std::optional<Id> anchor;
    QSet<Id> placed;
    for (const Item& item : mine) {
        const Id id = idOf(item);
        if (keptIds.contains(id)) {
            anchor = id;
            continue;
        }
        if (placed.contains(id) || !mineChanged(id))
            continue;
        placed.insert(id);
        (anchor ? after[*anchor] : first).append(item);
    }

    std::vector<Item> merged(first.cbegin(), first.cend());
    merged.reserve(kept.size() + std::size_t(placed.size()));
    for (Item& item : kept) {
        const QList<Item> following = after.value(idOf(item));
        merged.push_back(std::move(item));
        merged.insert(merged.end(), following.cbegin(), following.cend());
    }
    return merged;
}

} // namespace vantrel
