#include "dsp/QLOscillator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace quorlane {

namespace {
constexpr double kPhaseMax = 0.99f;   // single precision on purpose: stored phases keep their positions
constexpr double kTinyPhase = 1.0000000036274937e-15;
constexpr double kFallbackHz = 0.1f;  // played for a frequency of 0, NaN or infinity
constexpr double kLargestMagnitude = 2147483647.0;
} // namespace

QLOscillator::QLOscillator(QLWavetableType tableType) : type(tableType)
{
}

QLObject* QLOscillator::ptrCopy() const
{
    return new QLOscillator(*this);
}

const char* QLOscillator::getClassName() const
{
    return "QLOscillator";
}

void QLOscillator::reset()
{
    position = tableLength * phase;
}

void QLOscillator::init(std::uint8_t on, double rate)
{
    QLObject::init(on);
    if (on == 0)
        return;
    sampleRate = rate;
    int length = 0;
    table = QLWaveforms::getInstance()->getWavetable(length, type);
    tableLength = table != nullptr ? length : 0;
    stepFactor = tableLength / sampleRate;
    // Deliberately no reset: the position stays where it was (0 for a new oscillator, whose
    // phase set before init only takes effect at the next reset), as patches have always played.
}

namespace {

/** The table step for a frequency: frequency x factor, with the fallback for 0, NaN and
    infinity. usable is 0 < |f| <= the largest double, tested on the bits (one comparison,
    no branch): NaN and infinity lie above the largest double's bits, and -0.0 and +0.0 both
    leave a 0. */
inline double stepFor(double hertz, double factor) noexcept
{
    const std::uint64_t magnitude = std::bit_cast<std::uint64_t>(hertz) & 0x7fffffffffffffffu;
    const bool usable = magnitude - 1 < std::bit_cast<std::uint64_t>(std::numeric_limits<double>::max());
    return (usable ? hertz : kFallbackHz) * factor;
}

} // namespace

template <typename StepAt>
inline void QLOscillator::walk(double* out, int n, StepAt stepAt) noexcept
{
    // The position's walk is the one serial chain (each addition rounds); the step for each
    // sample depends only on the inputs, so it is computed beside the chain, not on it. A
    // negative step reflects the position at 0 (std::abs). The position starts in [0, length),
    // so a sum inside (0, length) is left as it is by the reflection and needs no wrap: the
    // common case costs only the addition, and the rare ones (a reflection, a wrap, a zero, a
    // value that is not finite) take the branch, with the exact same operations as always.
    const double* const t = table;
    const double length = tableLength;
    double pos = position;
    for (int k = 0; k < n; ++k)
    {
        out[k] = t[static_cast<int>(pos)];   // pos is always in [0, length)
        pos += stepAt(k);
        if (!(pos > 0.0 && pos < length)) [[unlikely]]
        {
            pos = std::abs(pos);
            if (!(pos < length))
                pos = wrapPosition(pos, length);
        }
    }
    position = pos;
}

void QLOscillator::calcWaveform(double* out, const double* frequency, int n, double scalarStart, double scalarEnd) noexcept
{
    if (n < 1 || out == nullptr)
        return;
    if (table == nullptr || tableLength <= 0)
    {
        for (int k = 0; k < n; ++k)
            out[k] = 0.0;
        return;
    }
    const double factor = stepFactor;
    const double scalarStep = (scalarEnd - scalarStart) / n;
    if (scalarStep == 0.0)
    {
        // A scalar that does not move: k x scalarStep is a zero of the step's sign for every k,
        // so the scalar of k = 0 is every sample's scalar.
        const double scalar = scalarStart + 0 * scalarStep;
        if (frequency != nullptr)
            walk(out, n, [=](int k) { return stepFor(frequency[k] * scalar, factor); });
        else
        {
            const double step = stepFor(scalar, factor);
            walk(out, n, [=](int) { return step; });
        }
    }
    else if (frequency != nullptr)
        walk(out, n, [=](int k) { return stepFor(frequency[k] * (scalarStart + k * scalarStep), factor); });
    else
        walk(out, n, [=](int k) { return stepFor(scalarStart + k * scalarStep, factor); });
}

double QLOscillator::wrapPosition(double pos, double length) noexcept
{
    // The comparisons are written so that NaN and infinity (a rate of 0, an enormous step) also
    // end at 0: no table index may come from a value that is not finite. Below twice the length
    // the remainder of the whole part is the whole part less one length, exactly (both are
    // integers below 2^53), so the common wrap needs no fmod.
    const double whole = std::trunc(pos);
    const double wrapped = whole < 2.0 * length ? whole - length : std::fmod(whole, length);
    pos = (pos - whole) + wrapped;
    return pos < length ? pos : 0.0;
}

void QLOscillator::setPhase(double p)
{
    if (std::isnan(p))
        p = 0.0;
    else if (std::abs(p) > kLargestMagnitude)
        p = kPhaseMax;
    else if (p > kPhaseMax)
    {
        const double x = (p - kPhaseMax) / kPhaseMax;
        p = (x - std::trunc(x)) * kPhaseMax;
    }
    else if (p < 0.0)
    {
        const double x = -p / kPhaseMax;
        p = kPhaseMax - (x - std::trunc(x)) * kPhaseMax;
    }
    else if (std::abs(p) < kTinyPhase)
        p = 0.0;
    phase = p;
    reset();
}

} // namespace quorlane
