/*
 * Reads a borrowed buffer as a loop. getResampledToBuffer carries the position through a block in
 * a local and stores it back at the end, so the next block continues from there. setSourceBuffer
 * and setActiveFrameRange between blocks change where that next block reads, and reset rewinds it
 * to frame 0.
 */
#include "dsp/QLResampleLooper.h"

#include <algorithm>
#include <cmath>

#include "core/QLNumeric.h"

namespace quorlane {

QLObject* QLResampleLooper::ptrCopy() const
{
    return new QLResampleLooper(*this);
}

const char* QLResampleLooper::getClassName() const
{
    return "QLResampleLooper";
}

void QLResampleLooper::reset()
{
    position = 0.0;
}

void QLResampleLooper::setSourceBuffer(const double* samples, int sampleCount) noexcept
{
    source = samples;
    count = std::max(sampleCount, 0);
    range = QLIRange(0, count);
}

void QLResampleLooper::setActiveFrameRange(const QLIRange& activeRange) noexcept
{
    range = activeRange;
}

void QLResampleLooper::getResampledToBuffer(double* out, int n, double rate, std::uint8_t, std::uint8_t) noexcept
{
    if (out == nullptr || n < 1)
        return;
    if (source == nullptr || count < 1 || rate == 0.0 || !std::isfinite(rate))
    {
        std::fill(out, out + n, 0.0);
        return;
    }
    const double* const src = source;
    const int last = count - 1;
    // Every index is clamped into the source: the frame after the last one, the frame before
    // position 0 when playing backwards, and positions left outside by a changed range.
    const auto at = [&](double index) noexcept { return src[ql_clampToInt32(index, 0, last, 0)]; };
    const double start = static_cast<double>(range.start);
    const double length = static_cast<double>(range.length);
    double pos = position;
    if (rate > 0.0)
    {
        for (int k = 0; k < n; ++k)
        {
            // A position at or past count, for example after the range shrank, restarts at frame 0
            // rather than at the range start.
            if (!(pos < count))   // also NaN
                pos = 0.0;
            const double whole = std::trunc(pos);
            const double f = pos - whole;
            // pos 2.25 gives 0.75 * src[2] + 0.25 * src[3].
            out[k] = (1.0 - f) * at(whole) + f * at(whole + 1.0);
            pos += rate;
            // With start 10 and length 20, a position reaching 30.5 wraps to 10.5.
            if (pos >= start + length)
                pos -= length;
        }
    }
    else
    {
        for (int k = 0; k < n; ++k)
        {
            if (!std::isfinite(pos))
                pos = 0.0;
            const double i = std::ceil(pos);
            const double g = i - pos;
            // pos 2.25 gives i 3 and g 0.75, so 0.75 * src[2] + 0.25 * src[3], the same weights as
            // forwards.
            out[k] = g * at(i - 1.0) + (1.0 - g) * at(i);
            pos += rate;
            // With start 10 and length 20, 9.5 becomes 29.5; exactly 10 also wraps, to 30.
            if (pos <= start)
                pos += length;
        }
    }
    position = pos;
}

}   // namespace quorlane
