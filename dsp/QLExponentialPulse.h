#pragma once
// Triggered attack/release pulse with power-curve segments.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/QLDspBase.h"

namespace quorlane {

/** After each trigger: an attack of attackSamples samples from where the output stands to the
    peak along (i / A)^|attackPower|, then a release of releaseSamples samples from the peak to
    the rest value along 1 - ((i - A) / R)^|1 / releaseCurve|, then the rest value until the
    next trigger. The exponents are taken by their magnitude: a negative one would turn the
    segment's fraction into a hyperbola that starts near infinity (a release curve of -0.5 from
    a peak of 1 reached 5e9), so a negative power plays the curve of its positive counterpart and
    every output stays between the segment's ends. Idle (rest value) after construction and
    reset.
    The last output, scaled by 2147483647 and clamped to [-2147483647, 2147483647], is
    published atomically so that a trigger starts the next attack from it.
    Threads: one owner at a time; generatePulseFragment on the audio thread. */
class QLExponentialPulse : public QLDspBase
{
public:
    /** attackPower, releaseCurve: exponents, used by their magnitude (a releaseCurve of exactly
        0 gives 0.0001);
        peak, rest: output levels; attackSamples, releaseSamples: segment lengths (negative
        lengths count as 0, a release of 0 as 1); startValue: where the first attack starts.
        Idle. A pulse of at most kMaxTabledSamples samples computes the powers of both segments
        here, once, so that its blocks look them up. Event thread. Allocates. */
    QLExponentialPulse(double attackPower, double releaseCurve, double peak, double rest, int attackSamples,
                       int releaseSamples, double startValue);

    /** The same shape parameters and running state: a copy goes on where this pulse stands
        (and shares the table of powers, which never changes). Event thread. Never allocates
        beyond the object. */
    QLExponentialPulse(const QLExponentialPulse& other);

    /** A new pulse with the same shape parameters, idle. Event thread. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLExponentialPulse". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** Idle: position past the end, last output and attack start at rest, rest published.
        Never allocates. */
    void reset() override;
    /** Records the state and resets. Event thread. Never allocates. */
    void init(std::uint8_t state) override;

    /** Starts a new attack from the last published output. Owner. Never allocates. */
    virtual void trigger() noexcept;
    /** Writes n samples (nothing, and no state change, for n below 1). Audio thread.
        Never allocates. */
    virtual void generatePulseFragment(double* out, int n) noexcept;
    /** When the pulse is idle (past its end), what generatePulseFragment of n samples does to
        the state, without writing them (each would be the rest value), and true; false, with
        nothing changed, while a pulse runs or for n below 1. Audio thread. Never allocates. */
    bool passIdle(int n) noexcept;
    /** The output level between pulses. */
    double getRestValue() const noexcept { return rest; }

    /** The last published output x 2147483647. Any thread, lock-free. Never allocates. */
    std::int32_t getSharedValue() const noexcept { return sharedValue.load(std::memory_order_acquire); }

    /** The longest pulse (attack and release) whose powers are tabled: 2^18 samples, some five
        seconds at 48 kHz, 2 MB. */
    static constexpr std::int32_t kMaxTabledSamples = 1 << 18;

private:
    void publish(double value) noexcept;
    /** Entry i - 1 for i from 1 to A: (i / A)^|attackPower|; then entry A + k for k from 0 to
        R - 1: (k / R)^|1 / releaseCurve|; exactly the powers the segments take. */
    void tablePowers();

    std::int32_t position = 0;   // samples since the last trigger; saturates, never wraps
    double attackStart = 0.0;
    double lastOutput = 0.0;
    double peak = 0.0;
    double rest = 0.0;
    double attackPower = 1.0;
    double releaseCurve = 1.0;
    std::atomic<std::int32_t> sharedValue{0};            // last output x 2147483647; read by trigger
    std::int32_t attackLength = 0;                       // samples, >= 0
    std::int32_t releaseLength = 1;                      // samples, >= 1
    std::int32_t totalLength = 0;                        // attack + release as given (before a release of 0 became 1)
    std::shared_ptr<const std::vector<double>> powers;   // tablePowers' table, or none; shared by copies

    static_assert(std::atomic<std::int32_t>::is_always_lock_free);
};

}   // namespace quorlane
