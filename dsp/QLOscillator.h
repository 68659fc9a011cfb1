#pragma once
// Wavetable oscillator over one of the shared waveform tables.

#include <cstdint>

#include "dsp/QLDspBase.h"
#include "dsp/QLWaveforms.h"

namespace quorlane {

/** Plays a shared waveform table at a frequency given per sample, without interpolation: each
    output is the table entry at the truncated position, then the position advances by
    frequency x length / sampleRate entries. A negative step reflects the position at 0.
    Life cycle: construct with the table type, init(1, rate), then calcWaveform per block;
    setPhase or reset restart the position. Before init (or for a table type outside 1 to 11)
    the oscillator writes silence. Threads: one owner at a time; calcWaveform on the audio
    thread. */
class QLOscillator : public QLDspBase
{
public:
    /** type: the table to play (1 to 11). Phase 0; no table until init. Event thread.
        Never allocates. */
    explicit QLOscillator(QLWavetableType type);
    QLOscillator(const QLOscillator&) = default;

    /** A new oscillator with this one's type, table, position, phase, rate and step.
        Event thread. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLOscillator". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** Position = table length x phase. Never allocates. */
    void reset() override;

    using QLDspBase::init;
    /** Records the state; with on != 0 stores the rate (Hz), takes the table from the shared
        store (building the store on its first use) and sets the step to length / rate. The
        position is kept: a phase set before init moves it at the next reset.
        Event thread. Allocates on the store's first use only. */
    virtual void init(std::uint8_t on, double sampleRate);

    /** Writes n samples to out. frequency (Hz per sample, may be null) is multiplied by a
        scalar ramping linearly from scalarStart by (scalarEnd - scalarStart) / n per sample; a
        null frequency plays the scalar alone. A frequency of 0, NaN or infinity plays 0.1 Hz.
        out must not alias frequency. Audio thread. Never allocates. */
    virtual void calcWaveform(double* out, const double* frequency, int n, double scalarStart, double scalarEnd) noexcept;
    /** calcWaveform of a frequency block that holds one value in every sample (bit for bit),
        as its writer declared: with a scalar that does not move, every step is the same and
        is computed once. Audio thread. Never allocates. */
    void calcWaveformUniform(double* out, const double* frequency, int n, double scalarStart, double scalarEnd) noexcept;

    /** Phase in [0, 0.99] (0.99 in single precision): NaN gives 0; a magnitude above 2147483647
        gives 0.99; a magnitude below 1e-15 gives 0; values above 0.99 and below 0 fold back
        into the range with period 0.99. Then resets, so the position jumps at once.
        Owner, between blocks. Never allocates. */
    virtual void setPhase(double p);

    /** Stored phase, in [0, 0.99]. Never allocates. */
    double getPhase() const noexcept { return phase; }
    /** Position in table entries, in [0, length). Never allocates. */
    double getPosition() const noexcept { return position; }

private:
    /** Writes n samples to out; hertzAt(k) gives the frequencies (Hz, before the fallback) of
        samples k and k + 1 as one vector, and the position advances by each one's step after
        its sample. Audio thread. Never allocates. */
    template <typename HertzAt>
    void walk(double* out, int n, HertzAt hertzAt) noexcept;
    /** A position at or past length (or not finite) brought back into [0, length), 0 when it
        cannot be. Audio thread. Never allocates. */
    static double wrapPosition(double pos, double length) noexcept;

    QLWavetableType type;
    const double* table = nullptr;   // borrowed from the shared store; null until init
    int tableLength = 0;             // entries; 0 until init, and while there is no table
    double position = 0.0;           // table entries, always in [0, tableLength) (0 without a table)
    double phase = 0.0;              // [0, 0.99]
    double sampleRate = 0.0;         // Hz; 0 until init
    double stepFactor = 1.0;         // table entries per hertz per sample: length / rate
};

}   // namespace quorlane
