#include "dsp/QLOscillator.h"

#include <cmath>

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
    const double factor = stepFactor;
    const double scalarStep = (scalarEnd - scalarStart) / n;
    double pos = position;
    for (int k = 0; k < n; ++k)
    {
        out[k] = t[static_cast<int>(pos)];   // pos is always in [0, length)
        const double scalar = scalarStart + k * scalarStep;
        double f = frequency != nullptr ? frequency[k] * scalar : scalar;
        if (f == 0.0 || !std::isfinite(f))
            f = kFallbackHz;
        pos = std::abs(pos + f * factor);
        // The comparisons are written so that NaN and infinity (a rate of 0, an enormous step)
        // also end at 0: no table index may come from a value that is not finite.
        if (!(pos < length))
        {
            const double whole = std::trunc(pos);
            pos = (pos - whole) + std::fmod(whole, length);
            if (!(pos < length))
                pos = 0.0;
        }
    }
    position = pos;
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
