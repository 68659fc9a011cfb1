#include "network/QLOpExecDesc.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace quorlane {
namespace op_exec_desc_test {

TEST(QLOpExecDesc, StartsEmptyAndCopiesOnlyTheNodePart)
{
    QLOpExecDesc desc;
    EXPECT_EQ(desc.nodeIndex, -1);
    EXPECT_EQ(desc.execOp, nullptr);
    EXPECT_EQ(desc.inputCount, 0);
    EXPECT_EQ(desc.getInputBlocks(1)[15], nullptr);
    EXPECT_EQ(desc.inputAddrs.itemAt(4), -1);
    EXPECT_EQ(desc.inputLateFlags.itemAt(4), 0);
    EXPECT_EQ(desc.outputAddrs.itemAt(4), -1);

    double block[4] = {};
    desc.nodeIndex = 2;
    desc.outputAddrs.setItemAt(0, 5);
    desc.setOutputCount(1);
    desc.setOutputBlocks(0, block, block + 1);
    std::unique_ptr<QLOpExecDesc> copy(desc.ptrCopy());
    EXPECT_EQ(copy->nodeIndex, 2);
    EXPECT_EQ(copy->outputAddrs.itemAt(0), 5);
    EXPECT_EQ(copy->outputCount, 0);
    EXPECT_EQ(copy->getOutputBlocks(0)[0], nullptr);
    EXPECT_STREQ(copy->getClassName(), "QLOpExecDesc");
}

TEST(QLOpExecDesc, CountsAndPortsAreCappedAtSixteen)
{
    QLOpExecDesc desc;
    double block[2] = {};
    desc.setInputCount(40);
    desc.setOutputCount(-3);
    EXPECT_EQ(desc.inputCount, QLOpExecDesc::kMaxPorts);
    EXPECT_EQ(desc.outputCount, 0);
    desc.setInputBlocks(16, block, block);   // ignored: would lie past the set
    desc.setInputBlocks(-1, block, block);
    desc.setOutputBlocks(16, block, block);
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < QLOpExecDesc::kMaxPorts; ++k)
            EXPECT_EQ(desc.getInputBlocks(p)[k], nullptr);
}

TEST(QLOpExecDesc, FillResolvesBothParitiesAndLateInputs)
{
    std::vector<double> buffers(4 * QLOpExecDesc::kBufferStride);
    double* base = buffers.data();
    const double silence[256] = {};
    QLOpExecDesc desc;
    desc.outputAddrs.setItemAt(0, 3);
    desc.outputAddrs.setItemAt(1, 0);
    for (int v : {1, -1, 2})   // three inputs: routed, unrouted, routed late
        desc.inputSrcNodes.setItemAt(desc.inputSrcNodes.getCount(), v);
    desc.inputAddrs.setItemAt(0, 1);
    desc.inputAddrs.setItemAt(1, -1);
    desc.inputAddrs.setItemAt(2, 2);
    desc.inputLateFlags.setItemAt(2, 1);
    desc.fillBlocks(base, silence);

    EXPECT_EQ(desc.outputCount, 2);
    EXPECT_EQ(desc.getOutputBlocks(0)[0], base + 3 * 512);
    EXPECT_EQ(desc.getOutputBlocks(1)[0], base + 3 * 512 + 256);
    EXPECT_EQ(desc.getOutputBlocks(0)[1], base);
    EXPECT_EQ(desc.inputCount, 3);
    EXPECT_EQ(desc.getInputBlocks(0)[0], base + 512);
    EXPECT_EQ(desc.getInputBlocks(1)[0], base + 512 + 256);
    EXPECT_EQ(desc.getInputBlocks(0)[1], silence);
    EXPECT_EQ(desc.getInputBlocks(1)[1], silence);
    EXPECT_EQ(desc.getInputBlocks(0)[2], base + 1024 + 256);   // late: the other half
    EXPECT_EQ(desc.getInputBlocks(1)[2], base + 1024);
}

TEST(QLOpExecDesc, FillOfANodeWithManyPortsStaysInsideTheSets)
{
    std::vector<double> buffers(40 * QLOpExecDesc::kBufferStride);
    const double silence[256] = {};
    QLOpExecDesc desc;
    for (int k = 0; k < 20; ++k)
    {
        desc.outputAddrs.setItemAt(k, k);
        desc.inputSrcNodes.setItemAt(k, 0);
        desc.inputAddrs.setItemAt(k, 20 + k);
    }
    desc.fillBlocks(buffers.data(), silence);
    EXPECT_EQ(desc.inputCount, 16);
    EXPECT_EQ(desc.outputCount, 16);
    EXPECT_EQ(desc.getOutputBlocks(0)[15], buffers.data() + 15 * 512);
    EXPECT_EQ(desc.getInputBlocks(1)[15], buffers.data() + 35 * 512 + 256);
}

// A writer's uniform flag reaches its readers as the blocks do: per parity, a late input at the
// other half's flag, silence always uniform; sets that are not the descriptor's own are never
// taken for it, and a writer handed such sets clears every flag it has.
TEST(QLOpExecDesc, UniformFlagsFollowTheBlocksTheyDescribe)
{
    std::vector<double> buffers(4 * QLOpExecDesc::kBufferStride);
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(QLOpExecDesc::uniformFlagBytes(4 * 512)));
    const double silence[256] = {};
    QLOpExecDesc writer;
    writer.outputAddrs.setItemAt(0, 1);
    writer.outputAddrs.setItemAt(1, 2);
    writer.fillBlocks(buffers.data(), silence, flags.data());
    QLOpExecDesc reader;
    for (int v : {0, -1, 0})   // routed, unrouted, routed late
        reader.inputSrcNodes.setItemAt(reader.inputSrcNodes.getCount(), v);
    reader.inputAddrs.setItemAt(0, 1);
    reader.inputAddrs.setItemAt(1, -1);
    reader.inputAddrs.setItemAt(2, 2);
    reader.inputLateFlags.setItemAt(2, 1);
    reader.fillBlocks(buffers.data(), silence, flags.data());

    const auto uniform = [&](int parity, int port) { return reader.inputIsUniform(reader.getInputBlocks(parity), port); };
    EXPECT_FALSE(uniform(0, 0));   // nothing is known before a writer says so
    EXPECT_TRUE(uniform(0, 1));
    EXPECT_TRUE(uniform(1, 1));
    writer.publishUniformOutputs(writer.getOutputBlocks(0), 0b11);
    EXPECT_TRUE(uniform(0, 0));
    EXPECT_FALSE(uniform(1, 0));
    EXPECT_FALSE(uniform(0, 2));   // the late input reads the half of parity 1 in blocks of parity 0
    EXPECT_TRUE(uniform(1, 2));
    writer.publishUniformOutputs(writer.getOutputBlocks(0), 0b10);
    EXPECT_FALSE(uniform(0, 0));
    EXPECT_TRUE(uniform(1, 2));

    // Sets that are copies of the descriptor's are not its own.
    const double* copied[3] = {reader.getInputBlocks(1)[0], reader.getInputBlocks(1)[1], reader.getInputBlocks(1)[2]};
    EXPECT_FALSE(reader.inputIsUniform(copied, 1));
    double* written[2] = {writer.getOutputBlocks(1)[0], writer.getOutputBlocks(1)[1]};
    writer.publishUniformOutputs(written, 0b11);
    EXPECT_FALSE(uniform(1, 2));   // every flag of the writer cleared, whatever the mask said
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 0), static_cast<long>(flags.size()));

    // Without flags nothing is ever uniform, silence included.
    QLOpExecDesc plain;
    plain.inputSrcNodes.setItemAt(0, -1);
    plain.fillBlocks(buffers.data(), silence);
    EXPECT_FALSE(plain.inputIsUniform(plain.getInputBlocks(0), 0));
}

}   // namespace op_exec_desc_test
}   // namespace quorlane
