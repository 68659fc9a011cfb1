// The pass-through: its fixed input count, the chunk and the ramped copy (its ports and the answers
// of a class without attributes: the conformance table).

#include "operators/QLOpPassThrough.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_pass_through_test {

using namespace optest;

class QLOpPassThroughTest : public ::testing::Test
{
protected:
    QLTestEngine engine;
    QLTestControls controls;
};

// Its ports and attributes: the conformance table.
TEST_F(QLOpPassThroughTest, RefusesAnotherInputCount)
{
    QLOpPassThrough op(engine.get());
    EXPECT_EQ(op.setPortCount(QLIODIR_INPUT, 3), 0);
    EXPECT_EQ(op.getPortCount(QLIODIR_INPUT), 1);
}

TEST_F(QLOpPassThroughTest, ChunkHasAnEmptyAttrAndKeepsTheScalar)
{
    QLOpPassThrough op(engine.get());
    op.setInputPortScalar(0, 0.75);
    op.setInputPortParamNum(0, 5);
    const QLSmartPtr<QLRiffPacker> chunk = op.getRiff();
    EXPECT_EQ(chunk->getTaggedChild(QLOperator::kChunkAttr, 0)->getDataByteCount(), 0);
    QLOpPassThrough loaded(engine.get(), parseChunk(packChunk(chunk)));
    EXPECT_EQ(loaded.getInputPortScalar(0), 0.75);
    EXPECT_EQ(loaded.getInputPortParamNum(0), 5);
    EXPECT_EQ(loaded.getHandle(), op.getHandle());
}

struct GainCase
{
    const char* name;
    double scalar;
    int variable;        // -1: none
    double control;      // the variable's value
    double firstStart;   // gain at the first sample of the first block, without the control
    double firstEnd;     // gain the first block ramps towards, without the control
};

class QLOpPassThroughGain : public QLOpPassThroughTest, public ::testing::WithParamInterface<GainCase>
{};

TEST_P(QLOpPassThroughGain, CopiesScaledAndRamped)
{
    const GainCase& c = GetParam();
    QLOpPassThrough op(engine.get());
    op.setInputPortScalar(0, c.scalar);
    op.setInputPortParamNum(0, c.variable);
    op.setVariableControlValues(controls.vector());
    if (c.variable >= 0 && c.variable < 16)
        controls.set(c.variable, c.control);
    op.init(1);
    // Control values are stored in fixed point: scale by what the control really holds.
    const double factor = (c.variable >= 0 && c.variable < 16) ? controls.at(c.variable).getCurrValue() / c.control : 1.0;
    const double start = c.firstStart * factor;
    const double end = c.firstEnd * factor;

    QLTestBlockRunner runner(op);
    const Block input = constantBlock(2.0);
    runner.setInput(0, input);
    for (int round = 0; round < 2; ++round)   // after reset the ramp starts over
    {
        SCOPED_TRACE(round);
        runner.runBlock();
        for (int j = 0; j < kFrames; j += 17)
            EXPECT_DOUBLE_EQ(runner.output(0)[static_cast<std::size_t>(j)],
                             2.0 * (start + j * (end - start) / kFrames))
                << j;
        runner.runBlock();
        EXPECT_EQ(runner.output(0), constantBlock(2.0 * end));
        op.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpPassThroughGain,
                         ::testing::Values(GainCase{"HalfScalarHalves", 0.5, -1, 0.0, 0.5, 0.5},
                                           GainCase{"BoundControlRampsFromZero", 0.5, 4, 0.8, 0.0, 0.4},
                                           GainCase{"NumberWithoutControlUsesScalar", 0.25, 40, 0.0, 0.25, 0.25}),
                         RowName());

TEST_F(QLOpPassThroughTest, BlocksAllocateNothing)
{
    QLOpPassThrough op(engine.get());
    op.setInputPortParamNum(0, 1);
    op.setVariableControlValues(controls.vector());
    controls.set(1, 0.5);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(1.0));
    EXPECT_EQ(allocationsDuring([&] { runner.runBlocks(4); }), 0);
}

}   // namespace op_pass_through_test
}   // namespace quorlane
