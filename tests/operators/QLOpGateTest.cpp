// The A/B gate: identity and attributes, the fold of its key, setter answers, the chunk by
// version, and the weights of A and B under both balance conventions, for balances inside and
// far outside the 32-bit range.

#include "operators/QLOpGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_gate_test {

using namespace optest;

using Record = QLOpGate::Attributes;

// NaN and the infinities are balance values whose fraction the tests below expect to count as 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// No operator is held here; each test builds its own so it can choose how the operator is
// constructed.
class QLOpGateTest : public ::testing::Test
{
protected:
    QLTestEngine engine;
    QLTestControls controls;
};

// Ports and attributes are rows of the conformance table.
TEST_F(QLOpGateTest, DefaultRecordIsBalancedAtZero)
{
    QLOpGate op(engine.get());
    // Key 1 is enumeration index 0, balanced at zero.
    EXPECT_EQ(recordOf<Record>(op).centerMixKey, 1);
}

struct GateFoldCase
{
    const char* name;
    std::int32_t stored;
    std::int32_t key;
};

class QLOpGateFold : public QLOpGateTest, public ::testing::WithParamInterface<GateFoldCase>
{};

TEST_P(QLOpGateFold, KeyFoldsIntoOneToTwo)
{
    const GateFoldCase& c = GetParam();
    // The record is written into a chunk and an operator is constructed from it.
    const std::unique_ptr<QLOpGate> op = readWithStoredAttr<QLOpGate>(engine.get(), Record{c.stored});
    EXPECT_EQ(recordOf<Record>(*op).centerMixKey, c.key);
    // The enumeration index reported is always one below the folded key.
    EXPECT_EQ(op->getAttributeEnumValue(0), c.key - 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpGateFold,
                         ::testing::Values(GateFoldCase{"OneKept", 1, 1}, GateFoldCase{"TwoKept", 2, 2},
                                           GateFoldCase{"ZeroGivesTwo", 0, 2}, GateFoldCase{"ThreeGivesOne", 3, 1},
                                           GateFoldCase{"MinusFiveGivesTwo", -5, 2},
                                           GateFoldCase{"SmallestIntGivesOne", std::numeric_limits<std::int32_t>::min(),
                                                        1}),
                         RowName());

// Chooses which of the four setters a case calls.
enum class SetterKind
{
    Enumeration,
    Boolean,
    Integer,
    Continuous
};

struct GateSetterCase
{
    const char* name;
    std::int32_t startKey;
    SetterKind kind;
    int attribute;
    int value;
    int answer;
    std::int32_t keyAfter;
};

class QLOpGateSetter : public QLOpGateTest, public ::testing::WithParamInterface<GateSetterCase>
{};

TEST_P(QLOpGateSetter, AnswersAndStores)
{
    const GateSetterCase& c = GetParam();
    QLOpGate op(engine.get());
    const Record start{c.startKey};
    // The case's start key is installed as the operator's record before the setter runs.
    op.setFixedAttributeInfo(&start);
    int answer = 0;
    switch (c.kind)
    {
    case SetterKind::Enumeration: answer = op.setAttributeEnumValue(c.attribute, c.value); break;
    // The case's value is narrowed to a byte for the boolean setter.
    case SetterKind::Boolean: answer = op.setAttributeBooleanValue(c.attribute, static_cast<std::uint8_t>(c.value)); break;
    case SetterKind::Integer: answer = op.setAttributeIntegerValue(c.attribute, c.value); break;
    case SetterKind::Continuous: answer = op.setAttributeContinuousValue(c.attribute, c.value); break;
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(recordOf<Record>(op).centerMixKey, c.keyAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpGateSetter,
    ::testing::Values(GateSetterCase{"HalfTaken", 1, SetterKind::Enumeration, 0, 1, 1, 2},
                      GateSetterCase{"ZeroTaken", 2, SetterKind::Enumeration, 0, 0, 1, 1},
                      GateSetterCase{"IndexTwoRefused", 1, SetterKind::Enumeration, 0, 2, 17, 1},
                      GateSetterCase{"NegativeIndexRefused", 2, SetterKind::Enumeration, 0, -1, 17, 2},
                      GateSetterCase{"OtherAttributeAnswersOneAndStoresNothing", 2, SetterKind::Enumeration, 1, 0, 1, 2},
                      GateSetterCase{"NegativeAttributeAnswersOne", 1, SetterKind::Enumeration, -1, 1, 1, 1},
                      GateSetterCase{"BooleanAnswersOneAndChangesNothing", 2, SetterKind::Boolean, 0, 1, 1, 2},
                      GateSetterCase{"IntegerRefused", 1, SetterKind::Integer, 0, 2, 17, 1},
                      GateSetterCase{"ContinuousRefused", 1, SetterKind::Continuous, 0, 1, 17, 1}),
    RowName());

TEST_F(QLOpGateTest, NullRecordChangesNothing)
{
    QLOpGate op(engine.get());
    ASSERT_EQ(op.setAttributeEnumValue(0, 1), 1);
    // A null record must leave the key 2 that the setter just stored.
    op.setFixedAttributeInfo(nullptr);
    EXPECT_EQ(recordOf<Record>(op).centerMixKey, 2);
}

struct GateVersionCase
{
    const char* name;
    int major, minor, patch;
    std::int32_t key;
};

class QLOpGateVersion : public QLOpGateTest, public ::testing::WithParamInterface<GateVersionCase>
{};

TEST_P(QLOpGateVersion, RecordsBeforeOneThreeZeroKeepTheDefault)
{
    const GateVersionCase& c = GetParam();
    // Key 2 is written under each version, so a read key shows as 2 and an ignored one as the
    // default 1.
    const std::unique_ptr<QLOpGate> op = readWithStoredAttr<QLOpGate>(engine.get(), Record{2}, c.major, c.minor, c.patch);
    EXPECT_EQ(recordOf<Record>(*op).centerMixKey, c.key);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpGateVersion,
                         ::testing::Values(GateVersionCase{"OneTwoNineKeepsTheDefault", 1, 2, 9, 1},
                                           GateVersionCase{"ZeroNineThreeKeepsTheDefault", 0, 9, 3, 1},
                                           GateVersionCase{"OneThreeZeroReadsIt", 1, 3, 0, 2},
                                           GateVersionCase{"OneFourZeroReadsIt", 1, 4, 0, 2}),
                         RowName());

TEST_F(QLOpGateTest, ChunkRoundTripKeepsTheRecord)
{
    QLOpGate op(engine.get());
    // Index 1 is stored as key 2.
    ASSERT_EQ(op.setAttributeEnumValue(0, 1), 1);
    op.setInputPortScalar(QLOpGate::kInBalance, 0.5);
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    QLOpGate loaded(engine.get(), parseChunk(packed));
    EXPECT_EQ(recordOf<Record>(loaded).centerMixKey, 2);
    EXPECT_EQ(loaded.getInputPortScalar(QLOpGate::kInBalance), 0.5);
    // Repacking must reproduce the bytes, so the key and the balance scalar both survive the round
    // trip.
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);
}

struct WeightCase
{
    const char* name;
    int enumIndex;    // 0 balanced at zero, 1 balanced at half
    double balance;   // every sample
    double weightA;   // of A; B gets 1 - weightA
};

class QLOpGateWeight : public QLOpGateTest, public ::testing::WithParamInterface<WeightCase>
{};

TEST_P(QLOpGateWeight, MixesAAndBByTheFractionOfTheBalance)
{
    const WeightCase& c = GetParam();
    QLOpGate op(engine.get());
    ASSERT_EQ(op.setAttributeEnumValue(0, c.enumIndex), 1);
    op.init(1);
    QLTestBlockRunner runner(op);
    // A is 3 and B is -1, so each weight gives a distinct mix. For example, a weight of 0.75 gives
    // -0.25 + 2.25 = 2.
    runner.setInput(QLOpGate::kInSignalA, constantBlock(3.0));
    runner.setInput(QLOpGate::kInSignalB, constantBlock(-1.0));
    runner.setInput(QLOpGate::kInBalance, constantBlock(c.balance));
    // The output buffer is not cleared between blocks, so the last pass must write every frame
    // over what the uniform pass left.
    runner.clearOutputsEachBlock(false);
    const double expected = (1.0 - c.weightA) * -1.0 + c.weightA * 3.0;
    // Frame by frame; with the balance known to be uniform (one weight for the block); with
    // every input uniform (one frame computed, a uniform output); and frame by frame again,
    // the output as its writer left it, rewritten.
    const int uniformInputs[] = {0, 1, 3, 0, 3};
    for (int declared : uniformInputs)
    {
        SCOPED_TRACE(declared);
        runner.setInputUniform(QLOpGate::kInBalance, declared >= 1);
        runner.setInputUniform(QLOpGate::kInSignalA, declared >= 3);
        runner.setInputUniform(QLOpGate::kInSignalB, declared >= 3);
        runner.runBlock();
        // The output is flagged uniform only when all three inputs are declared uniform.
        EXPECT_EQ(runner.outputIsUniform(QLOpGate::kOutMix), declared == 3);
        for (double sample : runner.output(0))
            ASSERT_DOUBLE_EQ(sample, expected);
    }
}

// Frame by frame, the weights are those of the balance's own fraction (x - trunc(x), NaN and
// infinities counting as 0) for balances of every kind in one block, at every frame parity.
TEST_F(QLOpGateTest, EveryFrameOfAMixedBlockTakesItsOwnWeight)
{
    // Among these are signed zeros, values on both sides of the 32-bit range, the largest value
    // below 2^52 that still has a half, 2^52 itself, 1e300, NaN, both infinities, the smallest
    // subnormal and the largest double below 1.
    const double balances[] = {0.0, -0.0, 0.25, -0.75, 1.0, -2.0, 2147483647.5, -2147483648.25, 4503599627370495.5,
                               4503599627370496.0, 1e300, kNaN, kInf, -kInf, 5e-324, 0.9999999999999999};
    for (int key = 0; key < 2; ++key)
    {
        QLOpGate op(engine.get());
        ASSERT_EQ(op.setAttributeEnumValue(0, key), 1);
        op.init(1);
        Block a(kFrames), b(kFrames), balance(kFrames);
        for (int i = 0; i < kFrames; ++i)
        {
            a[static_cast<std::size_t>(i)] = 1.0 + i;
            b[static_cast<std::size_t>(i)] = -0.5 * i;
            // The index shifts by one every 16 frames, so each balance appears at both parities.
            // For example, balances[0] falls on frame 0 and again on frame 31, since (31 + 1) % 16
            // = 0.
            balance[static_cast<std::size_t>(i)] = balances[(i + i / 16) % std::size(balances)];
        }
        QLTestBlockRunner runner(op);
        runner.setInput(QLOpGate::kInSignalA, a);
        runner.setInput(QLOpGate::kInSignalB, b);
        runner.setInput(QLOpGate::kInBalance, balance);
        runner.runBlock();
        for (int i = 0; i < kFrames; ++i)
        {
            const double x = balance[static_cast<std::size_t>(i)];
            // At or above 2^52 in magnitude every double is whole, so the fraction is 0. NaN fails
            // the comparison and so also gets 0. The sign is kept, so -0.75 gives f = -0.75.
            const double f = std::fabs(x) < 4503599627370496.0 ? x - std::trunc(x) : 0.0;
            // Under key 1 the weight of A is |f|. Under key 0 it is (f + 1) / 2, which maps f =
            // -0.75 to 0.125 and f = 0.25 to 0.625.
            const double e = key == 1 ? std::fabs(f) : (f + 1.0) * 0.5;
            const double expected = (1.0 - e) * b[static_cast<std::size_t>(i)] + e * a[static_cast<std::size_t>(i)];
            // Exact equality means the operator's mix must round to the very same double as this
            // formula.
            ASSERT_EQ(runner.output(0)[static_cast<std::size_t>(i)], expected) << "key " << key << ", frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpGateWeight,
    ::testing::Values(WeightCase{"ZeroBalancedAtZero", 0, 0.0, 0.5}, WeightCase{"HalfBalancedAtZero", 0, 0.5, 0.75},
                      WeightCase{"MinusHalfBalancedAtZero", 0, -0.5, 0.25},
                      WeightCase{"WholeNumberBalancedAtZero", 0, 1.0, 0.5},
                      WeightCase{"ZeroBalancedAtHalf", 1, 0.0, 0.0}, WeightCase{"HalfBalancedAtHalf", 1, 0.5, 0.5},
                      WeightCase{"MinusHalfBalancedAtHalf", 1, -0.5, 0.5},
                      WeightCase{"OneAndAQuarterBalancedAtHalf", 1, 1.25, 0.25},
                      // Beyond the 32-bit range the fraction is still the balance's own.
                      WeightCase{"BeyondInt32KeepsItsFraction", 0, 3000000000.5, 0.75},
                      WeightCase{"NegativeBeyondInt32KeepsItsFraction", 1, -3000000000.25, 0.25},
                      WeightCase{"HugeBalanceIsWhole", 0, 1e300, 0.5},
                      WeightCase{"NanCountsAsZero", 0, kNaN, 0.5}, WeightCase{"NanCountsAsZeroAtHalf", 1, kNaN, 0.0},
                      WeightCase{"InfinityCountsAsZero", 1, kInf, 0.0},
                      WeightCase{"MinusInfinityCountsAsZero", 0, -kInf, 0.5}),
    RowName());

TEST_F(QLOpGateTest, BalanceIsScaledPerBlockByScalarAndVariable)
{
    QLOpGate op(engine.get());
    // With A at 1 and B left unset, the expected output is the weight of A itself.
    ASSERT_EQ(op.setAttributeEnumValue(0, 1), 1);   // weight of A = |f|
    op.setInputPortScalar(QLOpGate::kInBalance, 0.5);
    op.setInputPortParamNum(QLOpGate::kInBalance, 4);
    op.setVariableControlValues(controls.vector());
    controls.set(4, 0.5);
    op.init(1);
    QLTestBlockRunner runner(op);
    Block balance = silenceBlock();
    for (int j = 0; j < kFrames; ++j)
        balance[static_cast<std::size_t>(j)] = j / 128.0;   // 0 to almost 2: f wraps past 1
    runner.setInput(QLOpGate::kInSignalA, constantBlock(1.0));
    runner.setInput(QLOpGate::kInBalance, balance);
    runner.runBlock();
    // The scale is taken from the control's reported value rather than the literal 0.5.
    const double m = 0.5 * controls.at(4).getCurrValue();
    for (int j = 0; j < kFrames; ++j)
    {
        // The balance is scaled frame by frame before the fraction is taken, so the fraction comes
        // from the scaled value and not the raw one.
        const double x = balance[static_cast<std::size_t>(j)] * m;
        ASSERT_DOUBLE_EQ(runner.output(0)[static_cast<std::size_t>(j)], x - std::trunc(x)) << j;
    }

    // The variable is read afresh for the next block.
    controls.set(4, 1.0);
    runner.setInput(QLOpGate::kInBalance, constantBlock(1.5));
    runner.runBlock();
    // 1.5 × 0.5 × about 1 gives a fraction of about 0.75, which is the weight of A under key 1.
    EXPECT_NEAR(runner.output(0)[0], 0.75, 1e-9);   // 1.5 × 0.5 × (almost) 1
}

TEST_F(QLOpGateTest, NewKeyAppliesFromTheNextBlock)
{
    QLOpGate op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpGate::kInSignalA, constantBlock(1.0));
    runner.runBlock();
    // With the balance unset, key 1 gives weight 0.5, so A's 1.0 becomes 0.5.
    EXPECT_EQ(runner.output(0)[0], 0.5);   // balance 0 at zero: an equal mix
    ASSERT_EQ(op.setAttributeEnumValue(0, 1), 1);
    runner.runBlock();
    // The key stored between the two blocks is already in force on the second one: a weight of |0|
    // leaves only the unset B.
    EXPECT_EQ(runner.output(0)[0], 0.0);   // at half: B alone
}

TEST_F(QLOpGateTest, CopyKeepsTheKeyAndPortSettings)
{
    QLOpGate op(engine.get());
    ASSERT_EQ(op.setAttributeEnumValue(0, 1), 1);
    op.setInputPortScalar(QLOpGate::kInBalance, 0.25);
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());
    EXPECT_STREQ(copy->getClassName(), "QLOpGate");
    EXPECT_EQ(copy->getAttributeEnumValue(0), 1);
    EXPECT_EQ(copy->getInputPortScalar(QLOpGate::kInBalance), 0.25);
    // Changing the copy's key must leave the original's alone, so the two do not share a record.
    ASSERT_EQ(copy->setAttributeEnumValue(0, 0), 1);
    EXPECT_EQ(op.getAttributeEnumValue(0), 1);
}

TEST_F(QLOpGateTest, BlocksAllocateNothing)
{
    QLOpGate op(engine.get());
    op.setInputPortParamNum(QLOpGate::kInBalance, 1);
    op.setVariableControlValues(controls.vector());
    controls.set(1, 0.5);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpGate::kInSignalA, constantBlock(1.0));
    runner.setInput(QLOpGate::kInBalance, constantBlock(0.3));
    long allocations = allocationsDuring([&] { runner.runBlocks(2); });
    // The key is changed between the two timed runs. The sum therefore also covers the first
    // blocks under a new key.
    ASSERT_EQ(op.setAttributeEnumValue(0, 1), 1);
    allocations += allocationsDuring([&] { runner.runBlocks(2); });
    EXPECT_EQ(allocations, 0);
}

}   // namespace op_gate_test
}   // namespace quorlane
