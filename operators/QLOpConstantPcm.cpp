#include "operators/QLOpConstantPcm.h"

#include <algorithm>

namespace quorlane {

namespace {

constexpr QLAttributeInfo kAttributeTable[QLOpConstantPcm::kAttrCount] = {
    {"value", "Constant value", QLPARAM_CONTINUOUS, 0.0, 32768.0, nullptr, 0, true, 0.0},
};

const QLFRange kValueRange(0.0, 32768.0);

} // namespace

const QLOpConstantPcm::Attributes QLOpConstantPcm::kDefaultAttributes = {1.0};

//==== construction and identity ====

QLOpConstantPcm::QLOpConstantPcm(const QLRenderEngineAttributes* engineAttributes) : QLOperator(engineAttributes)
{
    setAttributeTable(kAttributeTable, kAttrCount);
    setFixedAttributeInfo(&kDefaultAttributes);
    setPortCounts(kOutCount, kInCount);
}

QLOpConstantPcm::QLOpConstantPcm(const QLRenderEngineAttributes* engineAttributes,
                                 const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperator(engineAttributes, chunk)
{
    setAttributeTable(kAttributeTable, kAttrCount);
    Attributes stored = kDefaultAttributes;
    readChildRecord(chunk, kChunkAttr, &stored, sizeof stored);
    setFixedAttributeInfo(&stored);
    setPortCounts(kOutCount, kInCount);
}

QLOpConstantPcm::~QLOpConstantPcm() = default;

QLOperator* QLOpConstantPcm::ptrCopy() const
{
    return new QLOpConstantPcm(*this);
}

const char* QLOpConstantPcm::getClassName() const
{
    return "QLOpConstantPcm";
}

std::int32_t QLOpConstantPcm::getClassId() const
{
    return kClassId;
}

const char* QLOpConstantPcm::getOpShortName() const
{
    return "Constant";
}

const char* QLOpConstantPcm::getOpDescription() const
{
    return "Generation of a constant, unvarying value.";
}

//==== life cycle ====

void* QLOpConstantPcm::getStaticAttributes()
{
    return &attributes;
}

std::int32_t QLOpConstantPcm::getStaticAttributesSize() const
{
    return static_cast<std::int32_t>(sizeof(Attributes));
}

void QLOpConstantPcm::setFixedAttributeInfo(const void* record)
{
    copyRecord(&attributes, record, sizeof attributes);
    attributes.value = wrapToRange(attributes.value, kValueRange);
}

//==== ports ====

QLSmartPtr<QLString> QLOpConstantPcm::getPortLabel(QLIODIR dir, int port) const
{
    if (dir == QLIODIR_OUTPUT && port == kOutValue)
        return QLSmartPtr<QLString>(new QLString("Output Value"));
    return QLSmartPtr<QLString>(new QLString(""));
}

//==== attributes ====

QLIRange QLOpConstantPcm::getAttributeIntegerRange(int)
{
    return QLIRange(-1, 0);
}

double QLOpConstantPcm::getAttributeFloatValue(int a)
{
    return a == kAttrValue ? attributes.value : 0.0;
}

int QLOpConstantPcm::setAttributeContinuousValue(int a, double v)
{
    if (!acceptsContinuous(a, v))
        return kRefused;
    attributes.value = v;
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== processing ====

void QLOpConstantPcm::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (nOut > kOutValue && out != nullptr && frames > 0)
        std::fill_n(out[kOutValue], frames, attributes.value);
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

} // namespace quorlane
