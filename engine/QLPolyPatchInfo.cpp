#include "engine/QLPolyPatchInfo.h"

#include "operators/QLOpMidiKeyIn.h"

namespace quorlane {

QLPolyPatchInfo::QLPolyPatchInfo() = default;

// The run list is the owning voice's: a copy starts without one.
QLPolyPatchInfo::QLPolyPatchInfo(const QLPolyPatchInfo& other) : QLNetworkInfo(other) {}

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

void QLPolyPatchInfo::prepareRunList()
{
    clearRunList();
    const int count = getDescCount();
    runList.reserve(static_cast<std::size_t>(count));
    runEntries.reserve(static_cast<std::size_t>(count));
    for (int d = 0; d < count; ++d)
    {
        auto* desc = static_cast<QLOpExecDesc*>(getDescAt(d));
        runList.push_back(desc);
        if (desc->execOp != nullptr)
            runEntries.push_back({desc->execOp, desc, desc->execClassId});
        if (desc->execOp != nullptr && desc->execClassId == QLOpMidiKeyIn::kClassId)
            keyInputs.push_back(desc->execOp);
    }
}

void QLPolyPatchInfo::clearRunList() noexcept
{
    runList.clear();
    runEntries.clear();
    keyInputs.clear();
}

}   // namespace quorlane
