#include "dsp/QLDelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/QLNumeric.h"

namespace quorlane {

namespace {
constexpr int kMinRingLength = 5;
constexpr int kCrossfadeSamples = 256;
constexpr double kWeightStep = 1.0 / kCrossfadeSamples;
}   // namespace

QLDelayLine::QLDelayLine(int capacitySamples)
    : storage(std::make_unique<double[]>(static_cast<std::size_t>(std::max(capacitySamples, 0)))),
      capacity(std::max(capacitySamples, 0))
{
}

QLDelayLine::QLDelayLine(const QLDelayLine& other)
    : QLDspBase(other), storage(std::make_unique<double[]>(static_cast<std::size_t>(other.capacity))),
      capacity(other.capacity), ringLength(other.ringLength), delay(other.delay), readPos(other.readPos),
      writePos(other.writePos), crossfading(other.crossfading), previousReadPos(other.previousReadPos),
      countdown(other.countdown), weight(other.weight), hasPendingRatio(other.hasPendingRatio),
      pendingRatio(other.pendingRatio), runLength(other.runLength), runBits(other.runBits)
{
    std::copy(other.storage.get(), other.storage.get() + capacity, storage.get());
}

QLObject* QLDelayLine::ptrCopy() const
{
    return new QLDelayLine(*this);
}

const char* QLDelayLine::getClassName() const
{
    return "QLDelayLine";
}

void QLDelayLine::reset()
{
    std::fill(storage.get(), storage.get() + ringLength, 0.0);
    writePos = 0;
    readPos = ringLength > 1 ? 1 : 0;
    delay = ringLength;
    crossfading = 0;
    runLength = ringLength;
    runBits = 0;   // +0.0
}

void QLDelayLine::init(std::uint8_t on, int length)
{
    QLObject::init(on);
    hasPendingRatio = false;
    pendingRatio = -1.0;
    // The ring never outgrows the storage, however large the requested length.
    ringLength = std::min(std::max(length, kMinRingLength), capacity);
    if (on != 0)
        std::fill(storage.get(), storage.get() + capacity, 0.0);
    // Positions move within the new ring: what the newest samples held is known only when it
    // was cleared.
    runLength = on != 0 ? ringLength : 0;
    runBits = 0;
    // A shorter ring must not leave positions or the delay beyond its end.
    if (ringLength > 0)
    {
        readPos %= ringLength;
        writePos %= ringLength;
        previousReadPos %= ringLength;
        delay = std::min(delay, ringLength);
    }
    else
    {
        readPos = writePos = previousReadPos = delay = 0;
        crossfading = 0;
    }
}

void QLDelayLine::setDelayDurRatio(double r) noexcept
{
    if (crossfading != 0)
    {
        hasPendingRatio = true;
        pendingRatio = r;
        return;
    }
    if (ringLength < 1)
        return;
    previousReadPos = readPos;
    // Clamped before the conversion: a ratio above 1 would put the read position before the
    // ring, and NaN or infinity must not reach an index.
    delay = ql_clampToInt32(std::ceil(ringLength * r), 1, ringLength, 1);
    readPos = writePos - delay;
    if (readPos < 0)
        readPos += ringLength;
    countdown = kCrossfadeSamples;
    weight = 0.0;
    crossfading = 1;
}

void QLDelayLine::process(int n, const double* in, double* out) noexcept
{
    if (n < 1 || in == nullptr || out == nullptr)
        return;
    runLength = 0;   // what the block writes is not looked at
    if (ringLength < 1)
    {
        std::fill(out, out + n, 0.0);
        return;
    }
    double* const ring = storage.get();
    if (crossfading != 0)
    {
        for (int k = 0; k < n; ++k)
        {
            // The weight keeps rising after the crossfade's last sample for the rest of the
            // block; it is held at 1 there so the output stays on the new delay instead of
            // overshooting past it. Both reads come before the write: with a delay of the whole
            // ring the read position is the write position, and the sample there is L old.
            const double w = std::min(weight, 1.0);
            out[k] = ring[readPos] * w + ring[previousReadPos] * (1.0 - w);
            ring[writePos] = in[k];
            weight += kWeightStep;
            advance(writePos);
            advance(readPos);
            advance(previousReadPos);
            if (k + 1 == countdown)
                crossfading = 0;
        }
        countdown -= n;
        if (crossfading == 0 && hasPendingRatio)
        {
            hasPendingRatio = false;
            const double r = pendingRatio;
            pendingRatio = -1.0;
            setDelayDurRatio(r);
        }
        return;
    }
    if (delay < 2 * n)
    {
        for (int k = 0; k < n; ++k)
        {
            out[k] = ring[readPos];   // read first, as the block copy below does
            ring[writePos] = in[k];
            advance(writePos);
            advance(readPos);
        }
        return;
    }
    // A delay of at least two blocks: the read and write spans cannot meet, so whole spans are
    // copied (each in at most two pieces, where it wraps at the ring's end).
    const auto copyOut = [&](int from, double* dst, int count) {
        const int first = std::min(count, ringLength - from);
        std::copy(ring + from, ring + from + first, dst);
        std::copy(ring, ring + (count - first), dst + first);
    };
    const auto copyIn = [&](int to, const double* src, int count) {
        const int first = std::min(count, ringLength - to);
        std::copy(src, src + first, ring + to);
        std::copy(src + first, src + count, ring);
    };
    copyOut(readPos, out, n);
    readPos = (readPos + n) % ringLength;
    copyIn(writePos, in, n);
    writePos = (writePos + n) % ringLength;
}

bool QLDelayLine::processUniform(int n, double value, double* out) noexcept
{
    if (n < 1 || n > kCrossfadeSamples || out == nullptr)
        return false;
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool same = runBits == bits;
    const int run = runLength;
    if (ringLength > 0 && crossfading == 0 && same && run >= ringLength)
    {
        // Every sample read and every sample written holds value.
        readPos = (readPos + n) % ringLength;
        writePos = (writePos + n) % ringLength;
        return true;
    }
    double block[kCrossfadeSamples];
    std::fill_n(block, n, value);
    process(n, block, out);
    runLength = same ? (run >= capacity - n ? capacity : run + n) : std::min(n, capacity);
    runBits = bits;
    return false;
}

}   // namespace quorlane
