#pragma once
// A one-block hand-over of raw bytes from a thread that must not wait (the audio thread) to one
// that polls for them (the message thread).

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace quorlane {

/** Holds at most one block of up to Capacity bytes. The writer puts a block into the empty
    mailbox; while a block waits, later ones are refused (the writer drops them). The reader
    takes the waiting block out. Bytes beyond Capacity are not kept.

    Threads: one writer and one reader at a time, each on any thread. Both sides only swap an
    atomic state and copy: no lock, no allocation, no wait. The writer writes the bytes only in
    the state kWriting, the reader reads them only in kReading. */
template <int Capacity>
class QLByteMailbox
{
public:
    static_assert(Capacity > 0);
    using Block = std::array<std::uint8_t, static_cast<std::size_t>(Capacity)>;

    /** Claims the empty mailbox for a block; false while a block waits (or is being taken).
        A claim must be followed by fill. Writer. Never allocates, never waits. */
    bool claim() noexcept
    {
        int expected = kEmpty;
        return state.compare_exchange_strong(expected, kWriting, std::memory_order_acquire);
    }
    /** Copies the first Capacity of count bytes into the claimed mailbox and hands it to the
        reader. Writer, after a successful claim. Never allocates, never waits. */
    void fill(const void* bytes, int count) noexcept
    {
        length = std::clamp(count, 0, Capacity);
        if (length > 0)
            std::memcpy(data.data(), bytes, static_cast<std::size_t>(length));
        state.store(kFull, std::memory_order_release);
    }
    /** claim, then fill; false (nothing kept) while a block waits. Writer. */
    bool put(const void* bytes, int count) noexcept
    {
        if (!claim())
            return false;
        fill(bytes, count);
        return true;
    }

    /** Takes the waiting block into out: its length, or -1 when none waits. The mailbox is
        empty afterwards. Reader. Never allocates, never waits. */
    int take(Block& out) noexcept
    {
        int expected = kFull;
        if (!state.compare_exchange_strong(expected, kReading, std::memory_order_acquire))
            return -1;
        const int count = length;
        std::memcpy(out.data(), data.data(), static_cast<std::size_t>(count));
        state.store(kEmpty, std::memory_order_release);
        return count;
    }
    /** Drops the waiting block, if any. Reader. */
    void discard() noexcept
    {
        Block dropped;
        take(dropped);
    }

private:
    enum State : int
    {
        kEmpty,
        kWriting,
        kFull,
        kReading
    };

    std::atomic<int> state{kEmpty};
    int length = 0;
    Block data{};

    static_assert(std::atomic<int>::is_always_lock_free);
};

}   // namespace quorlane
