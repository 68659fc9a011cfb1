/*
 * Generates a triggered attack/release envelope: trigger sets the position to 0, and
 * generatePulseFragment computes each sample from a power of its 1-based index within its segment.
 * The power comes from a table the constructor builds once, or from std::pow for long pulses. The
 * position only grows and saturates, so an idle pulse stays past its end. Each written block
 * publishes its last sample to an atomic int32, and trigger starts the next attack from that
 * value.
 */
#include "dsp/QLExponentialPulse.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/QLNumeric.h"

namespace quorlane {

namespace {

constexpr double kFullScale = 2147483647.0;
constexpr double kZeroCurve = 0.0001f;   // single precision: the value stored patches always got
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// b is a non-negative count in every call here, so only the upper end needs a cap; position stops
// at 2147483647 instead of wrapping negative and restarting a pulse.
std::int32_t saturatingAdd(std::int32_t a, std::int64_t b) noexcept
{
    return static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(a) + b, kInt32Max));
}

}   // namespace

QLExponentialPulse::QLExponentialPulse(double attackPowerValue, double releaseCurveValue, double peakValue,
                                       double restValue, int attackSamples, int releaseSamples, double startValue)
    : attackStart(startValue), lastOutput(restValue), peak(peakValue), rest(restValue), attackPower(attackPowerValue),
      releaseCurve(releaseCurveValue == 0.0 ? kZeroCurve : releaseCurveValue),
      attackLength(std::max(attackSamples, 0)), releaseLength(std::max(releaseSamples, 0))
{
    // totalLength is taken before a zero release becomes 1, so such a pulse has no release
    // samples: it ends on the peak, then drops to rest.
    totalLength = saturatingAdd(attackLength, releaseLength);
    if (releaseLength == 0)
        releaseLength = 1;
    position = totalLength;
    publish(rest);
    tablePowers();
}

void QLExponentialPulse::tablePowers()
{
    // Longer pulses leave powers empty, and generatePulseFragment computes each power with
    // std::pow instead.
    if (totalLength > kMaxTabledSamples)
        return;
    const double a = attackLength;
    const double r = releaseLength;
    const double attackExponent = std::fabs(attackPower);
    const double releaseExponent = std::fabs(1.0 / releaseCurve);
    auto table = std::make_shared<std::vector<double>>(static_cast<std::size_t>(totalLength));
    for (std::int32_t i = 1; i <= attackLength; ++i)
        (*table)[static_cast<std::size_t>(i - 1)] = std::pow(static_cast<double>(i) / a, attackExponent);
    for (std::int32_t i = attackLength; i < totalLength; ++i)
        (*table)[static_cast<std::size_t>(i)] = std::pow((static_cast<double>(i) - a) / r, releaseExponent);
    powers = std::move(table);
}

QLExponentialPulse::QLExponentialPulse(const QLExponentialPulse& other)
    : QLDspBase(other), position(other.position), attackStart(other.attackStart), lastOutput(other.lastOutput),
      peak(other.peak), rest(other.rest), attackPower(other.attackPower), releaseCurve(other.releaseCurve),
      sharedValue(other.sharedValue.load(std::memory_order_acquire)), attackLength(other.attackLength),
      releaseLength(other.releaseLength), totalLength(other.totalLength), powers(other.powers)
{
}

QLObject* QLExponentialPulse::ptrCopy() const
{
    auto* copy = new QLExponentialPulse(*this);
    copy->reset();
    return copy;
}

const char* QLExponentialPulse::getClassName() const
{
    return "QLExponentialPulse";
}

void QLExponentialPulse::reset()
{
    position = saturatingAdd(attackLength, releaseLength);
    lastOutput = rest;
    attackStart = rest;
    publish(rest);
}

void QLExponentialPulse::init(std::uint8_t state)
{
    QLObject::init(state);
    reset();
}

void QLExponentialPulse::trigger() noexcept
{
    position = 0;
    // The start is the published int32 divided back, so it is quantised to steps of 1/2147483647
    // rather than being lastOutput's exact value.
    attackStart = sharedValue.load(std::memory_order_acquire) / kFullScale;
}

// The value is clamped before the conversion, which also keeps the published level in [-1, 1].
void QLExponentialPulse::publish(double value) noexcept
{
    sharedValue.store(ql_clampToInt32(value * kFullScale, -kInt32Max, kInt32Max, 0), std::memory_order_seq_cst);
}

bool QLExponentialPulse::passIdle(int n) noexcept
{
    if (n < 1 || position < totalLength)
        return false;
    lastOutput = rest;
    // Nothing is published here, so the shared value keeps the last sample written by
    // generatePulseFragment.
    position = saturatingAdd(position, n);   // stays at or beyond the end while idle
    return true;
}

void QLExponentialPulse::generatePulseFragment(double* out, int n) noexcept
{
    if (n < 1 || out == nullptr)
        return;
    const std::int32_t p = position;
    if (p >= totalLength)
    {
        for (int k = 0; k < n; ++k)
            out[k] = rest;
        lastOutput = rest;
        position = saturatingAdd(p, n);   // stays at or beyond the end while idle
        return;
    }
    const double a = attackLength;
    const double r = releaseLength;
    const double attackSpan = peak - attackStart;
    const double releaseSpan = peak - rest;
    // Both fractions stay in [0, 1] only with exponents of at least 0.
    const double attackExponent = std::fabs(attackPower);
    const double releaseExponent = std::fabs(1.0 / releaseCurve);
    const double* const table = powers ? powers->data() : nullptr;
    for (int k = 0; k < n; ++k)
    {
        // i counts from 1. With A = 2, R = 2, both exponents 1, start 0, peak 1 and rest 0, a
        // trigger yields 0.5, 1 (i = 2), 0.5 (i = 3, 1 - 1/2), then 0 from i = 4.
        const std::int64_t i = static_cast<std::int64_t>(p) + 1 + k;
        double v;
        if (i - 1 < attackLength)
            v = (table != nullptr ? table[i - 1] : std::pow(static_cast<double>(i) / a, attackExponent)) * attackSpan
                + attackStart;
        else if (i < totalLength)
            v = (1.0 - (table != nullptr ? table[i] : std::pow((static_cast<double>(i) - a) / r, releaseExponent)))
                    * releaseSpan
                + rest;
        else
            v = rest;
        out[k] = v;
    }
    position = saturatingAdd(p, n);
    // Only the block's last sample is published, so a trigger between blocks starts from the
    // sample that ended the previous block.
    lastOutput = out[n - 1];
    publish(lastOutput);
}

}   // namespace quorlane
