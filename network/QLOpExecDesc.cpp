/*
 * Turns an operator descriptor's buffer numbers into direct block pointers for both block
 * parities, with per-block uniform flags that writers set and readers test. The voice calls
 * fillBlocks once the analysis has filled the inherited vectors. The operator later receives one
 * parity's input and output arrays, and publishUniformOutputs compares the array pointer itself to
 * tell which parity was written. Copies keep no pointers, since those point into another voice's
 * buffers.
 */
#include "network/QLOpExecDesc.h"

#include <algorithm>
#include <cstddef>

namespace quorlane {

namespace {
// Silence holds 0.0 in every frame.
constexpr std::uint8_t kSilenceIsUniform = 1;
}   // namespace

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
    // Example: 20 becomes 16 and -3 becomes 0.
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
    for (auto& set : inputUniform)
        std::fill(std::begin(set), std::end(set), nullptr);
    for (auto& set : outputUniform)
        std::fill(std::begin(set), std::end(set), nullptr);
}

void QLOpExecDesc::fillBlocks(double* base, const double* silence) noexcept
{
    fillBlocks(base, silence, nullptr);
}

void QLOpExecDesc::fillBlocks(double* base, const double* silence, std::uint8_t* uniformBase) noexcept
{
    constexpr int kHalf = kBufferStride / 2;
    // Clearing first means a port that is no longer described, or has no buffer, keeps no pointer
    // from an earlier fill.
    clearBlocks();
    setOutputCount(outputAddrs.getCount());
    for (int k = 0; k < outputCount; ++k)
    {
        const int b = outputAddrs.getItems()[static_cast<std::size_t>(k)];
        if (b < 0)
            continue;   // no buffer: the address stays null
        // Example: b = 3 gives base + 1536; parity 0 uses doubles 1536 to 1791 and parity 1 uses
        // 1792 to 2047.
        double* block = base + std::ptrdiff_t(b) * kBufferStride;
        setOutputBlocks(k, block, block + kHalf);
        if (uniformBase != nullptr)
        {
            // Buffer b's two flag bytes sit at 2b and 2b + 1, one per parity; b = 3 uses bytes 6
            // and 7.
            outputUniform[0][k] = uniformBase + std::ptrdiff_t(b) * 2;
            outputUniform[1][k] = uniformBase + std::ptrdiff_t(b) * 2 + 1;
        }
    }
    setInputCount(inputSrcNodes.getCount());
    for (int j = 0; j < inputCount; ++j)
    {
        // The input count follows inputSrcNodes; when inputAddrs is shorter, the missing ports
        // count as having no buffer.
        const int b = j < inputAddrs.getCount() ? inputAddrs.getItems()[static_cast<std::size_t>(j)] : -1;
        if (b < 0)
        {
            // Both parities read the same silence block, and its flag is the constant byte, so
            // readers may treat it as uniform.
            setInputBlocks(j, silence, silence);
            if (uniformBase != nullptr && j < kMaxPorts)
                inputUniform[0][j] = inputUniform[1][j] = &kSilenceIsUniform;
            continue;
        }
        const double* block = base + std::ptrdiff_t(b) * kBufferStride;
        const bool late = j < inputLateFlags.getCount() && inputLateFlags.getItems()[static_cast<std::size_t>(j)] != 0;
        // A late input swaps halves: in a parity-0 block it reads the half its source wrote in
        // parity 1, which is the previous block, because the source runs later in the list.
        if (late)
            setInputBlocks(j, block + kHalf, block);
        else
            setInputBlocks(j, block, block + kHalf);
        if (uniformBase != nullptr && j < kMaxPorts)
        {
            const std::uint8_t* flags = uniformBase + std::ptrdiff_t(b) * 2;
            // The flags swap with the blocks, so each flag stays paired with the half it
            // describes.
            inputUniform[0][j] = late ? flags + 1 : flags;
            inputUniform[1][j] = late ? flags : flags + 1;
        }
    }
}

void QLOpExecDesc::publishUniformOutputs(const double* const* out, std::uint32_t mask) noexcept
{
    const int parity = parityOfOutputs(out);
    // A stale flag of 1 would let a reader use only the first sample of a block that may now vary,
    // so clearing every flag falls back to full reads.
    if (parity < 0)
    {
        for (auto& set : outputUniform)
            for (std::uint8_t* flag : set)
                if (flag != nullptr)
                    *flag = 0;
        return;
    }
    std::uint8_t* const* flags = outputUniform[parity];
    for (int k = 0; k < outputCount; ++k)
        if (flags[k] != nullptr)
            *flags[k] = static_cast<std::uint8_t>((mask >> k) & 1u);
}

}   // namespace quorlane
