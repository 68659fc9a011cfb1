#include "dsp/QLDcFilter.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "dsp/QLPcmAnalyzer.h"

#include <gtest/gtest.h>

namespace quorlane {
namespace dc_filter_test {

constexpr double kAlpha = 0.9950000047683716;

TEST(QLDcFilter, ConstantInputDecaysByAlphaPerSample)
{
    QLDcFilter f;
    std::vector<double> io(512, 1.0);
    f.filterInPlace(io.data(), 256);
    f.filterInPlace(io.data() + 256, 256);   // the state carries across blocks
    EXPECT_EQ(io[0], kAlpha);
    for (std::size_t i = 1; i < io.size(); ++i)
        ASSERT_NEAR(io[i] / io[i - 1], kAlpha, 1e-12) << i;
}

TEST(QLDcFilter, RemovesTheOffsetOfASine)
{
    QLDcFilter f;
    std::vector<double> io(48000);
    for (std::size_t i = 0; i < io.size(); ++i)
        io[i] = 0.7 + 0.2 * std::sin(0.05 * static_cast<double>(i));
    f.filterInPlace(io.data(), static_cast<int>(io.size()));
    double mean = 0.0;
    for (std::size_t i = io.size() - 4800; i < io.size(); ++i)
        mean += io[i];
    EXPECT_NEAR(mean / 4800.0, 0.0, 2e-3);
}

struct BrokenEndCase
{
    const char* name;
    double value;
};

class QLDcFilterRecovery : public ::testing::TestWithParam<BrokenEndCase>
{};

TEST_P(QLDcFilterRecovery, BlockEndingBrokenClearsTheStateAfterTheBlock)
{
    QLDcFilter f;
    std::vector<double> bad = {0.3, 0.4, GetParam().value, 0.5};
    f.filterInPlace(bad.data(), 3);   // ends on the broken value
    EXPECT_FALSE(std::isfinite(bad[2]));

    QLDcFilter fresh;
    std::vector<double> next(64, 0.25), expected(64, 0.25);
    f.filterInPlace(next.data(), 64);
    fresh.filterInPlace(expected.data(), 64);
    EXPECT_EQ(next, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLDcFilterRecovery,
                         ::testing::Values(BrokenEndCase{"NaN", std::nan("")},
                                           BrokenEndCase{"PlusInfinity", std::numeric_limits<double>::infinity()},
                                           BrokenEndCase{"MinusInfinity", -std::numeric_limits<double>::infinity()}),
                         [](const ::testing::TestParamInfo<BrokenEndCase>& info) { return std::string(info.param.name); });

TEST(QLDcFilter, ResetAndFeedbackFactor)
{
    QLDcFilter f;
    std::vector<double> io(8, 1.0);
    f.filterInPlace(io.data(), 8);
    f.reset();
    EXPECT_EQ(f.getInitState(), 1);
    f.setFeedbackAlpha(0.5);
    std::vector<double> again(3, 1.0);
    f.filterInPlace(again.data(), 3);
    EXPECT_EQ(again, (std::vector<double>{0.5, 0.25, 0.125}));
}

// Two channels filtered in one loop give the bits two separate calls give, across blocks, with
// different factors and states, a block that ends in NaN on one side only, and one buffer
// passed for both channels (filtered twice).
TEST(QLDcFilter, PairInOneLoopMatchesTwoSeparateCalls)
{
    constexpr int kFrames = 37;
    for (const bool sameBuffer : {false, true})
    {
        SCOPED_TRACE(sameBuffer);
        QLDcFilter a, b, refA, refB;
        b.setFeedbackAlpha(0.9);
        refB.setFeedbackAlpha(0.9);
        std::vector<double> left(kFrames), right(kFrames);
        for (int block = 0; block < 4; ++block)
        {
            for (int i = 0; i < kFrames; ++i)
            {
                left[i] = std::sin(0.3 * (block * kFrames + i)) + 0.5;
                right[i] = -0.0 + 1e300 * (i % 7 == 0) - 0.25;
            }
            if (block == 1)
                right[kFrames - 1] = std::numeric_limits<double>::quiet_NaN();
            std::vector<double> expectLeft = left, expectRight = right;
            double* pairSecond = sameBuffer ? left.data() : right.data();
            double* refSecond = sameBuffer ? expectLeft.data() : expectRight.data();
            refA.filterInPlace(expectLeft.data(), kFrames);
            refB.filterInPlace(refSecond, kFrames);
            QLDcFilter::filterPairInPlace(a, left.data(), b, pairSecond, kFrames);
            EXPECT_EQ(std::memcmp(left.data(), expectLeft.data(), sizeof(double) * kFrames), 0) << block;
            EXPECT_EQ(std::memcmp(right.data(), expectRight.data(), sizeof(double) * kFrames), 0) << block;
        }
    }
}

// Filtering a pair with its sends in one loop gives the bits of filtering it and then mixing
// each output into its send, at a fixed gain and at one ramped across the block (a send holding
// -0.0, a channel ending in NaN). Where the pair cannot run in one loop (a silent channel, a
// buffer or send given twice) the pair is filtered alone and the caller is told to mix.
TEST(QLDcFilter, PairWithSendsMatchesFilteringThenMixing)
{
    constexpr int kFrames = 37;
    const auto mix = [](double* send, const double* y, double g0, double g1) {
        const double step = (g1 - g0) / kFrames;
        for (int t = 0; t < kFrames; ++t)
            send[t] += (g0 == g1 ? g0 : g0 + step * t) * y[t];
    };
    for (const auto& [g0, g1] : {std::pair{0.8, 0.8}, std::pair{1.0, 0.25}})
    {
        SCOPED_TRACE(g1);
        QLDcFilter a, b, refA, refB;
        b.setFeedbackAlpha(0.9);
        refB.setFeedbackAlpha(0.9);
        std::vector<double> left(kFrames), right(kFrames), sendLeft(kFrames), sendRight(kFrames);
        for (int block = 0; block < 3; ++block)
        {
            for (int i = 0; i < kFrames; ++i)
            {
                left[i] = std::sin(0.3 * (block * kFrames + i)) + 0.5;
                right[i] = 1e300 * (i % 7 == 0) - 0.25;
                sendLeft[i] = i == 3 ? -0.0 : 0.01 * i;
                sendRight[i] = -0.5;
            }
            if (block == 1)
                right[kFrames - 1] = std::numeric_limits<double>::quiet_NaN();
            std::vector<double> expectLeft = left, expectRight = right, expectSendLeft = sendLeft,
                                expectSendRight = sendRight;
            QLDcFilter::filterPairInPlace(refA, expectLeft.data(), refB, expectRight.data(), kFrames);
            mix(expectSendLeft.data(), expectLeft.data(), g0, g1);
            mix(expectSendRight.data(), expectRight.data(), g0, g1);
            ASSERT_TRUE(QLDcFilter::filterPairAndSend(a, left.data(), b, right.data(), kFrames, sendLeft.data(),
                                                      sendRight.data(), g0, g1));
            EXPECT_EQ(std::memcmp(left.data(), expectLeft.data(), sizeof(double) * kFrames), 0) << block;
            EXPECT_EQ(std::memcmp(right.data(), expectRight.data(), sizeof(double) * kFrames), 0) << block;
            EXPECT_EQ(std::memcmp(sendLeft.data(), expectSendLeft.data(), sizeof(double) * kFrames), 0) << block;
            EXPECT_EQ(std::memcmp(sendRight.data(), expectSendRight.data(), sizeof(double) * kFrames), 0) << block;
        }
    }

    struct Refusal
    {
        const char* name;
        bool silentSecond;
        bool sameBuffer;
        bool sendIsSecondBuffer;
    };
    for (const Refusal& r : {Refusal{"SilentChannel", true, false, false}, Refusal{"OneBufferTwice", false, true, false},
                             Refusal{"SendIsABlock", false, false, true}})
    {
        SCOPED_TRACE(r.name);
        QLDcFilter a, b, refA, refB;
        std::vector<double> first(kFrames, 0.3), second(kFrames, r.silentSecond ? 0.0 : 0.2), send(kFrames, 0.0);
        std::vector<double> expectFirst = first, expectSecond = second;
        double* secondBlock = r.sameBuffer ? first.data() : second.data();
        double* expectSecondBlock = r.sameBuffer ? expectFirst.data() : expectSecond.data();
        refA.filterInPlace(expectFirst.data(), kFrames);
        refB.filterInPlace(expectSecondBlock, kFrames);
        EXPECT_FALSE(QLDcFilter::filterPairAndSend(a, first.data(), b, secondBlock, kFrames, send.data(),
                                                   r.sendIsSecondBuffer ? second.data() : send.data() + 1, 1.0, 1.0));
        EXPECT_EQ(first, expectFirst);
        EXPECT_EQ(second, expectSecond);
        EXPECT_EQ(send, std::vector<double>(kFrames, 0.0));
    }
}

// The peaks measured in the pair's loop are the level meter's: getPeakValue of each filtered
// block, at odd and even lengths, with an infinity in a block (its peak) and a block that turns
// NaN (left to the caller: NaN), with and without sends; a pair that does not run in one loop
// (a silent channel) measures nothing.
TEST(QLDcFilter, PairPeaksAreThePeaksOfTheFilteredBlocks)
{
    for (const int frames : {1, 2, 37, 256})
        for (const bool sending : {false, true})
        {
            SCOPED_TRACE(testing::Message() << frames << (sending ? " sending" : ""));
            QLDcFilter a, b;
            b.setFeedbackAlpha(0.9);
            std::vector<double> left(static_cast<std::size_t>(frames)), right(left.size()), sendLeft(left.size()),
                sendRight(left.size());
            for (int block = 0; block < 4; ++block)
            {
                for (int i = 0; i < frames; ++i)
                {
                    left[i] = std::sin(0.3 * (block * frames + i)) * (block + 1) + 0.5;
                    right[i] = -0.7 * (i % 5 == block);
                }
                if (block == 1)
                    left[frames - 1] = std::numeric_limits<double>::infinity();
                if (block == 2)
                    right[frames / 2] = std::numeric_limits<double>::quiet_NaN();
                double peaks[2] = {-1.0, -1.0};
                QLDcFilter::filterPairAndSend(a, left.data(), b, right.data(), frames, sending ? sendLeft.data() : nullptr,
                                              sending ? sendRight.data() : nullptr, 0.5, 0.5, peaks);
                const bool nan = block == 2;
                EXPECT_EQ(peaks[0], QLPcmAnalyzer::getPeakValue(left.data(), frames)) << block;
                if (nan)
                    EXPECT_TRUE(std::isnan(peaks[1])) << block;
                else
                    EXPECT_EQ(peaks[1], QLPcmAnalyzer::getPeakValue(right.data(), frames)) << block;
            }
        }
    QLDcFilter a, b;
    std::vector<double> sounding(16, 0.5), silent(16, 0.0);
    double peaks[2] = {-1.0, -1.0};
    QLDcFilter::filterPairAndSend(a, sounding.data(), b, silent.data(), 16, nullptr, nullptr, 1.0, 1.0, peaks);
    EXPECT_TRUE(std::isnan(peaks[0]) && std::isnan(peaks[1]));
}

// Blocks of zeros after fresh, cleared and ringing states, and zeros with a -0.0 among them,
// give exactly the recursion's bits (alone and as a pair).
TEST(QLDcFilter, ZeroBlocksGiveTheRecursionsBits)
{
    constexpr int kFrames = 16;
    const auto reference = [](double& y, double& xPrev, std::vector<double> block) {
        for (double& v : block)
        {
            const double x = v;
            y = (y + x - xPrev) * kAlpha;
            xPrev = x;
            v = y;
        }
        if (!std::isfinite(block.back()))
            y = xPrev = 0.0;
        return block;
    };
    const std::vector<double> zeros(kFrames, 0.0);
    std::vector<double> negativeZero = zeros;
    negativeZero[5] = -0.0;
    std::vector<double> sound(kFrames, 0.3);
    std::vector<double> broken = sound;
    broken.back() = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<std::vector<double>>> scripts = {
        {zeros, zeros}, {sound, zeros, zeros}, {broken, zeros}, {negativeZero, zeros}, {zeros, sound, negativeZero}};
    for (std::size_t s = 0; s < scripts.size(); ++s)
    {
        SCOPED_TRACE(s);
        QLDcFilter single, left, right;
        double y = 0.0, xPrev = 0.0;
        for (const std::vector<double>& block : scripts[s])
        {
            const std::vector<double> expected = reference(y, xPrev, block);
            std::vector<double> a = block, b = block, c = zeros;
            single.filterInPlace(a.data(), kFrames);
            QLDcFilter::filterPairInPlace(left, b.data(), right, c.data(), kFrames);
            EXPECT_EQ(std::memcmp(a.data(), expected.data(), sizeof(double) * kFrames), 0);
            EXPECT_EQ(std::memcmp(b.data(), expected.data(), sizeof(double) * kFrames), 0);
        }
    }
}

// The test for a block of +0.0 gives the answer of OR-ing every sample's bits, for every
// length around its runs of 16 and one odd value (-0.0, the smallest denormal, NaN, infinity,
// a tiny or a huge number) at every position.
TEST(QLDcFilter, PositiveZeroBlockMatchesOringEveryBit)
{
    const double odd[] = {-0.0, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::infinity(), 1e-300, 1e300};
    const auto oredBitsAreZero = [](const std::vector<double>& block, int n) {
        std::uint64_t bits = 0;
        for (int i = 0; i < n; ++i)
            bits |= std::bit_cast<std::uint64_t>(block[static_cast<std::size_t>(i)]);
        return bits == 0;
    };
    for (int n = 0; n <= 50; ++n)
    {
        std::vector<double> block(static_cast<std::size_t>(n) + 1, 0.0);
        block.back() = 1.0;   // one past the end: never read
        EXPECT_EQ(QLDcFilter::isPositiveZeroBlock(block.data(), n), oredBitsAreZero(block, n)) << n;
        for (int at = 0; at < n; ++at)
            for (const double v : odd)
            {
                block[static_cast<std::size_t>(at)] = v;
                ASSERT_EQ(QLDcFilter::isPositiveZeroBlock(block.data(), n), oredBitsAreZero(block, n))
                    << n << " samples, " << v << " at " << at;
                block[static_cast<std::size_t>(at)] = 0.0;
            }
    }
}

// After a sound, silence decays the output by alpha per sample until the tail reaches numbers
// so small that the factor no longer moves them: from then on the filter holds, and holding
// (holdOnSilence) gives the recursion's bits and keeps its state. Before that, and with an input
// still to be taken away, it does not hold.
TEST(QLDcFilter, ADecayedTailHoldsWhatTheRecursionGives)
{
    constexpr int kFrames = 256;
    for (const double level : {1.0, -0.25, 1e-200, 4e-320})
    {
        SCOPED_TRACE(level);
        QLDcFilter f;
        std::vector<double> block(kFrames, level);
        f.filterInPlace(block.data(), kFrames);
        double held = 0.0;
        EXPECT_FALSE(f.holdsOnSilence(held));   // the last input is still to be taken away
        int blocks = 0;
        for (; blocks < 2000; ++blocks)
        {
            if (f.holdsOnSilence(held))
                break;
            std::vector<double> zeros(kFrames, 0.0);
            f.filterInPlace(zeros.data(), kFrames);
        }
        ASSERT_LT(blocks, 2000) << "the tail never settles";
        EXPECT_LE(std::fabs(held), 100 * std::numeric_limits<double>::denorm_min());
        QLDcFilter copy = f;
        std::vector<double> filtered(kFrames, 0.0), holding(kFrames, 0.0);
        f.filterInPlace(filtered.data(), kFrames);
        copy.holdOnSilence(holding.data(), kFrames);
        EXPECT_EQ(std::memcmp(filtered.data(), holding.data(), sizeof(double) * kFrames), 0);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(filtered.back()), std::bit_cast<std::uint64_t>(held));
        double again = 0.0;
        ASSERT_TRUE(f.holdsOnSilence(again));   // the recursion left the state as it was
        EXPECT_EQ(std::bit_cast<std::uint64_t>(again), std::bit_cast<std::uint64_t>(held));
    }
    QLDcFilter rest;
    double held = 1.0;
    ASSERT_TRUE(rest.holdsOnSilence(held));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(held), 0u);
    std::vector<double> untouched(4, 0.5);
    rest.holdOnSilence(untouched.data(), 4);   // at rest the block (+0.0, as the caller knows) stays
    EXPECT_EQ(untouched, std::vector<double>(4, 0.5));
}

}   // namespace dc_filter_test
}   // namespace quorlane
