// The published table: readers see whole tables, a table a reader holds outlives its
// replacement until an edit after the reader is done, and nothing leaks.

#include "network/QLPublishedTable.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorlane {
namespace published_table_test {

/** A table that counts its live instances. */
struct CountedTable
{
    // A default table holds 0, which is what current() shows before anything is published.
    CountedTable() { ++live; }
    explicit CountedTable(int v) : value(v) { ++live; }
    ~CountedTable() { --live; }
    CountedTable(const CountedTable&) = delete;
    CountedTable& operator=(const CountedTable&) = delete;

    int value = 0;
    // Shared by all instances; a final 0 shows that every table was freed once.
    static inline int live = 0;
};

TEST(QLPublishedTable, AReaderKeepsItsTableUntilAnEditAfterItIsDone)
{
    {
        QLPublishedTable<CountedTable> published;
        EXPECT_EQ(published.current().value, 0);
        published.publish(std::make_unique<CountedTable>(1));
        // No reader is open, so publishing frees the replaced default table at once.
        EXPECT_EQ(published.getKeptCount(), 0u) << "no reader: the replaced table goes at once";
        EXPECT_EQ(CountedTable::live, 1);
        {
            // Opened while table 1 is current, so both later publishes must keep their replaced
            // tables.
            const QLPublishedTable<CountedTable>::Reader reader(published);
            published.publish(std::make_unique<CountedTable>(2));
            published.publish(std::make_unique<CountedTable>(3));
            EXPECT_EQ(reader->value, 1) << "the reader's table stays whole and alive";
            EXPECT_EQ(published.getKeptCount(), 2u);
            EXPECT_EQ(CountedTable::live, 3);
            const QLPublishedTable<CountedTable>::Reader later(published);
            EXPECT_EQ(later->value, 3) << "a later reader sees the newest table";
        }
        // Closing the reader frees nothing; the next publish frees both kept tables.
        EXPECT_EQ(published.getKeptCount(), 2u) << "readers never free";
        published.publish(std::make_unique<CountedTable>(4));
        EXPECT_EQ(published.getKeptCount(), 0u);
        EXPECT_EQ(CountedTable::live, 1);
        // Still open when the table owner is destroyed, so table 4 is kept at that point and must
        // be freed there.
        const QLPublishedTable<CountedTable>::Reader reader(published);
        published.publish(std::make_unique<CountedTable>(5));
        EXPECT_EQ(CountedTable::live, 2);
    }
    EXPECT_EQ(CountedTable::live, 0) << "the owner frees the current and the kept tables";
}

}   // namespace published_table_test
}   // namespace quorlane
