#pragma once
// White, brown and interval-modulated noise.

#include <cstdint>

#include "dsp/QLDspBase.h"

namespace quorlane {

class QLRandom;

/** Noise colour. Stored records carry these numbers; any value other than 1 is brown. */
enum QLNoiseType : std::int32_t
{
    kNoiseWhite = 1,
    kNoiseBrown = 2,
};

/** Noise source drawing from the shared random generator: white noise, a brown random walk
    that stays in [-1, 1], and modulated noise that draws a new value every given number of
    milliseconds and either holds it or glides to it. Every output lies in [-1, 1].
    Life cycle: construct, init(1, rate), then block calls; reset returns the walk to 0.
    Threads: one owner at a time; block calls on the audio thread (the shared generator is
    lock-free). */
class QLNoiseGenerator : public QLDspBase
{
public:
    /** White, no interpolation, rate 44100 Hz, value 0. Fetches the shared random generator
        (creating it on first use). Event thread. Allocates on that first use only. */
    QLNoiseGenerator();
    QLNoiseGenerator(const QLNoiseGenerator&) = default;

    /** A new generator with all settings and state of this one. Event thread. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLNoiseGenerator". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** Current value and held target 0. Never allocates. */
    void reset() override;

    using QLDspBase::init;
    /** Records the state, stores the rate (Hz) and samples per millisecond (rate / 1000), and
        sets current value and target to 0. Event thread. Never allocates. */
    virtual void init(std::uint8_t on, double sampleRate);
    /** 1 white, any other value brown. Owner, between blocks. Never allocates. */
    virtual void setNoiseType(QLNoiseType type);
    /** on != 0: modulated noise glides to each new value; 0: it holds each value.
        Owner, between blocks. Never allocates. */
    virtual void setInterpolationMode(std::uint8_t on);

    /** n samples that draw a new value whenever the countdown runs out and then count down
        interval[0] x intervalScalar milliseconds (truncated to samples; below 1 sample, NaN
        included, gives 1). White draws in [-1, 1); brown steps from the current value by up
        to |deviation[0] x deviationScalar|, reflected back inside [-1, 1]. Only the first
        element of interval and deviation is read (null reads as 0); intervalScalarEnd is
        accepted and not read. Audio thread. Never allocates. */
    virtual void getModulatedNoise(double* out, const double* interval, const double* deviation, double deviationScalar,
                                   int n, double intervalScalar, double intervalScalarEnd) noexcept;
    /** n values uniform in [-1, 1). Audio thread. Never allocates. */
    virtual void getWhiteNoise(double* out, int n) noexcept;
    /** Adds to each of n samples a value uniform in [-amplitude, amplitude) (amplitude >= 0).
        Audio thread. Never allocates. */
    virtual void addWhiteNoise(double* io, double amplitude, int n) noexcept;
    /** Brown walk: per sample a step of up to |d|, d = deviation[k] clamped to [-32768, 32768]
        (NaN gives -32768) times deviationScalar; a value leaving [-1, 1) is reflected back
        inside. deviation may not be null. out may equal deviation. Audio thread. Never allocates. */
    virtual void getBrownNoise(double* out, const double* deviation, double deviationScalar, int n) noexcept;

private:
    double drawTarget(double deviation) noexcept;

    QLNoiseType noiseType = kNoiseWhite;
    std::uint8_t interpolate = 0;
    double currentValue = 0.0;     // [-1, 1]
    double target = 0.0;           // the last drawn value, [-1, 1]
    std::int32_t countdown = 1;    // samples until the next draw
    double step = 1.0;             // per-sample glide toward the target
    double sampleRate = 44100.0;   // Hz
    double samplesPerMs = 1.0;     // rate / 1000, set by init
    QLRandom* random = nullptr;    // the shared generator; never null after construction
};

}   // namespace quorlane
