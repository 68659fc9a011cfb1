// The multiplying mixer: the chunk and the product of routed inputs (its ports and attributes:
// the conformance table; the fold of its input count, the port-count requests, the numbered
// input labels, the blocks' allocations and a held input's bits: QLVariableInputOperatorTest).

#include "operators/QLOpProduct.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_product_test {

using namespace optest;

class QLOpProductTest : public ::testing::Test
{
protected:
    QLTestEngine engine;
    QLTestControls controls;
};

TEST_F(QLOpProductTest, ChunkRoundTripKeepsInputsAndTheirSettings)
{
    QLOpProduct op(engine.get());
    ASSERT_EQ(op.setPortCount(QLIODIR_INPUT, 16), 1);
    op.setInputPortScalar(15, -0.5);
    QLOpProduct loaded(engine.get(), parseChunk(packChunk(op.getRiff())));
    EXPECT_EQ(loaded.getPortCount(QLIODIR_INPUT), 16);
    EXPECT_EQ(loaded.getInputPortScalar(15), -0.5);
    EXPECT_EQ(packChunk(loaded.getRiff()), packChunk(op.getRiff()));
}

struct RoutingCase
{
    const char* name;
    std::array<bool, 3> routed;
    double expected;   // inputs hold 2, 3 and 5
};

class QLOpProductRouting : public QLOpProductTest, public ::testing::WithParamInterface<RoutingCase>
{};

TEST_P(QLOpProductRouting, UnroutedInputsAfterTheFirstAreSkipped)
{
    const RoutingCase& c = GetParam();
    QLOpProduct op(engine.get());
    ASSERT_EQ(op.setPortCount(QLIODIR_INPUT, 3), 1);
    op.init(1);
    QLTestBlockRunner runner(op);
    const double values[3] = {2.0, 3.0, 5.0};
    for (int i = 0; i < 3; ++i)
        if (c.routed[static_cast<std::size_t>(i)])
            runner.setInput(i, constantBlock(values[i]));
    runner.runBlock();
    EXPECT_EQ(runner.output(0), constantBlock(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpProductRouting,
    ::testing::Values(RoutingCase{"AllRouted", {true, true, true}, 30.0},
                      RoutingCase{"MiddleUnroutedMultipliesTheOthers", {true, false, true}, 10.0},
                      RoutingCase{"OnlyMiddleRoutedGivesSilence", {false, true, false}, 0.0},
                      RoutingCase{"OnlyFirstRouted", {true, false, false}, 2.0}),
    RowName());

TEST_F(QLOpProductTest, GainsAreScalarTimesRampedVariable)
{
    QLOpProduct op(engine.get());
    ASSERT_EQ(op.setPortCount(QLIODIR_INPUT, 2), 1);
    op.setInputPortScalar(0, 2.0);
    op.setInputPortScalar(1, 0.5);
    op.setInputPortParamNum(1, 3);
    op.setVariableControlValues(controls.vector());
    controls.set(3, 0.5);
    op.init(1);

    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(1.0));
    runner.setInput(1, constantBlock(4.0));
    const double control = controls.at(3).getCurrValue();   // 0.5 in fixed point
    runner.runBlock();                                      // input 1's gain ramps from 0 to 0.5 x control
    for (int j = 0; j < kFrames; j += 29)
        EXPECT_DOUBLE_EQ(runner.output(0)[static_cast<std::size_t>(j)], 2.0 * 4.0 * (0.5 * control * j / kFrames))
            << j;
    runner.runBlock();
    EXPECT_EQ(runner.output(0), constantBlock(2.0 * 4.0 * 0.5 * control));

    // init(0) unbinds: the scalar alone.
    op.init(0);
    runner.runBlock();
    EXPECT_EQ(runner.output(0), constantBlock(4.0));
}

TEST_F(QLOpProductTest, ReadsAtMostSixteenInputs)
{
    QLOpProduct op(engine.get());
    ASSERT_EQ(op.setPortCount(QLIODIR_INPUT, 16), 1);
    op.init(1);
    std::array<Block, 20> blocks;
    std::array<const double*, 20> inputs{};
    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
        blocks[i] = constantBlock(i < 16 ? 1.0 : 0.0);
        inputs[i] = blocks[i].data();
    }
    Block output = silenceBlock();
    double* outputs[1] = {output.data()};
    op.processIO(20, inputs.data(), 1, outputs, kFrames, nullptr);
    EXPECT_EQ(output, constantBlock(1.0));   // the zero blocks past the sixteenth are not read
}

}   // namespace op_product_test
}   // namespace quorlane
