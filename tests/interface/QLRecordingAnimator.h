#pragma once
// A visualiser that draws nothing and keeps what its ticks hand over, to check the feed.

#include <cstdint>
#include <cstring>
#include <vector>

#include "interface/QLDataAnimator.h"

namespace quorlane::test {

/** Keeps every sample its ticks receive, and the byte count and alignment of each call. */
class QLRecordingAnimator : public QLDataAnimator
{
public:
    /** rate: bytes per second, as the base takes it (8 x the sample rate). */
    QLRecordingAnimator(int interval, std::int64_t rate) : QLDataAnimator(interval, rate) {}

    void updateDisplayInfoCallback(const void* data, int bytes) override
    {
        ++calls;
        if (bytes % 8 != 0)
            ++partialCalls;
        if (bytes > 0 && reinterpret_cast<std::uintptr_t>(data) % alignof(double) != 0)
            ++misalignedCalls;
        const std::size_t start = samples.size();
        samples.resize(start + static_cast<std::size_t>(bytes / 8));
        if (bytes >= 8)
            std::memcpy(samples.data() + start, data, static_cast<std::size_t>(bytes / 8 * 8));
    }

    std::vector<double> samples;
    int calls = 0;
    int partialCalls = 0;      // calls with a byte count that is not whole samples
    int misalignedCalls = 0;   // calls whose samples are not aligned for double
};

}   // namespace quorlane::test
