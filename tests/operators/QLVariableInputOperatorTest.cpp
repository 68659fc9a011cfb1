// The variable-input base the sum and product share, per class: the fold of a stored input count
// (into 1 to 16), the input counts setPortCount takes (the sum up to 15, the product up to 16,
// the descriptor's limit), the inputs' numbered labels, and blocks over many inputs with ramped
// variables that allocate nothing; and that an input known to hold one value gives the same bits.

#include "operators/QLVariableInputOperator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "operators/QLOpProduct.h"
#include "operators/QLOpSum.h"
#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace variable_input_operator_test {

using namespace optest;

using Make = std::unique_ptr<QLOperator> (*)(const QLRenderEngineAttributes*, std::int32_t storedCount);

/** Op read from a chunk whose 'attr' holds storedCount. */
template <class Op>
std::unique_ptr<QLOperator> readAs(const QLRenderEngineAttributes* engine, std::int32_t storedCount)
{
    return readWithStoredAttr<Op>(engine, storedCount);
}

/** A default Op (the count is not used). */
template <class Op>
std::unique_ptr<QLOperator> makeAs(const QLRenderEngineAttributes* engine, std::int32_t)
{
    return std::make_unique<Op>(engine);
}

std::int32_t storedCount(QLOperator& op)
{
    return recordOf<std::int32_t>(op);
}

struct CountFoldCase
{
    const char* name;
    Make read;
    std::int32_t stored;
    int inputs;
};

class QLVariableInputOperatorFold : public ::testing::TestWithParam<CountFoldCase>
{
protected:
    QLTestEngine engine;
};

TEST_P(QLVariableInputOperatorFold, StoredInputCountIsFoldedIntoOneToSixteen)
{
    const CountFoldCase& c = GetParam();
    const std::unique_ptr<QLOperator> op = c.read(engine.get(), c.stored);
    EXPECT_EQ(op->getPortCount(QLIODIR_INPUT), c.inputs);
    EXPECT_EQ(storedCount(*op), c.inputs);
    EXPECT_EQ(op->getPortCountMalleable(QLIODIR_INPUT), c.inputs < 16 ? 1 : 0);
}

constexpr std::int32_t kSmallestInt = std::numeric_limits<std::int32_t>::min();

INSTANTIATE_TEST_SUITE_P(
    Cases, QLVariableInputOperatorFold,
    ::testing::Values(CountFoldCase{"SumZeroGivesFifteen", readAs<QLOpSum>, 0, 15},
                      CountFoldCase{"SumSeventeenGivesTwo", readAs<QLOpSum>, 17, 2},
                      CountFoldCase{"SumMinusFourteenGivesSixteen", readAs<QLOpSum>, -14, 16},
                      CountFoldCase{"SumSixteenIsKept", readAs<QLOpSum>, 16, 16},
                      CountFoldCase{"SumThreeIsKept", readAs<QLOpSum>, 3, 3},
                      CountFoldCase{"SumSmallestIntGivesOne", readAs<QLOpSum>, kSmallestInt, 1},
                      CountFoldCase{"ProductZeroGivesFifteen", readAs<QLOpProduct>, 0, 15},
                      CountFoldCase{"ProductSeventeenGivesTwo", readAs<QLOpProduct>, 17, 2},
                      CountFoldCase{"ProductMinusFourteenGivesSixteen", readAs<QLOpProduct>, -14, 16},
                      CountFoldCase{"ProductSixteenIsKept", readAs<QLOpProduct>, 16, 16},
                      CountFoldCase{"ProductSmallestIntGivesOne", readAs<QLOpProduct>, kSmallestInt, 1}),
    RowName());

struct PortCountCase
{
    const char* name;
    Make make;
    QLIODIR dir;
    int count;
    int answer;
    int inputsAfter;
};

class QLVariableInputOperatorPortCount : public ::testing::TestWithParam<PortCountCase>
{
protected:
    QLTestEngine engine;
};

// From four inputs: the answer, and the inputs and the record's count after the request.
TEST_P(QLVariableInputOperatorPortCount, TakesOneToTheClassesMostInputs)
{
    const PortCountCase& c = GetParam();
    const std::unique_ptr<QLOperator> op = c.make(engine.get(), 0);
    ASSERT_EQ(op->setPortCount(QLIODIR_INPUT, 4), 1);
    EXPECT_EQ(op->setPortCount(c.dir, c.count), c.answer);
    EXPECT_EQ(op->getPortCount(QLIODIR_INPUT), c.inputsAfter);
    EXPECT_EQ(op->getPortCount(QLIODIR_OUTPUT), 1);
    EXPECT_EQ(storedCount(*op), c.inputsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLVariableInputOperatorPortCount,
    ::testing::Values(PortCountCase{"SumFifteenTaken", makeAs<QLOpSum>, QLIODIR_INPUT, 15, 1, 15},
                      PortCountCase{"SumOneTaken", makeAs<QLOpSum>, QLIODIR_INPUT, 1, 1, 1},
                      PortCountCase{"SumSixteenRefused", makeAs<QLOpSum>, QLIODIR_INPUT, 16, 0, 4},
                      PortCountCase{"SumSameCountIgnored", makeAs<QLOpSum>, QLIODIR_INPUT, 4, 0, 4},
                      PortCountCase{"SumZeroRefused", makeAs<QLOpSum>, QLIODIR_INPUT, 0, 0, 4},
                      PortCountCase{"SumNegativeRefused", makeAs<QLOpSum>, QLIODIR_INPUT, -2, 0, 4},
                      PortCountCase{"SumOutputSideRefused", makeAs<QLOpSum>, QLIODIR_OUTPUT, 3, 0, 4},
                      PortCountCase{"ProductSixteenTaken", makeAs<QLOpProduct>, QLIODIR_INPUT, 16, 1, 16},
                      // More inputs than an execution descriptor addresses are refused.
                      PortCountCase{"ProductSeventeenRefused", makeAs<QLOpProduct>, QLIODIR_INPUT, 17, 0, 4},
                      PortCountCase{"ProductSixtyThreeRefused", makeAs<QLOpProduct>, QLIODIR_INPUT, 63, 0, 4},
                      PortCountCase{"ProductSameCountIgnored", makeAs<QLOpProduct>, QLIODIR_INPUT, 4, 0, 4},
                      PortCountCase{"ProductZeroRefused", makeAs<QLOpProduct>, QLIODIR_INPUT, 0, 0, 4},
                      PortCountCase{"ProductOutputSideRefused", makeAs<QLOpProduct>, QLIODIR_OUTPUT, 2, 0, 4}),
    RowName());

struct ClassCase
{
    const char* name;
    Make make;
    const char* inputLabel;   ///< input i: this and i, then a blank
    const char* outputLabel;
    int mostInputs;   ///< what setPortCount takes at the most
};

class QLVariableInputOperatorClass : public ::testing::TestWithParam<ClassCase>
{
protected:
    QLTestEngine engine;
    QLTestControls controls;
};

INSTANTIATE_TEST_SUITE_P(
    Cases, QLVariableInputOperatorClass,
    ::testing::Values(ClassCase{"Sum", makeAs<QLOpSum>, "Mixer Input Signal #", "Mixed Output Signal", 15},
                      ClassCase{"Product", makeAs<QLOpProduct>, "Product Input Signal #", "Product Output Signal", 16}),
    RowName());

// Each input the count adds is labelled with its number; past the inputs and the output the
// labels are empty.
TEST_P(QLVariableInputOperatorClass, LabelsEveryInputByItsNumber)
{
    const ClassCase& c = GetParam();
    const std::unique_ptr<QLOperator> op = c.make(engine.get(), 0);
    ASSERT_EQ(op->setPortCount(QLIODIR_INPUT, 3), 1);
    for (int port = 0; port < 3; ++port)
        EXPECT_EQ(labelText(op->getPortLabel(QLIODIR_INPUT, port)), c.inputLabel + std::to_string(port) + " ");
    EXPECT_EQ(labelText(op->getPortLabel(QLIODIR_INPUT, 3)), "");
    EXPECT_EQ(labelText(op->getPortLabel(QLIODIR_OUTPUT, 0)), c.outputLabel);
    EXPECT_EQ(labelText(op->getPortLabel(QLIODIR_OUTPUT, 1)), "");
}

// The most inputs, one of them ramped by a variable, loud enough for the sum's limiter.
TEST_P(QLVariableInputOperatorClass, BlocksAllocateNothing)
{
    const ClassCase& c = GetParam();
    const std::unique_ptr<QLOperator> op = c.make(engine.get(), 0);
    ASSERT_EQ(op->setPortCount(QLIODIR_INPUT, c.mostInputs), 1);
    op->setInputPortParamNum(3, 1);
    op->setVariableControlValues(controls.vector());
    controls.set(1, 0.5);
    op->init(1);
    QLTestBlockRunner runner(*op);
    for (int i = 0; i < 8; ++i)
        runner.setInput(i, constantBlock(20000.0));
    EXPECT_EQ(allocationsDuring([&] { runner.runBlocks(4); }), 0);
}

// An input known to hold one value gives the bits of the same block not known to be one: with
// either input of two held, port scalars, odd block lengths, and values that are -0.0, not
// finite or huge on either side.
TEST_P(QLVariableInputOperatorClass, AHeldInputGivesTheBitsOfTheBlock)
{
    const ClassCase& c = GetParam();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Block moving(kFrames);
    for (int t = 0; t < kFrames; ++t)
        moving[static_cast<std::size_t>(t)] = t % 11 == 0 ? -0.0 : (t % 29 == 0 ? nan : std::sin(0.1 * t) * 3.0);
    for (const double held : {-0.0, 0.3, -2.0, nan, -inf, 1e300})
        for (const int heldPort : {0, 1})
            for (const int frames : {kFrames, 37})
            {
                SCOPED_TRACE(testing::Message() << held << " at port " << heldPort << ", " << frames << " frames");
                const std::unique_ptr<QLOperator> plain = c.make(engine.get(), 0), told = c.make(engine.get(), 0);
                for (QLOperator* op : {plain.get(), told.get()})
                {
                    ASSERT_EQ(op->setPortCount(QLIODIR_INPUT, 2), 1);
                    op->setInputPortScalar(0, 0.7);
                    op->setInputPortScalar(1, -1.5);
                    op->init(1);
                }
                QLTestBlockRunner a(*plain), b(*told);
                for (QLTestBlockRunner* r : {&a, &b})
                {
                    r->setFrames(frames);
                    r->setInput(heldPort, constantBlock(held));
                    r->setInput(1 - heldPort, moving);
                }
                b.setInputUniform(heldPort, true);
                a.runBlocks(2);
                b.runBlocks(2);
                EXPECT_EQ(std::memcmp(a.output(0).data(), b.output(0).data(), sizeof(double) * frames), 0);
            }
}

}   // namespace variable_input_operator_test
}   // namespace quorlane
