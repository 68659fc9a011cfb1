#include "dsp/QLCompressor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <emmintrin.h>   // SSE2, which every x86-64 processor has

#include "core/QLNumeric.h"

namespace quorlane {

QLObject* QLCompressor::ptrCopy() const
{
    return new QLCompressor(*this);
}

const char* QLCompressor::getClassName() const
{
    return "QLCompressor";
}

void QLCompressor::init(std::uint8_t on, double rate)
{
    sampleRate = rate;
    effectiveThreshold = maxVolume * threshold;
    updateRolloffChunks();
    reset();
    QLDspBase::init(on);
}

void QLCompressor::reset()
{
    releaseCountdown = 0.0;
    releaseDecrement = 0.0;
    delayedChunk.fill(0.0);
    previousRequired = 0.0;
}

void QLCompressor::restart() noexcept
{
    reset();
    divisor = 1.0;
}

void QLCompressor::updateRolloffChunks() noexcept
{
    // Saturating: a negative or NaN product means no release, a huge one the longest release.
    const std::int32_t samples =
        ql_clampToInt32(sampleRate * rolloffSeconds, 0, std::numeric_limits<std::int32_t>::max(), 0);
    rolloffChunks = static_cast<double>(samples / kChunk);
}

void QLCompressor::setRolloff(double seconds) noexcept
{
    rolloffSeconds = seconds;
    updateRolloffChunks();
}

void QLCompressor::setThreshold(double value) noexcept
{
    threshold = value;
    effectiveThreshold = threshold * maxVolume;
}

void QLCompressor::setMaxVolume(double value) noexcept
{
    maxVolume = value;
    effectiveThreshold = threshold * maxVolume;
}

bool QLCompressor::limitsAlike(const QLCompressor& other) const noexcept
{
    const auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
    if (!same(effectiveThreshold, other.effectiveThreshold) || !same(maxVolume, other.maxVolume)
        || !same(rolloffChunks, other.rolloffChunks) || !same(releaseCountdown, other.releaseCountdown)
        || !same(releaseDecrement, other.releaseDecrement) || !same(divisor, other.divisor)
        || !same(previousRequired, other.previousRequired))
        return false;
    for (int i = 0; i < kChunk; ++i)
        if (!same(delayedChunk[static_cast<std::size_t>(i)], other.delayedChunk[static_cast<std::size_t>(i)]))
            return false;
    return true;
}

void QLCompressor::copyRunningState(const QLCompressor& other) noexcept
{
    releaseCountdown = other.releaseCountdown;
    releaseDecrement = other.releaseDecrement;
    delayedChunk = other.delayedChunk;
    divisor = other.divisor;
    previousRequired = other.previousRequired;
}

double QLCompressor::chunkPeak(const double* chunk) noexcept
{
    // The largest magnitude, NaN passed over, at least the floor. maxpd(m, lanes) is
    // m > lanes ? m : lanes in each lane, so NaN never wins; the lanes are joined with the same
    // comparison. Magnitudes carry no -0.0 and NaN never wins, so the order of the comparisons
    // cannot change the answer.
    constexpr double kFloor = -999999999.0;
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d lanes0 = _mm_set1_pd(kFloor);
    __m128d lanes1 = lanes0;
    for (int i = 0; i < kChunk; i += 4)
    {
        lanes0 = _mm_max_pd(_mm_andnot_pd(sign, _mm_loadu_pd(chunk + i)), lanes0);
        lanes1 = _mm_max_pd(_mm_andnot_pd(sign, _mm_loadu_pd(chunk + i + 2)), lanes1);
    }
    alignas(16) double lanes[4];
    _mm_store_pd(lanes, lanes0);
    _mm_store_pd(lanes + 2, lanes1);
    double peak = lanes[0];
    for (int l = 1; l < 4; ++l)
        peak = lanes[l] > peak ? lanes[l] : peak;
    return peak;
}

void QLCompressor::compressInPlace(double* io, int n) noexcept
{
    if (io == nullptr || n < kChunk)
        return;
    const int chunks = n / kChunk;
    for (int c = 0; c < chunks; ++c)
    {
        double* const block = io + static_cast<std::ptrdiff_t>(c) * kChunk;
        const double peak = chunkPeak(block);

        const double required = peak + maxVolume - effectiveThreshold;
        const double start = divisor;
        const double startGain = start == 1.0 ? 1.0 : 1.0 / start;   // no division at rest
        double f = 1.0;
        if (releaseCountdown > 0.0)
        {
            f = start - releaseDecrement;
            releaseCountdown -= 1.0;
        }

        const double g = previousRequired;
        double slope = 0.0;
        double newDivisor = 1.0;
        if (required > 1.0 || g > 1.0 || f > 1.0)
        {
            // A release already under way is kept while it stays above both requirements.
            if (!(rolloffChunks > 0.0 && f > required && f > g))
            {
                double e = start;
                if (required > g)
                    e = required;
                else if (g > required)
                    e = g;
                releaseCountdown = rolloffChunks;
                releaseDecrement = rolloffChunks > 0.0 ? e / rolloffChunks : 0.0;
                f = e;
            }
            slope = (maxVolume / f - startGain) * 0.03125;
            newDivisor = f;
        }

        // The chunk goes out one chunk late: each input is kept for the next chunk as the
        // delayed output leaves, in one pass.
        for (int i = 0; i < kChunk; ++i)
        {
            const double x = block[i];
            block[i] = delayedChunk[static_cast<std::size_t>(i)] * (startGain + i * slope);
            delayedChunk[static_cast<std::size_t>(i)] = x;
        }

        // Not below 1, and NaN (from a broken input) gives 1 so the next chunk starts clean.
        divisor = newDivisor > 1.0 ? newDivisor : 1.0;
        previousRequired = required;
    }
}

}   // namespace quorlane
