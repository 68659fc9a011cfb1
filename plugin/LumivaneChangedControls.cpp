/*
 * A ring with a single writer and a single reader. It keeps two free-running 32-bit counters, and
 * their difference is the number of queued ids. push writes a slot, then publishes it with a
 * release store. take reads up to the published count, then releases the read count. A slot is
 * therefore reused only after it has been drained.
 */
#include "plugin/LumivaneChangedControls.h"

#include <mutex>

namespace quorlane {

namespace {

constexpr auto kRingSize = static_cast<std::uint32_t>(LumivaneChangedControls::kCapacity);

}   // namespace

void LumivaneChangedControls::push(std::uint16_t id) noexcept
{
    const std::uint32_t queued = written.load(std::memory_order_relaxed);
    // Unsigned subtraction gives the fill even after the counters wrap. Because 1024 divides 2^32,
    // the modulo index stays continuous across the wrap.
    if (queued - read.load(std::memory_order_acquire) >= kRingSize)
    {
        // A full ring drops the id and raises the overflow, which makes the drain read every knob.
        overflow.store(true);
        return;
    }
    ring[queued % kRingSize] = id;
    written.store(queued + 1, std::memory_order_release);
}

bool LumivaneChangedControls::hasChanges() const noexcept
{
    return written.load(std::memory_order_acquire) != read.load(std::memory_order_acquire) || overflow.load();
}

int LumivaneChangedControls::take(Ids& ids)
{
    std::lock_guard<QLLocker> guard(drainLock);
    int count = 0;
    std::uint32_t next = read.load(std::memory_order_relaxed);
    const std::uint32_t queued = written.load(std::memory_order_acquire);
    // Stops at the ids queued when the drain began; ids pushed during the drain wait for the next
    // one.
    while (count < kCapacity && next != queued)
        ids[static_cast<std::size_t>(count++)] = ring[next++ % kRingSize];
    read.store(next, std::memory_order_release);
    return count;
}

}   // namespace quorlane
