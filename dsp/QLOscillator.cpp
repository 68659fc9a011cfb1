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
    const double* const t = table;
    const double length = tableLength;
    const double scalarStep = (scalarEnd - scalarStart) / n;
    double pos = position;
    // Two passes per chunk: the steps first, in loops without a carried dependency that the
    // compiler vectorises, then the position's walk through them, which must stay serial (each
    // addition rounds). The position starts with its sign bit clear; while no step has its sign
    // bit set either, every sum keeps it clear, so the reflection (std::abs) would change no bit
    // and the walk leaves it out. Either walk wraps at the end in a branch that is rarely taken.
    double steps[kStepChunk];
    for (int base = 0; base < n; base += kStepChunk)
    {
        const int count = std::min(kStepChunk, n - base);
        const bool anyNegative =
            fillSteps(steps, frequency != nullptr ? frequency + base : nullptr, count, base, scalarStart, scalarStep);
        double* const o = out + base;
        if (!anyNegative)
        {
            for (int k = 0; k < count; ++k)
            {
                o[k] = t[static_cast<int>(pos)];   // pos is always in [0, length)
                pos += steps[k];
                if (!(pos < length))
                    pos = wrapPosition(pos, length);
            }
        }
        else
        {
            for (int k = 0; k < count; ++k)
            {
                o[k] = t[static_cast<int>(pos)];
                pos = std::abs(pos + steps[k]);
                if (!(pos < length))
                    pos = wrapPosition(pos, length);
            }
        }
    }
    position = pos;
}

bool QLOscillator::fillSteps(double* steps, const double* frequency, int count, int first, double scalarStart,
                             double scalarStep) const noexcept
{
    const double factor = stepFactor;
    // A frequency of 0, NaN or infinity plays the fallback; written as a select, not a branch,
    // so that the loops vectorise (|f| <= max is false for NaN and infinity alike). The sign
    // bits of all steps are gathered on the way.
    std::uint64_t signs = 0;
    const auto put = [&](int k, double f) {
        const bool usable = f != 0.0 && std::abs(f) <= std::numeric_limits<double>::max();
        const double step = (usable ? f : kFallbackHz) * factor;
        steps[k] = step;
        signs |= std::bit_cast<std::uint64_t>(step);
    };
    if (scalarStep == 0.0)
    {
        // A scalar that does not move: (first + k) x scalarStep is a zero of the step's sign for
        // every k, so the scalar of k = 0 is every sample's scalar.
        const double scalar = scalarStart + 0 * scalarStep;
        if (frequency != nullptr)
            for (int k = 0; k < count; ++k)
                put(k, frequency[k] * scalar);
        else
            for (int k = 0; k < count; ++k)
                put(k, scalar);
    }
    else if (frequency != nullptr)
    {
        for (int k = 0; k < count; ++k)
            put(k, frequency[k] * (scalarStart + (first + k) * scalarStep));
    }
    else
    {
        for (int k = 0; k < count; ++k)
            put(k, scalarStart + (first + k) * scalarStep);
    }
    return (signs >> 63) != 0;
}

double QLOscillator::wrapPosition(double pos, double length) noexcept
{
    // The comparisons are written so that NaN and infinity (a rate of 0, an enormous step) also
    // end at 0: no table index may come from a value that is not finite.
    const double whole = std::trunc(pos);
    pos = (pos - whole) + std::fmod(whole, length);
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
