// The reader gate across threads (run under ThreadSanitizer): what a waiter frees after its
// wait, or an owner frees after seeing nobody inside, no reader still touches; and readers that
// keep overlapping, so that one is always inside, never hold a waiter up.

#include "core/QLReaderGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

namespace quorlane {
namespace reader_gate_concurrency_test {

/** What readers use and writers withdraw. Plain fields: a reader still holding it while the
    writer marks and frees it is a data race (ThreadSanitizer) and a use after free
    (AddressSanitizer), and mostly a dead mark the reader sees. */
struct Guarded
{
    int value = 0;
    bool alive = true;
};

constexpr int kSwaps = 2000;   // small: ThreadSanitizer runs 5 to 15 times slower
constexpr long kReadsDuringSwaps = 200;

/** Two readers that use whatever current holds until stop is set; pause() between passes lets
    the gate be empty now and then. */
class Readers
{
public:
    template <class Pause>
    Readers(QLReaderGate& gate, std::atomic<Guarded*>& current, Pause pause)
    {
        for (int r = 0; r < 2; ++r)
            threads.emplace_back([this, &gate, &current, pause] {
                go.arrive_and_wait();
                while (!stop.load())
                {
                    {
                        const QLReaderGate::Pass pass(gate);
                        const Guarded* seen = current.load(std::memory_order_seq_cst);
                        if (!seen->alive || seen->value < 0)
                            deadSeen.fetch_add(1);
                        reads.fetch_add(1, std::memory_order_relaxed);
                    }
                    pause();
                }
            });
    }
    ~Readers() { finish(); }
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;

    /** Starts the readers together with the caller. */
    void start() { go.arrive_and_wait(); }
    /** Stops and joins them. */
    void finish()
    {
        stop.store(true);
        threads.clear();
    }

    std::atomic<long> reads{0};
    std::atomic<long> deadSeen{0};

private:
    std::latch go{3};
    std::atomic<bool> stop{false};
    std::vector<std::jthread> threads;
};

TEST(QLReaderGateConcurrency, AWaiterFreesOnlyWhatNoReaderStillHolds)
{
    QLReaderGate gate;
    std::atomic<Guarded*> current{new Guarded{}};
    Readers readers(gate, current, [] {});
    readers.start();
    // The swaps go on until the readers have read often while they ran: on a busy machine the
    // swaps can be over before a reader thread is first scheduled, and then nothing was tested.
    const long readsBefore = readers.reads.load();
    for (int i = 1; i <= kSwaps || readers.reads.load() < readsBefore + kReadsDuringSwaps; ++i)
    {
        Guarded* old = current.exchange(new Guarded{i}, std::memory_order_seq_cst);
        gate.waitForReaders();
        old->alive = false;
        old->value = -1;
        delete old;
    }
    readers.finish();
    delete current.load();
    EXPECT_EQ(readers.deadSeen.load(), 0);
}

// The published table's way: keep what was replaced, free all that was kept whenever nobody is
// inside.
TEST(QLReaderGateConcurrency, AnOwnerFreesKeptObjectsOnlyWhenNobodyIsInside)
{
    QLReaderGate gate;
    std::atomic<Guarded*> current{new Guarded{}};
    Readers readers(gate, current, [] { std::this_thread::yield(); });
    readers.start();
    std::vector<Guarded*> kept;
    for (int i = 1; i <= kSwaps; ++i)
    {
        kept.push_back(current.exchange(new Guarded{i}, std::memory_order_seq_cst));
        if (!gate.noReaderInside())
            continue;
        for (Guarded* old : kept)
        {
            old->alive = false;
            old->value = -1;
            delete old;
        }
        kept.clear();
    }
    readers.finish();
    for (Guarded* old : kept)
        delete old;
    delete current.load();
    EXPECT_EQ(readers.deadSeen.load(), 0);
}

// One thread keeps two passes overlapping: the next enters before the last leaves, so the gate
// is never empty. The waiter waits only for the pass that was inside when it began.
TEST(QLReaderGateConcurrency, OverlappingReadersNeverHoldAWaiterUp)
{
    QLReaderGate gate;
    std::optional<QLReaderGate::Pass> held[2];
    held[0].emplace(gate);
    std::atomic<bool> returned{false};
    std::jthread waiter([&] {
        gate.waitForReaders();
        returned.store(true);
    });
    // Far more swaps than a waiter that only waits for the first pass needs; a waiter held up by
    // later passes never returns, and the loop ends here.
    constexpr long kMostSwaps = 1L << 26;
    for (long swap = 0; !returned.load() && swap < kMostSwaps; ++swap)
    {
        held[(swap + 1) % 2].emplace(gate);
        held[swap % 2].reset();
    }
    const bool waiterReturned = returned.load();
    held[0].reset();   // lets a held-up waiter go, so that its thread can be joined
    held[1].reset();
    EXPECT_TRUE(waiterReturned) << "the waiter waited for passes that entered after it";
}

}   // namespace reader_gate_concurrency_test
}   // namespace quorlane
