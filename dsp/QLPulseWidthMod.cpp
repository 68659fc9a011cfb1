#include "dsp/QLPulseWidthMod.h"

#include <cmath>

#include "dsp/QLLinearRamp.h"

namespace quorlane {

namespace {

constexpr double kMinFraction = 0.001f;   // width and offset floor, single precision as stored patches expect
constexpr double kFallbackHz = 0.1f;
constexpr double kDeformedMaxHz = 22050.0;

double clampFraction(double v) noexcept
{
    if (!(v > kMinFraction))   // also NaN, 0 and negatives
        return kMinFraction;
    return v < 1.0 ? v : 1.0;
}

// The shape value at `phase` for each mode; every index is range-checked in double before it
// is converted, so no conversion can leave the int range.
// The entry at trunc(y) when that lies in [0, length), else 0. trunc(y) >= 0 holds exactly for
// y > -1 (trunc gives -0.0 there) and trunc(y) < length exactly for y < length, so y is tested
// as it is and converted only inside that range, where the conversion truncates as trunc does.
inline double entryAt(const double* t, int length, double y) noexcept
{
    return y > -1.0 && y < length ? t[static_cast<int>(y)] : 0.0;
}

struct OffsetFixedDuration
{
    static constexpr bool kLimitsFrequency = false;
    static double value(const double* t, int length, double phase, double w, double o, double) noexcept
    {
        return entryAt(t, length, (phase - o) * length / w);
    }
};

struct PeriodLocked
{
    static constexpr bool kLimitsFrequency = false;
    static double value(const double* t, int length, double phase, double w, double, double) noexcept
    {
        return entryAt(t, length, phase * length / w);
    }
};

struct LinearDeformed
{
    static constexpr bool kLimitsFrequency = true;
    static double value(const double* t, int length, double phase, double w, double, double exponent) noexcept
    {
        const double x = phase / w;
        if (!(x >= 0.0 && x < 1.0))
            return 0.0;
        const double i = std::trunc(std::pow(x, exponent) * (length - 1));
        return i >= 0.0 && i < length ? t[static_cast<int>(i)] : 0.0;
    }
};

/** The phase step of sample k: the frequency times the scalar, as the mode plays it. */
template <class Mode>
double stepAt(const double* frequency, int k, const QLIndexedRamp& scalarRamp, double reciprocalRate) noexcept
{
    const double scalar = scalarRamp.at(k);
    double f = frequency != nullptr ? frequency[k] * scalar : scalar;
    if (f == 0.0 || !std::isfinite(f))
        f = kFallbackHz;
    else
        f = std::abs(f);
    if (Mode::kLimitsFrequency && f > kDeformedMaxHz)
        f = kFallbackHz;
    return f * reciprocalRate;
}

/** Held: every sample's step is the first's (a frequency block of one value, or none, with a
    scalar that does not move: k x step is then a zero of the step's sign for every k). */
template <class Mode, bool Held>
void run(double* out, const double* frequency, int n, QLIndexedRamp scalarRamp, double w, double o,
         const double* t, int length, double reciprocalRate, double& phaseRef, double& smoothingRef) noexcept
{
    const double exponent = o < 0.5 ? 1.75 * o + 0.125 : (o - 0.5) * 14.0 + 1.0;
    double phase = phaseRef;
    double smooth = smoothingRef;
    const double heldStep = Held ? stepAt<Mode>(frequency, 0, scalarRamp, reciprocalRate) : 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double v = t != nullptr ? Mode::value(t, length, phase, w, o, exponent) : 0.0;
        smooth += (v - smooth) * 0.5;
        out[k] = smooth;
        phase += Held ? heldStep : stepAt<Mode>(frequency, k, scalarRamp, reciprocalRate);
        // Inside the period floor(phase) is +0.0 and taking it away changes nothing; only a
        // phase that left (0, 1) pays for the floor, off the common path's chain.
        if (!(phase > 0.0 && phase < 1.0))
        {
            phase -= std::floor(phase);
            if (!(phase >= 0.0 && phase < 1.0))   // an infinite step (rate 0) or rounding up to 1
                phase = 0.0;
        }
    }
    phaseRef = phase;
    smoothingRef = smooth;
}

}   // namespace

QLObject* QLPulseWidthMod::ptrCopy() const
{
    return new QLPulseWidthMod();
}

const char* QLPulseWidthMod::getClassName() const
{
    return "QLPulseWidthMod";
}

void QLPulseWidthMod::reset()
{
    phase = 0.0;
}

void QLPulseWidthMod::clearSmoothing() noexcept
{
    reset();
    smoothing = 0.0;
}

void QLPulseWidthMod::init(std::uint8_t on, double sampleRate)
{
    QLObject::init(on);
    reciprocalRate = 1.0 / sampleRate;
    phase = 0.0;
    reset();
}

void QLPulseWidthMod::setAttributes(const double* shapeTable, int length, QLPulseParamType mode)
{
    shape = shapeTable;
    shapeLength = length;
    if (mode == kPulseOffsetFixedDuration || mode == kPulsePeriodLocked || mode == kPulseLinearDeformed)
        selectedMode = mode;
}

void QLPulseWidthMod::calcPulse(double* out, const double* frequency, int n, double scalarStart, double scalarEnd,
                                double width, double offset) noexcept
{
    calcPulse(out, frequency, n, scalarStart, scalarEnd, width, offset, false);
}

void QLPulseWidthMod::calcPulse(double* out, const double* frequency, int n, double scalarStart, double scalarEnd,
                                double width, double offset, bool uniformFrequency) noexcept
{
    activeMode = selectedMode;
    if (n < 1 || out == nullptr)
        return;
    const double w = clampFraction(width);
    const double o = clampFraction(offset);
    const QLIndexedRamp scalar = QLIndexedRamp::across(scalarStart, scalarEnd, n);
    const double* t = shapeLength > 0 ? shape : nullptr;
    const bool held = scalar.step == 0.0 && (frequency == nullptr || uniformFrequency);
    const auto play = [&]<class Mode>(Mode) {
        if (held)
            run<Mode, true>(out, frequency, n, scalar, w, o, t, shapeLength, reciprocalRate, phase, smoothing);
        else
            run<Mode, false>(out, frequency, n, scalar, w, o, t, shapeLength, reciprocalRate, phase, smoothing);
    };
    switch (activeMode)
    {
    case kPulseOffsetFixedDuration:
        play(OffsetFixedDuration{});
        break;
    case kPulseLinearDeformed:
        play(LinearDeformed{});
        break;
    default:
        play(PeriodLocked{});
        break;
    }
}

}   // namespace quorlane
