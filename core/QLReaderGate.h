#pragma once
// Counts readers in, and lets whoever withdrew what they read wait until the readers that may
// still hold it have left.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace quorlane {

/** The one way readers on any thread (the audio thread included) use something another thread
    withdraws: a pointer it swaps, a flag it clears, a table it replaces.

    A reader holds a Pass around its use: the pass counts it in, then it loads what it uses
    (with a sequentially consistent load), and the pass counts it out when it goes. The other
    side first withdraws the old thing with a sequentially consistent store or exchange, so that
    every later pass sees the new one, then either
    - waits: waitForReaders() returns once every pass that was inside at the call has left, so
      the old thing may then be freed or changed; or
    - asks: noReaderInside() answers true only when no pass that was inside at the call is
      still inside, so the old thing may go now; otherwise it keeps it and asks again later.
    What a reader did before leaving happens before the waiter's return (or the true answer).

    The passes are counted on two sides. waitForReaders moves new passes to the other side,
    then waits for the old side to empty, so its wait is bounded by the passes that were inside
    when it began: readers that keep coming, even overlapping so that one is always inside, never
    hold it up. (It first lets stragglers of its previous wait leave the side it moves to: a
    pass that read the side just before that move.)

    Threads: a Pass on any thread, the audio thread included: lock-free (one load and one atomic
    add to enter, one atomic subtract to leave), never allocates, never waits. noReaderInside on
    any thread, lock-free. waitForReaders only where blocking is allowed, never on the audio
    thread: waiters take turns on a mutex, yield, then sleep in 10-microsecond steps; never
    allocates. */
class QLReaderGate
{
public:
    QLReaderGate() = default;
    QLReaderGate(const QLReaderGate&) = delete;
    QLReaderGate& operator=(const QLReaderGate&) = delete;

    /** A reader's stay inside the gate: counted in at construction, out at destruction. Load
        what the gate guards after constructing it. Any thread, lock-free. Never allocates. */
    class Pass
    {
    public:
        explicit Pass(QLReaderGate& gate) noexcept : gate(gate), side(gate.enter()) {}
        ~Pass() { gate.leave(side); }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        QLReaderGate& gate;
        const std::uint32_t side;
    };

    /** Returns once every pass that was inside at the call has left; passes that enter later
        are not waited for. Call it after the store that withdraws the old thing, and never
        while holding a pass of this gate (or a lock a pass holder may be waiting for): the
        wait would never end. Any thread but the audio thread; one waiter at a time, others
        wait their turn. Never allocates. */
    void waitForReaders() noexcept;
    /** True only when every pass that was inside at the call has left (a pass that enters
        during the call sees what was withdrawn before it). Never waits. Any thread, lock-free.
        Never allocates. */
    bool noReaderInside() const noexcept;

private:
    std::uint32_t enter() noexcept;
    void leave(std::uint32_t side) noexcept;
    void waitUntilEmpty(std::uint32_t side) const noexcept;

    std::atomic<std::uint32_t> phase{0};   // the side new passes count on
    std::atomic<std::uint32_t> inside[2] = {};
    std::mutex waiters;   // one waitForReaders at a time

    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

}   // namespace quorlane
