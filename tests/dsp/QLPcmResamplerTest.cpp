/*
 * Checks QLPcmResampler's two ways of reading a PCM buffer at a fractional step.
 * resampleStreamFixed treats successive calls as one stream: it keeps the last frame of each piece
 * and emits it first next time, zero after construction or reset. So the output lags the input by
 * one frame, and each call reports the frames it consumed and the outputs it wrote. resample and
 * resampleRamped read one buffer from the position set by setSourceFramePos and report the
 * distance advanced. They write zeros when the block would read outside the buffer. A ptrCopy copy
 * carries the stream state, and reset clears it.
 */
#include "dsp/QLPcmResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace quorlane {
namespace pcm_resampler_test {

// Frame i holds first + i, so every value names its frame.
std::vector<double> ramp(int n, double first = 1.0)
{
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[i] = first + i;
    return v;
}

TEST(QLPcmResampler, UnitStepIsOneFrameLate)
{
    QLPcmResampler r;
    const std::vector<double> src = ramp(64);
    std::vector<double> out(64, -1.0);
    int consumed = -1, written = -1;
    // Positions -1 through 62 fill the 64 outputs, and frame 63 is kept for the next call.
    r.resampleStreamFixed(out.data(), src.data(), 64, 64, 1.0, consumed, written);
    EXPECT_EQ(consumed, 64);
    EXPECT_EQ(written, 64);
    EXPECT_EQ(out[0], 0.0);   // the carried frame after reset
    for (int k = 1; k < 64; ++k)
        ASSERT_EQ(out[k], src[k - 1]) << k;
    // The next piece starts with the last frame of this one.
    const std::vector<double> next = ramp(8, 100.0);
    r.resampleStreamFixed(out.data(), next.data(), 8, 8, 1.0, consumed, written);
    // The new piece opens with the frame kept from the last one, src[63] = 64.
    EXPECT_EQ(out[0], 64.0);
    EXPECT_EQ(out[1], 100.0);
}

// At a unit step the output is the input one frame late, but as the interpolation makes it: a
// frame whose right neighbour is infinite or NaN comes out NaN, and -0.0 comes out +0.0.
TEST(QLPcmResampler, UnitStepKeepsTheInterpolationsArithmetic)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const std::vector<double> src = {0.5, -0.0, 2.0, kInf, -3.0, -kInf, 1e300, std::nan(""), 4.0, -0.0, 7.0};
    QLPcmResampler r;
    std::vector<double> out(src.size(), -1.0);
    int consumed = -1, written = -1;
    r.resampleStreamFixed(out.data(), src.data(), 11, 11, 1.0, consumed, written);
    ASSERT_EQ(written, 11);
    for (std::size_t k = 1; k < src.size(); ++k)
    {
        SCOPED_TRACE(k);
        // The expectation is built as an interpolation at fraction 0. Zero times an infinite or
        // NaN right neighbour is NaN, and -0.0 plus +0.0 is +0.0, so a plain copy of src[k - 1]
        // would fail both checks.
        const double expected = (1.0 - 0.0) * src[k - 1] + 0.0 * src[k];
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(out[k]));
        else
        {
            EXPECT_EQ(out[k], expected);
            // EXPECT_EQ counts -0.0 and +0.0 as equal, so the sign is checked on its own.
            EXPECT_EQ(std::signbit(out[k]), std::signbit(expected));
        }
    }
    EXPECT_TRUE(std::isnan(out[3])) << "2.0 beside infinity";
    EXPECT_FALSE(std::signbit(out[2])) << "-0.0 beside 2.0";
}

TEST(QLPcmResampler, PiecesJoinIntoTheSameStream)
{
    const std::vector<double> src = ramp(300);
    for (double step : {1.0, 0.5, 0.75, 1.5, 2.0, 3.7})
    {
        SCOPED_TRACE(step);
        QLPcmResampler whole, pieces;
        std::vector<double> a(1000), b;
        int consumed = 0, written = 0;
        // One call over all 300 frames; a capacity of 1000 holds every output even at step 0.5.
        whole.resampleStreamFixed(a.data(), src.data(), 1000, 300, step, consumed, written);
        a.resize(static_cast<std::size_t>(written));
        std::size_t at = 0;
        // The piece sizes add up to 300 and include a single frame, so the carried frame and the
        // fractional position must survive any split.
        for (int piece : {7, 64, 1, 100, 128})
        {
            // Each piece is an exact-size copy, so a read past it shows under ASan.
            std::vector<double> part(src.begin() + static_cast<std::ptrdiff_t>(at),
                                     src.begin() + static_cast<std::ptrdiff_t>(at + piece));
            std::vector<double> out(1000);
            pieces.resampleStreamFixed(out.data(), part.data(), 1000, piece, step, consumed, written);
            ASSERT_LE(consumed, piece);
            ASSERT_EQ(consumed, piece);   // with room for every output the whole piece is taken
            b.insert(b.end(), out.begin(), out.begin() + written);
            at += static_cast<std::size_t>(piece);
        }
        ASSERT_EQ(at, src.size());
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k)
            ASSERT_NEAR(a[k], b[k], 1e-9) << k;
    }
}

TEST(QLPcmResampler, HalfStepInterpolates)
{
    QLPcmResampler r;
    const std::vector<double> src = {2.0, 4.0, 6.0};
    std::vector<double> out(10);
    int consumed = 0, written = 0;
    r.resampleStreamFixed(out.data(), src.data(), 10, 3, 0.5, consumed, written);
    EXPECT_EQ(written, 6);   // positions -1, -0.5, 0, 0.5, 1, 1.5
    EXPECT_EQ(consumed, 3);
    // Position -1 is the zero carried frame, and each half position averages its neighbours: -0.5
    // gives (0 + 2) / 2 = 1 and 0.5 gives (2 + 4) / 2 = 3.
    const std::vector<double> expected = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0};
    for (int k = 0; k < 6; ++k)
        EXPECT_DOUBLE_EQ(out[k], expected[k]) << k;
}

TEST(QLPcmResampler, StopsWhenOutputIsFull)
{
    QLPcmResampler r;
    const std::vector<double> src = ramp(100);
    std::vector<double> out(10);
    int consumed = 0, written = 0;
    r.resampleStreamFixed(out.data(), src.data(), 10, 100, 1.0, consumed, written);
    EXPECT_EQ(written, 10);
    EXPECT_EQ(consumed, 10);   // the last output stood on frame 8; frame 9 is carried
    // A capacity of 1 gives only the carried frame, which shows what the first call kept.
    r.resampleStreamFixed(out.data(), src.data() + 10, 1, 90, 1.0, consumed, written);
    EXPECT_EQ(out[0], 10.0);   // src[9]
}

// A large step can carry the position past the frames handed in: the count consumed never
// exceeds them and the remaining distance applies to the next piece.
TEST(QLPcmResampler, LargeStepNeverConsumesMoreThanAvailable)
{
    QLPcmResampler r;
    const std::vector<double> first = {1.0, 2.0, 3.0};
    std::vector<double> out(10);
    int consumed = 0, written = 0;
    // The positions are -1, then 3. Position 3 lies past the three frames, so the call stops after
    // consuming exactly those three.
    r.resampleStreamFixed(out.data(), first.data(), 10, 3, 4.0, consumed, written);
    EXPECT_EQ(consumed, 3);
    EXPECT_EQ(written, 1);   // only the frame at -1
    const std::vector<double> second = {4.0, 5.0, 6.0, 7.0, 8.0};
    // Stream position 3 is second[0]. The next position, 7, is second[4], the piece's last frame,
    // which is kept to carry, so only one output is written.
    r.resampleStreamFixed(out.data(), second.data(), 10, 5, 4.0, consumed, written);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(out[0], 4.0);   // stream frame 3
}

TEST(QLPcmResampler, UnusableArgumentsWriteNothing)
{
    QLPcmResampler r;
    const double src[2] = {1.0, 2.0};
    double out[4] = {9, 9, 9, 9};
    int consumed = -1, written = -1;
    // Zero, negative, NaN and infinite steps are each refused.
    for (double step : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        r.resampleStreamFixed(out, src, 4, 2, step, consumed, written);
        EXPECT_EQ(consumed, 0);
        EXPECT_EQ(written, 0);
    }
    // An empty piece with a usable step also writes nothing and leaves out untouched.
    r.resampleStreamFixed(out, src, 4, 0, 1.0, consumed, written);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(out[0], 9.0);
}

TEST(QLPcmResampler, BlockResampleReadsFromSourcePosition)
{
    QLPcmResampler r;
    const std::vector<double> src = ramp(20, 0.0);
    // On a ramp from 0, the positions 2.5, 4, 5.5 and 7 read back as themselves, because linear
    // interpolation of a ramp is exact.
    r.setSourceFramePos(2.5);
    std::vector<double> out(4);
    double advanced = -1.0;
    int count = -1;
    r.resample(out.data(), src.data(), 4, 20, 1.5, advanced, count);
    EXPECT_EQ(out, (std::vector<double>{2.5, 4.0, 5.5, 7.0}));
    // Four steps of 1.5 advance 6.0, so the position moves from 2.5 to 8.5.
    EXPECT_DOUBLE_EQ(advanced, 6.0);
    EXPECT_EQ(count, 0);
    EXPECT_DOUBLE_EQ(r.getSourceFramePos(), 8.5);
}

TEST(QLPcmResampler, BlockReachingTheEndGivesZeros)
{
    QLPcmResampler r;
    const std::vector<double> src = ramp(10, 0.0);
    std::vector<double> out(4, 3.0);
    double advanced = -1.0;
    int count = -1;
    r.setSourceFramePos(6.0);
    r.resample(out.data(), src.data(), 4, 10, 1.0, advanced, count);   // 6 + 4 reaches 10
    EXPECT_EQ(out, std::vector<double>(4, 0.0));
    EXPECT_EQ(advanced, 0.0);
    // Slow steps near the end would read the frame after the last: also refused.
    r.setSourceFramePos(8.6);
    // The positions are 8.6 and 9.1; 9.1 would need frame 10 beside frame 9.
    r.resample(out.data(), src.data(), 2, 10, 0.5, advanced, count);
    EXPECT_EQ(out[0], 0.0);
    r.setSourceFramePos(-1.0);
    r.resample(out.data(), src.data(), 2, 10, 1.0, advanced, count);
    EXPECT_EQ(out[0], 0.0);
}

TEST(QLPcmResampler, RampedBlockScalesEachFrame)
{
    QLPcmResampler r;
    const std::vector<double> src(10, 2.0);
    std::vector<double> out(4);
    double advanced = 0.0;
    int count = 0;
    // The gain runs 0, 0.25, 0.5, 0.75 over the four frames times the constant 2.0; the end gain 1
    // is not reached inside the block.
    r.resampleRamped(out.data(), src.data(), 4, 10, 1.0, 0.0, 1.0, advanced, count);
    EXPECT_EQ(out, (std::vector<double>{0.0, 0.5, 1.0, 1.5}));
}

TEST(QLPcmResampler, ResetAndCopy)
{
    QLPcmResampler r;
    EXPECT_STREQ(r.getClassName(), "QLPcmResampler");
    const std::vector<double> src = ramp(10);
    std::vector<double> out(10);
    int consumed = 0, written = 0;
    r.resampleStreamFixed(out.data(), src.data(), 10, 10, 1.0, consumed, written);
    // The copy holds the frame kept from src, so its first output is src[9] = 10.
    std::unique_ptr<QLObject> copy(r.ptrCopy());
    auto* twin = dynamic_cast<QLPcmResampler*>(copy.get());
    ASSERT_NE(twin, nullptr);
    twin->resampleStreamFixed(out.data(), src.data(), 1, 10, 1.0, consumed, written);
    EXPECT_EQ(out[0], 10.0);   // carried over
    // reset drops the carried frame, so the next first output is 0 again.
    r.reset();
    r.resampleStreamFixed(out.data(), src.data(), 1, 10, 1.0, consumed, written);
    EXPECT_EQ(out[0], 0.0);
}

}   // namespace pcm_resampler_test
}   // namespace quorlane
