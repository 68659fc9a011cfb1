#pragma once
// Doubly linked list that recycles its links through a pool of free links.

#include <atomic>
#include <cstdint>
#include <new>

namespace quorlane {

/** One link of a QLList: its neighbours and a copy of the value. */
template <class T>
struct QLListLink
{
    QLListLink* prev = nullptr;
    QLListLink* next = nullptr;
    T value{};
};

/** Doubly linked list of copies of T, used as a queue (add at the head, take from the tail
    with pop, so the oldest item leaves first). Removed links go to a pool of free links and
    are reused; they are freed only by the destructor, so once the pool holds enough links
    (addCapacity) the list allocates nothing. A pooled link keeps its last value until it is
    reused or the list is destroyed.

    Owners walk the list from getHead() through the links' next pointers.
    Threads: not locked; its owner locks it. The count is changed by atomic adds only, so
    getCount() may be read without the owner's lock. Insertions allocate only when the pool
    is empty; removals never allocate or free. */
template <class T>
class QLList
{
public:
    using Link = QLListLink<T>;
    using ql_list_iterator = Link*;

    QLList() = default;
    /** A list holding copies of the source's values, in order. Allocates. */
    QLList(const QLList& other) { copyOther(&other); }
    /** copyOther(&other). */
    QLList& operator=(const QLList& other)
    {
        copyOther(&other);
        return *this;
    }
    /** Frees every link, linked and pooled (a pointer value's target is not deleted). */
    virtual ~QLList()
    {
        freeChain(head);
        freeChain(freeLinks);
    }

    /** Links v at the tail; answers 1, or 0 when no link can be had. */
    int appendItem(const T& v)
    {
        Link* link = takeLink(v);
        if (link == nullptr)
            return 0;
        linkBefore(link, nullptr);
        count.fetch_add(1);
        return 1;
    }

    /** Links v at the head; answers 1, or 0 when no link can be had. */
    int prependItem(const T& v)
    {
        Link* link = takeLink(v);
        if (link == nullptr)
            return 0;
        linkBefore(link, head);
        count.fetch_add(1);
        return 1;
    }

    /** When i < count, inserts v before link i (i <= 0 inserts at the head); when i == count,
        appends at the tail; when i > count answers 0 and changes nothing; answers 1 otherwise. */
    int insertItemAt(int i, const T& v)
    {
        const int n = getCount();
        if (i > n)
            return 0;
        if (i == n)
            return appendItem(v);
        Link* link = takeLink(v);
        if (link == nullptr)
            return 0;
        linkBefore(link, walk(i));
        count.fetch_add(1);
        return 1;
    }

    /** When i < count, unlinks link i (every i <= 0 takes the head) into the pool; otherwise
        (also on an empty list) nothing. */
    void removeItemAt(int i)
    {
        const int before = count.fetch_sub(1);
        if (head == nullptr || i >= before)
        {
            count.fetch_add(1);
            return;
        }
        Link* link = walk(i);
        unlink(link);
        pool(link);
    }

    /** Unlinks every link whose value equals v into the pool. */
    void removeItemsByVal(const T& v)
    {
        Link* link = head;
        while (link != nullptr)
        {
            Link* next = link->next;
            if (link->value == v)
            {
                unlink(link);
                pool(link);
                count.fetch_sub(1);
            }
            link = next;
        }
    }

    /** Removes the TAIL item into out and answers 1; answers 0 (out untouched) when empty. */
    int pop(T& out)
    {
        count.fetch_sub(1);
        Link* link = tail;
        if (link == nullptr)
        {
            count.fetch_add(1);
            return 0;
        }
        out = link->value;
        unlink(link);
        pool(link);
        return 1;
    }

    /** Removes the HEAD item into out and answers 1; answers 0 (out untouched) when empty. */
    int pop_front(T& out)
    {
        count.fetch_sub(1);
        Link* link = head;
        if (link == nullptr)
        {
            count.fetch_add(1);
            return 0;
        }
        out = link->value;
        unlink(link);
        pool(link);
        return 1;
    }

    /** A copy of the value of link i; a value-initialised T when i is not a valid index. */
    T itemAt(int i) const
    {
        if (i < 0 || i >= getCount())
            return T{};
        return walk(i)->value;
    }

    /** Unlinks the iterator's link into the pool and answers the next link (null stays null
        and changes nothing). The iterator must be a link of this list. */
    ql_list_iterator deleteIterator(ql_list_iterator it)
    {
        if (it == nullptr)
            return nullptr;
        Link* next = it->next;
        unlink(it);
        pool(it);
        count.fetch_sub(1);
        return next;
    }

    /** Allocates n links into the pool in advance; answers 1. Allocates. */
    int addCapacity(int n)
    {
        for (int k = 0; k < n; ++k)
        {
            Link* link = new Link;
            allocatedLinks.fetch_add(1);
            pool(link);
        }
        return 1;
    }

    /** Returns all own links to the pool (count 0), then appends copies of other's values in
        order. Nothing for null or this list. */
    void copyOther(const QLList* other)
    {
        if (other == nullptr || other == this)
            return;
        while (head != nullptr)
        {
            Link* link = head;
            unlink(link);
            pool(link);
            count.fetch_sub(1);
        }
        for (const Link* link = other->head; link != nullptr; link = link->next)
            appendItem(link->value);
    }

    /** Number of linked items. Any thread, lock-free. */
    int getCount() const { return count.load(); }
    /** Number of links ever allocated (linked plus pooled). */
    int getAllocatedLinks() const { return allocatedLinks.load(); }
    /** First and last link; null when empty. */
    ql_list_iterator getHead() const { return head; }
    ql_list_iterator getTail() const { return tail; }

private:
    /** A link holding v: from the pool when there is one, else newly allocated. */
    Link* takeLink(const T& v)
    {
        Link* link = freeLinks;
        if (link != nullptr)
        {
            freeLinks = link->next;
            link->value = v;
        }
        else
        {
            link = new (std::nothrow) Link{nullptr, nullptr, v};
            if (link == nullptr)
                return nullptr;
            allocatedLinks.fetch_add(1);
        }
        link->prev = nullptr;
        link->next = nullptr;
        return link;
    }

    /** Links link before position (null: at the tail). */
    void linkBefore(Link* link, Link* position)
    {
        if (position == nullptr)
        {
            link->prev = tail;
            link->next = nullptr;
            if (tail != nullptr)
                tail->next = link;
            else
                head = link;
            tail = link;
            return;
        }
        link->next = position;
        link->prev = position->prev;
        if (position->prev != nullptr)
            position->prev->next = link;
        else
            head = link;
        position->prev = link;
    }

    void unlink(Link* link)
    {
        if (link->prev != nullptr)
            link->prev->next = link->next;
        else
            head = link->next;
        if (link->next != nullptr)
            link->next->prev = link->prev;
        else
            tail = link->prev;
        link->prev = nullptr;
        link->next = nullptr;
    }

    void pool(Link* link)
    {
        link->prev = nullptr;
        link->next = freeLinks;
        freeLinks = link;
    }

    /** Link i from the head; i <= 0 gives the head. i must be below the count. */
    Link* walk(int i) const
    {
        Link* link = head;
        for (int k = 0; k < i && link != nullptr && link->next != nullptr; ++k)
            link = link->next;
        return link;
    }

    static void freeChain(Link* link)
    {
        while (link != nullptr)
        {
            Link* next = link->next;
            delete link;
            link = next;
        }
    }

    Link* head = nullptr;
    Link* tail = nullptr;
    Link* freeLinks = nullptr;   // singly linked through next
    std::atomic<std::int32_t> count{0};
    std::atomic<std::int32_t> allocatedLinks{0};
};

}   // namespace quorlane
