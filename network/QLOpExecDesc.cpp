#include "network/QLOpExecDesc.h"

#include <algorithm>

namespace quorlane {

QLOpExecDesc::QLOpExecDesc(const QLOpExecDesc& other) : QLNodeExecDesc(other)
{
    // Block addresses point into the source voice's buffers: the owner of the copy fills its own.
}

QLOpExecDesc::~QLOpExecDesc() = default;

QLOpExecDesc* QLOpExecDesc::ptrCopy() const
{
    return new QLOpExecDesc(*this);
}

const char* QLOpExecDesc::getClassName() const
{
    return "QLOpExecDesc";
}

void QLOpExecDesc::setInputCount(int n) noexcept
{
    inputCount = std::clamp(n, 0, kMaxPorts);
}

void QLOpExecDesc::setOutputCount(int n) noexcept
{
    outputCount = std::clamp(n, 0, kMaxPorts);
}

void QLOpExecDesc::setInputBlocks(int port, const double* parity0, const double* parity1) noexcept
{
    if (port < 0 || port >= kMaxPorts)
        return;
    inputBlocks[0][port] = parity0;
    inputBlocks[1][port] = parity1;
}

void QLOpExecDesc::setOutputBlocks(int port, double* parity0, double* parity1) noexcept
{
    if (port < 0 || port >= kMaxPorts)
        return;
    outputBlocks[0][port] = parity0;
    outputBlocks[1][port] = parity1;
}

void QLOpExecDesc::clearBlocks() noexcept
{
    for (auto& set : inputBlocks)
        std::fill(std::begin(set), std::end(set), nullptr);
    for (auto& set : outputBlocks)
        std::fill(std::begin(set), std::end(set), nullptr);
}

} // namespace quorlane
