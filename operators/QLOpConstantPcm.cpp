#include "operators/QLOpConstantPcm.h"

#include <algorithm>

namespace quorlane {

namespace {

constexpr QLAttributeInfo kConstantPcmAttributes[QLOpConstantPcm::kAttrCount] = {
    {ql_field<&QLOpConstantPcm::Attributes::value>, "value", "Constant value", QLPARAM_CONTINUOUS, 0.0, 32768.0,
     nullptr, 0, true, 0.0},
};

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
    applyRecord(record);
}

//==== processing ====

void QLOpConstantPcm::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (nOut > kOutValue && out != nullptr && frames > 0)
    {
        fillUniform(kOutValue, out[kOutValue], frames, attributes.value);
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
