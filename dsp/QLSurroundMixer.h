#pragma once
// The process-wide equal-power panner.

#include <cstdint>

#include "core/QLSingletonHolder.h"
#include "dsp/QLDspBase.h"
#include "dsp/QLSignalDistorter.h"

namespace quorlane {

/** Adds a signal into one, two or more output buffers with an equal-power law: the gains are
    read from a square-root table (4096 steps) built when the mixer is made and read-only after.
    One mixer serves the whole process. Threads: the first getInstance builds the table and must
    run on an initialisation path (an operator's init on the event thread), never first on the
    audio thread; after that getInstance and mixSurroundSound are lock-free and never allocate,
    and any number of threads may mix at once (each into its own buffers). */
class QLSurroundMixer : public QLDspBase
{
public:
    QLSurroundMixer(const QLSurroundMixer&) = delete;
    QLSurroundMixer& operator=(const QLSurroundMixer&) = delete;
    ~QLSurroundMixer() override = default;

    /** The mixer; the first call makes it and builds its table (exactly once, even when two
        threads ask first). Any thread. Lock-free once made; the first call locks and allocates. */
    static QLSurroundMixer* getInstance();

    /** A separate mixer with its own table. Event thread. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLSurroundMixer". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** Records the state only: the table is shared by every thread that mixes, so it is neither
        freed nor rebuilt after construction. Never allocates. */
    void init(std::uint8_t on) override;

    /** Adds n samples of in into the outputs (accumulates, never overwrites), with a volume that
        ramps from volumeStart toward volumeEnd across the block.
        - 1 output: volume x in.
        - 2 outputs: map(1 - p) and map(p) of in x volume into outputs 0 (left) and 1 (right),
          with p = pan[i] x the pan scale (ramped from panScaleStart toward panScaleEnd) and
          map(x) ~ sqrt(|x|).
        - more outputs (an odd count loses its last): with frontBack[0] exactly 1 the last pair
          as for 2 outputs without the pan scale; otherwise the signal is spread over the two
          pairs around frontBack[0] in [0, 1] (0 the first pair, 1 the last) with the same
          equal-power law, and across each pair as for 2 outputs.
        pan may be null (centre); frontBack may be null (the first pair). The two unnamed
        doubles have no effect. Audio thread. Never allocates. */
    virtual void mixSurroundSound(double** outputs, int outputCount, const double* in, int n,
                                  const double* pan, double panScaleStart, double panScaleEnd,
                                  const double* frontBack, double, double, double volumeStart,
                                  double volumeEnd) noexcept;

    /** The gain table's value for x: entry trunc(|x| x 4096), at most entry 4095, NaN entry 0. */
    double map(double x) const noexcept { return distorter.getValueMappedTo(x); }

private:
    /** Builds the table. */
    QLSurroundMixer();

    void mixPair(double* left, double* right, const double* in, int n, const double* pan,
                 double panScaleStart, double panScaleEnd, double pairGain, double volumeStart,
                 double volumeEnd) const noexcept;

    QLSignalDistorter distorter{kDistortionPower, 0.5};   // table of sqrt(i / 4096)

    static QLSingletonHolder<QLSurroundMixer> mgpSingletonInstance;
};

}   // namespace quorlane
