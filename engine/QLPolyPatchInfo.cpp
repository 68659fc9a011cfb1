#include "engine/QLPolyPatchInfo.h"

namespace quorlane {

QLPolyPatchInfo::QLPolyPatchInfo() = default;

QLPolyPatchInfo::QLPolyPatchInfo(const QLPolyPatchInfo& other) = default;

QLPolyPatchInfo::~QLPolyPatchInfo() = default;

QLPolyPatchInfo* QLPolyPatchInfo::ptrCopy() const
{
    return new QLPolyPatchInfo(*this);
}

const char* QLPolyPatchInfo::getClassName() const
{
    return "QLPolyPatchInfo";
}

void QLPolyPatchInfo::reset()
{
}

QLNodeExecDesc* QLPolyPatchInfo::prependDescription()
{
    auto* desc = new QLOpExecDesc();
    insertDescriptionAtFront(desc);
    return desc;
}

QLOpExecDesc* QLPolyPatchInfo::getOpDescAt(int position) const noexcept
{
    return dynamic_cast<QLOpExecDesc*>(getDescAt(position));
}

}   // namespace quorlane
