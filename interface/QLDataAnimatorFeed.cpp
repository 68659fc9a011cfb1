/*
 * Routes each audio block to whichever visualiser is registered now. The audio side reads the
 * atomic pointer only inside a reader-gate pass, so setAnimator can exchange the pointer, then
 * wait on the gate until no block still writes into the replaced one.
 */
#include "interface/QLDataAnimatorFeed.h"

#include <algorithm>
#include <limits>

#include "interface/QLDataAnimator.h"

namespace quorlane {

QLDataAnimatorFeed::~QLDataAnimatorFeed()
{
    setAnimator(nullptr);
}

void QLDataAnimatorFeed::setAnimator(QLDataAnimator* next)
{
    if (next == current.load(std::memory_order_acquire))
        return;
    // A visualiser leaves its old feed first, so that feed can never push into it once it is
    // registered here.
    if (next != nullptr && next->feed != nullptr)
        next->feed->setAnimator(nullptr);
    QLDataAnimator* previous = current.exchange(next, std::memory_order_seq_cst);
    // A block that read the old pointer before the exchange may still be copying into it.
    inUse.waitForReaders();
    if (previous != nullptr)
        previous->feed = nullptr;
    if (next != nullptr)
        next->feed = this;
}

void QLDataAnimatorFeed::pushData(const void* data, int bytes) noexcept
{
    const QLReaderGate::Pass pass(inUse);
    if (QLDataAnimator* animator = current.load(std::memory_order_seq_cst))
        animator->pushData(data, bytes);
}

void QLDataAnimatorFeed::signalExtractor(void* user, std::int64_t, const void*, const void*, const void* samples,
                                         std::int32_t frames) noexcept
{
    if (user == nullptr || samples == nullptr || frames < 1)
        return;
    const std::int64_t bytes = static_cast<std::int64_t>(frames) * static_cast<std::int64_t>(sizeof(double));
    // This is the largest multiple of 8 that fits in an int, so the cast cannot overflow and only
    // whole samples pass. A longer block is cut.
    const std::int64_t largest = std::numeric_limits<int>::max() / 8 * 8;
    static_cast<QLDataAnimatorFeed*>(user)->pushData(samples, static_cast<int>(std::min(bytes, largest)));
}

}   // namespace quorlane
