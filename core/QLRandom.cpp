#include "core/QLRandom.h"

#include <algorithm>

#include "core/QLTime.h"

namespace quorlane {

namespace {

constexpr std::uint64_t kMultiplier = 0x5DEECE66DULL;
constexpr std::uint64_t kIncrement = 0xBULL;
constexpr std::uint64_t kStateMask = (std::uint64_t{1} << 48) - 1;

}   // namespace

QLSingletonHolder<QLRandom> QLRandom::mgpSingletonInstance;

QLRandom* QLRandom::getInstance()
{
    return mgpSingletonInstance.getOrCreate([] { return new QLRandom(); });
}

QLRandom::QLRandom() : seed(QLTime::getInstance()->getCurrTime())
{
}

const char* QLRandom::getClassName() const
{
    return "QLRandom";
}

void QLRandom::setSeed(std::int64_t newSeed)
{
    seed.store(newSeed, std::memory_order_relaxed);
}

std::int64_t QLRandom::getSeed() const
{
    return seed.load(std::memory_order_relaxed);
}

bool QLRandom::getBool()
{
    return (getInt32() & 1) != 0;
}

std::int32_t QLRandom::getPosNeg()
{
    return getBool() ? -1 : 1;
}

bool QLRandom::getTrueByChance(double p)
{
    if (p >= 1.0)
        return true;
    if (!(p > 0.0))   // also NaN
        return false;
    const double c = getFloat(QLFRange(0.0, 1.0));
    return p >= 1.0 - c;
}

std::uint8_t QLRandom::getUInt8()
{
    return static_cast<std::uint8_t>(getInt32() & 0xFF);
}

std::int8_t QLRandom::getInt8()
{
    return static_cast<std::int8_t>(getInt32() & 0x7F);
}

std::int32_t QLRandom::getInt32()
{
    // One compare-and-swap per draw: threads sharing the generator each take the next state,
    // so the sequence stays the single-threaded one and no draw is lost or repeated.
    std::int64_t current = seed.load(std::memory_order_relaxed);
    std::uint64_t next;
    do
    {
        next = (static_cast<std::uint64_t>(current) * kMultiplier + kIncrement) & kStateMask;
    } while (!seed.compare_exchange_weak(current, static_cast<std::int64_t>(next), std::memory_order_relaxed));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(next >> 16));
}

std::int32_t QLRandom::getInt32(const QLIRange& r)
{
    if (r.length < 1)
        return static_cast<std::int32_t>(r.start);
    // Unsigned 64-bit arithmetic: the largest length and start wrap instead of overflowing.
    const std::uint64_t span = static_cast<std::uint64_t>(r.length) + 1;
    const std::uint64_t draw = static_cast<std::uint32_t>(getInt32());
    return static_cast<std::int32_t>(draw % span + static_cast<std::uint64_t>(r.start));
}

double QLRandom::getFloat(const QLFRange& r)
{
    const double draw = static_cast<double>(getInt32() & 0x7FFFFFFF);
    return draw * r.length * scale + r.start;
}

template <class Use>
void QLRandom::drawRun(std::int32_t n, const QLFRange& r, Use&& use)
{
    // The run's states are computed from the state as read; when another draw took it
    // meanwhile, the run is computed again from the new one.
    std::int64_t current = seed.load(std::memory_order_relaxed);
    std::uint64_t state;
    do
    {
        state = static_cast<std::uint64_t>(current);
        for (std::int32_t k = 0; k < n; ++k)
        {
            state = (state * kMultiplier + kIncrement) & kStateMask;
            const auto drawn = static_cast<std::int32_t>(static_cast<std::uint32_t>(state >> 16));
            const double draw = static_cast<double>(drawn & 0x7FFFFFFF);
            use(k, draw * r.length * scale + r.start);
        }
    } while (!seed.compare_exchange_weak(current, static_cast<std::int64_t>(state), std::memory_order_relaxed));
}

void QLRandom::getFloats(double* out, std::int32_t n, const QLFRange& r)
{
    if (out == nullptr || n < 1)
        return;
    drawRun(n, r, [out](std::int32_t k, double v) { out[k] = v; });
}

void QLRandom::addFloats(double* io, std::int32_t n, const QLFRange& r)
{
    if (io == nullptr || n < 1)
        return;
    // Into a copy of each sample first: a run taken again must add to the samples as they were.
    constexpr std::int32_t kChunk = 256;
    double values[kChunk];
    for (std::int32_t start = 0; start < n; start += kChunk)
    {
        const std::int32_t count = std::min(kChunk, n - start);
        drawRun(count, r, [&values](std::int32_t k, double v) { values[k] = v; });
        for (std::int32_t k = 0; k < count; ++k)
            io[start + k] += values[k];
    }
}

std::int32_t QLRandom::getWeightedOutcome(const QLVector<double>* weights)
{
    if (weights == nullptr || weights->getCount() == 0)
        return -1;
    const std::int32_t count = weights->getCount();
    double total = 0.0;
    for (std::int32_t i = 0; i < count; ++i)
        total += weights->itemAt(i);
    const double r = getFloat(QLFRange(0.0, std::max(total, 0.0)));
    double sum = 0.0;
    for (std::int32_t i = 0; i < count; ++i)
    {
        sum += weights->itemAt(i);
        // The second test catches a draw that rounding put just above the total.
        if (r <= sum || sum >= total)
            return i;
    }
    return -1;
}

std::uint8_t QLRandom::flipRandomBit(void* bytes, std::int32_t n)
{
    if (bytes == nullptr || n < 1)
        return 0;
    const std::int32_t index = getInt32(QLIRange(0, std::max(n - 1, 0)));
    const std::int32_t bit = getInt32(QLIRange(0, 7));
    auto* data = static_cast<std::uint8_t*>(bytes);
    data[index] = static_cast<std::uint8_t>(data[index] ^ (1u << bit));
    return data[index];
}

void QLRandom::randomizeBlock(void* bytes, std::int32_t n)
{
    if (bytes == nullptr || n < 1)
        return;
    auto* data = static_cast<std::uint8_t*>(bytes);
    for (std::int32_t i = 0; i < n; ++i)
        data[i] = static_cast<std::uint8_t>(getInt8());
}

}   // namespace quorlane
