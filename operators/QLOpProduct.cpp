#include "operators/QLOpProduct.h"

#include <algorithm>
#include <cstdio>

#include "dsp/QLLinearRamp.h"
#include "network/QLOpExecDesc.h"

namespace quorlane {

namespace {

// io[j] *= in[j] × (a + j × (b - a) / frames); a plain product when a equals b.
void rampMultiplyInto(double* io, const double* in, int frames, double a, double b) noexcept
{
    if (a == b)
    {
        for (int j = 0; j < frames; ++j)
            io[j] *= in[j] * a;
        return;
    }
    const QLIndexedRamp gain = QLIndexedRamp::across(a, b, frames);
    for (int j = 0; j < frames; ++j)
        io[j] *= in[j] * gain.at(j);
}

}   // namespace

const QLOpProduct::Attributes QLOpProduct::kDefaultAttributes = {1};

//==== construction and identity ====

QLOpProduct::QLOpProduct(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    loadRecord(chunk);
    setPortCounts(kOutCount, attributes.inputCount);
}

QLOpProduct::~QLOpProduct() = default;

//==== life cycle ====

void QLOpProduct::reset()
{
    for (QLControlRecord& record : controls)
        record.clearValues();
    QLOperator::reset();
}

void QLOpProduct::init(std::uint8_t state)
{
    for (int i = 0; i < kMaxInputs; ++i)
    {
        QLControlRecord& record = controls[static_cast<std::size_t>(i)];
        record.control = state != 0 ? getVariableControl(getInputPortParamNum(i)) : nullptr;
    }
    QLOperator::init(state);
}

void QLOpProduct::setFixedAttributeInfo(const void* record)
{
    const std::int32_t previousCount = attributes.inputCount;
    copyRecord(&attributes, record, sizeof attributes);
    applyInputCount(attributes.inputCount, previousCount, kMaxInputs);
}

//==== ports ====

QLSmartPtr<QLString> QLOpProduct::getPortLabel(QLIODIR dir, int port) const
{
    if (dir == QLIODIR_INPUT && port >= 0 && port < attributes.inputCount)
    {
        char label[48];
        std::snprintf(label, sizeof label, "Product Input Signal #%d ", port);
        return portLabel(label);
    }
    return QLOperatorImpl::getPortLabel(dir, port);
}

int QLOpProduct::setPortCount(QLIODIR dir, int n)
{
    return takeInputCount(attributes.inputCount, dir, n, kMaxInputs);
}

std::uint8_t QLOpProduct::getPortCountMalleable(QLIODIR dir)
{
    return (dir == QLIODIR_INPUT && attributes.inputCount < kMaxInputs) ? 1 : 0;
}

std::uint8_t QLOpProduct::getUsesPortScalar(int)
{
    return 1;
}

//==== attributes ====

QLIRange QLOpProduct::getAttributeIntegerRange(int)
{
    return QLIRange(-1, 0);
}

int QLOpProduct::setAttributeIntegerValue(int, int)
{
    return kRefused;
}

//==== processing ====

void QLOpProduct::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (nOut > kOutProduct && out != nullptr && frames > 0)
    {
        double* product = out[kOutProduct];
        const int inputs = (in != nullptr) ? std::min(nIn, kMaxInputs) : 0;
        const auto* desc = static_cast<const QLOpExecDesc*>(execDesc);
        if (inputs < 1)
            std::fill_n(product, frames, 0.0);
        for (int i = 0; i < inputs; ++i)
        {
            // Input 0 is always used (unrouted, it reads silence); later unrouted inputs are
            // left out and their ramps are not advanced.
            if (i > 0 && desc != nullptr && desc->inputAddrs.itemAt(i) < 0)
                continue;
            const GainRamp gain = rampedControlGain(i, controls[static_cast<std::size_t>(i)]);
            if (i == 0)
                rampMultiply(product, in[i], frames, gain.start, gain.end);
            else
                rampMultiplyInto(product, in[i], frames, gain.start, gain.end);
        }
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
