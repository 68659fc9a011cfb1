#include "engine/QLPolyPatchInfo.h"

#include "operators/QLOpBiquad.h"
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
    pairFilters();
}

namespace {

/** Whether the entry's operator reads the node's output in the same block (an input routed from
    it without the late flag). */
bool readsInBlock(const QLPolyPatchInfo::RunEntry& reader, int node)
{
    const QLOpExecDesc& d = *reader.desc;
    for (int port = 0; port < d.inputCount; ++port)
        if (d.inputSrcNodes.itemAt(port) == node && d.inputLateFlags.itemAt(port) == 0)
            return true;
    return false;
}

}   // namespace

void QLPolyPatchInfo::pairFilters()
{
    std::vector<RunEntry>& e = runEntries;
    for (std::size_t i = 0; i < e.size(); ++i)
    {
        if (e[i].classId != QLOpBiquad::kClassId || e[i].pairedWithNext || (i > 0 && e[i - 1].pairedWithNext))
            continue;
        for (std::size_t j = i + 1; j < e.size(); ++j)
        {
            if (e[j].classId != QLOpBiquad::kClassId || e[j].pairedWithNext)
                continue;
            const int first = e[i].desc->nodeIndex;
            if (readsInBlock(e[j], first))
                continue;
            // The second may run right after the first when it reads nothing in the block from
            // the entries between them; or the first right before the second when none of
            // those reads the first in the block.
            bool secondCanMoveUp = true;
            bool firstCanMoveDown = true;
            for (std::size_t k = i + 1; k < j; ++k)
            {
                secondCanMoveUp = secondCanMoveUp && !readsInBlock(e[j], e[k].desc->nodeIndex);
                firstCanMoveDown = firstCanMoveDown && !readsInBlock(e[k], first);
            }
            if (secondCanMoveUp)
            {
                const RunEntry moved = e[j];
                e.erase(e.begin() + static_cast<std::ptrdiff_t>(j));
                e.insert(e.begin() + static_cast<std::ptrdiff_t>(i) + 1, moved);
                e[i].pairedWithNext = true;
            }
            else if (firstCanMoveDown)
            {
                const RunEntry moved = e[i];
                e.erase(e.begin() + static_cast<std::ptrdiff_t>(i));
                e.insert(e.begin() + static_cast<std::ptrdiff_t>(j) - 1, moved);
                e[j - 1].pairedWithNext = true;
                --i;   // the entry now at i is yet to be looked at
            }
            else
                continue;
            break;
        }
    }
}

void QLPolyPatchInfo::clearRunList() noexcept
{
    runList.clear();
    runEntries.clear();
    keyInputs.clear();
}

}   // namespace quorlane
