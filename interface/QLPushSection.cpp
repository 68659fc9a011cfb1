/*
 * Lets the message thread wait until the audio thread's stretch that was running at the call, if
 * any, has left.
 */
#include "interface/QLPushSection.h"

#include "core/QLThread.h"

namespace quorlane {

void QLPushSection::waitUntilLeft() const noexcept
{
    const std::uint32_t seen = count.load(std::memory_order_seq_cst);
    if ((seen & 1u) == 0)
        return;
    while (count.load(std::memory_order_acquire) == seen)
        QLThread::sleep(0.01);
}

}   // namespace quorlane
