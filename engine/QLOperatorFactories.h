#pragma once
// The registration of every operator class with the engine settings record.

#include <cstdint>

#include "network/QLRenderEngineAttributes.h"

namespace quorlane {

/** Registers one QLOperatorClassFactory for each of the 26 operator classes of
    QLOperatorClasses, in its order, the engine's order of class numbers (0x06, 0x05, 0x02,
    0x09, 0x07, 0x03, 0x04, 0x08, 0x01, then 0x0B to 0x1B); getOpInstance gives no operator for the unassigned 0x0A or for numbers outside the
    table. Each registration also makes the class's reference operator. The engine calls it
    once, while it is built. Allocates. */
void registerOperatorFactories(QLRenderEngineAttributes& attributes);

/** The node type the interface snapshots report for a class id: class number + 1 for
    0x01 to 0x09, the class number for 0x0B to 0x1B, 1 for 0x0A and for every id outside the
    table. Any thread. Never allocates. */
std::int32_t ql_externalNodeType(std::int32_t classId) noexcept;

}   // namespace quorlane
