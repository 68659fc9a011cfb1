/*
 * Outputs a constant held in an 8-byte attribute record. Every path that stores the value, whether
 * loading a record or setting the attribute, goes through setFixedAttributeInfo, which wraps it
 * into 0 to 32768. processIO fills the output with that value in each block and then runs the base
 * step.
 */
#include "operators/QLOpConstantPcm.h"

#include <algorithm>

namespace quorlane {

namespace {

constexpr QLAttributeInfo kConstantPcmAttributes[QLOpConstantPcm::kAttrCount] = {
    {"value", "Constant value", QLPARAM_CONTINUOUS, 0.0, 32768.0, nullptr, 0, true, 0.0},
};

const QLFRange kValueRange(0.0, 32768.0);

}   // namespace

const QLOpConstantPcm::Attributes QLOpConstantPcm::kDefaultAttributes = {1.0};

//==== construction and identity ====

QLOpConstantPcm::QLOpConstantPcm(const QLRenderEngineAttributes* engineAttributes,
                                 const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kConstantPcmAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpConstantPcm::~QLOpConstantPcm() = default;

//==== life cycle ====

void QLOpConstantPcm::setFixedAttributeInfo(const void* record)
{
    copyRecord(&attributes, record, sizeof attributes);
    // Wrapped on every apply, so a stored or loaded value outside 0 to 32768 comes back inside
    // that range.
    attributes.value = wrapToRange(attributes.value, kValueRange);
}

//==== attributes ====

double QLOpConstantPcm::getAttributeFloatValue(int a)
{
    // Any other attribute index answers 0.0.
    return a == kAttrValue ? attributes.value : 0.0;
}

int QLOpConstantPcm::setAttributeContinuousValue(int a, double v)
{
    if (!acceptsContinuous(a, v))
        return kRefused;
    // The value is stored and then re-applied, so a set value is wrapped the same way as a loaded
    // one.
    attributes.value = v;
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== processing ====

void QLOpConstantPcm::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    // Without an output buffer or frames nothing is written, but the base step still runs.
    if (nOut > kOutValue && out != nullptr && frames > 0)
    {
        fillUniform(kOutValue, out[kOutValue], frames, attributes.value);
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
