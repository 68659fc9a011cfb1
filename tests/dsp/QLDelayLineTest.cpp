#include "dsp/QLDelayLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace quorlane {
namespace delay_line_test {

// Input sample t is t + 1, so an output names the input it came from (0 is silence).
class QLDelayLineTest : public ::testing::Test
{
protected:
    QLDelayLineTest()
    {
        delay.init(1, 1000);
        delay.reset();
    }

    std::vector<double> run(int n)
    {
        std::vector<double> in(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
            in[k] = static_cast<double>(++time);
        delay.process(n, in.data(), out.data());
        return out;
    }

    QLDelayLine delay{2000};
    long time = 0;
};

TEST_F(QLDelayLineTest, HalfRatioDelaysByHalfTheRingAfterCrossfade)
{
    run(256 * 4);   // fill the ring
    delay.setDelayDurRatio(0.5);
    EXPECT_EQ(delay.getDelay(), 500);
    EXPECT_TRUE(delay.isCrossfading());
    run(256);
    EXPECT_FALSE(delay.isCrossfading());
    const long firstTime = time + 1;
    const std::vector<double> out = run(256);
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(out[k], static_cast<double>(firstTime + k - 500)) << k;
}

TEST_F(QLDelayLineTest, CrossfadeBlendsOldAndNewDelay)
{
    delay.setDelayDurRatio(0.1);   // 100
    run(256);
    run(512);
    delay.setDelayDurRatio(0.3);   // 300
    const long t0 = time + 1;
    const std::vector<double> out = run(256);
    for (int k : {0, 1, 128, 255})
    {
        const double w = k / 256.0;
        EXPECT_DOUBLE_EQ(out[k], (t0 + k - 300) * w + (t0 + k - 100) * (1.0 - w)) << k;
    }
}

TEST_F(QLDelayLineTest, RatioDuringCrossfadeWaitsForItsEnd)
{
    delay.setDelayDurRatio(0.5);
    delay.setDelayDurRatio(0.25);
    EXPECT_EQ(delay.getDelay(), 500);
    run(128);
    EXPECT_EQ(delay.getDelay(), 500);
    run(128);   // the first crossfade ends here and the kept ratio starts the next
    EXPECT_EQ(delay.getDelay(), 250);
    EXPECT_TRUE(delay.isCrossfading());
    run(256);
    EXPECT_FALSE(delay.isCrossfading());
    run(512);
    const long firstTime = time + 1;
    const std::vector<double> out = run(64);
    EXPECT_EQ(out[0], static_cast<double>(firstTime - 250));
}

struct RatioCase
{
    const char* name;
    double ratio;
    int delay;
};

class QLDelayLineRatio : public ::testing::TestWithParam<RatioCase>
{};

TEST_P(QLDelayLineRatio, GivesDelayInsideTheRing)
{
    QLDelayLine delay(1000);
    delay.init(1, 1000);
    delay.reset();
    delay.setDelayDurRatio(GetParam().ratio);
    EXPECT_EQ(delay.getDelay(), GetParam().delay);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLDelayLineRatio,
                         ::testing::Values(RatioCase{"Zero", 0.0, 1}, RatioCase{"Whole", 0.5, 500}, RatioCase{"RoundsUp", 0.5001, 501},
                                           RatioCase{"One", 1.0, 1000}, RatioCase{"AboveOne", 3.0, 1000}, RatioCase{"Negative", -2.0, 1},
                                           RatioCase{"NaN", std::numeric_limits<double>::quiet_NaN(), 1},
                                           RatioCase{"Infinity", std::numeric_limits<double>::infinity(), 1000}),
                         [](const ::testing::TestParamInfo<RatioCase>& info) { return std::string(info.param.name); });

// The per-sample path (delay below two blocks) and the block-copy path (two blocks or more)
// give the same signal.
TEST(QLDelayLine, BlockCopyMatchesSampleBySample)
{
    auto render = [](int block) {
        QLDelayLine delay(1200);
        delay.init(1, 1200);
        delay.reset();
        delay.setDelayDurRatio(0.25);   // 300: below 2 x 256, at least 2 x 64
        std::vector<double> all;
        for (int t = 0; t < 2048; t += block)
        {
            std::vector<double> in(static_cast<std::size_t>(block)), out(static_cast<std::size_t>(block));
            for (int k = 0; k < block; ++k)
                in[k] = t + k + 1;
            delay.process(block, in.data(), out.data());
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    };
    const std::vector<double> sampled = render(256), copied = render(64);
    ASSERT_EQ(sampled.size(), copied.size());
    for (std::size_t t = 512; t < sampled.size(); ++t)
    {
        ASSERT_EQ(sampled[t], copied[t]) << t;
        ASSERT_EQ(sampled[t], static_cast<double>(t + 1 - 300)) << t;
    }
}

// A delay of the whole ring is L samples on every path: per sample (rings below two blocks),
// during the crossfade to it and by block copy; reading after the write made it 0.
struct WholeRingCase
{
    const char* name;
    int ring;
    int block;
};

class QLDelayLineWholeRing : public ::testing::TestWithParam<WholeRingCase>
{};

TEST_P(QLDelayLineWholeRing, DelaysByTheRingLength)
{
    const WholeRingCase& c = GetParam();
    QLDelayLine delay(c.ring);
    delay.init(1, c.ring);
    delay.reset();
    delay.setDelayDurRatio(1.0);
    ASSERT_EQ(delay.getDelay(), c.ring);
    std::vector<double> all;
    for (int t = 0; t < 4 * c.ring + 1024; t += c.block)
    {
        std::vector<double> in(static_cast<std::size_t>(c.block)), out(static_cast<std::size_t>(c.block));
        for (int k = 0; k < c.block; ++k)
            in[k] = t + k + 1;
        delay.process(c.block, in.data(), out.data());
        all.insert(all.end(), out.begin(), out.end());
    }
    // The first 256 samples crossfade from the reset's delay; from then on the ring alone.
    const auto ring = static_cast<std::size_t>(c.ring);
    for (std::size_t t = std::max<std::size_t>(ring, 256); t < all.size(); ++t)
        ASSERT_EQ(all[t], static_cast<double>(t + 1 - ring)) << t;
    for (std::size_t t = 0; t + 1 < ring; ++t)
        ASSERT_EQ(all[t], 0.0) << t;
}

INSTANTIATE_TEST_SUITE_P(Cases, QLDelayLineWholeRing,
                         ::testing::Values(WholeRingCase{"ShortRingPerSample", 100, 256}, WholeRingCase{"MinimumRing", 5, 256},
                                           WholeRingCase{"JustBelowTwoBlocks", 511, 256}, WholeRingCase{"BlockCopy", 600, 256},
                                           WholeRingCase{"ShortBlocksCopy", 300, 64}, WholeRingCase{"OddBlocks", 257, 100}),
                         [](const ::testing::TestParamInfo<WholeRingCase>& info) { return std::string(info.param.name); });

// A block longer than the crossfade keeps the new delay after the crossfade's 256 samples
// instead of overshooting past it.
TEST(QLDelayLine, LongBlockHoldsNewDelayAfterCrossfade)
{
    QLDelayLine delay(1000);
    delay.init(1, 1000);
    delay.reset();
    delay.setDelayDurRatio(0.1);
    std::vector<double> in(400), out(400);
    for (int block = 0; block < 3; ++block)
    {
        for (int k = 0; k < 400; ++k)
            in[k] = block * 400 + k + 1;
        if (block == 2)
            delay.setDelayDurRatio(0.2);
        delay.process(400, in.data(), out.data());
    }
    for (int k = 256; k < 400; ++k)
        EXPECT_EQ(out[k], in[k] - 200) << k;
}

TEST(QLDelayLine, RingLengthStaysWithinCapacity)
{
    QLDelayLine delay(100);
    delay.init(1, 100000);
    EXPECT_EQ(delay.getRingLength(), 100);
    delay.reset();
    delay.setDelayDurRatio(1.0);
    std::vector<double> in(64, 1.0), out(64);
    for (int i = 0; i < 10; ++i)
        delay.process(64, in.data(), out.data());   // ASan: every access inside the 100 samples
    delay.init(1, 2);
    EXPECT_EQ(delay.getRingLength(), 5);
}

TEST(QLDelayLine, ShorterRingBringsPositionsInside)
{
    QLDelayLine delay(1000);
    delay.init(1, 1000);
    delay.reset();
    delay.setDelayDurRatio(0.9);
    std::vector<double> in(256, 1.0), out(256);
    delay.process(256, in.data(), out.data());
    delay.process(256, in.data(), out.data());
    delay.init(1, 10);   // positions near 512 and a delay of 900 must not survive
    EXPECT_LE(delay.getDelay(), 10);
    delay.process(256, in.data(), out.data());
    delay.setDelayDurRatio(1.0);
    delay.process(256, in.data(), out.data());
}

TEST(QLDelayLine, ZeroCapacityWritesSilence)
{
    QLDelayLine delay(0);
    delay.init(1, 50);
    delay.reset();
    delay.setDelayDurRatio(0.5);
    std::vector<double> in(16, 1.0), out(16, 3.0);
    delay.process(16, in.data(), out.data());
    EXPECT_EQ(out, std::vector<double>(16, 0.0));
}

TEST_F(QLDelayLineTest, CopyHasOwnStorageAndSameState)
{
    delay.setDelayDurRatio(0.2);
    run(300);
    std::unique_ptr<QLObject> copy(delay.ptrCopy());
    auto* twin = dynamic_cast<QLDelayLine*>(copy.get());
    ASSERT_NE(twin, nullptr);
    EXPECT_STREQ(twin->getClassName(), "QLDelayLine");
    std::vector<double> in(100, 5.0), a(100), b(100);
    delay.process(100, in.data(), a.data());
    twin->process(100, in.data(), b.data());
    EXPECT_EQ(a, b);
}

// A block of one value taken whole (processUniform) gives the bits process() gives it, block
// after block, through whatever came before: the ring filling up, crossfades, a value with other
// bits (-0.0 after +0.0), a ring made anew without clearing, short blocks, a ring shorter than a
// block. Where the answer is true the block would have held the value in every sample.
struct UniformStep
{
    enum Kind
    {
        kValue,   // n samples of value
        kRamp,    // n samples that differ
        kRatio,   // setDelayDurRatio(value)
        kRing,    // init(0, n): a new ring length, nothing cleared
        kCopy,    // the line goes on as its copy
    } kind;
    double value;
    int n;
};

struct UniformCase
{
    const char* name;
    int ring;
    std::vector<UniformStep> steps;
    int takenWhole;   // blocks that answered true
};

class QLDelayLineUniform : public ::testing::TestWithParam<UniformCase>
{};

TEST_P(QLDelayLineUniform, GivesTheBitsOfTheSampleLoop)
{
    const UniformCase& c = GetParam();
    QLDelayLine reference(1000);
    auto subject = std::make_unique<QLDelayLine>(1000);
    for (QLDelayLine* line : {&reference, subject.get()})
    {
        line->init(1, c.ring);
        line->reset();
    }
    const auto bits = [](double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    int whole = 0;
    double t = 0.0;
    for (std::size_t s = 0; s < c.steps.size(); ++s)
    {
        const UniformStep& step = c.steps[s];
        std::vector<double> in(static_cast<std::size_t>(std::max(step.n, 1))), a(in.size()), b(in.size(), -7.0);
        switch (step.kind)
        {
        case UniformStep::kRatio:
            reference.setDelayDurRatio(step.value);
            subject->setDelayDurRatio(step.value);
            continue;
        case UniformStep::kRing:
            reference.init(0, step.n);
            subject->init(0, step.n);
            continue;
        case UniformStep::kCopy:
            subject.reset(static_cast<QLDelayLine*>(subject->ptrCopy()));
            continue;
        case UniformStep::kRamp:
            for (double& x : in)
                x = ++t;
            reference.process(step.n, in.data(), a.data());
            subject->process(step.n, in.data(), b.data());
            break;
        case UniformStep::kValue:
            std::fill(in.begin(), in.end(), step.value);
            reference.process(step.n, in.data(), a.data());
            if (subject->processUniform(step.n, step.value, b.data()))
            {
                ++whole;
                std::fill(b.begin(), b.end(), step.value);   // what the answer stands for
            }
            break;
        }
        for (std::size_t k = 0; k < a.size(); ++k)
            ASSERT_EQ(bits(a[k]), bits(b[k])) << "step " << s << ", sample " << k;
    }
    EXPECT_EQ(whole, c.takenWhole);
}

using US = UniformStep;
INSTANTIATE_TEST_SUITE_P(
    Cases, QLDelayLineUniform,
    ::testing::Values(
        // A reset ring holds +0.0 throughout: silence is taken whole from the start.
        UniformCase{"SilenceAfterReset", 300, {{US::kValue, 0.0, 256}, {US::kValue, 0.0, 256}, {US::kValue, 0.0, 256}}, 3},
        // -0.0 is not +0.0: taken whole only once the ring holds nothing else (2 x 256 >= 300).
        UniformCase{"NegativeZeroAfterZero", 300, {{US::kValue, -0.0, 256}, {US::kValue, -0.0, 256}, {US::kValue, -0.0, 256}, {US::kValue, -0.0, 256}}, 2},
        UniformCase{"ValueFillsTheRing", 300, {{US::kRamp, 0, 256}, {US::kValue, 0.5, 256}, {US::kValue, 0.5, 256}, {US::kValue, 0.5, 256}, {US::kRamp, 0, 100}, {US::kValue, 0.5, 256}, {US::kValue, 0.5, 256}, {US::kValue, 0.5, 256}}, 2},
        // Short blocks and a crossfade (the whole-ring delay to half of it) in the middle.
        UniformCase{"CrossfadeOnTheWay", 300, {{US::kValue, 2.0, 37}, {US::kValue, 2.0, 37}, {US::kValue, 2.0, 256}, {US::kValue, 2.0, 37}, {US::kRatio, 0.5, 0}, {US::kValue, 2.0, 200}, {US::kValue, 2.0, 37}, {US::kValue, 2.0, 37}, {US::kValue, 2.0, 37}, {US::kValue, 3.0, 256}, {US::kRamp, 0, 37}, {US::kValue, 3.0, 256}, {US::kValue, 3.0, 256}, {US::kValue, 3.0, 256}}, 3},
        // A new ring length keeps samples it did not write: nothing is taken whole until it
        // is filled again.
        UniformCase{"RingMadeAnew", 300, {{US::kValue, 0.0, 256}, {US::kRing, 0, 600}, {US::kValue, 0.0, 256}, {US::kValue, 0.0, 256}, {US::kValue, 0.0, 256}, {US::kValue, 0.0, 256}, {US::kRamp, 0, 256}, {US::kRing, 0, 100}, {US::kValue, 4.0, 100}, {US::kValue, 4.0, 100}}, 3},
        // The delay below a block reads what the block writes.
        UniformCase{"RingShorterThanABlock", 5, {{US::kRamp, 0, 256}, {US::kValue, 1.5, 256}, {US::kValue, 1.5, 3}, {US::kValue, -1.5, 3}, {US::kValue, -1.5, 3}, {US::kValue, -1.5, 256}}, 2},
        UniformCase{"CopyKeepsTheCount", 300, {{US::kValue, 6.0, 256}, {US::kValue, 6.0, 256}, {US::kCopy, 0, 0}, {US::kValue, 6.0, 256}}, 1}),
    [](const ::testing::TestParamInfo<UniformCase>& info) { return std::string(info.param.name); });

}   // namespace delay_line_test
}   // namespace quorlane
