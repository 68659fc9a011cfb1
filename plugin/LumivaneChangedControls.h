#pragma once
// The engine controls that changed on the audio thread, queued for the message thread's drain.

#include <array>
#include <atomic>
#include <cstdint>

#include "core/QLLocker.h"

namespace quorlane {

/** The queue of changed control ids of LumivaneController: a ring with one writer at a time (the
    engine's control callbacks, which run under the engine lock on the audio thread) and one
    reader (take, under drainLock: one drain at a time, never the audio thread). The writer
    takes no lock and never waits: when the ring is full it marks an overflow instead, and the
    drain then reads every knob.

    Threads: push on the audio thread, lock-free; take and takeOverflow on the message thread;
    hasChanges any thread, lock-free. Never allocates. */
class LumivaneChangedControls
{
public:
    /** Ids the ring holds; ids beyond it make the drain read every knob. */
    static constexpr int kCapacity = 1024;
    using Ids = std::array<std::uint16_t, kCapacity>;

    void push(std::uint16_t id) noexcept;
    /** Whether changed controls wait for the drain. */
    bool hasChanges() const noexcept;
    /** Moves the queued ids, oldest first, into ids; answers their count. */
    int take(Ids& ids);
    /** Whether the ring overflowed since the last call (and forgets it). */
    bool takeOverflow() noexcept { return overflow.exchange(false); }

private:
    QLLocker drainLock;
    Ids ring{};
    std::atomic<std::uint32_t> written{0};   // ids ever queued
    std::atomic<std::uint32_t> read{0};      // ids ever drained
    std::atomic<bool> overflow{false};
};

}   // namespace quorlane
