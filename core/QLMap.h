#pragma once
// Ordered map with copy-out lookups.

#include <iterator>
#include <map>

namespace quorlane {

/** A standard ordered map from K to V (by K's less-than). Owners also search, iterate and
    erase through the map inside (getItems).
    Threads: not locked; its owner locks it. Adding allocates; lookups never do. */
template <class K, class V>
class QLMap
{
public:
    QLMap() = default;
    QLMap(const QLMap&) = default;
    QLMap& operator=(const QLMap&) = default;
    virtual ~QLMap() = default;

    /** Inserts (k, v) when k is absent; an existing key keeps its value. Allocates. */
    void addItem(const K& k, const V& v) { items.emplace(k, v); }

    /** Copies the value of k into out and answers true; false (out untouched) when k is absent. */
    bool valueForKey(const K& k, V& out) const
    {
        const auto found = items.find(k);
        if (found == items.end())
            return false;
        out = found->second;
        return true;
    }

    /** The i-th key in ascending order; a default-constructed key when i is not a valid index. */
    K getKeyAtIndex(int i) const
    {
        if (i < 0 || i >= getCount())
            return K{};
        auto it = items.begin();
        std::advance(it, i);
        return it->first;
    }

    /** Number of keys. */
    int getCount() const { return static_cast<int>(items.size()); }

    /** The standard map inside. */
    std::map<K, V>& getItems() { return items; }
    const std::map<K, V>& getItems() const { return items; }

private:
    std::map<K, V> items;
};

}   // namespace quorlane
