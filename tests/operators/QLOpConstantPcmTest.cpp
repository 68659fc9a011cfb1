// The constant source (its port and attribute: the conformance table): the fold of its stored
// value, setter answers, the chunk and its block output.

#include "operators/QLOpConstantPcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_constant_pcm_test {

using namespace optest;

// The helpers build operators from chunks: reload round-trips through packed bytes,
// withStoredValue puts a chosen double in 'attr'.
class QLOpConstantPcmTest : public ::testing::Test
{
protected:
    /** The operator read back from op's packed chunk. */
    std::unique_ptr<QLOpConstantPcm> reload(QLOpConstantPcm& op)
    {
        // Packing to bytes and parsing them back tests the stored format rather than passing the
        // chunk object across.
        return std::make_unique<QLOpConstantPcm>(engine.get(), parseChunk(packChunk(op.getRiff())));
    }
    /** An operator read from a chunk whose 'attr' holds value. */
    std::unique_ptr<QLOpConstantPcm> withStoredValue(double value)
    {
        return readWithStoredAttr<QLOpConstantPcm>(engine.get(), value);
    }

    QLTestEngine engine;
};

// One output, no inputs and one continuous attribute with range start 0 and length 32768. Queries
// for index 1, which does not exist, answer zeros, or −1 for the skew centre.
TEST_F(QLOpConstantPcmTest, PortsAndDefaults)
{
    QLOpConstantPcm op(engine.get());
    EXPECT_EQ(op.getPortCount(QLIODIR_OUTPUT), 1);
    EXPECT_EQ(op.getPortCount(QLIODIR_INPUT), 0);

    EXPECT_EQ(op.getAttributeCount(), 1);
    EXPECT_STREQ(op.getAttributeLabel(0), "value");
    EXPECT_STREQ(op.getAttributeDescription(0), "Constant value");
    EXPECT_EQ(op.getAttributeType(0), QLPARAM_CONTINUOUS);
    EXPECT_EQ(op.getAttributeType(1), 0);
    EXPECT_EQ(op.getAttributeFloatRange(0).start, 0.0);
    EXPECT_EQ(op.getAttributeFloatRange(0).length, 32768.0);
    EXPECT_EQ(op.getAttributeFloatRange(1).length, 0.0);
    EXPECT_EQ(op.getAttributeIntegerRange(0).start, -1);   // no integer attribute at any index
    EXPECT_EQ(op.getAttributeIntegerRange(0).length, 0);
    EXPECT_EQ(op.getAttribFloatSkewed(0), 1);
    EXPECT_EQ(op.getAttribFloatSkewCenter(0), 0.0);
    EXPECT_EQ(op.getAttribFloatSkewed(1), 0);
    EXPECT_EQ(op.getAttribFloatSkewCenter(1), -1.0);
    // The default value is 1.0, which the refused setter cases also keep.
    EXPECT_EQ(op.getAttributeFloatValue(0), 1.0);
    EXPECT_EQ(op.getAttributeFloatValue(1), 0.0);
    EXPECT_EQ(op.getUsesPortScalar(0), 0);
    EXPECT_EQ(op.getPortCountMalleable(QLIODIR_INPUT), 0);
}

struct ConstantFoldCase
{
    const char* name;
    double stored;
    double expected;
};

class QLOpConstantPcmFold : public QLOpConstantPcmTest, public ::testing::WithParamInterface<ConstantFoldCase>
{};

TEST_P(QLOpConstantPcmFold, StoredValueIsFoldedIntoRange)
{
    const ConstantFoldCase& c = GetParam();
    EXPECT_EQ(withStoredValue(c.stored)->getAttributeFloatValue(0), c.expected);
}

// The fold wraps by the distance past the range: 40000 gives 40000 − 32768 = 7232 and −1 gives
// 32767. NaN gives the start, 5e9 is too far to wrap and gives the end, and the end itself, 32768,
// is kept even though the setter refuses it.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpConstantPcmFold,
    ::testing::Values(ConstantFoldCase{"AboveWrapsAround", 40000.0, 7232.0},
                      ConstantFoldCase{"BelowWrapsAround", -1.0, 32767.0},
                      ConstantFoldCase{"NanGivesZero", std::nan(""), 0.0},
                      ConstantFoldCase{"HugeGivesTheEnd", 5e9, 32768.0},
                      ConstantFoldCase{"EndIsKept", 32768.0, 32768.0},
                      ConstantFoldCase{"InsideIsKept", 0.125, 0.125}),
    RowName());

struct ConstantSetterCase
{
    const char* name;
    int attribute;
    double value;
    int answer;
    double valueAfter;
};

class QLOpConstantPcmSetter : public QLOpConstantPcmTest,
                              public ::testing::WithParamInterface<ConstantSetterCase>
{};

// The setter takes values from 0 up to, but not including, 32768; a refusal answers 17 and leaves
// the default 1.0.
TEST_P(QLOpConstantPcmSetter, TakesStartToBelowEnd)
{
    const ConstantSetterCase& c = GetParam();
    QLOpConstantPcm op(engine.get());
    EXPECT_EQ(op.setAttributeContinuousValue(c.attribute, c.value), c.answer);
    EXPECT_EQ(op.getAttributeFloatValue(0), c.valueAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpConstantPcmSetter,
    ::testing::Values(ConstantSetterCase{"StartTaken", 0, 0.0, 1, 0.0},
                      ConstantSetterCase{"BelowEndTaken", 0, 32767.5, 1, 32767.5},
                      ConstantSetterCase{"EndRefused", 0, 32768.0, 17, 1.0},
                      ConstantSetterCase{"NegativeRefused", 0, -0.5, 17, 1.0},
                      ConstantSetterCase{"NanRefused", 0, std::nan(""), 17, 1.0},
                      ConstantSetterCase{"OtherIndexRefused", 1, 2.0, 17, 1.0}),
    RowName());

TEST_F(QLOpConstantPcmTest, OtherSettersRefuse)
{
    QLOpConstantPcm op(engine.get());
    // Only the continuous setter is accepted, so the other setter kinds answer 17.
    EXPECT_EQ(op.setAttributeIntegerValue(0, 1), 17);
    EXPECT_EQ(op.setAttributeEnumValue(0, 0), 17);
    EXPECT_EQ(op.setAttributeBooleanValue(0, 1), 17);
}

TEST_F(QLOpConstantPcmTest, ChunkRoundTripKeepsValueAndHandle)
{
    QLOpConstantPcm op(engine.get());
    ASSERT_EQ(op.setAttributeContinuousValue(0, 123.25), 1);
    const std::unique_ptr<QLOpConstantPcm> loaded = reload(op);
    EXPECT_EQ(loaded->getAttributeFloatValue(0), 123.25);
    // The handle is stored in the chunk, so the reloaded operator keeps the source's handle.
    EXPECT_EQ(loaded->getHandle(), op.getHandle());
    EXPECT_EQ(packChunk(loaded->getRiff()), packChunk(op.getRiff()));
}

TEST_F(QLOpConstantPcmTest, EmptyAttrKeepsTheDefault)
{
    QLOpConstantPcm source(engine.get());
    ASSERT_EQ(source.setAttributeContinuousValue(0, 9.0), 1);
    // The source's own chunk with its 'attr' given no data, so only the attribute read differs
    // from a normal load.
    const QLSmartPtr<QLRiffPacker> chunk =
        withChild(source.getRiff(), QLOperator::kChunkAttr, dataChunk(QLOperator::kChunkAttr, {}));
    // With empty 'attr' data the value is the default 1.0, not the 9.0 set on the source.
    EXPECT_EQ(QLOpConstantPcm(engine.get(), chunk).getAttributeFloatValue(0), 1.0);
}

TEST_F(QLOpConstantPcmTest, EveryOutputSampleIsTheValue)
{
    QLOpConstantPcm op(engine.get());
    ASSERT_EQ(op.setAttributeContinuousValue(0, 0.75), 1);
    op.init(1);
    QLTestBlockRunner runner(op);
    // Two blocks are run so that the second block's output also holds the value and not only the
    // first block's.
    runner.runBlocks(2);
    EXPECT_EQ(runner.output(0), constantBlock(0.75));

    const std::unique_ptr<QLOperator> copy(op.ptrCopy());
    // The value is changed after copying to show that the copy holds its own record rather than
    // sharing one.
    ASSERT_EQ(op.setAttributeContinuousValue(0, 2.0), 1);
    EXPECT_EQ(copy->getAttributeFloatValue(0), 0.75);   // the copy keeps its own record
}

TEST_F(QLOpConstantPcmTest, BlocksAllocateNothing)
{
    QLOpConstantPcm op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    // Runs four blocks with the output writing the constant and expects no heap allocation during
    // them.
    EXPECT_EQ(allocationsDuring([&] { runner.runBlocks(4); }), 0);
}

}   // namespace op_constant_pcm_test
}   // namespace quorlane
