#include "operators/QLOpInput.h"

#include <algorithm>

namespace quorlane {

namespace {

// The channel's range depends on the engine; the row's span is not used (see
// getAttributeIntegerRange), and the class folds the channel into the host's channels.
constexpr QLAttributeInfo kInputAttributes[QLOpInput::kAttrCount] = {
    {ql_field<&QLOpInput::Attributes::channel>.unfolded(), "Input Channel",
     "The input channel from which signal originates.", QLPARAM_INTEGER, 0.0, 0.0},
};

}   // namespace

const QLOpInput::Attributes QLOpInput::kDefaultAttributes = {0};

//==== construction and identity ====

QLOpInput::QLOpInput(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kInputAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpInput::~QLOpInput() = default;

//==== life cycle ====

void QLOpInput::init(std::uint8_t) {}

std::int32_t QLOpInput::hostInputChannels() const noexcept
{
    return engine != nullptr ? engine->inputChannels : 0;
}

void QLOpInput::setFixedAttributeInfo(const void* record)
{
    applyRecord(record);
    // Without host inputs the range would run from 0 down to -1; it stays at channel 0.
    const std::int32_t lastChannel = std::max(hostInputChannels() - 1, 0);
    attributes.channel = wrapToRange(attributes.channel, QLIRange(0, lastChannel));
}

//==== attributes ====

QLIRange QLOpInput::getAttributeIntegerRange(int a)
{
    if (a != kAttrChannel)
        return QLOperatorImpl::getAttributeIntegerRange(a);
    return QLIRange(0, std::min(std::max(hostInputChannels(), 0), kMaxOfferedChannels));
}

//==== processing ====

void QLOpInput::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (nIn > 0 && frames > 0 && nOut > kOutSignal && out != nullptr)
    {
        // The record is folded into the engine's channel count, but the voice may pass fewer
        // blocks than that: only a block that was passed is read.
        const int channel = attributes.channel;
        const double* source = (in != nullptr && channel >= 0 && channel < nIn) ? in[channel] : nullptr;
        if (source != nullptr)
            std::copy_n(source, frames, out[kOutSignal]);
        else
            std::fill_n(out[kOutSignal], frames, 0.0);
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
