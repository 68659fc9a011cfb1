// The smoother operator: identity and attributes, the fold of its centre key, setter answers,
// the chunk by version, and the smoothing factor each centre and factor input give.

#include "operators/QLOpSmoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_smoother_test {

using namespace optest;

using Record = QLOpSmoother::Attributes;

constexpr double kMaxAmount = 0.9998999834060669;   // 0.9999 in single precision

class QLOpSmootherTest : public ::testing::Test
{
protected:
    // Builds the operator from a chunk that holds record, stamped with the given version. The
    // default 1.4.0 is at or after 1.3.0, so the fold rows below see the stored key and not the
    // default.
    std::unique_ptr<QLOpSmoother> fromRecord(const Record& record, int major = 1, int minor = 4, int patch = 0)
    {
        return readWithStoredAttr<QLOpSmoother>(engine.get(), record, major, minor, patch);
    }

    QLTestEngine engine;
    QLTestControls controls;
};

// Ports and attributes are rows of the conformance table.
TEST_F(QLOpSmootherTest, DefaultRecordIsCenteredAtHalf)
{
    QLOpSmoother op(engine.get());
    // Key 2 is the half centre. getAttributeEnumValue reports it as index 1, because the index is
    // the key minus one.
    EXPECT_EQ(recordOf<Record>(op).centerKey, 2);
}

// One row of the fold table: a stored centre key and the key the operator keeps after reading it.
struct SmootherFoldCase
{
    const char* name;
    std::int32_t stored;
    std::int32_t key;
};

// A gtest value-parameterised fixture. Each INSTANTIATE row runs once through the shared engine
// and controls.
class QLOpSmootherFold : public QLOpSmootherTest, public ::testing::WithParamInterface<SmootherFoldCase>
{};

TEST_P(QLOpSmootherFold, KeyFoldsIntoTheTwoCentres)
{
    const SmootherFoldCase& c = GetParam();
    const std::unique_ptr<QLOpSmoother> op = fromRecord(Record{c.stored});
    EXPECT_EQ(recordOf<Record>(*op).centerKey, c.key);
    // The enum index is always the folded key minus one: key 1 reads as index 0 and key 2 as index
    // 1.
    EXPECT_EQ(op->getAttributeEnumValue(0), c.key - 1);
}

// Stored 1 and 2 are kept. Zero and negatives fold to 2, and 3 and above fold to 1. The table
// expects the smallest int32 to land on key 1, unlike -7.
INSTANTIATE_TEST_SUITE_P(Cases, QLOpSmootherFold,
                         ::testing::Values(SmootherFoldCase{"ZeroGivesHalf", 0, 2},
                                           SmootherFoldCase{"NegativeGivesHalf", -7, 2},
                                           SmootherFoldCase{"ThreeGivesZero", 3, 1},
                                           SmootherFoldCase{"LargeGivesZero", 1000, 1},
                                           SmootherFoldCase{"SmallestIntGivesZero", std::numeric_limits<std::int32_t>::min(), 1},
                                           SmootherFoldCase{"ZeroCentreKept", 1, 1},
                                           SmootherFoldCase{"HalfCentreKept", 2, 2}),
                         RowName());

// The key is first moved off its default, to 1. If a null record reset it to the default 2, this
// test would notice.
TEST_F(QLOpSmootherTest, NullRecordChangesNothing)
{
    QLOpSmoother op(engine.get());
    // Enum index 0 is stored as key 1. The answer 1 means accepted.
    ASSERT_EQ(op.setAttributeEnumValue(0, 0), 1);
    op.setFixedAttributeInfo(nullptr);
    EXPECT_EQ(recordOf<Record>(op).centerKey, 1);
}

enum class SetterKind
{
    Enumeration,
    Boolean,
    Continuous,
    Integer
};

// One setter call: which typed setter, its attribute and value, the expected answer, and the key
// left behind.
struct SmootherSetterCase
{
    const char* name;
    SetterKind kind;
    int attribute;
    int value;
    // 1 means taken and 17 means refused. A refused call leaves the default key 2 as it was.
    int answer;
    std::int32_t keyAfter;   // from the default key 2
};

class QLOpSmootherSetter : public QLOpSmootherTest, public ::testing::WithParamInterface<SmootherSetterCase>
{};

TEST_P(QLOpSmootherSetter, AnswersAndStores)
{
    const SmootherSetterCase& c = GetParam();
    QLOpSmoother op(engine.get());
    int answer = 0;
    switch (c.kind)
    {
    case SetterKind::Enumeration: answer = op.setAttributeEnumValue(c.attribute, c.value); break;
    case SetterKind::Boolean: answer = op.setAttributeBooleanValue(c.attribute, static_cast<std::uint8_t>(c.value)); break;
    case SetterKind::Continuous: answer = op.setAttributeContinuousValue(c.attribute, c.value); break;
    case SetterKind::Integer: answer = op.setAttributeIntegerValue(c.attribute, c.value); break;
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(recordOf<Record>(op).centerKey, c.keyAfter);
}

// Only attribute 0 takes enum indices, and only 0 and 1, which are stored as keys 1 and 2. The
// boolean setter answers 1 yet stores nothing. The continuous and integer setters refuse.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpSmootherSetter,
    ::testing::Values(SmootherSetterCase{"ZeroCentreTaken", SetterKind::Enumeration, 0, 0, 1, 1},
                      SmootherSetterCase{"HalfCentreTaken", SetterKind::Enumeration, 0, 1, 1, 2},
                      SmootherSetterCase{"IndexTwoRefused", SetterKind::Enumeration, 0, 2, 17, 2},
                      SmootherSetterCase{"NegativeIndexRefused", SetterKind::Enumeration, 0, -1, 17, 2},
                      SmootherSetterCase{"OtherAttributeRefused", SetterKind::Enumeration, 1, 0, 17, 2},
                      SmootherSetterCase{"BooleanAnswersOneAndChangesNothing", SetterKind::Boolean, 0, 1, 1, 2},
                      SmootherSetterCase{"ContinuousRefused", SetterKind::Continuous, 0, 1, 17, 2},
                      SmootherSetterCase{"IntegerRefused", SetterKind::Integer, 0, 1, 17, 2}),
    RowName());

// Changes the key and both settings of port 1 from their defaults, so a reload that dropped any of
// them would fail an expectation.
TEST_F(QLOpSmootherTest, ChunkRoundTripKeepsTheRecord)
{
    QLOpSmoother op(engine.get());
    ASSERT_EQ(op.setAttributeEnumValue(0, 0), 1);
    op.setInputPortScalar(1, 0.5);
    op.setInputPortParamNum(1, 3);
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    QLOpSmoother loaded(engine.get(), parseChunk(packed));
    EXPECT_EQ(recordOf<Record>(loaded).centerKey, 1);
    EXPECT_EQ(loaded.getInputPortScalar(1), 0.5);
    EXPECT_EQ(loaded.getInputPortParamNum(1), 3);
    // Saving the loaded operator must give the same bytes again, not just the same visible values.
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);
}

struct SmootherVersionCase
{
    const char* name;
    int major, minor, patch;
    // True when the stored key 1 is expected to survive loading. When false, the default 2 is
    // expected instead.
    bool recordRead;
};

class QLOpSmootherVersion : public QLOpSmootherTest, public ::testing::WithParamInterface<SmootherVersionCase>
{};

TEST_P(QLOpSmootherVersion, RecordsBeforeOneThreeZeroGiveTheDefault)
{
    const SmootherVersionCase& c = GetParam();
    const std::unique_ptr<QLOpSmoother> op = fromRecord(Record{1}, c.major, c.minor, c.patch);
    EXPECT_EQ(recordOf<Record>(*op).centerKey, c.recordRead ? 1 : 2);
}

// The cut is at 1.3.0: 1.2.9 and 0.9.3 ignore the stored record, while 1.3.0 and 1.4.0 read it.
INSTANTIATE_TEST_SUITE_P(Cases, QLOpSmootherVersion,
                         ::testing::Values(SmootherVersionCase{"ZeroNineThreeGivesDefault", 0, 9, 3, false},
                                           SmootherVersionCase{"OneTwoNineGivesDefault", 1, 2, 9, false},
                                           SmootherVersionCase{"OneThreeZeroReadsIt", 1, 3, 0, true},
                                           SmootherVersionCase{"OneFourZeroReadsIt", 1, 4, 0, true}),
                         RowName());

TEST_F(QLOpSmootherTest, ChunkWithoutVersionReadsTheRecord)
{
    QLOpSmoother source(engine.get());
    ASSERT_EQ(source.setAttributeEnumValue(0, 0), 1);
    // The version child is replaced by withChild. Unlike the pre-1.3.0 rows, the stored key 1 is
    // still expected to be read.
    QLOpSmoother loaded(engine.get(), withChild(source.getRiff(), QLOperator::kChunkVersion, {}));
    EXPECT_EQ(recordOf<Record>(loaded).centerKey, 1);
}

// One factor case: centre key, factor input sample, port scalar, bound variable and its value, and
// the expected factor.
struct FactorCase
{
    const char* name;
    // 1 maps the scaled input x to an amount of 0.5 + 0.5x, and 2 uses x itself. For example, key
    // 1 with x = 0 gives 0.5, so the factor is 0.5^5 = 0.03125.
    std::int32_t key;
    double input;    // first sample of the factor input
    double scalar;   // its port scalar
    int variable;    // -1: none
    double control;
    double factor;   // the per-sample smoothing factor expected
};

class QLOpSmootherFactor : public QLOpSmootherTest, public ::testing::WithParamInterface<FactorCase>
{};

// A step from 0 to 1 shows the factor: the first output sample is the factor itself, and each
// further one closes that fraction of the remaining distance.
TEST_P(QLOpSmootherFactor, FactorIsOneMinusTheAmountToTheFifth)
{
    const FactorCase& c = GetParam();
    QLOpSmoother op(engine.get());
    // The record is set directly, so this test bypasses the chunk and version path.
    const Record record{c.key};
    op.setFixedAttributeInfo(&record);
    op.setInputPortScalar(QLOpSmoother::kInFactor, c.scalar);
    op.setInputPortParamNum(QLOpSmoother::kInFactor, c.variable);
    op.setVariableControlValues(controls.vector());
    // The control is set after its vector is handed over. The expected factor still uses it, so
    // the value counts when the block runs, not when the vector is passed.
    if (c.variable >= 0)
        controls.set(c.variable, c.control);
    // Without init the output stays silent, as SilentBeforeInit shows, so every run here starts
    // with init.
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpSmoother::kInSignal, constantBlock(1.0));
    // Every sample after the first is 123. If the factor were taken from any later sample, it
    // would be clamped to the limit and fail each row.
    Block factorInput = constantBlock(123.0);   // only the first sample counts
    factorInput[0] = c.input;
    runner.setInput(QLOpSmoother::kInFactor, factorInput);
    runner.runBlock();
    // A variable holds its value in fractions of 2147483647, a little off the row's value.
    const double tolerance = c.variable >= 0 ? 1e-8 : 0.0;
    EXPECT_NEAR(runner.output(0)[0], c.factor, tolerance);
    // The second sample is y1 + f(1 - y1) with y1 = f, so it is f + (1 - f)f. For example, f =
    // 0.03125 gives about 0.0615.
    EXPECT_NEAR(runner.output(0)[1], c.factor + (1.0 - c.factor) * c.factor, tolerance + 1e-15);
}

// Negative and NaN amounts give factor 1, so the step passes through. In the last row the scalar
// and variable scale the input before the centre: x = 1 × 0.5 × 0.5 = 0.25, giving an amount of
// 0.5 + 0.125 = 0.625.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpSmootherFactor,
    ::testing::Values(FactorCase{"CentredAtZeroInputZeroGivesHalfToTheFifth", 1, 0.0, 1.0, -1, 0.0, 0.03125},
                      FactorCase{"CentredAtHalfInputZeroPasses", 2, 0.0, 1.0, -1, 0.0, 1.0},
                      FactorCase{"CentredAtZeroMinusOnePasses", 1, -1.0, 1.0, -1, 0.0, 1.0},
                      FactorCase{"CentredAtHalfQuarter", 2, 0.25, 1.0, -1, 0.0, std::pow(0.75, 5.0)},
                      FactorCase{"InputTwoIsLimited", 2, 2.0, 1.0, -1, 0.0, std::pow(1.0 - kMaxAmount, 5.0)},
                      FactorCase{"NegativeAmountPasses", 2, -0.5, 1.0, -1, 0.0, 1.0},
                      FactorCase{"NanAmountPasses", 2, std::nan(""), 1.0, -1, 0.0, 1.0},
                      FactorCase{"PortScalarApplies", 2, 1.0, 0.5, -1, 0.0, std::pow(0.5, 5.0)},
                      FactorCase{"VariableApplies", 2, 1.0, 1.0, 4, 0.5, std::pow(1.0 - 0.5, 5.0)},
                      FactorCase{"ScalarAndVariableBeforeTheCentre", 1, 1.0, 0.5, 2, 0.5,
                                 std::pow(1.0 - 0.625, 5.0)}),
    RowName());

TEST_F(QLOpSmootherTest, StateCarriesAcrossBlocksUntilReset)
{
    QLOpSmoother op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpSmoother::kInSignal, constantBlock(1.0));
    // With the default key 2 the amount is 0.9, so the factor is about 1e-5. The output stays far
    // from 1, and growth across blocks remains visible.
    runner.setInput(QLOpSmoother::kInFactor, constantBlock(0.9));   // factor 0.1^5: a slow rise
    runner.runBlock();
    const double endOfFirst = runner.output(0)[kFrames - 1];
    runner.runBlock();
    EXPECT_GT(runner.output(0)[0], endOfFirst);   // carries on from where it was
    op.reset();
    runner.runBlock();
    // After reset the state starts from 0, so the first sample is exactly the factor again.
    EXPECT_DOUBLE_EQ(runner.output(0)[0], std::pow(1.0 - 0.9, 5.0));   // from 0 again
}

TEST_F(QLOpSmootherTest, SilentBeforeInit)
{
    QLOpSmoother op(engine.get());
    op.reset();   // nothing to reset yet
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpSmoother::kInSignal, constantBlock(1.0));
    // The output is filled with 3.0 and per-block clearing is turned off. Silence can then only
    // come from the operator writing zeros itself.
    std::fill(runner.mutableOutput(0).begin(), runner.mutableOutput(0).end(), 3.0);
    runner.clearOutputsEachBlock(false);
    runner.runBlock();
    EXPECT_EQ(runner.output(0), silenceBlock());
}

TEST_F(QLOpSmootherTest, CopySmoothsOnFromItsOwnState)
{
    QLOpSmoother op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpSmoother::kInSignal, constantBlock(1.0));
    runner.setInput(QLOpSmoother::kInFactor, constantBlock(0.9));
    runner.runBlock();
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());
    QLTestBlockRunner copyRunner(*copy);
    copyRunner.setInput(QLOpSmoother::kInSignal, constantBlock(1.0));
    copyRunner.setInput(QLOpSmoother::kInFactor, constantBlock(0.9));
    // The source has run one block and the copy is reset, so the two states now differ.
    copy->reset();   // the copy's smoother is its own: resetting it leaves the source's alone
    copyRunner.runBlock();
    runner.runBlock();
    EXPECT_DOUBLE_EQ(copyRunner.output(0)[0], std::pow(1.0 - 0.9, 5.0));
    // The source is in its second block and the copy has run only one block from 0, so the
    // source's first sample must exceed the copy's last.
    EXPECT_GT(runner.output(0)[0], copyRunner.output(0)[kFrames - 1]);
}

TEST_F(QLOpSmootherTest, BlocksAllocateNothing)
{
    QLOpSmoother op(engine.get());
    op.setInputPortParamNum(1, 2);
    op.setVariableControlValues(controls.vector());
    controls.set(2, 0.5);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(0.5));
    runner.setInput(1, constantBlock(0.5));
    // This covers the variable-bound factor path, so reading controls per block must not touch the
    // heap either.
    EXPECT_EQ(allocationsDuring([&] { runner.runBlocks(4); }), 0);
}

}   // namespace op_smoother_test
}   // namespace quorlane
