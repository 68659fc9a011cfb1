#pragma once
// The audio thread's way into a visualiser, and the message thread's wait until it is out.

#include <atomic>
#include <cstdint>

namespace quorlane {

/** Marks the stretch of code in which the one pushing thread (the audio thread) may touch data
    that the message thread wants to change or free. The pusher brackets each stretch with
    enter() and leave(); the message thread first makes sure that a new stretch cannot reach
    the data (it clears a flag or swaps a pointer, with a sequentially consistent store), then
    calls waitUntilLeft(), which returns once the stretch that was running at that moment, if
    any, has ended. Later stretches see the store and keep away.

    The count is odd while the pusher is inside. Waiting for a change of that one value instead
    of for an idle moment means a pusher that enters again at once never starves the waiter:
    the wait is bounded by one stretch. One pushing thread at a time (stretches never overlap),
    which the one-producer rings behind it need anyway. */
class QLPushSection
{
public:
    QLPushSection() = default;
    QLPushSection(const QLPushSection&) = delete;
    QLPushSection& operator=(const QLPushSection&) = delete;

    /** Starts a stretch. Audio thread, lock-free. Never allocates. */
    void enter() noexcept { count.fetch_add(1, std::memory_order_seq_cst); }
    /** Ends the stretch; what it wrote happens before the waiter's return. Audio thread,
        lock-free. Never allocates. */
    void leave() noexcept { count.fetch_add(1, std::memory_order_release); }

    /** Returns once the stretch running at the call, if any, has left, sleeping in steps of
        10 microseconds. Call it after the store that keeps new stretches away. Message thread.
        Never allocates. */
    void waitUntilLeft() const noexcept;

private:
    std::atomic<std::uint32_t> count{0};   // odd while the pusher is inside; wraps harmlessly

    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

}   // namespace quorlane
