// The biquad operator: identity and its enumeration, the fold of stored keys, the enumeration
// setter's answers, and the filter it runs: control inputs read once per block, signal from
// input 3, normalising on.

#include "operators/QLOpBiquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_biquad_test {

using namespace optest;

using Record = QLOpBiquad::Attributes;

// The offset is in samples from the start of the sine, so block b built with offset b × kFrames
// continues the phase of block b − 1.
Block sineBlock(double hz, int offset)
{
    Block block = silenceBlock();
    for (int j = 0; j < kFrames; ++j)
        block[static_cast<std::size_t>(j)] = std::sin(2.0 * std::numbers::pi * hz * (offset + j) / kSampleRate);
    return block;
}

class QLOpBiquadTest : public ::testing::Test
{
protected:
    QLTestEngine engine;
    QLTestControls controls;
    QLOpBiquad op{engine.get()};
};

// Ports and the attribute are rows of the conformance table.
TEST_F(QLOpBiquadTest, DefaultRecordIsABandpass)
{
    // The key is the enumeration index plus one: the setter cases store index 0 as key 1 and index
    // 4 as key 5, so key 3 is index 2.
    EXPECT_EQ(recordOf<Record>(op).filterTypeKey, 3);
}

struct FoldCase
{
    const char* name;
    std::int32_t stored;
    std::int32_t key;
};

class QLOpBiquadFold : public QLOpBiquadTest, public ::testing::WithParamInterface<FoldCase>
{};

// The same stored key must fold to the same filter type under both major versions 0 and 1, and the
// live filter's type must match the folded record.
TEST_P(QLOpBiquadFold, KeyFoldsIntoTheFiveTypesWhateverTheVersion)
{
    const FoldCase& c = GetParam();
    for (int major : {0, 1})
    {
        const std::unique_ptr<QLOpBiquad> loaded = readWithStoredAttr<QLOpBiquad>(engine.get(), Record{c.stored}, major);
        EXPECT_EQ(recordOf<Record>(*loaded).filterTypeKey, c.key) << major;
        EXPECT_EQ(loaded->getFilter()->getFilterType(), c.key) << major;
    }
}

// Stored keys outside 1 to 5 fold as listed: 0 to 4, 6 to 2, 9 to 1 and the smallest int32 to 1,
// while 5 is kept.
INSTANTIATE_TEST_SUITE_P(Cases, QLOpBiquadFold,
                         ::testing::Values(FoldCase{"ZeroGivesNotch", 0, 4}, FoldCase{"SixGivesHighpass", 6, 2},
                                           FoldCase{"NineGivesLowpass", 9, 1}, FoldCase{"AllpassKept", 5, 5},
                                           FoldCase{"SmallestIntGivesLowpass", std::numeric_limits<std::int32_t>::min(),
                                                    1}),
                         RowName());

struct SetterCase
{
    const char* name;
    int attribute;
    int index;
    // 1 means the setter took the value; 17 means it refused it.
    int answer;
    std::int32_t keyAfter;
};

class QLOpBiquadSetter : public QLOpBiquadTest, public ::testing::WithParamInterface<SetterCase>
{};

TEST_P(QLOpBiquadSetter, AnswersAndStores)
{
    const SetterCase& c = GetParam();
    const QLBiquadFilter* before = op.getFilter();
    // The record is taken by value, so the key is read after the call to see what the setter
    // stored.
    EXPECT_EQ(op.setAttributeEnumValue(c.attribute, c.index), c.answer);
    EXPECT_EQ(recordOf<Record>(op).filterTypeKey, c.keyAfter);
    EXPECT_EQ(op.getFilter()->getFilterType(), c.keyAfter);
    // Taken answers re-apply the record, which makes the filter afresh; refusals leave it be.
    EXPECT_EQ(op.getFilter() != before, c.answer == 1);
}

// Indices 5 and −1 are refused and key 3 stays. Any other attribute number, including −1, answers
// 1 and re-applies the record, so the key is unchanged but the filter is built again.
INSTANTIATE_TEST_SUITE_P(Cases, QLOpBiquadSetter,
                         ::testing::Values(SetterCase{"LowpassTaken", 0, 0, 1, 1},
                                           SetterCase{"AllpassTaken", 0, 4, 1, 5},
                                           SetterCase{"IndexFiveRefused", 0, 5, 17, 3},
                                           SetterCase{"NegativeIndexRefused", 0, -1, 17, 3},
                                           SetterCase{"OtherAttributeReappliesAndAnswersOne", 1, 2, 1, 3},
                                           SetterCase{"NegativeAttributeReappliesAndAnswersOne", -1, 0, 1, 3}),
                         RowName());

TEST_F(QLOpBiquadTest, OtherSettersRefuse)
{
    // Only the enumeration setter is accepted, so each other kind answers 17.
    EXPECT_EQ(op.setAttributeContinuousValue(0, 1.0), 17);
    EXPECT_EQ(op.setAttributeIntegerValue(0, 1), 17);
    EXPECT_EQ(op.setAttributeBooleanValue(0, 1), 17);
}

TEST_F(QLOpBiquadTest, ChunkRoundTripKeepsTheRecord)
{
    // Enumeration index 3 is stored as key 4, which the reload then checks.
    ASSERT_EQ(op.setAttributeEnumValue(0, 3), 1);
    op.setInputPortScalar(QLOpBiquad::kInCenterFreq, 0.25);
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    QLOpBiquad loaded(engine.get(), parseChunk(packed));
    EXPECT_EQ(recordOf<Record>(loaded).filterTypeKey, 4);
    // The port scalar travels in the chunk together with the record.
    EXPECT_EQ(loaded.getInputPortScalar(QLOpBiquad::kInCenterFreq), 0.25);
    // Packing the reloaded operator must give the same bytes, so nothing is lost or added on a
    // round trip.
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);
}

//==== filtering ====

TEST_F(QLOpBiquadTest, ControlInputsAreTheFirstSampleTimesScalarAndVariable)
{
    // The frequency scalar is 0.5, so a first sample of 1000 Hz should give a centre of 500 Hz.
    op.setInputPortScalar(QLOpBiquad::kInCenterFreq, 0.5);
    op.setInputPortScalar(QLOpBiquad::kInQ, 2.0);
    // Q has scalar 2 and also variable 4, so its value is the input sample times the scalar times
    // the variable's value.
    op.setInputPortParamNum(QLOpBiquad::kInQ, 4);
    op.setVariableControlValues(controls.vector());
    controls.set(4, 0.25);
    op.init(1);
    QLTestBlockRunner runner(op);
    Block frequency = constantBlock(9999.0);
    frequency[0] = 1000.0;   // only the first sample counts
    runner.setInput(QLOpBiquad::kInCenterFreq, frequency);
    runner.setInput(QLOpBiquad::kInQ, constantBlock(3.0));
    runner.setInput(QLOpBiquad::kInSignal, sineBlock(440.0, 0));
    runner.runBlock();
    EXPECT_EQ(op.getFilter()->getCenterFreq(), 500.0);
    // Compared against getCurrValue rather than the 0.25 that was set, so the check does not rest
    // on whether the control applies the new value at once.
    EXPECT_NEAR(op.getFilter()->getQ(), 3.0 * 2.0 * controls.at(4).getCurrValue(), 1e-12);
}

// The parameter is the enumeration index 0 to 4, which the reference filter uses as type index +
// 1.
class QLOpBiquadType : public QLOpBiquadTest, public ::testing::WithParamInterface<int>
{};

// The operator's filter against one set up and driven as the operator should: init at the engine
// rate, coefficients gliding by 1 / rate, Q 0.5 until the first block, the controls each block,
// normalising on.
TEST_P(QLOpBiquadType, FiltersInputThreeLikeAFilterDrivenDirectly)
{
    const int index = GetParam();
    ASSERT_EQ(op.setAttributeEnumValue(0, index), 1);
    op.init(1);
    QLBiquadFilter reference;
    reference.setFilterType(static_cast<QLBiquadFilterType>(index + 1));
    reference.init(1, kSampleRate);
    reference.setSmoothingFactor(1.0 / kSampleRate);
    // Q 0.5 is the operator's Q until the first block supplies its own.
    reference.setQ(0.5);

    QLTestBlockRunner runner(op);
    runner.setInput(QLOpBiquad::kInQ, constantBlock(1.5));
    // A large constant on the unused input would change the output if the operator read it.
    runner.setInput(QLOpBiquad::kInUnused, constantBlock(12345.0));   // never read
    // Kept across blocks: filterData writes kFrames samples into it, and each block is then
    // compared with the operator's output.
    Block expected = silenceBlock();
    for (int block = 0; block < 4; ++block)
    {
        // The centre frequency steps 800, 1100, 1400, 1700 Hz over the four blocks, so the glide
        // between coefficient sets is compared as well.
        const double hz = 800.0 + 300.0 * block;
        runner.setInput(QLOpBiquad::kInCenterFreq, constantBlock(hz));
        const Block signal = sineBlock(1000.0, block * kFrames);
        runner.setInput(QLOpBiquad::kInSignal, signal);
        runner.runBlock();
        reference.setCenterFreq(hz);
        reference.setQ(1.5);
        reference.filterData(expected.data(), signal.data(), kFrames, 1);
        ASSERT_EQ(runner.output(QLOpBiquad::kOutSignal), expected) << block;
    }

    // reset restarts it as init(1) did.
    op.reset();
    reference.reset();
    reference.setSmoothingFactor(1.0 / kSampleRate);
    reference.setQ(0.5);
    runner.runBlock();
    reference.setCenterFreq(800.0 + 300.0 * 3);
    reference.setQ(1.5);
    reference.filterData(expected.data(), sineBlock(1000.0, 3 * kFrames).data(), kFrames, 1);
    EXPECT_EQ(runner.output(QLOpBiquad::kOutSignal), expected);
}

INSTANTIATE_TEST_SUITE_P(AllFive, QLOpBiquadType, ::testing::Values(0, 1, 2, 3, 4));

TEST_F(QLOpBiquadTest, InitZeroKeepsTheFilter)
{
    op.init(1);
    const QLBiquadFilter* filter = op.getFilter();
    // init(0) leaves the existing filter object in place instead of rebuilding it.
    op.init(0);
    EXPECT_EQ(op.getFilter(), filter);
    // After init(0) the operator counts as not initialised, so reset goes only as far as the
    // filter's own reset and keeps the same pointer.
    op.reset();   // not initialised: only the filter's own reset
    EXPECT_EQ(op.getFilter(), filter);
}

TEST_F(QLOpBiquadTest, CopyFiltersWithAFilterOfItsOwn)
{
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpBiquad::kInCenterFreq, constantBlock(700.0));
    runner.setInput(QLOpBiquad::kInQ, constantBlock(1.0));
    runner.setInput(QLOpBiquad::kInSignal, sineBlock(700.0, 0));
    runner.runBlock();
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());
    // The copy owns a separate filter object, so running one cannot change the other's state.
    EXPECT_NE(static_cast<QLOpBiquad*>(copy.get())->getFilter(), op.getFilter());
    QLTestBlockRunner copyRunner(*copy);
    copyRunner.setInput(QLOpBiquad::kInCenterFreq, constantBlock(700.0));
    copyRunner.setInput(QLOpBiquad::kInQ, constantBlock(1.0));
    copyRunner.setInput(QLOpBiquad::kInSignal, sineBlock(700.0, kFrames));
    // Both get the next block of the same sine, so equal outputs show the copy took over the
    // filter's state after the first block.
    runner.setInput(QLOpBiquad::kInSignal, sineBlock(700.0, kFrames));
    copyRunner.runBlock();
    runner.runBlock();
    EXPECT_EQ(copyRunner.output(0), runner.output(0));   // both go on from the same state
}

TEST_F(QLOpBiquadTest, BlocksAllocateNothing)
{
    // A variable on the centre frequency is set up so that the allocation check also covers
    // reading the controls.
    op.setInputPortParamNum(QLOpBiquad::kInCenterFreq, 1);
    op.setVariableControlValues(controls.vector());
    controls.set(1, 0.5);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpBiquad::kInCenterFreq, constantBlock(2000.0));
    runner.setInput(QLOpBiquad::kInSignal, sineBlock(440.0, 0));
    EXPECT_EQ(allocationsDuring([&] { runner.runBlocks(4); }), 0);
}

}   // namespace op_biquad_test
}   // namespace quorlane
