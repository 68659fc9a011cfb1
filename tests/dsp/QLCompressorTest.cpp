#include "dsp/QLCompressor.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorlane {
namespace compressor_test {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kChunk = QLCompressor::kChunk;

/** A limiter as the output operator sets it up: threshold 0.8, max volume 1, 0.1 s roll-off. */
class QLCompressorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        limiter.init(1, kRate);
        limiter.setMaxVolume(1.0);
        limiter.setRolloff(0.1);
        limiter.setThreshold(0.8);
    }

    /** Runs in through the limiter in 256-sample blocks (in is padded to whole blocks). */
    std::vector<double> run(std::vector<double> in)
    {
        in.resize((in.size() + kBlock - 1) / kBlock * kBlock, 0.0);
        for (std::size_t at = 0; at < in.size(); at += kBlock)
            limiter.compressInPlace(in.data() + at, kBlock);
        return in;
    }

    QLCompressor limiter;
};

TEST_F(QLCompressorTest, SignalBelowThresholdPassesUnchangedOneChunkLate)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> dist(-0.8, 0.8);
    std::vector<double> in(8 * kBlock);
    for (double& x : in)
        x = dist(rng);
    const std::vector<double> out = run(in);
    for (int i = 0; i < kChunk; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], 0.0);
    for (std::size_t i = kChunk; i < out.size(); ++i)
        ASSERT_EQ(out[i], in[i - kChunk]) << i;
}

TEST_F(QLCompressorTest, SinglePeakIsAttenuatedAheadAndReleasedWithinTheRolloff)
{
    // A steady 0.5 with one sample of 1.0 in chunk 20: required divisor 1.0 + 1 - 0.8 = 1.2.
    constexpr int kPeakChunk = 20;
    std::vector<double> in(static_cast<std::size_t>(kBlock * 24), 0.5);
    in[static_cast<std::size_t>(kPeakChunk * kChunk + 7)] = 1.0;
    const std::vector<double> out = run(in);
    auto gain = [&](int chunk, int i) {
        const std::size_t at = static_cast<std::size_t>((chunk + 1) * kChunk + i);   // one chunk late
        return out[at] / in[at - kChunk];
    };

    for (int i = 0; i < kChunk; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(gain(kPeakChunk - 2, i), 1.0);
        EXPECT_NEAR(gain(kPeakChunk - 1, i), 1.0 + i * (1.0 / 1.2 - 1.0) / 32.0, 1e-12);   // the ramp down ahead
        EXPECT_NEAR(gain(kPeakChunk, i), 1.0 / 1.2, 1e-12);                                // the peak's chunk
    }
    EXPECT_NEAR(out[static_cast<std::size_t>((kPeakChunk + 1) * kChunk + 7)], 1.0 / 1.2, 1e-12);

    // The release: 4800 samples are 150 chunks; the gain never falls again and is exactly 1
    // once the roll-off has passed.
    ASSERT_EQ(limiter.getRolloffChunks(), 150.0);
    double previous = gain(kPeakChunk, kChunk - 1);
    int firstUnity = -1;
    for (int c = kPeakChunk + 1; c < kPeakChunk + 170; ++c)
        for (int i = 0; i < kChunk; ++i)
        {
            const double g = gain(c, i);
            ASSERT_GE(g, previous - 1e-15) << c << ":" << i;
            ASSERT_LE(g, 1.0);
            previous = g;
            if (g == 1.0 && firstUnity < 0)
                firstUnity = c;
        }
    EXPECT_GT(firstUnity, kPeakChunk + 1);
    EXPECT_LE(firstUnity, kPeakChunk + 1 + 150);
    EXPECT_EQ(gain(kPeakChunk + 160, 0), 1.0);
}

TEST_F(QLCompressorTest, OutputStaysBelowMaxVolumeForLoudBursts)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> in(40 * kBlock);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = dist(rng) * ((i / 1000) % 3 == 1 ? 6.0 : 0.7);
    for (double v : run(in))
        ASSERT_LT(std::fabs(v), 1.0);
}

TEST_F(QLCompressorTest, ResetKeepsTheDivisorAndClearsTheDelay)
{
    std::vector<double> loud(kBlock, 3.0);
    limiter.compressInPlace(loud.data(), kBlock);
    const double divisor = limiter.getDivisor();
    ASSERT_GT(divisor, 1.0);
    limiter.reset();
    EXPECT_EQ(limiter.getDivisor(), divisor);
    std::vector<double> quiet(kBlock, 0.1);
    limiter.compressInPlace(quiet.data(), kBlock);
    for (int i = 0; i < kChunk; ++i)
        EXPECT_EQ(quiet[static_cast<std::size_t>(i)], 0.0);   // the delayed chunk was cleared
}

TEST_F(QLCompressorTest, RecoversAfterNonFiniteInput)
{
    std::vector<double> in(static_cast<std::size_t>(kBlock * 40), 0.5);
    in[100] = std::numeric_limits<double>::infinity();
    in[300] = std::nan("");
    const std::vector<double> out = run(in);
    for (std::size_t i = out.size() - kBlock; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.5) << i;
}

struct RolloffCase
{
    const char* name;
    double rate;
    double seconds;
    double chunks;
};

class QLCompressorRolloff : public ::testing::TestWithParam<RolloffCase>
{};

TEST_P(QLCompressorRolloff, CountsWholeChunks)
{
    const RolloffCase& c = GetParam();
    QLCompressor limiter;
    limiter.init(1, c.rate);
    limiter.setRolloff(c.seconds);
    EXPECT_EQ(limiter.getRolloffChunks(), c.chunks);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLCompressorRolloff,
                         ::testing::Values(RolloffCase{"DefaultAt44100", 44100.0, 0.10000000149011612, 137.0},
                                           RolloffCase{"HalfSecondAt48000", 48000.0, 0.5, 750.0},
                                           RolloffCase{"ShorterThanAChunk", 48000.0, 0.0005, 0.0},
                                           RolloffCase{"NegativeIsNoRelease", 48000.0, -1.0, 0.0},
                                           RolloffCase{"NanIsNoRelease", 48000.0, std::nan(""), 0.0},
                                           RolloffCase{"HugeSaturates", 48000.0, 1e12, 67108863.0}),
                         [](const ::testing::TestParamInfo<RolloffCase>& info) { return std::string(info.param.name); });

TEST(QLCompressor, WithoutRolloffTheGainReturnsAtOnce)
{
    QLCompressor limiter;
    limiter.init(1, kRate);
    limiter.setThreshold(0.8);
    limiter.setRolloff(0.0);
    std::vector<double> in(4 * kBlock, 0.5);
    in[10] = 2.0;
    for (std::size_t at = 0; at < in.size(); at += kBlock)
        limiter.compressInPlace(in.data() + at, kBlock);
    // Peak in chunk 0, written in chunk 1 at 1 / 2.2; chunk 2 still starts from that divisor,
    // and from chunk 3 on the signal is untouched.
    EXPECT_NEAR(in[kChunk + 10], 2.0 / 2.2, 1e-12);
    for (std::size_t i = 3 * kChunk; i < in.size(); ++i)
        ASSERT_EQ(in[i], 0.5) << i;
}

TEST(QLCompressor, SamplesAfterTheLastWholeChunkAreLeftAlone)
{
    QLCompressor limiter;
    limiter.init(1, kRate);
    std::vector<double> io(kChunk + 5, 0.25);
    limiter.compressInPlace(io.data(), static_cast<int>(io.size()));
    for (int i = 0; i < kChunk; ++i)
        EXPECT_EQ(io[static_cast<std::size_t>(i)], 0.0);
    for (std::size_t i = kChunk; i < io.size(); ++i)
        EXPECT_EQ(io[i], 0.25);
}

// A limiter alike with another (checked before the block) may take that one's result and state
// instead of running: it must then go on exactly as if it had run, through a peak's release.
TEST(QLCompressor, TakingAnAlikeLimitersStateContinuesAsIfItHadRun)
{
    const auto limiter = [](double threshold) {
        QLCompressor c;
        c.init(1, kRate);
        c.setRolloff(0.01);
        c.setThreshold(threshold);
        return c;
    };
    QLCompressor leader = limiter(0.8), follower = limiter(0.8), reference = limiter(0.8);
    std::mt19937 gen(99);
    std::uniform_real_distribution<double> loud(-3.0, 3.0);
    for (int block = 0; block < 12; ++block)
    {
        std::vector<double> in(kBlock);
        for (double& x : in)
            x = block % 4 == 1 ? loud(gen) : 0.1 * loud(gen);   // peaks, then releases
        std::vector<double> a = in, b = in;
        ASSERT_TRUE(follower.limitsAlike(leader)) << "block " << block;
        leader.compressInPlace(a.data(), kBlock);
        follower.copyRunningState(leader);
        reference.compressInPlace(b.data(), kBlock);
        ASSERT_EQ(a, b) << "block " << block;
        EXPECT_EQ(follower.getDivisor(), reference.getDivisor());
    }
    // ...and the follower, left to run alone now, still matches the reference.
    std::vector<double> a(kBlock, 2.5), b(kBlock, 2.5);
    follower.compressInPlace(a.data(), kBlock);
    reference.compressInPlace(b.data(), kBlock);
    EXPECT_EQ(a, b);

    // A limiter with other settings, or with other samples waiting, is not alike.
    EXPECT_FALSE(limiter(0.5).limitsAlike(limiter(0.8)));
    QLCompressor waiting = limiter(0.8);
    std::vector<double> one(kChunk, 0.0);
    one[3] = 0.25;
    waiting.compressInPlace(one.data(), kChunk);
    EXPECT_FALSE(waiting.limitsAlike(limiter(0.8)));
}

}   // namespace compressor_test
}   // namespace quorlane
