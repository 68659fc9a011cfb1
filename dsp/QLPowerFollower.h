#pragma once
// Block-late power matching of one signal to another.

#include <cstdint>

#include "dsp/QLDspBase.h"

namespace quorlane {

/** Scales a signal so that its power follows a reference's, one block late: each block is
    scaled by the gain measured on the block before (ramped across the block from the gain
    before that), so the first block after construction or reset passes at gain 1. That gain is
    held so that no block comes out more than kHeadroom (in amplitude) above the louder of its
    own and the last block's reference, which only a block far louder than the one measured
    reaches. Threads: powerAdjust on the audio thread; the rest by the owner between blocks. */
class QLPowerFollower : public QLDspBase
{
public:
    /** How far above its reference's level (the louder of this and the last block's, as an
        amplitude ratio) a block may come out. */
    static constexpr double kHeadroom = 2.0;

    /** Both gains 1, no reference measured. Any thread. Never allocates. */
    QLPowerFollower() = default;
    QLPowerFollower(const QLPowerFollower&) = default;
    QLPowerFollower& operator=(const QLPowerFollower&) = default;
    ~QLPowerFollower() override = default;

    /** A copy with both gains and the last reference measured. Event thread. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLPowerFollower". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** Records the state and resets. Owner. Never allocates. */
    void init(std::uint8_t on) override;
    /** Both gains 1, no reference measured. Owner, between blocks. Never allocates. */
    void reset() override;

    /** Scales n samples of io in place and measures io (unscaled) against reference for the
        next block; a measure that is not finite (a NaN or infinite sample) gives 1. With n
        below 1 only the gains move on (the next target is 1). Audio thread. Never allocates. */
    virtual void powerAdjust(double* io, const double* reference, int n) noexcept;

    /** The gain the next block ramps to. */
    double getTargetGain() const noexcept { return targetGain; }

private:
    double previousGain = 1.0;
    double targetGain = 1.0;
    double lastReferenceEnergy = 0.0;   // the reference's sum of squares over the last block
};

}   // namespace quorlane
