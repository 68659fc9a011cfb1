// The spectral tweak operator: identity, input labels by algorithm, the fold of stored keys and
// the enumeration setter's answers, and the FIFO path: dry first block after init, processed
// from the start after reset, the spectral latency, level matching that only attenuates, and
// the parameter input.

#include "operators/QLOpFreqTweaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dsp/QLPcmAnalyzer.h"
#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_freq_tweaker_test {

using namespace optest;

using Record = QLOpFreqTweaker::Attributes;

// Sample j of block b is taken at stream frame b × kFrames + j, so consecutive block numbers
// continue one unbroken sine. For example, frame 0 of block 1 carries on from the last frame of
// block 0.
Block sineBlock(double amplitude, int block, double hz = 440.0)
{
    // The loop overwrites every one of the first kFrames samples of this silent block.
    Block samples = silenceBlock();
    for (int j = 0; j < kFrames; ++j)
        samples[static_cast<std::size_t>(j)] =
            amplitude * std::sin(2.0 * std::numbers::pi * hz * (block * kFrames + j) / kSampleRate);
    return samples;
}

double peakOf(const Block& block)
{
    // The analyzer is given the block's size as an int count of samples.
    return QLPcmAnalyzer::getPeakValue(block.data(), static_cast<int>(block.size()));
}

double rmsOf(const Block& block)
{
    return QLPcmAnalyzer::getRMS(block.data(), static_cast<int>(block.size()));
}

// Each test gets a fresh engine, a fresh set of control variables and an operator built on that
// engine, so no state carries over between tests.
class QLOpFreqTweakerTest : public ::testing::Test
{
protected:
    /** Runs block `block` of a 440 Hz sine of the given amplitude through runner's input 0. */
    static void runSine(QLTestBlockRunner& runner, double amplitude, int block)
    {
        // The sine is computed from the block number, so calling this with block 0, 1, 2, … feeds
        // one continuous tone.
        runner.setInput(QLOpFreqTweaker::kInSignal, sineBlock(amplitude, block));
        runner.runBlock();
    }

    QLTestEngine engine;
    QLTestControls controls;
    // The operator is built with the default record, whose algorithm key is 1.
    QLOpFreqTweaker op{engine.get()};
};

TEST_F(QLOpFreqTweakerTest, PortsAndAttribute)
{
    EXPECT_EQ(op.getPortCount(QLIODIR_OUTPUT), 1);
    EXPECT_EQ(op.getPortCount(QLIODIR_INPUT), 3);
    // Only the signal input ignores its port scalar; the second input and the parameter input both
    // use theirs.
    EXPECT_EQ(op.getUsesPortScalar(0), 0);
    EXPECT_EQ(op.getUsesPortScalar(1), 1);
    EXPECT_EQ(op.getUsesPortScalar(2), 1);
    // Key 1 is enumeration index 0, because keys run one above their indexes.
    EXPECT_EQ(recordOf<Record>(op).algorithmKey, 1);

    EXPECT_EQ(op.getAttributeCount(), 1);
    EXPECT_STREQ(op.getAttributeLabel(0), "Algorithm");
    EXPECT_STREQ(op.getAttributeDescription(0), "Signal alteration algorithm");
    // An attribute index past the only attribute yields a null description rather than text.
    EXPECT_EQ(op.getAttributeDescription(1), nullptr);
    EXPECT_EQ(op.getAttributeType(0), QLPARAM_ENUMERATION);
    EXPECT_EQ(op.getAttributeType(1), 0);
    EXPECT_EQ(op.getAttributeFloatRange(0).length, 0.0);
    EXPECT_EQ(op.getAttributeIntegerRange(0).length, 0);
    // The enumeration count and the plain getters give the same answers for the valid index, for
    // out-of-range indexes and for a negative index alike.
    for (int a : {0, 1, 5, 12, -3})
    {
        EXPECT_EQ(op.getAttributeEnumCount(a), 12) << a;   // for every index
        EXPECT_EQ(op.getAttributeIntegerValue(a), -1) << a;
        EXPECT_EQ(op.getAttributeFloatValue(a), 0.0) << a;
        EXPECT_EQ(op.getAttributeBooleanValue(a), 0) << a;
    }
    // Index 11 maps to key 12. The out-of-range index 12, and any index asked of attribute 1, map
    // to key 0.
    EXPECT_EQ(op.getAttributeEnumKey(0, 11), 12);
    EXPECT_EQ(op.getAttributeEnumKey(0, 12), 0);
    EXPECT_EQ(op.getAttributeEnumKey(1, 0), 0);
    EXPECT_EQ(op.getAttributeEnumLabel(0, 12), nullptr);
    EXPECT_EQ(op.getAttributeEnumValue(1), 0);

    // Continuous and boolean setters answer 1 and change nothing; the integer setter refuses.
    EXPECT_EQ(op.setAttributeContinuousValue(0, 5.0), 1);
    EXPECT_EQ(op.setAttributeBooleanValue(0, 1), 1);
    // The integer setter answers 17, the same answer the enumeration setter gives when it refuses
    // an index.
    EXPECT_EQ(op.setAttributeIntegerValue(0, 3), 17);
    // None of the three setters above moved the key off its default.
    EXPECT_EQ(recordOf<Record>(op).algorithmKey, 1);
}

// Each row gives the enumeration label and the three input-port labels expected once the algorithm
// at that index is chosen. The name field titles the parameterized instance.
struct LabelRow
{
    const char* name;
    int index;
    const char* algorithm;
    const char* input0;
    const char* input1;
    const char* input2;
};

class QLOpFreqTweakerLabels : public QLOpFreqTweakerTest, public ::testing::WithParamInterface<LabelRow>
{};

TEST_P(QLOpFreqTweakerLabels, InputsAreNamedByTheAlgorithm)
{
    const LabelRow& r = GetParam();
    EXPECT_STREQ(op.getAttributeEnumLabel(0, r.index), r.algorithm);
    EXPECT_EQ(op.getAttributeEnumKey(0, r.index), r.index + 1);
    // This is an ASSERT because every check below depends on the key having been stored.
    ASSERT_EQ(op.setAttributeEnumValue(0, r.index), 1);
    EXPECT_EQ(op.getAttributeEnumValue(0), r.index);
    EXPECT_EQ(recordOf<Record>(op).algorithmKey, r.index + 1);
    // Port labels are read back after the setter, so they must follow the stored key rather than
    // be fixed when the operator is constructed.
    EXPECT_EQ(labelText(op.getPortLabel(QLIODIR_INPUT, 0)), r.input0);
    EXPECT_EQ(labelText(op.getPortLabel(QLIODIR_INPUT, 1)), r.input1);
    EXPECT_EQ(labelText(op.getPortLabel(QLIODIR_INPUT, 2)), r.input2);
}

// Row names drop the hyphens found in some labels, because gtest instance names may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AllTwelve, QLOpFreqTweakerLabels,
    ::testing::Values(
        LabelRow{"Stretched", 0, "Stretched", "Input Signal", "(Not Used)", "Stretch Factor"},
        LabelRow{"Shifted", 1, "Shifted", "Input Signal", "(Not Used)", "Shift Ratio"},
        LabelRow{"Convolved", 2, "Convolved", "First Convolved Signal", "Second Convolved Signal", "(Not Used)"},
        LabelRow{"SelfConvolved", 3, "Self-convolved", "Self-convolved Signal", "Second Pre-Convolution Signal",
                 "(Not Used)"},
        LabelRow{"PhaseSwapped", 4, "Phase-swapped", "Phase Component Signal", "Magnitude Component Signal", "(Not Used)"},
        LabelRow{"MagSwapped", 5, "Mag-swapped", "Magnitude Component Signal", "Phase Component Signal", "(Not Used)"},
        LabelRow{"Reversed", 6, "Reversed", "Input Signal", "(Not Used)", "(Not Used)"},
        LabelRow{"Wrapped", 7, "Wrapped", "Input Signal", "(Not Used)", "Wrap Frequency Ratio"},
        LabelRow{"Twisted", 8, "Twisted", "Input Signal", "Twist Center Frequency", "Twist Frequency Spread"},
        LabelRow{"Attractor", 9, "Attractor", "Input Signal", "Attraction Magnitude", "Center Attraction Position"},
        LabelRow{"Morph", 10, "Morph", "First Extreme Morphed Signal", "Second Extreme Morphed Signal", "Morph Balance"},
        LabelRow{"Blur", 11, "Blur", "Input Signal", "Blurring Direction", "Persistence Factor"}),
    RowName());

// A stored key, the major and minor version the record is written under, and the key expected
// after the record is read.
struct FoldCase
{
    const char* name;
    std::int32_t stored;
    int major, minor;
    std::int32_t key;
};

class QLOpFreqTweakerFold : public QLOpFreqTweakerTest, public ::testing::WithParamInterface<FoldCase>
{};

TEST_P(QLOpFreqTweakerFold, StoredKeysFoldAndOlderRecordsAreNotRead)
{
    const FoldCase& c = GetParam();
    // The record is written into a chunk stamped with the given version, and a new operator is
    // constructed from that chunk.
    const std::unique_ptr<QLOpFreqTweaker> loaded =
        readWithStoredAttr<QLOpFreqTweaker>(engine.get(), Record{c.stored}, c.major, c.minor);
    EXPECT_EQ(recordOf<Record>(*loaded).algorithmKey, c.key);
    loaded->init(1);   // the key it hands the processor must be a valid one
    loaded->init(0);
}

// Keys inside 1 to 12 are kept, while 0, 13 and the smallest int32 land at 11, 2 and 1. Records
// older than 1.0 are not read at all, so even -55 leaves the default key 1.
INSTANTIATE_TEST_SUITE_P(Cases, QLOpFreqTweakerFold,
                         ::testing::Values(FoldCase{"ZeroGivesEleven", 0, 1, 4, 11},
                                           FoldCase{"ThirteenGivesTwo", 13, 1, 4, 2},
                                           FoldCase{"TwelveKept", 12, 1, 4, 12},
                                           FoldCase{"SmallestIntGivesStretch", std::numeric_limits<std::int32_t>::min(),
                                                    1, 4, 1},
                                           FoldCase{"OneZeroZeroIsRead", 7, 1, 0, 7},
                                           FoldCase{"BeforeOneZeroZeroGivesStretch", 7, 0, 9, 1},
                                           FoldCase{"BeforeOneZeroZeroIgnoresEvenAWildKey", -55, 0, 5, 1}),
                         RowName());

// An attribute index and an enumeration index to pass to the setter, the answer expected, and the
// key expected afterwards.
struct SetterCase
{
    const char* name;
    int attribute;
    int index;
    int answer;
    std::int32_t keyAfter;
};

class QLOpFreqTweakerSetter : public QLOpFreqTweakerTest, public ::testing::WithParamInterface<SetterCase>
{};

TEST_P(QLOpFreqTweakerSetter, AnswersAndStores)
{
    const SetterCase& c = GetParam();
    // Starting from key 5 makes a refused or ignored call visible, because the key then stays at
    // 5.
    ASSERT_EQ(op.setAttributeEnumValue(0, 4), 1);   // key 5
    EXPECT_EQ(op.setAttributeEnumValue(c.attribute, c.index), c.answer);
    EXPECT_EQ(recordOf<Record>(op).algorithmKey, c.keyAfter);
}

// Indexes 0 to 11 are taken, while index 12 and -1 are refused with 17. Attributes 3 and 11 are
// refused too, but attributes 12 and -1 answer 1 and leave the key as it was.
INSTANTIATE_TEST_SUITE_P(Cases, QLOpFreqTweakerSetter,
                         ::testing::Values(SetterCase{"BlurTaken", 0, 11, 1, 12},
                                           SetterCase{"StretchTaken", 0, 0, 1, 1},
                                           SetterCase{"IndexTwelveRefused", 0, 12, 17, 5},
                                           SetterCase{"NegativeIndexRefused", 0, -1, 17, 5},
                                           SetterCase{"AttributeThreeRefused", 3, 0, 17, 5},
                                           SetterCase{"AttributeElevenRefused", 11, 2, 17, 5},
                                           SetterCase{"AttributeTwelveAnswersOneAndChangesNothing", 12, 0, 1, 5},
                                           SetterCase{"NegativeAttributeAnswersOne", -1, 3, 1, 5}),
                         RowName());

TEST_F(QLOpFreqTweakerTest, ChunkRoundTripKeepsTheRecord)
{
    // Index 8 is stored as key 9.
    ASSERT_EQ(op.setAttributeEnumValue(0, 8), 1);
    op.setInputPortScalar(QLOpFreqTweaker::kInParameter, 0.125);
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    QLOpFreqTweaker loaded(engine.get(), parseChunk(packed));
    EXPECT_EQ(recordOf<Record>(loaded).algorithmKey, 9);
    EXPECT_EQ(loaded.getInputPortScalar(QLOpFreqTweaker::kInParameter), 0.125);
    // Repacking the loaded operator must give the same bytes, so the key and the port scalar both
    // survive a full save and load with nothing else changed.
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);
}

//==== the FIFO path ====

TEST_F(QLOpFreqTweakerTest, PassesDryWithoutItsProcessor)
{
    // The reset runs before any init(1), when no processor exists.
    op.reset();   // nothing to reset before init(1)
    QLTestBlockRunner runner(op);
    runSine(runner, 0.5, 0);
    // Before init(1) the output is the input copied exactly.
    EXPECT_EQ(runner.output(0), sineBlock(0.5, 0));
    op.init(1);
    // After init(1) is followed by init(0), blocks are again copied through unchanged.
    op.init(0);
    runSine(runner, 0.5, 1);
    EXPECT_EQ(runner.output(0), sineBlock(0.5, 1));
}

// From the first block after init (and after a reset) a step runs in every block and the output
// is processed: at first the silence before the stream, then the stream one step late, its level
// brought to the input's at once (the spectral path's raw output is some 50 dB louder).
class QLOpFreqTweakerStart : public QLOpFreqTweakerTest, public ::testing::WithParamInterface<bool>
{};

// The parameter chooses whether a reset follows init(1). Both paths must give the same start.
TEST_P(QLOpFreqTweakerStart, TheOutputIsProcessedFromTheFirstBlockOneStepLate)
{
    op.init(1);
    if (GetParam())
        op.reset();
    // The added latency the operator reports must equal one spectral step, the same lag the
    // correlation search below must find.
    EXPECT_EQ(op.getAddedLatency(), QLOpFreqTweaker::kStepFrames);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpFreqTweaker::kInParameter, constantBlock(1.0));   // stretch by 1: the copy
    constexpr int kBlocks = 12;
    // Noise, whose correlation with itself has one peak (a tone's repeats with its period).
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    std::vector<double> in, out;
    // Twelve blocks of fresh noise are run, and input and output are appended to two streams for
    // the correlation below.
    for (int block = 0; block < kBlocks; ++block)
    {
        Block input = silenceBlock();
        for (double& x : input)
            x = noise(gen);
        runner.setInput(QLOpFreqTweaker::kInSignal, input);
        runner.runBlock();
        in.insert(in.end(), input.begin(), input.end());
        out.insert(out.end(), runner.output(0).begin(), runner.output(0).end());
        const double peak = peakOf(runner.output(0));
        // Block 0 must be near silent on both paths. This shows the processed path is live from
        // the first block instead of the dry input being passed on.
        if (block == 0)
            EXPECT_LT(peak, 1e-9);   // the silence before the stream, processed: never the dry input
        else
            EXPECT_GT(peak, 0.2) << block;
        // A peak below 2 on every block means level matching is already acting from the first
        // processed block.
        EXPECT_LT(peak, 2.0) << block;
    }
    // The lag at which the output follows the input most closely.
    int best = -1;
    double bestCorrelation = 0.0;
    // Each lag from 0 to two blocks is tried, and the lag whose input-by-output sum is largest is
    // taken as the delay.
    for (int lag = 0; lag <= 2 * kFrames; ++lag)
    {
        double c = 0.0;
        // The sum starts two blocks into the input, which skips the silent opening of the output.
        // The bound on i + lag keeps every output index inside the recorded stream.
        for (int i = 2 * kFrames; i + lag < kBlocks * kFrames; ++i)
            c += in[static_cast<std::size_t>(i)] * out[static_cast<std::size_t>(i + lag)];
        if (c > bestCorrelation)
        {
            bestCorrelation = c;
            best = lag;
        }
    }
    EXPECT_EQ(best, QLOpFreqTweaker::kStepFrames);
}

INSTANTIATE_TEST_SUITE_P(AfterInitAndAfterReset, QLOpFreqTweakerStart, ::testing::Bool());

struct LevelCase
{
    const char* name;
    double amplitude;
    // For a sine, the expected steady RMS is the amplitude over √2, unless that RMS is capped.
    double rms;   // of the output, once steady
};

class QLOpFreqTweakerLevel : public QLOpFreqTweakerTest, public ::testing::WithParamInterface<LevelCase>
{};

TEST_P(QLOpFreqTweakerLevel, OutputFollowsTheInputLevelUpToFour)
{
    const LevelCase& c = GetParam();
    op.init(1);
    op.reset();
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpFreqTweaker::kInParameter, constantBlock(1.0));
    // Twenty blocks are run, and only blocks 8 onward are checked, after the spectral path has
    // filled and the gain has settled.
    for (int block = 0; block < 20; ++block)
    {
        runSine(runner, c.amplitude, block);
        if (block >= 8)
        {
            // Each steady block must be within 10 % of the expected RMS.
            EXPECT_NEAR(rmsOf(runner.output(0)), c.rms, 0.1 * c.rms) << block;
        }
    }
    // The steady gain is far below 1 in both cases, because the raw spectral output is much louder
    // than the input.
    EXPECT_LT(op.getOutputGain(), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpFreqTweakerLevel,
                         ::testing::Values(LevelCase{"Quiet", 0.5, 0.5 / std::numbers::sqrt2},
                                           LevelCase{"LoudIsCappedAtFour", 20.0, 4.0}),
                         RowName());

TEST_F(QLOpFreqTweakerTest, GainNeverAmplifiesAndASilentBlockKeepsIt)
{
    // Index 2 is stored as key 3.
    ASSERT_EQ(op.setAttributeEnumValue(0, 2), 1);   // convolve: the product of the two spectra
    op.init(1);
    op.reset();
    QLTestBlockRunner runner(op);
    // A faint second signal makes the processed output far quieter than the input: no gain above 1.
    Block faint = sineBlock(1e-12, 0);
    runner.setInput(QLOpFreqTweaker::kInSecond, faint);
    for (int block = 0; block < 10; ++block)
    {
        runSine(runner, 0.5, block);
        // The processed output is far quieter than the input, yet the gain stays exactly 1 on
        // every block, so level matching never raises the level.
        ASSERT_EQ(op.getOutputGain(), 1.0) << block;
    }
    EXPECT_GT(peakOf(runner.output(0)), 0.0);
    // The output is nonzero yet below 1e-3, so it is the faint processed signal and not the dry
    // 0.5 sine.
    EXPECT_LT(peakOf(runner.output(0)), 1e-3);

    // A loud second signal brings the gain down; when it falls silent the processed blocks do
    // too, and they leave the gain where it was.
    for (int block = 10; block < 20; ++block)
    {
        // A 300 Hz sine at 0.5 is used as the loud second signal.
        runner.setInput(QLOpFreqTweaker::kInSecond, sineBlock(0.5, block, 300.0));
        runSine(runner, 0.5, block);
    }
    ASSERT_LT(op.getOutputGain(), 0.1);
    runner.setInput(QLOpFreqTweaker::kInSecond, silenceBlock());
    for (int block = 20; block < 30; ++block)
        runSine(runner, 0.5, block);
    // With a silent second input the product of the spectra is zero, so after ten blocks the
    // output is exact silence.
    ASSERT_EQ(runner.output(0), silenceBlock());
    const double held = op.getOutputGain();
    runSine(runner, 0.5, 30);
    // A processed block of silence leaves the gain where it was instead of driving it toward 1.
    EXPECT_EQ(op.getOutputGain(), held);
    EXPECT_LT(held, 0.1);
}

TEST_F(QLOpFreqTweakerTest, ParameterIsTheFirstSampleTimesScalarAndVariable)
{
    // Shift by trunc(256 x 0.26) = 66 bins. The second operator reaches 0.26 through its port
    // scalar and variable from a different first sample; the third shifts by 76.
    QLOpFreqTweaker direct(engine.get()), scaled(engine.get()), other(engine.get());
    // All three operators are set to index 1, the shift algorithm.
    for (QLOpFreqTweaker* t : {&direct, &scaled, &other})
        ASSERT_EQ(t->setAttributeEnumValue(0, 1), 1);
    scaled.setInputPortScalar(QLOpFreqTweaker::kInParameter, 0.5);
    scaled.setInputPortParamNum(QLOpFreqTweaker::kInParameter, 6);
    scaled.setVariableControlValues(controls.vector());
    // The control is set after its vector is handed over, so the operator must read the value
    // while it runs rather than when it receives the vector.
    controls.set(6, 0.5);
    Block scaledParameter = constantBlock(9.0);
    // 1.04 × scalar 0.5 × variable 0.5 gives 0.26. The 9.0 in every later frame differs from the
    // direct operator's input, so matching outputs show that only frame 0 is read.
    scaledParameter[0] = 1.04;

    QLTestBlockRunner a(direct), b(scaled), c(other);
    a.setInput(QLOpFreqTweaker::kInParameter, constantBlock(0.26));
    b.setInput(QLOpFreqTweaker::kInParameter, scaledParameter);
    c.setInput(QLOpFreqTweaker::kInParameter, constantBlock(0.3));
    // init(1) and reset run after the runners are built and their inputs are set.
    for (QLOpFreqTweaker* t : {&direct, &scaled, &other})
    {
        t->init(1);
        t->reset();
    }
    for (int block = 0; block < 10; ++block)
    {
        runSine(a, 0.5, block);
        runSine(b, 0.5, block);
        runSine(c, 0.5, block);
    }
    EXPECT_EQ(b.output(0), a.output(0));
    // A parameter of 0.3 shifts by trunc(76.8) = 76 bins, which must give a different output from
    // 66.
    EXPECT_NE(c.output(0), a.output(0));
}

TEST_F(QLOpFreqTweakerTest, CopyGoesOnWithFifosAndProcessorOfItsOwn)
{
    ASSERT_EQ(op.setAttributeEnumValue(0, 11), 1);   // blur: history in the processor
    op.init(1);
    op.reset();
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpFreqTweaker::kInParameter, constantBlock(0.7));
    for (int block = 0; block < 9; ++block)   // an odd count: a step's output is half read
        runSine(runner, 0.5, block);
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());
    // The copy starts with the same level-matching gain as the original.
    EXPECT_EQ(static_cast<QLOpFreqTweaker*>(copy.get())->getOutputGain(), op.getOutputGain());
    QLTestBlockRunner copyRunner(*copy);
    // The copy's runner is given the same parameter, and the signal is fed to both through
    // runSine.
    copyRunner.setInput(QLOpFreqTweaker::kInParameter, constantBlock(0.7));
    for (int block = 9; block < 14; ++block)
    {
        runSine(runner, 0.5, block);
        runSine(copyRunner, 0.5, block);
        // Matching from the first block after the copy shows that the copy carries the FIFO
        // contents, the half-read step and the processor history of its own.
        ASSERT_EQ(copyRunner.output(0), runner.output(0)) << block;
    }
}

TEST_F(QLOpFreqTweakerTest, BlocksAllocateNothing)
{
    // A control variable is bound so that reading it is part of the timed blocks.
    op.setInputPortParamNum(QLOpFreqTweaker::kInParameter, 1);
    op.setVariableControlValues(controls.vector());
    controls.set(1, 0.5);
    op.init(1);
    op.reset();
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpFreqTweaker::kInSignal, sineBlock(0.5, 0));
    runner.setInput(QLOpFreqTweaker::kInParameter, constantBlock(1.0));
    // init(1) and reset have already run, so the count covers only the twelve blocks, including
    // every spectral step they trigger.
    EXPECT_EQ(allocationsDuring([&] { runner.runBlocks(12); }), 0);
}

}   // namespace op_freq_tweaker_test
}   // namespace quorlane
