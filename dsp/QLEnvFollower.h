#pragma once
// Peak follower with a linear decay.

#include <cstdint>

#include "dsp/QLDspBase.h"

namespace quorlane {

/** Peak envelope: jumps up to the input's magnitude (at most 32768) and otherwise falls by a
    fixed step per sample, without a floor (it may dip below the input, and below 0 by one step,
    before the next sample catches it). Threads: generateEnvelope on the audio thread; the rest
    by the owner between blocks. */
class QLEnvFollower : public QLDspBase
{
public:
    /** The largest envelope value. */
    static constexpr double kMaxValue = 32768.0;

    /** Value 0, decay 1.0 per second (1.0 per sample until init gives the rate).
        Any thread. Never allocates. */
    QLEnvFollower() = default;
    QLEnvFollower(const QLEnvFollower&) = default;
    QLEnvFollower& operator=(const QLEnvFollower&) = default;
    ~QLEnvFollower() override = default;

    /** A copy with all settings and state. Event thread. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLEnvFollower". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** Value 0. Owner, between blocks. Never allocates. */
    void reset() override;

    using QLDspBase::init;
    /** Records the state, stores the sample rate in Hz, derives the decay step per sample from
        the decay per second and sets the value to 0. Event thread. Never allocates. */
    virtual void init(std::uint8_t on, double sampleRate);
    /** Writes the envelope of n samples of in into out; out may equal in. n below 1 does
        nothing. Audio thread. Never allocates. */
    virtual void generateEnvelope(double* out, const double* in, int n) noexcept;
    /** Decay in units per second; the step per sample is this over the sample rate (the value
        itself until a rate above 0 is known). Owner, between blocks. Never allocates. */
    void setDecayFactor(double perSecond) noexcept;

    double getDecayStep() const noexcept { return decayStep; }
    double getValue() const noexcept { return value; }

private:
    void updateDecayStep() noexcept;

    double value = 0.0;
    double decayPerSecond = 1.0;
    double decayStep = 1.0;    // per sample
    double sampleRate = 0.0;   // Hz; 0 until init
};

}   // namespace quorlane
