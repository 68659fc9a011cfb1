/*
 * Holds one layer's run list of owned node descriptors and the counts used to number its output
 * buffers. The list is stored back to front in a vector, so a prepend is a push_back, and reads
 * turn list positions into vector indices. A copy deep-copies each descriptor through its own
 * ptrCopy, so a derived descriptor keeps its type, while buffer numbering restarts at 0.
 * addDestDataCountCapacity grows the total, and getNextAvailDestDataAddr hands out numbers from 0
 * upward.
 */
#include "network/QLNetworkInfo.h"

namespace quorlane {

QLNetworkInfo::QLNetworkInfo() = default;

QLNetworkInfo::QLNetworkInfo(const QLNetworkInfo& other)
    : QLObject(other), netChecksum(other.netChecksum), destDataItems(other.destDataItems), nextDestDataAddr(0)
{
    // Reserving first means the loop allocates only once; a null entry is copied as null.
    descsReversed.reserve(other.descsReversed.size());
    for (const QLNodeExecDesc* desc : other.descsReversed)
        descsReversed.push_back(desc != nullptr ? desc->ptrCopy() : nullptr);
}

QLNetworkInfo::~QLNetworkInfo()
{
    for (auto it = descsReversed.rbegin(); it != descsReversed.rend(); ++it)   // first to last
        delete *it;
}

QLNetworkInfo* QLNetworkInfo::ptrCopy() const
{
    return new QLNetworkInfo(*this);
}

const char* QLNetworkInfo::getClassName() const
{
    return "QLNetworkInfo";
}

void QLNetworkInfo::reset()
{
}

QLNodeExecDesc* QLNetworkInfo::prependDescription()
{
    auto* desc = new QLNodeExecDesc();
    insertDescriptionAtFront(desc);
    return desc;
}

void QLNetworkInfo::insertDescriptionAtFront(QLNodeExecDesc* desc)
{
    descsReversed.push_back(desc);
}

std::int32_t QLNetworkInfo::getNetChecksum() const
{
    return netChecksum;
}

void QLNetworkInfo::setNetChecksum(std::int32_t checksum)
{
    netChecksum = checksum;
}

int QLNetworkInfo::getDescCount() const
{
    return static_cast<int>(descsReversed.size());
}

QLNodeExecDesc* QLNetworkInfo::getDescAt(int position) const
{
    const int count = getDescCount();
    if (position < 0 || position >= count)
        return nullptr;
    // Position 0 is the element stored last: with three descriptors, position 0 reads index 2 and
    // position 2 reads index 0.
    return descsReversed[static_cast<std::size_t>(count - 1 - position)];
}

bool QLNetworkInfo::getNodeIsRouted(int node) const
{
    for (const QLNodeExecDesc* desc : descsReversed)
        if (desc != nullptr && desc->nodeIndex == node)
            return true;
    return false;
}

void QLNetworkInfo::addDestDataCountCapacity(int n)
{
    destDataItems += n;
}

int QLNetworkInfo::getNextAvailDestDataAddr()
{
    // Post-increment: the first call after construction or copy answers 0, the next 1.
    return nextDestDataAddr++;
}

std::int32_t QLNetworkInfo::getDestDataItems() const
{
    return destDataItems;
}

}   // namespace quorlane
