/*
 * Tests QLNoiseGenerator's white, brown and modulated noise by running a second QLRandom from the
 * same seed as the shared one, so every expected sample is the next draw the generator itself must
 * make. Predictions must be read in the order the generator consumes draws, and nothing else may
 * draw from the shared generator between seed() and the check. The cases cover brown steps
 * reflected at the unit range, clamping of the deviation, hold intervals in milliseconds turned
 * into sample counts, gliding interpolation, reset and copying.
 */
#include "dsp/QLNoiseGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/QLRandom.h"
#include "core/QLRange.h"

namespace quorlane {
namespace noise_generator_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The generator draws from the shared random generator; a second generator with the same seed
// predicts its draws.
class QLNoiseGeneratorTest : public ::testing::Test
{
protected:
    // Must run before the generator's first draw; a draw between seeding and prediction would put
    // the two sequences out of step for the rest of the test.
    void seed(std::int64_t s)
    {
        QLRandom::getInstance()->setSeed(s);
        predictor.setSeed(s);
    }

    // Next predicted draw over the span that begins at start: (-1, 2) covers -1 to 1 and (-0.25,
    // 0.5) covers ±0.25.
    double nextDraw(double start, double span) { return predictor.getFloat(QLFRange(start, span)); }

    // Kept apart from the shared instance, so reading predictions never consumes the generator's
    // own draws.
    QLRandom predictor;
};

TEST_F(QLNoiseGeneratorTest, WhiteNoiseIsUniformDraws)
{
    QLNoiseGenerator noise;
    noise.init(1, 48000.0);
    seed(42);
    std::vector<double> out(64);
    // Sample k must equal the predictor's k-th draw over -1 to 1.
    noise.getWhiteNoise(out.data(), 64);
    for (double v : out)
        EXPECT_EQ(v, nextDraw(-1.0, 2.0));
}

TEST_F(QLNoiseGeneratorTest, AddWhiteNoiseStaysWithinAmplitude)
{
    QLNoiseGenerator noise;
    seed(7);
    std::vector<double> io(1000, 0.5);
    // With amplitude 0.25, each of the 1000 samples gets a draw spanning ±0.25 added to its 0.5;
    // this test makes no init call.
    noise.addWhiteNoise(io.data(), 0.25, 1000);
    for (double v : io)
    {
        EXPECT_EQ(v, 0.5 + nextDraw(-0.25, 0.5));
        EXPECT_LE(std::abs(v - 0.5), 0.25);
    }
}

// A step past 1 comes back inside as far as it overshot: 1.2 gives 0.8, -1.2 gives -0.8.
TEST_F(QLNoiseGeneratorTest, BrownStepPastTheEdgeIsReflected)
{
    for (double sign : {1.0, -1.0})
    {
        std::int64_t s = 0;
        double u = 0.0;
        for (;; ++s)   // the first seed whose first step overshoots in this direction
        {
            predictor.setSeed(s);
            // The first brown step is predicted as a draw over ±1.5, the deviation of 1.5 times a
            // scalar of 1, so u beyond 1 in the sign's direction means the walk from 0 overshoots.
            u = predictor.getFloat(QLFRange(-1.5, 3.0));
            if (u * sign > 1.0)
                break;
        }
        seed(s);
        QLNoiseGenerator noise;
        noise.init(1, 48000.0);
        const double deviation = 1.5;
        double out = 0.0;
        noise.getBrownNoise(&out, &deviation, 1.0, 1);
        // The overshoot |u| - 1 comes off 1, which gives 2 - |u| with the sign of the step.
        EXPECT_DOUBLE_EQ(out, sign * (2.0 - std::abs(u))) << u;
    }
}

TEST_F(QLNoiseGeneratorTest, BrownWalkNeverLeavesUnitRange)
{
    QLNoiseGenerator noise;
    noise.init(1, 48000.0);
    seed(99);
    // ASSERT stops at the first sample that leaves the range, so one broken step does not flood
    // the log with 20000 failures.
    std::vector<double> deviation(20000, 0.7), out(20000);
    deviation[10] = 1e9;    // clamped to 32768
    deviation[11] = kNaN;   // counts as -32768
    noise.getBrownNoise(out.data(), deviation.data(), 1.0, 20000);
    for (double v : out)
    {
        ASSERT_GE(v, -1.0);
        ASSERT_LE(v, 1.0);
    }
}

TEST_F(QLNoiseGeneratorTest, BrownDeviationIsClampedAndNanCountsAsLargest)
{
    std::vector<std::vector<double>> outs;
    for (double d : {32768.0, 1e12, -1e12, kNaN})
    {
        QLNoiseGenerator noise;
        // Each run is reseeded with 5, so all four consume the same draws, and equal outputs mean
        // that 1e12, -1e12 and NaN act as a deviation of 32768 does.
        seed(5);
        std::vector<double> deviation(32, d), out(32);
        noise.getBrownNoise(out.data(), deviation.data(), 1.0 / 65536.0, 32);
        outs.push_back(out);
    }
    for (std::size_t i = 1; i < outs.size(); ++i)
        EXPECT_EQ(outs[i], outs[0]) << i;
}

// After construction the countdown stands at 1: the first sample still shows the held target
// (0) and the first value is drawn on the second sample.
TEST_F(QLNoiseGeneratorTest, ModulatedWhiteHoldsEachValueForTheInterval)
{
    QLNoiseGenerator noise;
    noise.init(1, 4000.0);   // 4 samples per millisecond
    seed(11);
    const double interval = 1.0, deviation = 0.0;
    std::vector<double> out(13);
    noise.getModulatedNoise(out.data(), &interval, &deviation, 1.0, 13, 1.0, 123.0);
    EXPECT_EQ(out[0], 0.0);
    // Thirteen samples are the held 0 followed by three blocks of four; block b covers samples
    // 4b+1 to 4b+4 and holds one new draw.
    for (int block = 0; block < 3; ++block)
    {
        const double value = nextDraw(-1.0, 2.0);
        for (int k = 1; k <= 4; ++k)
            EXPECT_EQ(out[block * 4 + k], value) << block << " " << k;
    }
}

TEST_F(QLNoiseGeneratorTest, ModulatedInterpolationGlidesToEachValue)
{
    QLNoiseGenerator noise;
    noise.init(1, 4000.0);
    // Mode 1 glides linearly toward each new target across the interval instead of holding it.
    noise.setInterpolationMode(1);
    seed(12);
    const double interval = 1.0, deviation = 0.0;
    std::vector<double> out(5);
    noise.getModulatedNoise(out.data(), &interval, &deviation, 1.0, 5, 1.0, 1.0);
    EXPECT_EQ(out[0], 1.0);   // the constructed glide step of 1 is taken once before the first draw
    const double target = nextDraw(-1.0, 2.0);
    // The distance from 1 to the target is split over the interval's 4 samples, so out[4] reaches
    // the target after four additions, within rounding.
    const double step = (target - 1.0) / 4;
    EXPECT_DOUBLE_EQ(out[1], 1.0 + step);
    EXPECT_DOUBLE_EQ(out[2], 1.0 + step + step);
    EXPECT_NEAR(out[4], target, 1e-12);
}

TEST_F(QLNoiseGeneratorTest, IntervalBelowOneSampleDrawsEverySample)
{
    // Intervals of 0, 0.1 ms (0.4 samples), negative and NaN all give a hold shorter than one
    // sample, so every sample after the held 0 is a fresh draw.
    for (double interval : {0.0, 0.1, -5.0, kNaN})
    {
        QLNoiseGenerator noise;
        noise.init(1, 4000.0);
        seed(13);
        const double deviation = 0.0;
        std::vector<double> out(6);
        noise.getModulatedNoise(out.data(), &interval, &deviation, 1.0, 6, 1.0, 1.0);
        EXPECT_EQ(out[0], 0.0);
        for (int k = 1; k < 6; ++k)
            EXPECT_EQ(out[k], nextDraw(-1.0, 2.0)) << interval;
    }
}

TEST_F(QLNoiseGeneratorTest, HugeIntervalHoldsWithoutWrapping)
{
    QLNoiseGenerator noise;
    noise.init(1, 48000.0);
    seed(14);
    // 1e30 ms at 48 samples per ms is far past any integer sample count, yet the first draw must
    // stay held for all 511 remaining samples.
    const double interval = 1e30, deviation = 0.0;
    std::vector<double> out(512);
    noise.getModulatedNoise(out.data(), &interval, &deviation, 1.0, 512, 1.0, 1.0);
    const double held = nextDraw(-1.0, 2.0);
    for (int k = 1; k < 512; ++k)
        ASSERT_EQ(out[k], held);
}

TEST_F(QLNoiseGeneratorTest, ModulatedBrownStepsFromTheLastValue)
{
    QLNoiseGenerator noise;
    noise.init(1, 1000.0);   // 1 sample per millisecond
    noise.setNoiseType(kNoiseBrown);
    seed(15);
    // At 1 sample per ms a new step comes every sample, and a deviation of 0.2 times a scalar of
    // 0.5 keeps each step within ±0.1 of the previous value, starting from 0.
    const double interval = 1.0, deviation = 0.2;
    std::vector<double> out(50);
    noise.getModulatedNoise(out.data(), &interval, &deviation, 0.5, 50, 1.0, 1.0);
    double value = 0.0;
    for (double v : out)
    {
        EXPECT_LE(std::abs(v - value), 0.1 + 1e-12);
        value = v;
    }
    // reset returns the walk to 0, so after reseeding, the first output is a single step taken
    // from 0.
    noise.reset();
    double first = 0.0;
    seed(16);
    noise.getModulatedNoise(&first, &interval, &deviation, 0.5, 1, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(first, nextDraw(-0.1, 0.2));   // after reset the walk starts again at 0
}

// No seeding: at 3 ms per value and 1000 Hz, sample 5 still falls inside the hold that began at
// sample 4, so neither generator draws and a equals b only if the copy carries the held value and
// the countdown.
TEST(QLNoiseGenerator, CopyCarriesSettingsAndState)
{
    QLNoiseGenerator noise;
    noise.init(1, 1000.0);
    noise.setNoiseType(kNoiseBrown);
    const double interval = 3.0, deviation = 0.5;
    std::vector<double> out(5);
    noise.getModulatedNoise(out.data(), &interval, &deviation, 1.0, 5, 1.0, 1.0);
    std::unique_ptr<QLObject> copy(noise.ptrCopy());
    auto* twin = dynamic_cast<QLNoiseGenerator*>(copy.get());
    ASSERT_NE(twin, nullptr);
    EXPECT_STREQ(twin->getClassName(), "QLNoiseGenerator");
    double a = 0.0, b = 0.0;
    noise.getModulatedNoise(&a, &interval, &deviation, 1.0, 1, 1.0, 1.0);   // within the held interval
    twin->getModulatedNoise(&b, &interval, &deviation, 1.0, 1, 1.0, 1.0);
    EXPECT_EQ(a, b);
}

}   // namespace noise_generator_test
}   // namespace quorlane
