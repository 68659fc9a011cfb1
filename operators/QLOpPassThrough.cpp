/*
 * Copies input 0 to output 0 through a gain ramp built from the input's port scalar and its bound
 * variable, and writes silence when there is no input. init(1) binds the variable's control and
 * reset clears its ramp.
 */
#include "operators/QLOpPassThrough.h"

#include <algorithm>

namespace quorlane {

//==== construction and identity ====

QLOpPassThrough::QLOpPassThrough(const QLRenderEngineAttributes* engineAttributes,
                                 const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setPortCounts(kOutCount, kInCount);
}

QLOpPassThrough::~QLOpPassThrough() = default;

//==== life cycle ====

void QLOpPassThrough::reset()
{
    control.clearValues();
    QLOperator::reset();
}

void QLOpPassThrough::init(std::uint8_t state)
{
    // A zero state leaves the control bound earlier in place. Only a nonzero state looks it up
    // again.
    if (state != 0)
        control.control = getVariableControl(getInputPortParamNum(kInSignal));
    QLOperator::init(state);
}

//==== processing ====

void QLOpPassThrough::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (nOut > kOutSignal && out != nullptr && frames > 0)
    {
        if (nIn > kInSignal && in != nullptr)
        {
            const GainRamp gain = rampedControlGain(kInSignal, control);
            rampMultiply(out[kOutSignal], in[kInSignal], frames, gain.start, gain.end);
        }
        else
        {
            // With no input array, or nIn of 0, every frame is still written, so the output holds
            // zeros rather than its earlier contents.
            std::fill_n(out[kOutSignal], frames, 0.0);
        }
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
