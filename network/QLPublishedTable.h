#pragma once
// An immutable table that its editors rebuild whole and publish with one pointer swap, so that
// the audio thread reads it without a lock and never frees it.

#include <atomic>
#include <memory>
#include <vector>

#include "core/QLReaderGate.h"

namespace quorlane {

/** Holds the current Table, which readers use without a lock, and the tables it replaced.

    Editors (one at a time: the caller serialises them) build a new Table and publish() it; the
    swap is one atomic exchange, so a reader sees the old table or the new one, never a mix.
    A Reader holds a pass of the table's reader gate (QLReaderGate) while it uses its table. A
    replaced table is kept until an editor, after its swap, finds no reader inside the gate:
    every reader that comes later loads the newer table, so the kept ones are freed then, on
    the editor's thread, which never waits for readers. A reader never frees anything.

    Threads: Readers on any thread (the audio thread included), lock-free, never allocating;
    publish() and current() on the editors' thread. Table must be default-constructible (the
    table before the first edit). */
template <class Table>
class QLPublishedTable
{
public:
    /** A default Table as the current one. Allocates. */
    QLPublishedTable() : table(new Table()) {}
    /** Frees the current table and every kept one. No reader may be alive. */
    ~QLPublishedTable()
    {
        delete table.load();
        for (const Table* old : retired)
            delete old;
    }
    QLPublishedTable(const QLPublishedTable&) = delete;
    QLPublishedTable& operator=(const QLPublishedTable&) = delete;

    /** The table current when the reader was made; it stays valid while the reader lives.
        Any thread, lock-free. Never allocates. */
    class Reader
    {
    public:
        explicit Reader(const QLPublishedTable& owner) noexcept : pass(owner.gate), held(owner.table.load()) {}
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        const Table& operator*() const noexcept { return *held; }
        const Table* operator->() const noexcept { return held; }

    private:
        const QLReaderGate::Pass pass;   // inside before the load below
        const Table* held;
    };

    /** Makes next the current table and keeps the one it replaces until no reader can hold
        it; frees the kept tables that no reader can hold any more. Editors' thread, one at a
        time. Allocates and frees. */
    void publish(std::unique_ptr<Table> next)
    {
        const Table* old = table.exchange(next.release());
        retired.push_back(old);
        if (gate.noReaderInside())
        {
            for (const Table* kept : retired)
                delete kept;
            retired.clear();
        }
    }

    /** The current table, for its editors (it changes only through their publish()). */
    const Table& current() const noexcept { return *table.load(); }

    /** Replaced tables not freed yet; for tests. Editors' thread. */
    std::size_t getKeptCount() const noexcept { return retired.size(); }

private:
    std::atomic<Table*> table;
    mutable QLReaderGate gate;
    std::vector<const Table*> retired;   // editors' thread only
};

}   // namespace quorlane
