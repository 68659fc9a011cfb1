#pragma once
// The operator form of a run-list entry: adds the operator and the block addresses its
// voice resolves ahead, so a block runs without lookups.

#include <cstdint>

#include "network/QLNodeExecDesc.h"

namespace quorlane {

class QLOperator;

/** A QLNodeExecDesc plus what the voice fills in before it runs the list: the node's
    operator, and per block parity (0 and 1) one set of input and one set of output block
    addresses (256 doubles each), each block with its uniform flag: one byte beside the
    execution buffer that is non-zero when its writer declared that the block holds one value
    in every frame (bit for bit; silence is such a block). A reader of a uniform input may work
    on its first sample alone. At most kMaxPorts inputs and kMaxPorts outputs are
    addressed: the setters below cap counts and ignore ports at or past kMaxPorts, so a node
    with more ports never writes past the sets. The operator's block processing receives this
    descriptor.

    A copy takes only the QLNodeExecDesc part: the operator, counts and sets start null and 0
    and are filled by the voice that owns the copy. Threads: filled on the thread that edits
    the voice, read by the audio thread afterwards. Never allocates after construction. */
class QLOpExecDesc : public QLNodeExecDesc
{
public:
    /** Ports addressed per side. */
    static constexpr int kMaxPorts = 16;
    /** Doubles per buffer number: one 256-frame block for each parity. */
    static constexpr int kBufferStride = 512;

    /** Null operator, both counts 0, all block addresses null. */
    QLOpExecDesc() = default;
    QLOpExecDesc(const QLOpExecDesc& other);
    QLOpExecDesc& operator=(const QLOpExecDesc&) = delete;

    //==== QLObject operations ====
    ~QLOpExecDesc() override;
    /** A new copy of the QLNodeExecDesc part (see the class comment). Allocates. */
    QLOpExecDesc* ptrCopy() const override;
    /** "QLOpExecDesc". */
    const char* getClassName() const override;

    //==== filling (the voice's editing thread; never allocates) ====
    /** inputCount := n capped to [0, kMaxPorts]. */
    void setInputCount(int n) noexcept;
    /** outputCount := n capped to [0, kMaxPorts]. */
    void setOutputCount(int n) noexcept;
    /** Input port's block for parity 0 and 1; ports outside [0, kMaxPorts) are ignored. */
    void setInputBlocks(int port, const double* parity0, const double* parity1) noexcept;
    /** Output port's block for parity 0 and 1; ports outside [0, kMaxPorts) are ignored. */
    void setOutputBlocks(int port, double* parity0, double* parity1) noexcept;
    /** Every input and output block address of both sets becomes null; counts stay. */
    void clearBlocks() noexcept;
    /** Resolves both sets from the buffer numbers, capped at kMaxPorts per side. base is the
        layer's execution buffer: buffer b is the 512 doubles at base + 512 b, its first half
        written in blocks of parity 0 and its second half in blocks of parity 1. Output k
        points to half p of buffer outputAddrs[k]. A routed input points to half p of its
        source's buffer, or to the other half when its late flag is set (it reads the previous
        block); an input without a buffer number (-1) points at silence in both sets. */
    void fillBlocks(double* base, const double* silence) noexcept;
    /** fillBlocks, and the uniform flags of the same blocks: buffer b's flag of parity p is the
        byte uniformBase[2 b + p] (null: no flags), silence's a byte that always says uniform.
        The bytes must outlive the descriptor's use and start 0 (not known to be uniform). */
    void fillBlocks(double* base, const double* silence, std::uint8_t* uniformBase) noexcept;
    /** Bytes of uniform flags that an execution buffer of `doubles` doubles needs. */
    static constexpr std::int64_t uniformFlagBytes(std::int64_t doubles) noexcept
    {
        return doubles / kBufferStride * 2;
    }

    //==== running (audio thread; never allocates) ====
    /** The input set of a block parity (parity & 1), inputCount entries valid. */
    const double** getInputBlocks(int parity) noexcept { return inputBlocks[parity & 1]; }
    /** The output set of a block parity (parity & 1), outputCount entries valid. */
    double** getOutputBlocks(int parity) noexcept { return outputBlocks[parity & 1]; }
    /** The parity whose input set `in` is (the array itself, as the voice hands it to the
        operator), or -1 when it is neither. */
    int parityOfInputs(const double* const* in) const noexcept
    {
        return in == inputBlocks[0] ? 0 : (in == inputBlocks[1] ? 1 : -1);
    }
    /** The same for an output set. */
    int parityOfOutputs(const double* const* out) const noexcept
    {
        return out == outputBlocks[0] ? 0 : (out == outputBlocks[1] ? 1 : -1);
    }
    /** Whether input port of the set `in` holds one value in every frame, as its writer
        declared; false when not known (no flags, or `in` is not one of this descriptor's sets). */
    bool inputIsUniform(const double* const* in, int port) const noexcept
    {
        const int parity = parityOfInputs(in);
        if (parity < 0 || port < 0 || port >= kMaxPorts)
            return false;
        const std::uint8_t* flag = inputUniform[parity][port];
        return flag != nullptr && *flag != 0;
    }
    /** After an operator wrote the output set `out`: output k's flag := bit k of mask. When
        `out` is not one of this descriptor's sets, every output flag of both parities is cleared
        instead (the blocks written are not known). */
    void publishUniformOutputs(const double* const* out, std::uint32_t mask) noexcept;

    QLOperator* execOp = nullptr;                          ///< the node's operator; borrowed from the voice
    std::int32_t execClassId = 0;                          ///< execOp's class id, set with it (0 without)
    std::int32_t inputCount = 0;                           ///< input ports described, at most kMaxPorts
    const double* inputBlocks[2][kMaxPorts] = {};          ///< per parity, per input port
    std::int32_t outputCount = 0;                          ///< output ports described, at most kMaxPorts
    double* outputBlocks[2][kMaxPorts] = {};               ///< per parity, per output port
    const std::uint8_t* inputUniform[2][kMaxPorts] = {};   ///< uniform flags of inputBlocks (null: none)
    std::uint8_t* outputUniform[2][kMaxPorts] = {};        ///< uniform flags of outputBlocks (null: none)
};

}   // namespace quorlane
