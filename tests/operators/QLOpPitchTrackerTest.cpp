// The pitch tracker operator (its ports: the conformance table): the estimates for sine inputs
// across the whole range, silence, NaN and noise (the loudest bin of the weighted window, checked
// against a direct transform), the ramp between estimates, and blocks shorter than a window.

#include "operators/QLOpPitchTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dsp/QLLinearRamp.h"
#include "dsp/QLWaveforms.h"
#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_pitch_tracker_test {

using namespace optest;

/** kFrames samples of a sine of hz at rate, continuing from sample `start`. */
Block sineBlock(double hz, double rate, int start, double phase = 0.0)
{
    Block block(kFrames);
    for (int j = 0; j < kFrames; ++j)
        block[static_cast<std::size_t>(j)] = std::sin(2.0 * std::numbers::pi * hz * (start + j) / rate + phase);
    return block;
}

/** The estimate for loudest bin b: (128 - b) / 128 × rate / 2. */
double pitchOfBin(int b, double rate)
{
    return static_cast<double>(128 - b) / 128 * rate * 0.5;
}

/** The loudest bin of a block weighted with the shared Hanning table and read as 128 complex
    values, by a direct transform: an independent check of the operator's own. */
int loudestBinByDirectTransform(const Block& block)
{
    int length = 0;
    const double* hanning = QLWaveforms::getInstance()->getWavetable(length, kWaveHanning);
    std::vector<std::complex<double>> z(128);
    for (int n = 0; n < 128; ++n)
        z[static_cast<std::size_t>(n)] = {block[static_cast<std::size_t>(2 * n)] * hanning[2 * n * 128],
                                          block[static_cast<std::size_t>(2 * n + 1)] * hanning[(2 * n + 1) * 128]};
    int loudest = -1;
    double largest = 0.0;
    for (int k = 0; k < 128; ++k)
    {
        std::complex<double> sum = 0.0;
        for (int n = 0; n < 128; ++n)
            sum += z[static_cast<std::size_t>(n)] * std::polar(1.0, -2.0 * std::numbers::pi * k * n / 128);
        if (std::norm(sum) > largest)
        {
            largest = std::norm(sum);
            loudest = k;
        }
    }
    return loudest;
}

class QLOpPitchTrackerTest : public ::testing::Test
{
protected:
    QLTestEngine engine;
};

TEST_F(QLOpPitchTrackerTest, ChunkHasAnEmptyAttrAndIgnoresOne)
{
    QLOpPitchTracker op(engine.get());
    const QLSmartPtr<QLRiffPacker> written = op.getRiff();
    EXPECT_EQ(chunkBytes(written->getTaggedChild(QLOperator::kChunkAttr, 0)).size(), 0U);
    const std::vector<std::uint8_t> packed = packChunk(written);
    QLOpPitchTracker loaded(engine.get(), parseChunk(packed));
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);
    // Stray bytes in 'attr' are not read.
    QLOpPitchTracker stray(engine.get(), withChild(written, QLOperator::kChunkAttr,
                                                   dataChunk(QLOperator::kChunkAttr, {1, 2, 3})));
    EXPECT_EQ(stray.getStaticAttributesSize(), 0);
}

struct SineCase
{
    const char* name;
    double rate;
    int bin;   // the sine sits on the centre of window bin `bin`: bin × rate / 256 Hz
};

class QLOpPitchTrackerSine : public ::testing::TestWithParam<SineCase>
{};

// A sine on a bin centre is found exactly: its loudest complex bin is 128 - k.
TEST_P(QLOpPitchTrackerSine, ReportsTheSineFrequency)
{
    const SineCase& c = GetParam();
    QLTestEngine engine(c.rate);
    QLOpPitchTracker op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    const double hz = c.bin * c.rate / 256;
    for (double phase : {0.0, 1.0, 2.5})
    {
        SCOPED_TRACE(phase);
        for (int block = 0; block < 2; ++block)
        {
            runner.setInput(0, sineBlock(hz, c.rate, block * kFrames, phase));
            runner.runBlock();
        }
        // The second window agrees with the first: every sample of the block holds the estimate.
        EXPECT_EQ(runner.output(0), Block(kFrames, pitchOfBin(128 - c.bin, c.rate)));
        EXPECT_DOUBLE_EQ(runner.output(0)[0], hz);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpPitchTrackerSine,
                         ::testing::Values(SineCase{"LowestBin48k", 48000.0, 1}, SineCase{"Hz375At48k", 48000.0, 2},
                                           SineCase{"Hz1500At48k", 48000.0, 8},
                                           SineCase{"QuarterRate48k", 48000.0, 64},
                                           SineCase{"AboveAQuarter48k", 48000.0, 100},
                                           SineCase{"HighestBin48k", 48000.0, 127},
                                           SineCase{"LowBin44k", 44100.0, 3}, SineCase{"MidBin44k", 44100.0, 37},
                                           SineCase{"HighBin44k", 44100.0, 121}, SineCase{"Bin9At96k", 96000.0, 9}),
                         RowName());

TEST(QLOpPitchTrackerRange, SinesBetweenBinsAreFoundWithinHalfABin)
{
    // Every quarter bin from the first to the last, at three phases: the nearest bin wins.
    QLTestEngine engine(44100.0);
    const double binHz = 44100.0 / 256;
    for (double bin = 1.0; bin <= 127.0; bin += 0.25)
    {
        for (double phase : {0.0, 1.0, 2.5})
        {
            QLOpPitchTracker op(engine.get());
            op.init(1);
            QLTestBlockRunner runner(op);
            runner.setInput(0, sineBlock(bin * binHz, 44100.0, 0, phase));
            runner.runBlocks(2);
            ASSERT_NEAR(runner.output(0)[0], bin * binHz, binHz / 2 + 1e-9) << bin << " " << phase;
        }
    }
}

TEST_F(QLOpPitchTrackerTest, SilenceGivesJustAboveNyquistAfterARampFromZero)
{
    QLTestEngine engine44(44100.0);
    QLOpPitchTracker op(engine44.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.runBlock();
    const double silence = 129.0 / 128.0 * 22050.0;
    EXPECT_DOUBLE_EQ(silence, 22222.265625);
    for (int j = 0; j < kFrames; ++j)
        ASSERT_EQ(runner.output(0)[static_cast<std::size_t>(j)], j * silence / kFrames) << j;
    runner.runBlock();
    EXPECT_EQ(runner.output(0), Block(kFrames, silence));
}

TEST_F(QLOpPitchTrackerTest, BinZeroIsNyquistAndBinSixtyFourAQuarterOfTheRate)
{
    // A constant window puts everything in complex bin 0; alternating +1, +1, -1, -1 pairs
    // (a complex tone of half a cycle per value) in bin 64.
    QLOpPitchTracker op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(0.5));
    runner.runBlocks(2);
    EXPECT_EQ(runner.output(0)[0], kSampleRate / 2);
    Block alternating(kFrames);
    for (int j = 0; j < kFrames; ++j)
        alternating[static_cast<std::size_t>(j)] = (j / 2) % 2 == 0 ? 1.0 : -1.0;
    runner.setInput(0, alternating);
    runner.runBlocks(2);
    EXPECT_EQ(runner.output(0)[0], kSampleRate / 4);
}

TEST_F(QLOpPitchTrackerTest, NanInputGivesTheSilenceAnswerAndTheNextWindowRecovers)
{
    QLOpPitchTracker op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    Block input = sineBlock(1500.0, kSampleRate, 0);
    input[10] = std::nan("");
    runner.setInput(0, input);
    runner.runBlocks(2);
    EXPECT_EQ(runner.output(0)[0], pitchOfBin(-1, kSampleRate));
    runner.setInput(0, sineBlock(1500.0, kSampleRate, 0));
    runner.runBlocks(2);
    EXPECT_EQ(runner.output(0)[0], 1500.0);
}

TEST_F(QLOpPitchTrackerTest, NoiseReportsTheLoudestBinOfTheWeightedWindow)
{
    QLOpPitchTracker op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int window = 0; window < 20; ++window)
    {
        SCOPED_TRACE(window);
        Block noise(kFrames);
        for (double& sample : noise)
            sample = uniform(random);
        runner.setInput(0, noise);
        runner.runBlock();
        runner.runBlock();   // the same window again: the output holds the estimate
        const int bin = loudestBinByDirectTransform(noise);
        ASSERT_GE(bin, 0);
        EXPECT_EQ(runner.output(0), Block(kFrames, pitchOfBin(bin, kSampleRate)));
        // Noise always names some bin: an estimate above 0 and at most the Nyquist frequency.
        EXPECT_GT(runner.output(0)[0], 0.0);
        EXPECT_LE(runner.output(0)[0], kSampleRate / 2);
    }
}

TEST_F(QLOpPitchTrackerTest, OutputRampsFromTheLastEstimateToTheNew)
{
    QLOpPitchTracker op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, sineBlock(1500.0, kSampleRate, 0));
    runner.runBlock();
    for (int j = 0; j < kFrames; ++j)   // the first block after init ramps from 0
        ASSERT_EQ(runner.output(0)[static_cast<std::size_t>(j)], j * 1500.0 / kFrames) << j;
    runner.setInput(0, sineBlock(3000.0, kSampleRate, 0));
    runner.runBlock();
    for (int j = 0; j < kFrames; ++j)
        ASSERT_EQ(runner.output(0)[static_cast<std::size_t>(j)], 1500.0 + j * (3000.0 - 1500.0) / kFrames) << j;

    op.reset();   // the next block ramps from 0 again
    runner.runBlock();
    EXPECT_EQ(runner.output(0)[0], 0.0);
    EXPECT_EQ(runner.output(0)[128], 1500.0);
}

TEST_F(QLOpPitchTrackerTest, ShortBlocksHoldTheEstimateUntilAWindowCompletes)
{
    QLOpPitchTracker op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setFrames(128);
    const Block sine = sineBlock(1500.0, kSampleRate, 0);
    runner.setInput(0, Block(sine.begin(), sine.begin() + 128));
    runner.runBlock();
    EXPECT_EQ(Block(runner.output(0).begin(), runner.output(0).begin() + 128), Block(128, 0.0));
    runner.setInput(0, Block(sine.begin() + 128, sine.end()));
    runner.runBlock();   // the window completes: a ramp over these 128 frames
    for (int j = 0; j < 128; ++j)
        ASSERT_EQ(runner.output(0)[static_cast<std::size_t>(j)], j * 1500.0 / 128) << j;
    runner.runBlock();   // half a window: the estimate holds
    EXPECT_EQ(Block(runner.output(0).begin(), runner.output(0).begin() + 128), Block(128, 1500.0));

    // init(1) starts a new window: the half window collected so far is dropped.
    op.init(1);
    runner.setInput(0, Block(sine.begin(), sine.begin() + 128));
    runner.runBlock();
    EXPECT_EQ(runner.output(0)[0], 1500.0);
}

// The glide multiplies before it divides (the proportional ramp). Over 256 or 128 frames every
// rule gives the same bits; over 9 frames from 0 to 1500 samples 5 and 7 tell them apart.
TEST_F(QLOpPitchTrackerTest, AGlideOverAnOddBlockKeepsTheProportionalRule)
{
    constexpr int kShort = 9;
    const QLProportionalRamp glide = QLProportionalRamp::across(0.0, 1500.0, kShort);
    ASSERT_NE(glide.at(5), QLIndexedRamp::across(0.0, 1500.0, kShort).at(5));   // the case tells them apart

    QLOpPitchTracker op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    const Block sine = sineBlock(1500.0, kSampleRate, 0);
    runner.setFrames(kFrames - kShort);
    runner.setInput(0, Block(sine.begin(), sine.end() - kShort));
    runner.runBlock();
    runner.setFrames(kShort);
    runner.setInput(0, Block(sine.end() - kShort, sine.end()));
    runner.runBlock();   // the window completes: a glide over these 9 frames
    for (int j = 0; j < kShort; ++j)
        ASSERT_EQ(runner.output(0)[static_cast<std::size_t>(j)], glide.at(j)) << j;
}

TEST_F(QLOpPitchTrackerTest, CopyKeepsItsOwnWindow)
{
    QLOpPitchTracker op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setFrames(128);
    const Block sine = sineBlock(3000.0, kSampleRate, 0);
    runner.setInput(0, Block(sine.begin(), sine.begin() + 128));
    runner.runBlock();
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());
    QLTestBlockRunner copyRunner(*copy);
    copyRunner.setFrames(128);
    copyRunner.setInput(0, Block(sine.begin() + 128, sine.end()));
    runner.setInput(0, Block(128, 5.0));
    copyRunner.runBlock();   // the copy completes the sine's window
    runner.runBlock();       // the source completes a window that a large offset dominates
    EXPECT_EQ(copyRunner.output(0)[127], 127 * 3000.0 / 128);
    EXPECT_EQ(runner.output(0)[127], 127 * (kSampleRate / 2) / 128);
}

TEST_F(QLOpPitchTrackerTest, BlocksAllocateNothing)
{
    QLOpPitchTracker op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, sineBlock(440.0, kSampleRate, 0));
    EXPECT_EQ(allocationsDuring([&] { runner.runBlocks(4); }), 0);
}

}   // namespace op_pitch_tracker_test
}   // namespace quorlane
