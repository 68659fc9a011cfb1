/*
 * Implements the run-list entry: construction sets the filler items the vectors answer for
 * unwritten ports, and the copy takes the node index and all five vectors.
 */
#include "network/QLNodeExecDesc.h"

namespace quorlane {

QLNodeExecDesc::QLNodeExecDesc()
{
    // Filler -1 marks a port without a buffer; a late flag of 0 means the port reads the current
    // block.
    inputAddrs.setFillerItem(-1);
    inputLateFlags.setFillerItem(0);
    outputAddrs.setFillerItem(-1);
}

QLNodeExecDesc::QLNodeExecDesc(const QLNodeExecDesc& other)
    : QLObject(other),
      nodeIndex(other.nodeIndex),
      inputSrcNodes(other.inputSrcNodes),
      inputSrcPorts(other.inputSrcPorts),
      inputAddrs(other.inputAddrs),
      inputLateFlags(other.inputLateFlags),
      outputAddrs(other.outputAddrs)
{
}

QLNodeExecDesc::~QLNodeExecDesc() = default;

QLNodeExecDesc* QLNodeExecDesc::ptrCopy() const
{
    return new QLNodeExecDesc(*this);
}

const char* QLNodeExecDesc::getClassName() const
{
    return "QLNodeExecDesc";
}

}   // namespace quorlane
