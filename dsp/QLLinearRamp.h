#pragma once
// The three ways a value (mostly a gain) moves linearly across a block. All stop one step short
// of end, so the next block starts at end. They differ in rounding: a carried value gathers one
// rounding per sample; a recomputed one rounds afresh at each sample, either from the step
// (end - start) / n or from the part k / n of the whole span, divided last. Every ramp keeps the
// rule it has always had, because the rendered output is pinned bit for bit.

namespace quorlane {

/** The per-sample step of a ramp from start toward end across n samples, (end - start) / n.
    n must be above 0. Any thread. Never allocates. */
constexpr double ql_rampStep(double start, double end, int n) noexcept
{
    return (end - start) / static_cast<double>(n);
}

/** A ramp carried from sample to sample: next() answers the current value, then adds the step
    (value += step). Plain value type; any thread, never allocates. */
struct QLSteppedRamp
{
    double value = 0.0;   ///< this sample's value
    double step = 0.0;    ///< added after each sample

    /** From start toward end across n samples (n above 0). */
    static constexpr QLSteppedRamp across(double start, double end, int n) noexcept
    {
        return {start, ql_rampStep(start, end, n)};
    }
    /** This sample's value; the ramp then moves one step on. */
    constexpr double next() noexcept
    {
        const double v = value;
        value += step;
        return v;
    }
};

/** A ramp recomputed at each sample: sample k's value is start + k × step, so rounding does not
    gather across the block. Plain value type; any thread, never allocates. */
struct QLIndexedRamp
{
    double start = 0.0;   ///< sample 0's value
    double step = 0.0;    ///< per sample

    /** From start toward end across n samples (n above 0). */
    static constexpr QLIndexedRamp across(double start, double end, int n) noexcept
    {
        return {start, ql_rampStep(start, end, n)};
    }
    /** Sample k's value, start + k × step. */
    constexpr double at(int k) const noexcept { return start + k * step; }
};

/** A ramp recomputed at each sample from the whole span: sample k's value is
    start + k × (end - start) / n, multiplied before it is divided, so it rounds unlike the
    indexed ramp's start + k × step (the pitch tracker's glide from one estimate to the next).
    Plain value type; any thread, never allocates. */
struct QLProportionalRamp
{
    double start = 0.0;   ///< sample 0's value
    double span = 0.0;    ///< end - start
    int n = 1;            ///< samples across which the span is covered

    /** From start toward end across n samples (n above 0). */
    static constexpr QLProportionalRamp across(double start, double end, int n) noexcept
    {
        return {start, end - start, n};
    }
    /** Sample k's value, start + k × span / n. */
    constexpr double at(int k) const noexcept { return start + k * span / n; }
};

}   // namespace quorlane
