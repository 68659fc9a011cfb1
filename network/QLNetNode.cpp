/*
 * Implements the base network node, which stores output and input port counts, a scalar and a
 * patch-variable number per input port, and a traversal mark. The two per-input vectors rely on
 * filler values set at construction, so entries added by a resize or a write past the end start at
 * 1.0 and -1.
 */
#include "network/QLNetNode.h"

#include <algorithm>

namespace quorlane {

namespace {
constexpr double kDefaultScalar = 1.0;
constexpr int kNoParam = -1;
}   // namespace

QLNetNode::QLNetNode()
{
    // The fillers are set before any resize, so every entry a later setPortCount or setter adds
    // takes these defaults.
    inputPortScalars.setFillerItem(kDefaultScalar);
    inputPortParamNums.setFillerItem(kNoParam);
}

QLNetNode::QLNetNode(const QLNetNode& other)
    : QLObject(other),
      outputPortCount(other.outputPortCount),
      inputPortCount(other.inputPortCount),
      inputPortScalars(other.inputPortScalars),
      inputPortParamNums(other.inputPortParamNums),
      traversed(0)
{
}

QLNetNode::~QLNetNode() = default;

QLNetNode* QLNetNode::ptrCopy() const
{
    return new QLNetNode(*this);
}

const char* QLNetNode::getClassName() const
{
    return "QLNetNode";
}

void QLNetNode::reset()
{
}

void QLNetNode::init(std::uint8_t state)
{
    QLObject::init(state);
}

void QLNetNode::setTraversed(std::uint8_t mark)
{
    traversed = mark;
}

QLSmartPtr<QLString> QLNetNode::getPortLabel(QLIODIR, int) const
{
    return QLSmartPtr<QLString>(new QLString(""));
}

int QLNetNode::setPortCount(QLIODIR dir, int count)
{
    // A negative count such as -3 becomes 0, so resize never receives a negative size.
    count = std::max(count, 0);
    if (dir == QLIODIR_OUTPUT)
    {
        outputPortCount = count;
    }
    else if (dir == QLIODIR_INPUT)
    {
        inputPortCount = count;
        inputPortScalars.resize(count);   // new entries take the fillers
        inputPortParamNums.resize(count);
    }
    // Answers 1 for every direction, even one that changed nothing.
    return 1;
}

int QLNetNode::getPortCount(QLIODIR dir) const
{
    if (dir == QLIODIR_OUTPUT)
        return outputPortCount;
    if (dir == QLIODIR_INPUT)
        return inputPortCount;
    return 0;
}

void QLNetNode::setInputPortScalar(int port, double scalar)
{
    inputPortScalars.setItemAt(port, scalar);
}

double QLNetNode::getInputPortScalar(int port) const
{
    return inputPortScalars.itemAt(port);
}

void QLNetNode::setInputPortParamNum(int port, int param)
{
    inputPortParamNums.setItemAt(port, param);
}

int QLNetNode::getInputPortParamNum(int port) const
{
    return inputPortParamNums.itemAt(port);
}

bool QLNetNode::getInPortRouted(int) const
{
    return false;
}

}   // namespace quorlane
