#pragma once
// Vector that answers a bad index with its filler item or a logged zero item.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/QLLogger.h"

namespace quorlane {

/** A standard vector of T that never throws at a bad index: itemAt answers the filler item
    when one is set, else a zero item after an "ERROR" log line; setItemAt grows the vector
    (with copies of the filler when one is set). Assignment is copy(), which never shrinks.

    Threads: not locked; its owner locks it. Growing allocates; reads never do. */
template <class T>
class QLVector
{
public:
    /** No items, no filler. */
    QLVector() = default;
    /** The items, the filler and the filler flag of the source. Allocates. */
    QLVector(const QLVector& other) : items(other.items), hasFiller(other.hasFiller), filler(other.filler) {}
    /** The same as copy(other): filler and filler flag stay. Allocates when it grows. */
    QLVector& operator=(const QLVector& other)
    {
        copy(other);
        return *this;
    }
    virtual ~QLVector() = default;

    /** A copy of item i when 0 <= i < count; otherwise the filler when one is set (silently),
        else a zero item (zero number, null pointer, empty string or shared pointer) after the
        log line "[ERROR] itemAt Attempting to access item i out of range count". */
    T itemAt(int i) const
    {
        const int n = getCount();
        if (i >= 0 && i < n)
            return items[static_cast<std::size_t>(i)];
        if (hasFiller)
            return filler;
        QL_LOG("ERROR", "itemAt", "Attempting to access item %d out of range %d", i, n);
        return T{};
    }

    /** Item i = v. When i >= count the vector first grows to i + 1 items: copies of the
        filler when one is set, else value-initialised items. A negative i changes nothing.
        Allocates when it grows. */
    void setItemAt(int i, const T& v)
    {
        if (i < 0)
            return;
        const auto index = static_cast<std::size_t>(i);
        if (index >= items.size())
        {
            T value = v;   // v may be an item of this vector, which growing moves
            if (hasFiller)
                items.resize(index + 1, filler);
            else
                items.resize(index + 1);
            items[index] = std::move(value);
            return;
        }
        items[index] = v;
    }

    /** Standard resize with value-initialised new items; when it grew and a filler is set,
        the new items are set to the filler. A negative n changes nothing. */
    void resize(int n)
    {
        if (n < 0)
            return;
        const std::size_t before = items.size();
        items.resize(static_cast<std::size_t>(n));
        if (hasFiller)
            for (std::size_t k = before; k < items.size(); ++k)
                items[k] = filler;
    }

    /** Inserts v before item i when 0 <= i < count; setItemAt(i, v) when i >= count; a
        negative i changes nothing. Allocates. */
    void insertItemAt(int i, const T& v)
    {
        if (i < 0)
            return;
        if (i < getCount())
            items.insert(items.begin() + i, v);
        else
            setItemAt(i, v);
    }

    /** Erases item i when 0 <= i < count, else nothing. Never allocates. */
    void removeItemAt(int i)
    {
        if (i >= 0 && i < getCount())
            items.erase(items.begin() + i);
    }

    /** Exchanges items i and j; nothing unless both are valid indices. */
    void swap(int i, int j)
    {
        const int n = getCount();
        if (i < 0 || j < 0 || i >= n || j >= n)
            return;
        std::iter_swap(items.begin() + i, items.begin() + j);
    }

    /** Overwrites the first items with other's items, first growing to other's count (with
        value-initialised items, not the filler) when shorter. Never shrinks: items beyond
        other's count stay. Filler and filler flag are not touched. */
    void copy(const QLVector& other)
    {
        if (&other == this)
            return;
        if (items.size() < other.items.size())
            items.resize(other.items.size());
        for (std::size_t k = 0; k < other.items.size(); ++k)
            items[k] = other.items[k];
    }

    /** Sets the filler item answered for bad indices and used to grow. */
    void setFillerItem(const T& v)
    {
        hasFiller = true;
        filler = v;
    }

    bool getHasFiller() const { return hasFiller; }

    /** Number of items. */
    int getCount() const { return static_cast<int>(items.size()); }

    /** The standard vector inside, for owners that iterate, search or clear. */
    std::vector<T>& getItems() { return items; }
    const std::vector<T>& getItems() const { return items; }

private:
    std::vector<T> items;
    bool hasFiller = false;
    T filler{};
};

}   // namespace quorlane
