#pragma once
// One connection of a network layer: an output port of one node to an input port of another.

#include <cstdint>

#include "core/QLObject.h"

namespace quorlane {

/** A route from output port srcPort of node srcNode to input port dstPort of node dstNode,
    nodes named by their index in their layer. The network renumbers or drops routes when it
    moves or removes nodes. A copy takes the four indices and gets a new handle.
    Threads: owned and edited by its network's editing thread. Never allocates. */
class QLNetRoute : public QLObject
{
public:
    QLNetRoute() = default;
    QLNetRoute(std::int32_t sourceNode, std::int32_t sourcePort, std::int32_t destNode, std::int32_t destPort)
        : srcNode(sourceNode), srcPort(sourcePort), dstNode(destNode), dstPort(destPort)
    {
    }
    QLNetRoute(const QLNetRoute& other) = default;   // the QLObject part draws a new handle
    QLNetRoute& operator=(const QLNetRoute&) = delete;

    //==== QLObject operations ====
    ~QLNetRoute() override;
    /** A new copy with the same four indices. Allocates. */
    QLNetRoute* ptrCopy() const override;
    /** "QLNetRoute". */
    const char* getClassName() const override;

    std::int32_t srcNode = -1;   ///< index of the source node in the layer
    std::int32_t srcPort = -1;   ///< output port of the source node
    std::int32_t dstNode = -1;   ///< index of the destination node in the layer
    std::int32_t dstPort = -1;   ///< input port of the destination node
};

}   // namespace quorlane
