#include "operators/QLOpPassThrough.h"

#include <algorithm>

namespace quorlane {

//==== construction and identity ====

QLOpPassThrough::QLOpPassThrough(const QLRenderEngineAttributes* engineAttributes) : QLOperator(engineAttributes)
{
    setPortCounts(kOutCount, kInCount);
}

QLOpPassThrough::QLOpPassThrough(const QLRenderEngineAttributes* engineAttributes,
                                 const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperator(engineAttributes, chunk)
{
    setPortCounts(kOutCount, kInCount);
}

QLOpPassThrough::~QLOpPassThrough() = default;

QLOperator* QLOpPassThrough::ptrCopy() const
{
    return new QLOpPassThrough(*this);
}

const char* QLOpPassThrough::getClassName() const
{
    return "QLOpWire";
}

std::int32_t QLOpPassThrough::getClassId() const
{
    return kClassId;
}

const char* QLOpPassThrough::getOpShortName() const
{
    return "Thru";
}

const char* QLOpPassThrough::getOpDescription() const
{
    return "An inactive operator, which simply copies its input to its output";
}

//==== life cycle ====

void QLOpPassThrough::reset()
{
    control.clearValues();
    QLOperator::reset();
}

void QLOpPassThrough::init(std::uint8_t state)
{
    if (state != 0)
        control.control = getVariableControl(getInputPortParamNum(kInSignal));
    QLOperator::init(state);
}

//==== ports ====

QLSmartPtr<QLString> QLOpPassThrough::getPortLabel(QLIODIR dir, int port) const
{
    if (dir == QLIODIR_INPUT && port == kInSignal)
        return QLSmartPtr<QLString>(new QLString("Input Signal"));
    if (dir == QLIODIR_OUTPUT && port == kOutSignal)
        return QLSmartPtr<QLString>(new QLString("Output Signal"));
    return QLSmartPtr<QLString>(new QLString(""));
}

std::uint8_t QLOpPassThrough::getUsesPortScalar(int)
{
    return 1;
}

int QLOpPassThrough::getAttributeEnumCount(int)
{
    return 0;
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
            std::fill_n(out[kOutSignal], frames, 0.0);
        }
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

} // namespace quorlane
