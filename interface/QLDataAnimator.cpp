#include "interface/QLDataAnimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/QLFft.h"
#include "dsp/QLWaveforms.h"
#include "interface/QLDataAnimatorFeed.h"

namespace quorlane {

namespace {

constexpr int kSampleBytes = static_cast<int>(sizeof(double));
constexpr int kLargestFftSize = 1 << 16;

int ringCapacity(int interval, std::int64_t rate)
{
    constexpr std::int64_t kLargest = std::numeric_limits<int>::max();
    if (interval <= 0 || rate <= 0)
        return 0;
    if (rate > kLargest * 1000 / 2 / interval)   // the product would pass the largest int anyway
        return static_cast<int>(kLargest);
    return static_cast<int>(std::min(rate * interval * 2 / 1000, kLargest));
}

// Whole samples only: the bytes are read back eight at a time.
int wholeSampleBytes(int bytes)
{
    return bytes - bytes % kSampleBytes;
}

}   // namespace

QLDataAnimator::QLDataAnimator(int intervalMs, std::int64_t rate)
    : interval(intervalMs), ring(ringCapacity(intervalMs, rate), 0)
{
    setInterceptsMouseClicks(false, true);
}

QLDataAnimator::~QLDataAnimator()
{
    if (feed != nullptr)
        feed->setAnimator(nullptr);
    QLDataAnimator::init(0);
}

void QLDataAnimator::init(std::uint8_t on)
{
    setPlayMode(0);
    ring.init(on);
    tickSamples.reset();
    if (on != 0)
        tickSamples = std::make_unique<double[]>(static_cast<std::size_t>(ring.getCapacity() / kSampleBytes));
}

void QLDataAnimator::setPlayMode(std::uint8_t mode)
{
    playMode.store(mode != 0, std::memory_order_seq_cst);
    if (mode != 0)
    {
        startTimer(interval);
        return;
    }
    stopTimer();
    // A push that saw the mode still set may be copying into the ring: let it finish.
    inUse.waitForReaders();
}

void QLDataAnimator::pushData(const void* data, int bytes) noexcept
{
    const QLReaderGate::Pass pass(inUse);
    if (data != nullptr && bytes >= kSampleBytes && playMode.load(std::memory_order_seq_cst))
    {
        const auto* source = static_cast<const std::uint8_t*>(data);
        // The ring is plain, so the free room may run past the end of its storage: write the
        // part up to the end, then the rest at the start, so that a sample cut by the end
        // is still stored whole.
        const int wanted = wholeSampleBytes(std::min(bytes, ring.getBytesFree()));
        int written = 0;
        while (written < wanted)
        {
            int n = wanted - written;
            std::uint8_t* target = ring.getWriteBuffer(n);
            if (n <= 0)
                break;
            std::memcpy(target, source + written, static_cast<std::size_t>(n));
            ring.releaseWriteBuffer(n);
            written += n;
        }
    }
}

void QLDataAnimator::timerCallback()
{
    // Whole samples only: a push may have published the first part of its bytes and not yet
    // the rest. Copying out also aligns the samples, which sit at any byte offset in the ring.
    const int available = wholeSampleBytes(ring.getBytesAvail());
    auto* target = reinterpret_cast<std::uint8_t*>(tickSamples.get());
    int copied = 0;
    while (copied < available)
    {
        int n = available - copied;
        const std::uint8_t* source = ring.getReadBuffer(n);
        if (n <= 0)
            break;
        std::memcpy(target + copied, source, static_cast<std::size_t>(n));
        ring.releaseReadBuffer(n);
        copied += n;
    }
    double* samples = tickSamples.get();
    const int count = copied / kSampleBytes;
    for (int i = 0; i < count; ++i)
    {
        if (!std::isfinite(samples[i]))
            samples[i] = 0.0;
        else
            samples[i] = std::clamp(samples[i], -kSampleLimit, kSampleLimit);
    }
    updateDisplayInfoCallback(samples, copied);
}

//==============================================================================
int QLDataAnimator::findRisingZeroCrossing(const double* x, int n) noexcept
{
    for (int k = 1; k < n; ++k)
        if (x[k - 1] <= 0.0 && x[k] > 0.0)
            return k;
    return std::max(n, 0);
}

double QLDataAnimator::computeMagnitudes(double* work, const double* samples, int fftSize) noexcept
{
    const int points = fftSize / 2;
    for (int i = 0; i < points; ++i)
    {
        work[2 * i] = samples[i];
        work[2 * i + 1] = 0.0;
    }
    int length = 0;
    const double* hanning = QLWaveforms::getInstance()->getWavetable(length, kWaveHanning);
    const double step = static_cast<double>(length) / fftSize;
    double position = 0.0;
    for (int k = 0; k < fftSize; ++k)
    {
        work[k] *= hanning[static_cast<int>(position)];
        position += step;
    }
    QLFft::forward(work, points);
    double largest = 0.0;
    for (int i = 0; i < points; ++i)
    {
        const double re = work[2 * i];
        const double im = work[2 * i + 1];
        work[i] = std::sqrt(re * re + im * im);
        largest = std::max(largest, work[i]);
    }
    return largest;
}

int QLDataAnimator::clampFftSize(int fftSize) noexcept
{
    int size = 4;
    while (size < kLargestFftSize && size * 2 <= fftSize)
        size *= 2;
    return size;
}

}   // namespace quorlane
