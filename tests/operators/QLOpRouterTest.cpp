// The router: identity and attributes, the fold of its record and the derived steps and sample
// counts, setter answers, the chunk, the choice of output from the two addresses, and the
// cross-fade between outputs across and inside blocks.

#include "operators/QLOpRouter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_router_test {

using namespace optest;

using Record = QLOpRouter::Attributes;

// NaN goes in as an address, an interval and a continuous setter value; the rows expect output
// index 0, the one-hundredth fade and a refusal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// As a stored fraction, this gives the step 1 / (2147483647 + 1), which shows the sum is formed in
// double and does not wrap.
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// As a stored time, this folds to 10, the start of the accepted range.
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// Base fixture for the router tests: one engine and one set of controls per test.
class QLOpRouterTest : public ::testing::Test
{
protected:
    // At 44100 Hz each sample count in this file is the time in ms times 44.1, truncated: 100 ms
    // gives 4410.
    QLTestEngine engine{44100.0};
    // Tests hand over controls.vector() first and set values afterwards; the operator still sees
    // those values in the next block.
    QLTestControls controls;
};

// Ports and attributes are rows of the conformance table.
TEST_F(QLOpRouterTest, OutputLabelsAndTheDefaultRecordsSteps)
{
    QLOpRouter op(engine.get());
    // The labels fit "#(i / 4) - (i % 4)" for output index i, so 6 gives set 1 and position 2, and
    // 15 gives 3 and 3.
    EXPECT_EQ(labelText(op.getPortLabel(QLIODIR_OUTPUT, 0)), "Routed Output #0 - 0");
    EXPECT_EQ(labelText(op.getPortLabel(QLIODIR_OUTPUT, 6)), "Routed Output #1 - 2");
    EXPECT_EQ(labelText(op.getPortLabel(QLIODIR_OUTPUT, 15)), "Routed Output #3 - 3");
    EXPECT_EQ(labelText(op.getPortLabel(QLIODIR_OUTPUT, 17)), "Routed Output #4 - 1");   // built for any index

    // The default record: 100 ms and fractions of 1, so both steps are 0.5.
    EXPECT_EQ(op.getStrideStep(), 0.5);
    EXPECT_EQ(op.getOffsetStep(), 0.5);
    EXPECT_EQ(op.getMaxChangeSamples(), 4410);
    EXPECT_EQ(op.getCurrentRoute(), 0);
    EXPECT_EQ(op.getRemainingTransition(), 0);
}

// One stored record with what loading it should give: the folded time, trunc(time × 44.1) samples,
// and steps of 1 / (fraction + 1).
struct RouterFoldCase
{
    const char* name;
    Record stored;
    std::int32_t maxChangeTime;
    int maxChangeSamples;   // at 44100 Hz
    double strideStep;
    double offsetStep;
};

class QLOpRouterFold : public QLOpRouterTest, public ::testing::WithParamInterface<RouterFoldCase>
{};

TEST_P(QLOpRouterFold, TimeIsFoldedAndFractionsGiveTheSteps)
{
    const RouterFoldCase& c = GetParam();
    // The record comes in through a chunk, so the fold happens on load and never passes through
    // the range-checked setters.
    const std::unique_ptr<QLOpRouter> op = readWithStoredAttr<QLOpRouter>(engine.get(), c.stored);
    EXPECT_EQ(recordOf<Record>(*op).maxChangeTime, c.maxChangeTime);
    EXPECT_EQ(recordOf<Record>(*op).strideFraction, c.stored.strideFraction);   // fractions are not folded
    EXPECT_EQ(recordOf<Record>(*op).offsetFraction, c.stored.offsetFraction);
    EXPECT_EQ(op->getMaxChangeSamples(), c.maxChangeSamples);
    EXPECT_EQ(op->getStrideStep(), c.strideStep);
    EXPECT_EQ(op->getOffsetStep(), c.offsetStep);
}

// Times wrap into [10, 10000) in steps of 9990: 9 + 9990 = 9999, 10001 − 9990 = 11, 20000 − 2 ×
// 9990 = 20. Samples truncate: 9999 × 44.1 = 440955.9 gives 440955, and 11 × 44.1 = 485.1 gives
// 485. A fraction of −5 gives 1 / (−4) = −0.25.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpRouterFold,
    ::testing::Values(RouterFoldCase{"DefaultKept", {100, 1, 1}, 100, 4410, 0.5, 0.5},
                      RouterFoldCase{"NineGives9999", {9, 1, 1}, 9999, 440955, 0.5, 0.5},
                      RouterFoldCase{"ZeroGives9990", {0, 1, 1}, 9990, 440559, 0.5, 0.5},
                      RouterFoldCase{"TenThousandAndOneGivesEleven", {10001, 1, 1}, 11, 485, 0.5, 0.5},
                      RouterFoldCase{"TwentyThousandGivesTwenty", {20000, 1, 1}, 20, 882, 0.5, 0.5},
                      RouterFoldCase{"SmallestIntGivesTen", {kInt32Min, 1, 1}, 10, 441, 0.5, 0.5},
                      RouterFoldCase{"LargestFractionDoesNotOverflow", {100, kInt32Max, 0}, 100, 4410, 1.0 / 2147483648.0, 1.0},
                      RouterFoldCase{"NegativeFractionIsUsedAsItStands", {100, -5, 3}, 100, 4410, -0.25, 0.25}),
    RowName());

// Chooses which of the three setters a row calls.
enum class SetterKind
{
    Integer,
    Continuous,
    Enumeration
};

// An answer of 1 means the value was taken and 17 means it was refused; after is the whole
// expected record, so a refused row keeps the default {100, 1, 1}.
struct RouterSetterCase
{
    const char* name;
    SetterKind kind;
    int attribute;
    double value;
    int answer;
    Record after;
};

class QLOpRouterSetter : public QLOpRouterTest, public ::testing::WithParamInterface<RouterSetterCase>
{};

TEST_P(QLOpRouterSetter, AnswersAndStores)
{
    const RouterSetterCase& c = GetParam();
    // Each row starts from a fresh router, so any field a row does not take must still hold its
    // default.
    QLOpRouter op(engine.get());
    int answer = 0;
    switch (c.kind)
    {
    case SetterKind::Integer: answer = op.setAttributeIntegerValue(c.attribute, static_cast<int>(c.value)); break;
    case SetterKind::Continuous: answer = op.setAttributeContinuousValue(c.attribute, c.value); break;
    case SetterKind::Enumeration: answer = op.setAttributeEnumValue(c.attribute, static_cast<int>(c.value)); break;
    }
    EXPECT_EQ(answer, c.answer);
    const Record after = recordOf<Record>(op);
    EXPECT_EQ(after.maxChangeTime, c.after.maxChangeTime);
    EXPECT_EQ(after.strideFraction, c.after.strideFraction);
    EXPECT_EQ(after.offsetFraction, c.after.offsetFraction);
    // Both steps are checked against the stored fractions after every setter, so a taken fraction
    // changes its step at once: 134217727 gives 1 / 134217728.
    EXPECT_EQ(op.getStrideStep(), 1.0 / (static_cast<double>(c.after.strideFraction) + 1.0));
    EXPECT_EQ(op.getOffsetStep(), 1.0 / (static_cast<double>(c.after.offsetFraction) + 1.0));
}

// Attribute 0 takes integer times in [10, 10000). Attributes 1 and 2 take continuous values in
// [0.01, 1), and the rows fit trunc(v⁴ × 2147483647): 0.5 gives 134217727.94, so 134217727, and
// 0.01 gives 21.47, so 21. Every other kind or index answers 17.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpRouterSetter,
    ::testing::Values(RouterSetterCase{"TimeStartTaken", SetterKind::Integer, 0, 10, 1, {10, 1, 1}},
                      RouterSetterCase{"TimeBelowEndTaken", SetterKind::Integer, 0, 9999, 1, {9999, 1, 1}},
                      RouterSetterCase{"TimeEndRefused", SetterKind::Integer, 0, 10000, 17, {100, 1, 1}},
                      RouterSetterCase{"TimeBelowStartRefused", SetterKind::Integer, 0, 9, 17, {100, 1, 1}},
                      RouterSetterCase{"IntegerOnStrideRefused", SetterKind::Integer, 1, 50, 17, {100, 1, 1}},
                      RouterSetterCase{"StrideHalfStoresItsFourthPower", SetterKind::Continuous, 1, 0.5, 1, {100, 134217727, 1}},
                      RouterSetterCase{"OffsetHalfStoresItsFourthPower", SetterKind::Continuous, 2, 0.5, 1, {100, 1, 134217727}},
                      RouterSetterCase{"StrideStartTaken", SetterKind::Continuous, 1, 0.01, 1, {100, 21, 1}},
                      RouterSetterCase{"StrideEndRefused", SetterKind::Continuous, 1, 1.0, 17, {100, 1, 1}},
                      RouterSetterCase{"StrideBelowStartRefused", SetterKind::Continuous, 1, 0.005, 17, {100, 1, 1}},
                      RouterSetterCase{"NanRefused", SetterKind::Continuous, 2, kNaN, 17, {100, 1, 1}},
                      RouterSetterCase{"ContinuousOnTimeRefused", SetterKind::Continuous, 0, 0.5, 17, {100, 1, 1}},
                      RouterSetterCase{"OtherIndexRefused", SetterKind::Continuous, 3, 0.5, 17, {100, 1, 1}},
                      RouterSetterCase{"EnumerationRefused", SetterKind::Enumeration, 0, 0, 17, {100, 1, 1}}),
    RowName());

TEST_F(QLOpRouterTest, ChunkRoundTripKeepsTheRecord)
{
    QLOpRouter op(engine.get());
    ASSERT_EQ(op.setAttributeIntegerValue(0, 250), 1);
    ASSERT_EQ(op.setAttributeContinuousValue(1, 0.5), 1);
    ASSERT_EQ(op.setAttributeContinuousValue(2, 0.75), 1);
    // A port scalar is set as well, so the round trip covers port settings besides the record.
    op.setInputPortScalar(QLOpRouter::kInAddressX, 2.0);
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    QLOpRouter loaded(engine.get(), parseChunk(packed));
    EXPECT_EQ(recordOf<Record>(loaded).maxChangeTime, 250);
    EXPECT_EQ(recordOf<Record>(loaded).strideFraction, 134217727);
    EXPECT_EQ(loaded.getOffsetStep(), op.getOffsetStep());
    // 250 ms × 44.1 = 11025: the derived sample count follows the loaded time.
    EXPECT_EQ(loaded.getMaxChangeSamples(), 11025);
    EXPECT_EQ(loaded.getInputPortScalar(QLOpRouter::kInAddressX), 2.0);
    // Packing the loaded router gives the same bytes, so save and load change nothing in the
    // chunk.
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);

    // A short record keeps the default fractions it does not cover.
    const std::unique_ptr<QLOpRouter> shortRecord = readWithStoredAttr<QLOpRouter>(engine.get(), std::int32_t{500});
    EXPECT_EQ(recordOf<Record>(*shortRecord).maxChangeTime, 500);
    EXPECT_EQ(shortRecord->getStrideStep(), 0.5);
}

// One routing row: the first samples of X and Y, their port scalars, and an optional control on Y.
struct RouteCase
{
    const char* name;
    double x;
    double y;
    double scalarX;
    double scalarY;
    int variableY;   // -1: none
    double controlY;
    // The route expected after one block.
    std::int32_t route;
};

class QLOpRouterRoute : public QLOpRouterTest, public ::testing::WithParamInterface<RouteCase>
{};

TEST_P(QLOpRouterRoute, AddressesPickTheSetAndTheOutputWithinIt)
{
    const RouteCase& c = GetParam();
    QLOpRouter op(engine.get());
    op.setInputPortScalar(QLOpRouter::kInAddressX, c.scalarX);
    op.setInputPortScalar(QLOpRouter::kInAddressY, c.scalarY);
    // A param number of −1 leaves Y without a control factor.
    op.setInputPortParamNum(QLOpRouter::kInAddressY, c.variableY);
    op.setVariableControlValues(controls.vector());
    // The control is set after the vector is handed over; the expected route shows the operator
    // reads its value during the block.
    if (c.variableY >= 0)
        controls.set(c.variableY, c.controlY);
    op.init(1);
    QLTestBlockRunner runner(op);
    Block x = constantBlock(0.0);   // only the first sample counts
    Block y = constantBlock(0.0);
    x[0] = c.x;
    y[0] = c.y;
    runner.setInput(QLOpRouter::kInAddressX, x);
    runner.setInput(QLOpRouter::kInAddressY, y);
    runner.runBlock();
    EXPECT_EQ(op.getCurrentRoute(), c.route);
    // The router starts at route 0, so the first change always fades from 0.
    EXPECT_EQ(op.getPreviousRoute(), 0);
}

// The rows fit route = 4 × set + position. Set and position are the low two bits of trunc(2 ×
// |input| × scalar × control) for X and Y. For example, 0.6 → trunc(1.2) = 1 and 1.2 → trunc(2.4)
// = 2 give 6, and X = 2.0 gives 4, with low bits 0, so route 2. NaN and 1e300 give 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpRouterRoute,
    ::testing::Values(RouteCase{"PartExampleGivesSix", 0.6, 1.2, 1.0, 1.0, -1, 0.0, 6},
                      RouteCase{"XOfTwoWrapsToSetZero", 2.0, 1.2, 1.0, 1.0, -1, 0.0, 2},
                      RouteCase{"NegativeAddressUsesItsMagnitude", -0.6, -1.2, 1.0, 1.0, -1, 0.0, 6},
                      RouteCase{"LastOutput", 1.9, 1.6, 1.0, 1.0, -1, 0.0, 15},
                      RouteCase{"ScalarScalesTheAddress", 0.3, 0.0, 2.0, 1.0, -1, 0.0, 4},
                      RouteCase{"VariableScalesTheAddress", 0.0, 1.2, 1.0, 1.0, 5, 0.5, 1},
                      // A negative scalar makes the product negative: trunc(-1.2) is -1, low bits 3.
                      RouteCase{"NegativeScalarWrapsInTheLowBits", 0.6, 0.6, -1.0, 1.0, -1, 0.0, 13},
                      RouteCase{"NanAddressPicksIndexZero", kNaN, 0.6, 1.0, 1.0, -1, 0.0, 1},
                      RouteCase{"HugeAddressPicksIndexZero", 1e300, 0.6, 1.0, 1.0, -1, 0.0, 1}),
    RowName());

/** A router at 44100 Hz with its signal at 1.0, so each output block shows its gain. */
class QLOpRouterFade : public QLOpRouterTest
{
protected:
    // Unless a test routes the interval input itself, it is left unset here; the interval rows
    // show that gives the one-hundredth fade.
    void SetUp() override
    {
        op = std::make_unique<QLOpRouter>(engine.get());
        op->init(1);
        runner = std::make_unique<QLTestBlockRunner>(*op);
        runner->setInput(QLOpRouter::kInSignal, constantBlock(1.0));
    }

    // Both addresses are held constant for the whole block.
    void address(double x, double y)
    {
        runner->setInput(QLOpRouter::kInAddressX, constantBlock(x));
        runner->setInput(QLOpRouter::kInAddressY, constantBlock(y));
    }

    /** Every output other than the two named is silent. */
    void expectOthersSilent(int a, int b)
    {
        // The router has 16 outputs, indices 0 to 15.
        for (int p = 0; p < 16; ++p)
        {
            if (p == a || p == b)
                continue;
            ASSERT_EQ(runner->output(p), silenceBlock()) << p;
        }
    }

    std::unique_ptr<QLOpRouter> op;
    std::unique_ptr<QLTestBlockRunner> runner;
};

TEST_F(QLOpRouterFade, FirstBlockRoutesToOutputZero)
{
    // No address is routed, so the route stays 0 and the signal reaches output 0 whole, with no
    // fade.
    runner->runBlock();
    EXPECT_EQ(runner->output(0), constantBlock(1.0));
    expectOthersSilent(0, 0);
}

// 100 ms at 44100 Hz with interval 1: 4410 samples, 17 whole blocks and 58 samples of the 18th.
TEST_F(QLOpRouterFade, FadeRunsAcrossBlocksAndEndsInsideOne)
{
    address(0.6, 1.2);   // output 6
    // An interval of 1 gives the full 4410-sample fade.
    runner->setInput(QLOpRouter::kInInterval, constantBlock(1.0));
    for (int b = 0; b < 18; ++b)
    {
        SCOPED_TRACE(b);
        runner->runBlock();
        // From block 2 the address points at output 15, yet the route must stay 6 until the fade
        // is over.
        if (b == 1)
            address(1.9, 1.9);   // not read until the fade ends
        EXPECT_EQ(op->getCurrentRoute(), 6);
        EXPECT_EQ(op->getPreviousRoute(), 0);
        // Each block spends 256 samples; after 18 blocks 4410 − 4608 is below zero and is held at
        // 0.
        EXPECT_EQ(op->getRemainingTransition(), std::max(4410 - 256 * (b + 1), 0));
        const Block& fading = runner->output(0);
        const Block& rising = runner->output(6);
        for (int j = 0; j < kFrames; ++j)
        {
            // At b = 17 and j = 58, t = 4352 + 58 = 4410, the first sample past the fade.
            const int t = 256 * b + j;   // samples into the fade
            const auto s = static_cast<std::size_t>(j);
            if (t < 4410)
            {
                // The fade is linear: output 0 carries 1 − t/4410, and output 6 carries the rest.
                ASSERT_NEAR(fading[s], 1.0 - t / 4410.0, 1e-9) << j;
                ASSERT_NEAR(fading[s] + rising[s], 1.0, 1e-12) << j;
            }
            else
            {
                ASSERT_EQ(fading[s], 0.0) << j;   // from sample 58 of the 18th block
                ASSERT_EQ(rising[s], 1.0) << j;
            }
        }
        expectOthersSilent(0, 6);
    }
    // The fade is over: the address set during it is taken now, a fade from 6 to 15 begins.
    runner->runBlock();
    EXPECT_EQ(op->getCurrentRoute(), 15);
    EXPECT_EQ(op->getPreviousRoute(), 6);
    // The new fade starts from a full 4410 and spends 256 of it in this block.
    EXPECT_EQ(op->getRemainingTransition(), 4410 - 256);
    // Sample 0 of the new fade still carries output 6 at full gain and output 15 at zero.
    EXPECT_EQ(runner->output(6)[0], 1.0);
    EXPECT_EQ(runner->output(15)[0], 0.0);
}

TEST_F(QLOpRouterFade, FadeEndingInsideASmallerBlockCopiesTheRest)
{
    // 10 ms × 44.1 = 441 samples, spread over blocks of 100.
    ASSERT_EQ(op->setAttributeIntegerValue(0, 10), 1);   // 441 samples
    runner->setFrames(100);
    runner->setInput(QLOpRouter::kInInterval, constantBlock(1.0));
    address(0.0, 0.6);   // output 1
    // Four blocks spend 400 samples, leaving 41.
    runner->runBlocks(4);
    EXPECT_EQ(op->getRemainingTransition(), 41);
    runner->runBlock();
    EXPECT_EQ(op->getRemainingTransition(), 0);
    for (int j = 0; j < 100; ++j)
    {
        const auto s = static_cast<std::size_t>(j);
        if (j < 41)
            ASSERT_NEAR(runner->output(0)[s], 1.0 - (400 + j) / 441.0, 1e-9) << j;
        else
            ASSERT_EQ(runner->output(1)[s], 1.0) << j;
    }
    // The fade stops after exactly the 41 remaining samples; from sample 41 on, the signal goes
    // only to output 1.
    EXPECT_EQ(runner->output(0)[41], 0.0);
}

// One interval row: the fade length should follow the interval input and its control, and never
// its port scalar.
struct IntervalCase
{
    const char* name;
    bool routed;
    double interval;   // first sample of input 3
    double scalar;     // input 3's port scalar: not applied
    int variable;      // -1: none
    double control;
    int samples;   // length of the fade; -1: trunc(4410 × the control's value)
};

class QLOpRouterInterval : public QLOpRouterFade, public ::testing::WithParamInterface<IntervalCase>
{};

TEST_P(QLOpRouterInterval, ScalesTheFadeBetweenOneHundredthAndAll)
{
    const IntervalCase& c = GetParam();
    // The scalar is set on the interval port, but the expected lengths show it has no effect.
    op->setInputPortScalar(QLOpRouter::kInInterval, c.scalar);
    op->setInputPortParamNum(QLOpRouter::kInInterval, c.variable);
    op->setVariableControlValues(controls.vector());
    if (c.variable >= 0)
        controls.set(c.variable, c.control);
    // Rows that are not routed leave the interval input unset.
    if (c.routed)
        runner->setInput(QLOpRouter::kInInterval, constantBlock(c.interval));
    // 0.6 and 0.0 give set 1, position 0, so output 4.
    address(0.6, 0.0);      // output 4
    runner->setFrames(1);   // one sample per block: the fade's length is its block count
    int blocks = 0;
    // The do-while always counts the first block; the cap of 5000 stops a fade that never ends.
    do
    {
        runner->runBlock();
        ++blocks;
    } while (op->getRemainingTransition() > 0 && blocks < 5000);
    // The rows fit trunc(4410 × clamp(|interval| × control, 0.01, 1)): 0.5 gives 2205, 3.0 gives
    // 4410, 0 gives trunc(44.1) = 44, and a control of 0.5 gives 2205.
    const int expected =
        c.samples >= 0 ? c.samples : static_cast<int>(4410 * controls.at(c.variable).getCurrValue());
    // The do-while counts at least one block even when the expected length is 0.
    EXPECT_EQ(blocks, std::max(expected, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpRouterInterval,
    ::testing::Values(IntervalCase{"WholeInterval", true, 1.0, 1.0, -1, 0.0, 4410},
                      IntervalCase{"HalfInterval", true, 0.5, 1.0, -1, 0.0, 2205},
                      IntervalCase{"AboveOneGivesTheWhole", true, 3.0, 1.0, -1, 0.0, 4410},
                      IntervalCase{"NegativeUsesItsMagnitude", true, -0.5, 1.0, -1, 0.0, 2205},
                      IntervalCase{"ZeroGivesOneHundredth", true, 0.0, 1.0, -1, 0.0, 44},
                      IntervalCase{"UnroutedGivesOneHundredth", false, 0.0, 1.0, -1, 0.0, 44},
                      IntervalCase{"NanGivesOneHundredth", true, kNaN, 1.0, -1, 0.0, 44},
                      IntervalCase{"PortScalarIsNotApplied", true, 1.0, 0.5, -1, 0.0, 4410},
                      IntervalCase{"VariableScalesTheInterval", true, 1.0, 1.0, 2, 0.5, -1}),
    RowName());

TEST_F(QLOpRouterTest, ShorterThanOneSampleChangesAtOnce)
{
    // 10 ms at 50 Hz is 0.5 samples, which truncates to a maximum of 0.
    QLTestEngine slow(50.0);   // 10 ms × 50 Hz: half a sample
    QLOpRouter op(slow.get());
    ASSERT_EQ(op.setAttributeIntegerValue(0, 10), 1);
    ASSERT_EQ(op.getMaxChangeSamples(), 0);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpRouter::kInSignal, constantBlock(0.5));
    // 1.6 gives trunc(3.2) = 3, so set 3; Y is not routed and gives position 0; the route is 12.
    runner.setInput(QLOpRouter::kInAddressX, constantBlock(1.6));   // output 12
    runner.runBlock();
    EXPECT_EQ(op.getCurrentRoute(), 12);
    EXPECT_EQ(op.getRemainingTransition(), 0);
    // With no fade, output 12 carries the whole signal from the very first sample.
    EXPECT_EQ(runner.output(12), constantBlock(0.5));
    EXPECT_EQ(runner.output(0), silenceBlock());
}

TEST_F(QLOpRouterFade, ShorterMaximumShortensARunningFade)
{
    address(0.6, 0.0);
    runner->setInput(QLOpRouter::kInInterval, constantBlock(1.0));
    runner->runBlock();
    ASSERT_EQ(op->getRemainingTransition(), 4410 - 256);
    ASSERT_EQ(op->setAttributeIntegerValue(0, 10), 1);   // 441 samples
    // Setting 10 ms cuts the remaining 4154 samples down to the new maximum of 441.
    EXPECT_EQ(op->getRemainingTransition(), 441);
    ASSERT_EQ(op->setAttributeIntegerValue(0, 5000), 1);
    EXPECT_EQ(op->getRemainingTransition(), 441);   // never lengthened
}

TEST_F(QLOpRouterFade, InitAndResetKeepRoutesAndFade)
{
    address(0.6, 0.0);
    runner->setInput(QLOpRouter::kInInterval, constantBlock(1.0));
    runner->runBlock();
    // Neither reset nor an init(0) then init(1) cycle clears the route or the fade.
    op->reset();
    op->init(0);
    op->init(1);
    // Address 0.6, 0.0 gives output 4.
    EXPECT_EQ(op->getCurrentRoute(), 4);
    EXPECT_EQ(op->getPreviousRoute(), 0);
    EXPECT_EQ(op->getRemainingTransition(), 4410 - 256);
    runner->runBlock();
    // The second block starts at t = 256, so the fade resumes where it stopped.
    EXPECT_NEAR(runner->output(0)[0], 1.0 - 256 / 4410.0, 1e-12);
}

TEST_F(QLOpRouterFade, CopyContinuesTheFadeOnItsOwn)
{
    address(0.6, 0.0);
    runner->setInput(QLOpRouter::kInInterval, constantBlock(1.0));
    runner->runBlock();
    // The copy is taken after one block, with 4154 samples of the fade left.
    const std::unique_ptr<QLOperator> copy(op->ptrCopy());
    QLTestBlockRunner copyRunner(*copy);
    // The copy's runner gets only the signal; its routing comes from the copied state.
    copyRunner.setInput(QLOpRouter::kInSignal, constantBlock(1.0));
    copyRunner.runBlocks(3);
    runner->runBlock();
    EXPECT_NEAR(runner->output(4)[0], 256 / 4410.0, 1e-12);   // the original moved one block on
    // The copy's third block starts at t = 256 + 2 × 256 = 768, unaffected by the one block the
    // original ran.
    EXPECT_NEAR(copyRunner.output(4)[0], 768 / 4410.0, 1e-12);
}

TEST_F(QLOpRouterFade, BlocksAllocateNothing)
{
    // X goes through a control of 1.0, so the control path runs as well.
    op->setInputPortParamNum(QLOpRouter::kInAddressX, 1);
    op->setVariableControlValues(controls.vector());
    controls.set(1, 1.0);
    // An interval of 0.1 gives 441-sample fades, shorter than two blocks. Each address, giving
    // outputs 5, 10, 0 and 15, starts and finishes its own fade within three blocks.
    runner->setInput(QLOpRouter::kInInterval, constantBlock(0.1));
    long allocations = 0;
    for (double x : {0.6, 1.2, 0.0, 1.8})
    {
        address(x, x);
        allocations += allocationsDuring([&] { runner->runBlocks(3); });
    }
    // The allocations are summed over all four address changes and twelve blocks.
    EXPECT_EQ(allocations, 0);
}

}   // namespace op_router_test
}   // namespace quorlane
