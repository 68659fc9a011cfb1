#pragma once
// Second-order filter with per-sample coefficient smoothing, an amplitude wobble and an
// energy-normalising output gain.

#include <cstdint>

#include "dsp/QLDspBase.h"

namespace quorlane {

/** The response of a QLBiquadFilter. These numbers are stored in operator records. */
enum QLBiquadFilterType : std::int32_t
{
    kBiquadLowPass = 1,
    kBiquadHighPass = 2,
    kBiquadBandPass = 3,   // 0 dB peak; Q is read as a bandwidth in octaves
    kBiquadNotch = 4,      // Q is read as a bandwidth in octaves
    kBiquadAllPass = 5,
};

/** Biquad filter (transposed direct form II) on blocks of doubles, with the audio-EQ cookbook
    responses. Coefficients are computed lazily, at the start of the first block after a
    parameter changed; after construction, reset or a type change they jump to the new values,
    otherwise each coefficient moves toward its target by the smoothing factor every sample.
    The quaver is a sine wobble of up to +-2.5 % on the feed-forward coefficients used for the
    output; it never feeds back into the smoothed coefficients, so it cannot compound.
    Life cycle: construct, init(1, rate), setFilterType and the parameters, then filterData per
    block. Threads: filterData on the audio thread; every other call by the owner between blocks.
    No lock inside. */
class QLBiquadFilter : public QLDspBase
{
public:
    /** Band-pass, centre 0 Hz, Q 1, no quaver, smoothing 1 (jump), then init(1, 0.0).
        Event thread. Never allocates (the shared sine table may be built on first use). */
    QLBiquadFilter();
    QLBiquadFilter(const QLBiquadFilter&) = default;
    QLBiquadFilter& operator=(const QLBiquadFilter&) = default;
    ~QLBiquadFilter() override = default;

    /** A copy with all settings and state. Event thread. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLBiquadFilter". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** Both flags set (the next computation jumps), unity normalising gains, z1 = z2 = 0, every
        coefficient 0.5 until the next computation, quaver position 0. Type, parameters and
        smoothing stay. Owner, between blocks. Never allocates. */
    void reset() override;

    using QLDspBase::init;
    /** Stores the sample rate in Hz, sets the target coefficients to 0.01 (single precision),
        clears z1, z2 and the normalising gains, takes the shared sine table and recomputes the
        quaver step for the stored rate. The flag is not used. Event thread. Never allocates
        (the shared sine table may be built on first use). */
    virtual void init(std::uint8_t on, double sampleRate);

    /** Filters n samples of in into out; out may equal in. normalise != 0 scales the output by
        the gain measured on the previous block (at most 1). A written value that is not 0 but
        smaller than 1e-15 in magnitude is written as 0.001. n below 1 does nothing. A block
        whose state ends NaN or infinite keeps its outputs; the next block starts from a clean
        state (z1 = z2 = 0). Audio thread. Never allocates. */
    virtual void filterData(double* out, const double* in, int n, std::uint8_t normalise) noexcept;
    /** Centre or corner frequency in Hz: NaN, 0, |f| < 1e-15 and values below 16 give 16; above
        half the sample rate gives half the rate. An unchanged value does not mark the filter
        dirty. Owner, between blocks. Never allocates. */
    virtual void setCenterFreq(double hz) noexcept;
    /** Resonance (octaves of bandwidth for band-pass and notch): NaN, |q| < 1e-15 and values
        below 0.001 give 0.001; above 32 gives 32. The next computation narrows it to at most 4
        and stores that. Owner, between blocks. Never allocates. */
    virtual void setQ(double q) noexcept;
    /** Quaver wobble: depth in [0, 1] (NaN gives 0); rate in Hz in [0.01, 60] (0 and NaN give
        0.01). Before init the step is 0 until init supplies the sample rate. Does not mark the
        coefficients dirty. Owner, between blocks. Never allocates. */
    virtual void setQuaver(double depth, double rateHz) noexcept;
    /** Stores the response, then reset(). Types outside 1 to 5 pass the signal unchanged.
        Owner, between blocks. Never allocates. */
    virtual void setFilterType(QLBiquadFilterType type) noexcept;
    /** Per-sample coefficient smoothing in [0, 1]: 1 jumps to new coefficients, small values
        glide slowly; NaN gives 1, values outside the range are clamped. Owner, between blocks.
        Never allocates. */
    virtual void setSmoothingFactor(double factor) noexcept;

    //==== read-back of the settings (owner) ====
    double getCenterFreq() const noexcept { return centerFreq; }
    double getQ() const noexcept { return q; }
    double getSampleRate() const noexcept { return sampleRate; }
    QLBiquadFilterType getFilterType() const noexcept { return filterType; }
    double getQuaverDepth() const noexcept { return quaverDepth; }
    /** Quaver rate in Hz as last set (0 until setQuaver). */
    double getQuaverRate() const noexcept { return quaverRate; }
    /** Per-sample coefficient smoothing factor. */
    double getSmoothingFactor() const noexcept { return smoothing; }
    /** Sine-table entries per sample. */
    double getQuaverStep() const noexcept { return quaverStep; }
    /** True while a parameter changed since the last coefficient computation. */
    bool isDirty() const noexcept { return dirty != 0; }
    /** The gain the next normalising block starts from. */
    double getNormalisingGain() const noexcept { return targetGain; }

    /** a.filterData(outA, inA, n, normalise) and b.filterData(outB, inB, n, normalise) at once,
        when both run their settled loop (no quaver, coefficients that a smoothing step no
        longer moves): the two recursions side by side in the two lanes of the same vector
        operations, each lane computing what its filter's loop computes. Answers true when it
        did; false, having done nothing but a filter's pending coefficient computation (which
        filterData would do first all the same), when either is not settled, n is below 1, a
        block is missing or a filter reads the other's output. Audio thread. Never allocates. */
    static bool filterSettledPair(QLBiquadFilter& a, double* outA, const double* inA, QLBiquadFilter& b, double* outB,
                                  const double* inB, int n, std::uint8_t normalise) noexcept;
    /** filterData of two or four filters at once, two to a vector, each lane computing what its
        filter's filterData computes (smoothing, quaver, normalising gain and all), so that their
        recursions overlap. Side by side (chain false) filter k reads ins[k] and writes outs[k].
        As a chain, filter 0 reads ins[0] and every later filter reads the one before's output
        (as filterData(outs[k], outs[k - 1], ...) in turn would), a sample behind it; only
        ins[0] is read, and outs may repeat (each ends as the last filter writing it leaves
        it). Answers true when it did; false, having done nothing but pending coefficient
        computations (which filterData does first all the same), when count is not 2 or 4, n is
        below 1, a block or filter is missing, a filter appears
        twice or, side by side, an output is another filter's input or output. Audio thread.
        Never allocates. */
    static bool filterLanes(QLBiquadFilter* const* filters, double* const* outs, const double* const* ins, int count,
                            int n, std::uint8_t normalise, bool chain) noexcept;

private:
    void computeCoefficients() noexcept;
    void updateQuaverStep() noexcept;
    /** True when a smoothing step would leave every coefficient's bits as they are. */
    bool coefficientsSettled() const noexcept;
    /** filterData with settled coefficients and a wobble of 1: the same bits from a loop
        without the smoothing and the wobble. Audio thread. Never allocates. */
    void filterSettled(double* out, const double* in, int n, std::uint8_t normalise) noexcept;
    /** The next block's normalising gain from this block's input and output energies. */
    void updateNormalisingGain(double sumIn, double sumOut) noexcept;

    std::uint8_t dirty = 1;         // parameters changed since the last computation
    std::uint8_t firstUpdate = 1;   // the next computation writes the current coefficients directly
    double targetB0 = 0.5, targetB1 = 0.5, targetB2 = 0.5;
    double targetA0 = 0.5, targetA1 = 0.5, targetA2 = 0.5;
    double smoothing = 1.0;      // per-sample step toward the targets
    double z1 = 0.0, z2 = 0.0;   // filter state
    // Current (smoothed) coefficients; the feed-forward ones are used times quaverGain.
    double b0 = 0.5, b1 = 0.5, b2 = 0.5;
    double a0 = 0.5, a1 = 0.5, a2 = 0.5;
    double quaverGain = 1.0;   // wobble factor for the next sample's feed-forward coefficients
    double sampleRate = 0.0;   // Hz
    double centerFreq = 0.0;   // Hz
    double q = 1.0;
    double quaverDepth = 0.0;            // [0, 1]
    double quaverRate = 0.0;             // Hz; 0 until setQuaver
    double quaverStep = 0.0;             // sine-table entries per sample, in [0, table length)
    const double* sineTable = nullptr;   // borrowed from QLWaveforms, read-only
    std::int32_t sineLength = 0;
    double quaverPosition = 0.0;   // in [0, sineLength)
    QLBiquadFilterType filterType = kBiquadBandPass;
    double previousGain = 1.0;   // normalising gain at the start of this block
    double targetGain = 1.0;     // normalising gain at its end
};

}   // namespace quorlane
