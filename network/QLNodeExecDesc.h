#pragma once
// One node's entry in the run list of a layer: where its inputs come from and which buffers
// it writes.

#include <cstdint>

#include "core/QLObject.h"
#include "core/QLVector.h"

namespace quorlane {

/** One node's entry in a layer's run list (QLNetworkInfo). Per input port: the feeding node
    and output port (-1 when not routed), the number of the buffer that feeds it (-1 when not
    routed or when the source port has no buffer) and the late flag (1 when the source runs
    later in the list, so the port reads the block its source wrote in the previous cycle).
    Per output port: the number of the buffer the node writes. Buffer numbers count from 0
    within one analysis.

    The analysis fills these on the thread that edits the network; the audio thread only reads
    them once the voice runs the analysed layer. A copy takes the node index and all five
    vectors. */
class QLNodeExecDesc : public QLObject
{
public:
    /** Node index -1, empty vectors. */
    QLNodeExecDesc();
    QLNodeExecDesc(const QLNodeExecDesc& other);
    QLNodeExecDesc& operator=(const QLNodeExecDesc&) = delete;

    //==== QLObject operations ====
    ~QLNodeExecDesc() override;
    /** A new copy (node index and the five vectors). Allocates. */
    QLNodeExecDesc* ptrCopy() const override;
    /** "QLNodeExecDesc". */
    const char* getClassName() const override;

    std::int32_t nodeIndex = -1;             ///< the described node's index in its layer
    QLVector<int> inputSrcNodes;             ///< per input port: feeding node, -1 when not routed
    QLVector<int> inputSrcPorts;             ///< per input port: its output port, -1 when not routed
    QLVector<int> inputAddrs;                ///< per input port: feeding buffer, -1 (filler) when none
    QLVector<std::uint8_t> inputLateFlags;   ///< per input port: 1 reads the previous block; filler 0
    QLVector<int> outputAddrs;               ///< per output port: buffer written; filler -1
};

}   // namespace quorlane
