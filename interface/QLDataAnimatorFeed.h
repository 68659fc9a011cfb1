#pragma once
// The one place through which the audio thread feeds whichever visualiser is shown.

#include <atomic>
#include <cstdint>

#include "core/QLReaderGate.h"

namespace quorlane {

class QLDataAnimator;

/** The audio thread's way to the visualiser that is shown. The audio side never holds a
    visualiser pointer of its own: each block goes through pushData (or the signal extractor
    callback), which reads the current visualiser inside a counted section. setAnimator
    swaps the visualiser and returns only once no block can still be writing into the old
    one, so the caller may then init(0), remove and delete it. A visualiser knows its feed
    and unregisters itself when it is deleted, so deleting one that is still registered is
    safe too; a visualiser belongs to one feed at a time.

    The feed must outlive the registration of the audio side's callback (the main component
    owns it and removes the extractor before destroying it).

    Threads: pushData and signalExtractor on the audio thread (one at a time), everything else
    on the message thread. */
class QLDataAnimatorFeed
{
public:
    QLDataAnimatorFeed() = default;
    /** setAnimator(nullptr). Message thread. */
    ~QLDataAnimatorFeed();
    QLDataAnimatorFeed(const QLDataAnimatorFeed&) = delete;
    QLDataAnimatorFeed& operator=(const QLDataAnimatorFeed&) = delete;

    /** Makes next (null for none) the visualiser the audio side feeds, taking it from any
        other feed first, and returns once no block is being pushed into the one it replaces.
        Message thread. Never allocates; may yield and sleep in 10-microsecond steps for the
        length of one push. */
    void setAnimator(QLDataAnimator* next);
    /** The visualiser fed now, null for none. Message thread. */
    QLDataAnimator* getAnimator() const noexcept { return current.load(std::memory_order_acquire); }

    /** Hands the block to the current visualiser's pushData, or drops it when there is none.
        Audio thread, lock-free. Never allocates. */
    void pushData(const void* data, int bytes) noexcept;

    /** A signal extractor callback (the engine's extractor type) with this feed as the user
        pointer: the block's frames of 64-bit samples go to pushData; a null feed, null
        samples or a frame count below 1 do nothing. Audio thread, lock-free. Never
        allocates. */
    static void signalExtractor(void* user, std::int64_t handle, const void* reserved1, const void* reserved2,
                                const void* samples, std::int32_t frames) noexcept;

private:
    std::atomic<QLDataAnimator*> current{nullptr};
    QLReaderGate inUse;   // the audio side between reading current and leaving its pushData

    static_assert(std::atomic<QLDataAnimator*>::is_always_lock_free);
};

}   // namespace quorlane
