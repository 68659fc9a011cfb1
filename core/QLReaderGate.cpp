#include "core/QLReaderGate.h"

#include <thread>

#include "core/QLThread.h"

namespace quorlane {

namespace {

// A pass is short (one block at the most): the waiter yields this often before it sleeps.
constexpr int kYieldsBeforeSleeping = 64;
constexpr double kSleepMs = 0.01;

}   // namespace

std::uint32_t QLReaderGate::enter() noexcept
{
    const std::uint32_t side = phase.load(std::memory_order_seq_cst);
    // Counted in before the pass loads what it uses: a waiter that sees the count at 0 knows the
    // pass either left or loads what was published after the withdrawal.
    inside[side].fetch_add(1, std::memory_order_seq_cst);
    return side;
}

void QLReaderGate::leave(std::uint32_t side) noexcept
{
    inside[side].fetch_sub(1, std::memory_order_release);
}

bool QLReaderGate::noReaderInside() const noexcept
{
    return inside[0].load(std::memory_order_seq_cst) == 0 && inside[1].load(std::memory_order_seq_cst) == 0;
}

void QLReaderGate::waitForReaders() noexcept
{
    const std::lock_guard<std::mutex> turn(waiters);
    const std::uint32_t previous = phase.load(std::memory_order_relaxed);   // only waiters change it
    const std::uint32_t next = previous ^ 1u;
    // A pass that read the side before the last move and counted in after it sits on next.
    waitUntilEmpty(next);
    phase.store(next, std::memory_order_seq_cst);
    // Passes from here on count on next; the ones on previous are the ones to wait for.
    waitUntilEmpty(previous);
}

void QLReaderGate::waitUntilEmpty(std::uint32_t side) const noexcept
{
    for (int polls = 0; inside[side].load(std::memory_order_seq_cst) != 0; ++polls)
    {
        if (polls < kYieldsBeforeSleeping)
            std::this_thread::yield();
        else
            QLThread::sleep(kSleepMs);
    }
}

}   // namespace quorlane
