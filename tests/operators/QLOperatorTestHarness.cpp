/*
 * Test helpers for operators: they build fixed-length sample blocks, check that continuous
 * attribute setters refuse out-of-range values, supply an engine and a control table, and drive an
 * operator's processIO one block at a time. QLTestBlockRunner owns input and output arrays for
 * every port. setInput, disconnect and feedEngineSilence each change one port's pointer and routed
 * flag, then call refreshDescriptor so the descriptor matches before the next runBlock. The chunk
 * helpers build, rewrite, pack and re-parse QLRiffPacker trees so saved state can be compared byte
 * for byte.
 */
#include "tests/operators/QLOperatorTestHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace quorlane::optest {

Block silenceBlock()
{
    return Block(kFrames, 0.0);
}

Block constantBlock(double value)
{
    return Block(kFrames, value);
}

Block impulseBlock(double amplitude, int position)
{
    Block block = silenceBlock();
    // The position is clamped to 0..kFrames-1, so an out-of-range position lands on the first or
    // last frame; for example, -5 puts the impulse at frame 0.
    block[static_cast<std::size_t>(std::clamp(position, 0, kFrames - 1))] = amplitude;
    return block;
}

std::string labelText(const QLSmartPtr<QLString>& label)
{
    // Gives an empty string for a null pointer or null storage, so tests can compare labels
    // without guarding.
    return (label && label->getStorage() != nullptr) ? std::string(label->getStorage()) : std::string();
}

void expectContinuousSettersKeepToTheirRanges(QLOperator& op)
{
    for (int a = 0; a < op.getAttributeCount(); ++a)
    {
        SCOPED_TRACE("attribute " + std::to_string(a));
        const QLFRange range = op.getAttributeFloatRange(a);
        const double before = op.getAttributeFloatValue(a);
        // The range's end, start+length, is expected to be refused, so the upper bound is
        // exclusive here; NaN and a value just below start are refused too. The value must stay
        // unchanged after these, and start itself must be accepted and stored exactly.
        for (const double refused : {range.start + range.length, std::numeric_limits<double>::quiet_NaN(),
                                     range.start - 1e-9})
            EXPECT_EQ(op.setAttributeContinuousValue(a, refused), QLRESULT_REFUSED) << refused;
        EXPECT_EQ(op.getAttributeFloatValue(a), before);
        EXPECT_EQ(op.setAttributeContinuousValue(a, range.start), QLRESULT_OK);
        EXPECT_EQ(op.getAttributeFloatValue(a), range.start);
    }
}

QLTestEngine::QLTestEngine(double sampleRate, int outputChannels, int inputChannels)
{
    attributes.sampleRate = sampleRate;
    attributes.outputChannels = outputChannels;
    attributes.inputChannels = inputChannels;
}

QLTestControls::QLTestControls(int count)
{
    for (int i = 0; i < count; ++i)
    {
        // Each control sits in its own heap object, so its address stays put while the vector
        // grows, and the pointer table can hold it at the same index.
        values.push_back(std::make_unique<QLControlValue>());
        pointers.setItemAt(i, values.back().get());
    }
}

void QLTestControls::set(int variable, double value)
{
    QLControlValue& control = at(variable);
    control.setValue(value);
    // handleChange runs after setValue, so it sees the new value.
    control.handleChange();
}

QLTestBlockRunner::QLTestBlockRunner(QLOperator& op_, int outputs)
    : op(op_), outputCount(outputs < 0 ? op_.getPortCount(QLIODIR_OUTPUT) : outputs)
{
    // A negative outputs argument means the operator's own output port count; either way the count
    // ends up in 0..kMaxPorts.
    outputCount = std::clamp(outputCount, 0, kMaxPorts);
    // Every one of the kMaxPorts ports gets silent buffers, even past outputCount, so every
    // descriptor entry points at real storage.
    for (std::size_t p = 0; p < kMaxPorts; ++p)
    {
        inputBlocks[p] = silenceBlock();
        outputBlocks[p] = silenceBlock();
        inputPointers[p] = inputBlocks[p].data();
        outputPointers[p] = outputBlocks[p].data();
    }
    desc.execOp = &op;
    refreshDescriptor();
}

void QLTestBlockRunner::setInput(int port, const Block& block)
{
    const auto p = static_cast<std::size_t>(port);
    // At most kFrames samples are copied; a shorter block leaves the rest of the previous contents
    // in place. The port is not range-checked.
    std::copy_n(block.begin(), std::min<std::size_t>(block.size(), kFrames), inputBlocks[p].begin());
    // The pointer is reset because feedEngineSilence may have pointed it at the engine's buffer.
    inputPointers[p] = inputBlocks[p].data();
    routed[p] = true;
    refreshDescriptor();
}

void QLTestBlockRunner::disconnect(int port)
{
    const auto p = static_cast<std::size_t>(port);
    std::fill(inputBlocks[p].begin(), inputBlocks[p].end(), 0.0);
    inputPointers[p] = inputBlocks[p].data();
    routed[p] = false;
    refreshDescriptor();
}

void QLTestBlockRunner::feedEngineSilence(int port)
{
    const auto p = static_cast<std::size_t>(port);
    const QLRenderEngineAttributes* engine = op.getEngineAttributes();
    // Without engine attributes, the port falls back to its own buffer.
    inputPointers[p] = engine != nullptr ? engine->silenceBuffer : inputBlocks[p].data();
    routed[p] = false;
    refreshDescriptor();
}

void QLTestBlockRunner::refreshDescriptor()
{
    // What the voice fills in: per input the feeding node and port (-1 when unrouted) and the
    // buffer number, which operators read to tell routed inputs from silent ones.
    for (int p = 0; p < kMaxPorts; ++p)
    {
        const bool isRouted = routed[static_cast<std::size_t>(p)];
        // A routed port reports node 1, port 0 and buffer number p+1 (port 2 gives 3); an unrouted
        // port reports -1 for all three.
        desc.inputSrcNodes.setItemAt(p, isRouted ? 1 : -1);
        desc.inputSrcPorts.setItemAt(p, isRouted ? 0 : -1);
        desc.inputAddrs.setItemAt(p, isRouted ? p + 1 : -1);
        desc.inputLateFlags.setItemAt(p, 0);
        // The same pointer fills both block slots, and both uniform-flag slots alias one flag per
        // port.
        desc.setInputBlocks(p, inputPointers[static_cast<std::size_t>(p)], inputPointers[static_cast<std::size_t>(p)]);
        desc.setOutputBlocks(p, outputPointers[static_cast<std::size_t>(p)], outputPointers[static_cast<std::size_t>(p)]);
        desc.inputUniform[0][p] = desc.inputUniform[1][p] = &inputFlags[static_cast<std::size_t>(p)];
        desc.outputUniform[0][p] = desc.outputUniform[1][p] = &outputFlags[static_cast<std::size_t>(p)];
    }
    for (int p = 0; p < outputCount; ++p)
        desc.outputAddrs.setItemAt(p, p);
    desc.setOutputCount(outputCount);
}

void QLTestBlockRunner::runBlock()
{
    // A negative inputCountOverride means the operator's input port count.
    const int inputs =
        std::clamp(inputCountOverride < 0 ? op.getPortCount(QLIODIR_INPUT) : inputCountOverride, 0, kMaxPorts);
    desc.setInputCount(inputs);
    // Only the first outputCount output buffers are zeroed, and only when clearOutputs is set.
    if (clearOutputs)
        for (int p = 0; p < outputCount; ++p)
            std::fill(outputBlocks[static_cast<std::size_t>(p)].begin(), outputBlocks[static_cast<std::size_t>(p)].end(), 0.0);
    // The frame count passed is the runner's frames member, not kFrames.
    op.processIO(inputs, desc.getInputBlocks(0), outputCount, desc.getOutputBlocks(0), frames, &desc);
    ++blocksRun;
}

void QLTestBlockRunner::runBlocks(int n)
{
    for (int i = 0; i < n; ++i)
        runBlock();
}

QLSmartPtr<QLRiffPacker> dataChunk(std::uint32_t id, const std::vector<std::uint8_t>& bytes)
{
    return QLSmartPtr<QLRiffPacker>(new QLRiffPacker(id, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
}

QLSmartPtr<QLRiffPacker> versionChunk(std::int32_t major, std::int32_t minor, std::int32_t patch, std::int32_t build)
{
    const std::int32_t numbers[4] = {major, minor, patch, build};
    // The four numbers are stored as 16 bytes in the machine's own byte order.
    return QLSmartPtr<QLRiffPacker>(new QLRiffPacker(QLOperator::kChunkVersion, numbers, sizeof numbers));
}

QLSmartPtr<QLRiffPacker> withChild(const QLSmartPtr<QLRiffPacker>& op, std::uint32_t id,
                                   const QLSmartPtr<QLRiffPacker>& replacement)
{
    // Children keep their order. The first child with the given id is swapped for the replacement,
    // and later children with that id are dropped. A null replacement removes them all, and if no
    // child matches, the replacement is appended.
    QLSmartPtr<QLRiffPacker> rebuilt(new QLRiffPacker(op->getId()));
    bool placed = false;
    for (std::int32_t i = 0; i < op->getChildCount(); ++i)
    {
        QLSmartPtr<QLRiffPacker> child = op->getChildAt(static_cast<std::uint32_t>(i));
        if (child->getId() != id)
        {
            rebuilt->addChild(child);
            continue;
        }
        if (!placed && replacement)
            rebuilt->addChild(replacement);
        placed = true;
    }
    if (!placed && replacement)
        rebuilt->addChild(replacement);
    return rebuilt;
}

std::vector<std::uint8_t> packChunk(const QLSmartPtr<QLRiffPacker>& chunk)
{
    // The vector is sized to the packed byte count, then packed starting at offset 0.
    std::vector<std::uint8_t> bytes(chunk->getPackedByteCount());
    chunk->packToAddress(bytes.data(), 0);
    return bytes;
}

QLSmartPtr<QLRiffPacker> parseChunk(const std::vector<std::uint8_t>& bytes)
{
    const auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
    // memcpy is skipped for empty input.
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    return QLSmartPtr<QLRiffPacker>(new QLRiffPacker(copy.get(), static_cast<std::int32_t>(bytes.size()), 0));
}

std::vector<std::uint32_t> childIds(const QLSmartPtr<QLRiffPacker>& chunk)
{
    std::vector<std::uint32_t> ids;
    for (std::int32_t i = 0; i < chunk->getChildCount(); ++i)
        ids.push_back(chunk->getChildAt(static_cast<std::uint32_t>(i))->getId());
    return ids;
}

std::vector<std::uint8_t> chunkBytes(const QLSmartPtr<QLRiffPacker>& chunk)
{
    const std::uint8_t* data = chunk->getData();
    // A null data pointer yields an empty vector.
    return data == nullptr ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(data, data + chunk->getDataByteCount());
}

}   // namespace quorlane::optest
