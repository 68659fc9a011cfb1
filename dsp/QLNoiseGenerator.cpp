/*
 * Produces noise from the shared random generator in three forms: plain white samples, a brown
 * walk that adds bounded random steps to the current value, and modulated noise that counts an
 * interval down in samples, then draws a new target and either jumps to it or glides toward it in
 * equal steps. currentValue, target, countdown and step carry over between block calls. init sets
 * samplesPerMs, which turns the interval's milliseconds into samples.
 */
#include "dsp/QLNoiseGenerator.h"

#include <cmath>
#include <limits>

#include "core/QLNumeric.h"
#include "core/QLRandom.h"
#include "core/QLRange.h"

namespace quorlane {

namespace {

constexpr double kLargestMagnitude = 2147483647.0;
constexpr double kMaxDeviation = 32768.0;

double frac(double v) noexcept
{
    return v - std::trunc(v);
}

// Folds v into [-1, 1) with period 2; 1 itself stays 1, NaN gives -1 and huge magnitudes 1.
double wrapUnit(double v) noexcept
{
    if (v >= -1.0 && v < 1.0)
        return v;
    if (std::isnan(v))
        return -1.0;
    if (std::abs(v) > kLargestMagnitude)
        return 1.0;
    // With period 2, v = 1.5 gives 2 × frac(0.25) - 1 = -0.5.
    if (v > 1.0)
        return 2.0 * frac((v - 1.0) / 2.0) - 1.0;
    if (v < -1.0)
        return 1.0 - 2.0 * frac((-1.0 - v) / 2.0);
    // Reached only by v equal to 1 exactly.
    return 1.0;
}

// A step that leaves [-1, 1) is folded and negated, so a small overshoot is reflected back inside.
double reflectUnit(double v) noexcept
{
    // A value inside is left alone; 1.2 wraps to -0.8 and is negated to 0.8, mirrored at the edge.
    return v >= -1.0 && v < 1.0 ? v : -wrapUnit(v);
}

}   // namespace

QLNoiseGenerator::QLNoiseGenerator() : random(QLRandom::getInstance())
{
}

QLObject* QLNoiseGenerator::ptrCopy() const
{
    return new QLNoiseGenerator(*this);
}

const char* QLNoiseGenerator::getClassName() const
{
    return "QLNoiseGenerator";
}

void QLNoiseGenerator::reset()
{
    currentValue = 0.0;
    target = 0.0;
}

void QLNoiseGenerator::init(std::uint8_t on, double rate)
{
    QLObject::init(on);
    sampleRate = rate;
    samplesPerMs = rate / 1000.0;
    reset();
}

void QLNoiseGenerator::setNoiseType(QLNoiseType type)
{
    noiseType = type;
}

void QLNoiseGenerator::setInterpolationMode(std::uint8_t on)
{
    interpolate = on;
}

double QLNoiseGenerator::drawTarget(double deviation) noexcept
{
    // White ignores the deviation and the current value; brown below centres its range on
    // currentValue.
    if (noiseType == kNoiseWhite)
        return random->getFloat(QLFRange(-1.0, 2.0));
    const double d = std::abs(deviation);
    return reflectUnit(currentValue + random->getFloat(QLFRange(-d, 2.0 * d)));
}

void QLNoiseGenerator::getModulatedNoise(double* out, const double* interval, const double* deviation, double deviationScalar,
                                         int n, double intervalScalar, double /*intervalScalarEnd*/) noexcept
{
    if (out == nullptr)
        return;
    for (int k = 0; k < n; ++k)
    {
        if (countdown < 1)
        {
            target = drawTarget((deviation != nullptr ? deviation[0] : 0.0) * deviationScalar);
            // Clamped before the conversion: a huge or NaN interval must not wrap the count,
            // and an interval below one sample redraws every sample.
            const double samples = samplesPerMs * (interval != nullptr ? interval[0] : 0.0) * intervalScalar;
            // At 48 samples per ms, an interval of 10 ms gives a countdown of 480, so the glide
            // reaches the target in 480 equal steps.
            countdown = ql_clampToInt32(samples, 1, std::numeric_limits<std::int32_t>::max(), 1);
            step = (target - currentValue) / countdown;
        }
        if (interpolate != 0)
        {
            // The wrap keeps the glide's value inside [-1, 1].
            currentValue = wrapUnit(currentValue + step);
            out[k] = currentValue;
        }
        else
        {
            out[k] = target;
            currentValue = target;
        }
        // When this takes the countdown below 1, the next sample draws again.
        --countdown;
    }
}

void QLNoiseGenerator::getWhiteNoise(double* out, int n) noexcept
{
    if (out == nullptr)
        return;
    random->getFloats(out, n, QLFRange(-1.0, 2.0));
}

void QLNoiseGenerator::addWhiteNoise(double* io, double amplitude, int n) noexcept
{
    if (io == nullptr)
        return;
    random->addFloats(io, n, QLFRange(-amplitude, 2.0 * amplitude));
}

void QLNoiseGenerator::getBrownNoise(double* out, const double* deviation, double deviationScalar, int n) noexcept
{
    if (out == nullptr || deviation == nullptr)
        return;
    double value = currentValue;
    for (int k = 0; k < n; ++k)
    {
        double d = deviation[k];
        if (std::isnan(d))
            d = -kMaxDeviation;
        // The clamp bounds the step width before scaling, and abs keeps the width from being
        // negative.
        d = std::abs(std::fmin(std::fmax(d, -kMaxDeviation), kMaxDeviation) * deviationScalar);
        value = reflectUnit(value + random->getFloat(QLFRange(-d, 2.0 * d)));
        out[k] = value;
    }
    // The walk resumes from its last sample on the next call.
    currentValue = value;
    target = value;
}

}   // namespace quorlane
