#pragma once
// Shared-ownership pointer with a separately allocated atomic count.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace quorlane {

/** Shared-ownership pointer: two words, the object and a separately allocated 32-bit count
    shared by every pointer to that object. Every copy, assignment, conversion and release
    changes the count by one atomic add; the release that brings it to 0 deletes the object
    through its (virtual) destructor and frees the count.

    Threads: pointers to one object may be copied and released on different threads; one
    pointer object is not guarded and is used by one thread at a time. Dropping the last
    pointer runs `delete`, so the audio thread must never hold the last one. */
template <class T>
class QLSmartPtr
{
public:
    using Count = std::atomic<std::int32_t>;
    static_assert(Count::is_always_lock_free);

    /** Empty pointer. Any thread. Never allocates. */
    constexpr QLSmartPtr() noexcept = default;

    /** Takes ownership of p with a new count of 1; null gives an empty pointer.
        Any thread. Allocates the count. */
    explicit QLSmartPtr(T* p) : object(p), count(p != nullptr ? new Count(1) : nullptr) {}

    /** Shares the source's object (count + 1). Any thread. Never allocates. */
    QLSmartPtr(const QLSmartPtr& other) noexcept : object(other.object), count(other.count) { retain(); }

    /** Takes over the source's share; the source becomes empty; the count is unchanged. */
    QLSmartPtr(QLSmartPtr&& other) noexcept : object(other.object), count(other.count)
    {
        other.object = nullptr;
        other.count = nullptr;
    }

    /** Conversion to a pointer to a base class (QLSmartPtr<QLObject> among them): shares the
        count when the object pointer is non-null, else gives an empty pointer. Never allocates. */
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    QLSmartPtr(const QLSmartPtr<U>& other) noexcept
        : object(other.object), count(other.object != nullptr ? other.count : nullptr)
    {
        retain();
    }

    ~QLSmartPtr() { checked_delete(); }

    /** Shares the source's object. Nothing when both hold the same object. The new object is
        taken (count + 1) before the old one is released, so a source that lives inside the
        released object is never read after it was deleted. May delete the old object. */
    QLSmartPtr& operator=(const QLSmartPtr& other) noexcept { return assignShared(other.object, other.count); }

    /** Converting assignment from a pointer to a derived class; same rules as the copy. */
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    QLSmartPtr& operator=(const QLSmartPtr<U>& other) noexcept
    {
        return assignShared(other.object, other.count);
    }

    /** Takes over the source's share (the source becomes empty) and releases the old object. */
    QLSmartPtr& operator=(QLSmartPtr&& other) noexcept
    {
        if (this != &other)
        {
            T* oldObject = object;
            Count* oldCount = count;
            object = other.object;
            count = other.count;
            other.object = nullptr;
            other.count = nullptr;
            releaseShare(oldObject, oldCount);
        }
        return *this;
    }

    /** Takes ownership of p with a new count of 1 and releases the old object. Ignored when p
        is null or is the object already held (to empty a pointer, use checked_delete or assign
        an empty pointer). Allocates the count; may delete the old object. */
    void reset(T* p)
    {
        if (p == nullptr || p == object)
            return;
        Count* newCount = new Count(1);
        T* oldObject = object;
        Count* oldCount = count;
        object = p;
        count = newCount;
        releaseShare(oldObject, oldCount);
    }

    /** Releases this pointer's share and empties it; the last release deletes the object and
        frees the count. Also run by the destructor. Any thread. May delete. */
    void checked_delete() noexcept
    {
        T* oldObject = object;
        Count* oldCount = count;
        object = nullptr;
        count = nullptr;
        releaseShare(oldObject, oldCount);
    }

    /** Exchanges the two pointers; no count changes. Never allocates. */
    void swap(QLSmartPtr& other) noexcept
    {
        T* o = object;
        Count* c = count;
        object = other.object;
        count = other.count;
        other.object = o;
        other.count = c;
    }

    /** The held object (null when empty). The pointer stays valid while this share lives. */
    T* get() const noexcept { return object; }
    T& operator*() const noexcept { return *object; }
    T* operator->() const noexcept { return object; }
    /** True when an object is held. */
    explicit operator bool() const noexcept { return object != nullptr; }

    /** Number of pointers sharing the object (0 when empty). A snapshot, for diagnostics and
        tests: other threads may change it at once. */
    std::int32_t getUseCount() const noexcept { return count != nullptr ? count->load() : 0; }

    /** Same object (both empty included). */
    template <class U>
    bool operator==(const QLSmartPtr<U>& other) const noexcept { return object == other.get(); }
    bool operator==(std::nullptr_t) const noexcept { return object == nullptr; }

private:
    template <class U> friend class QLSmartPtr;
    template <class To, class From>
    friend QLSmartPtr<To> ql_dynamic_smartptr_cast(const QLSmartPtr<From>& source) noexcept;

    /** Shares an existing count: count + 1 when the object is non-null. */
    QLSmartPtr(T* o, Count* c) noexcept : object(o), count(o != nullptr ? c : nullptr) { retain(); }

    void retain() noexcept
    {
        if (count != nullptr)
            count->fetch_add(1, std::memory_order_acq_rel);
    }

    template <class U>
    QLSmartPtr& assignShared(U* newObject, Count* newCount) noexcept
    {
        if (object == newObject)
            return *this;
        if (newObject == nullptr)
            newCount = nullptr;
        // Take the new share first: the source may be a member of the object released below.
        if (newCount != nullptr)
            newCount->fetch_add(1, std::memory_order_acq_rel);
        T* oldObject = object;
        Count* oldCount = count;
        object = newObject;
        count = newCount;
        releaseShare(oldObject, oldCount);
        return *this;
    }

    static void releaseShare(T* o, Count* c) noexcept
    {
        static_assert(sizeof(T) > 0, "the object type must be complete where its last pointer is released");
        if (c != nullptr && c->fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            delete o;
            delete c;
        }
    }

    T* object = nullptr;
    Count* count = nullptr;
};

/** Down-cast with a run-time type test: on success shares the count, otherwise (or for an
    empty source) gives an empty pointer. Any thread. Never allocates. */
template <class To, class From>
QLSmartPtr<To> ql_dynamic_smartptr_cast(const QLSmartPtr<From>& source) noexcept
{
    To* target = dynamic_cast<To*>(source.object);
    return QLSmartPtr<To>(target, source.count);
}

}   // namespace quorlane
