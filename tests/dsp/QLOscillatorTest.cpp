#include "dsp/QLOscillator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorlane {
namespace oscillator_test {

constexpr double kTableRate = 32768.0;   // at this rate 1 Hz advances the position by 1 entry per sample
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double sawEntry(int i)
{
    return -1.0 + i * 0x1p-14;
}

// A sawtooth oscillator at the table's own rate: output k shows the truncated position.
class QLOscillatorTest : public ::testing::Test
{
protected:
    QLOscillatorTest() { osc.init(1, kTableRate); }

    std::vector<double> run(std::vector<double> frequency)
    {
        std::vector<double> out(frequency.size());
        osc.calcWaveform(out.data(), frequency.data(), static_cast<int>(out.size()), 1.0, 1.0);
        return out;
    }

    QLOscillator osc{kWaveSawtooth};
};

TEST_F(QLOscillatorTest, ReadsTableAtTruncatedPositionBeforeAdvancing)
{
    const std::vector<double> out = run({1.5, 1.5, 1.5, 1.5});
    EXPECT_EQ(out[0], sawEntry(0));
    EXPECT_EQ(out[1], sawEntry(1));   // position 1.5
    EXPECT_EQ(out[2], sawEntry(3));   // position 3.0
    EXPECT_EQ(out[3], sawEntry(4));   // position 4.5
    EXPECT_DOUBLE_EQ(osc.getPosition(), 6.0);
}

TEST_F(QLOscillatorTest, NullFrequencyPlaysTheRampingScalar)
{
    std::vector<double> out(4);
    osc.calcWaveform(out.data(), nullptr, 4, 2.0, 6.0);   // scalars 2, 3, 4, 5
    EXPECT_EQ(out[1], sawEntry(2));
    EXPECT_EQ(out[2], sawEntry(5));
    EXPECT_EQ(out[3], sawEntry(9));
    EXPECT_DOUBLE_EQ(osc.getPosition(), 14.0);
}

struct FallbackCase
{
    const char* name;
    double frequency;
};

class QLOscillatorFallback : public ::testing::TestWithParam<FallbackCase>
{};

TEST_P(QLOscillatorFallback, AdvancesAtOneTenthHertz)
{
    QLOscillator osc(kWaveSine);
    osc.init(1, kTableRate);
    std::vector<double> frequency(10, GetParam().frequency), out(10);
    osc.calcWaveform(out.data(), frequency.data(), 10, 1.0, 1.0);
    EXPECT_NEAR(osc.getPosition(), 10 * static_cast<double>(0.1f), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOscillatorFallback,
                         ::testing::Values(FallbackCase{"Zero", 0.0}, FallbackCase{"NaN", kNaN}, FallbackCase{"PlusInfinity", kInf},
                                           FallbackCase{"MinusInfinity", -kInf}),
                         [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

TEST_F(QLOscillatorTest, NegativeFrequencyReflectsAtZero)
{
    osc.setPhase(0.0);
    run({-3.0});
    EXPECT_DOUBLE_EQ(osc.getPosition(), 3.0);
    run({-1.0, -1.0});
    EXPECT_DOUBLE_EQ(osc.getPosition(), 1.0);
    run({-4.0});
    EXPECT_DOUBLE_EQ(osc.getPosition(), 3.0);
}

TEST_F(QLOscillatorTest, WrapKeepsTheFraction)
{
    run({32767.25, 1.5});
    EXPECT_DOUBLE_EQ(osc.getPosition(), 0.75);
    run({3 * 32768.0 + 0.5});   // several periods in one step
    EXPECT_DOUBLE_EQ(osc.getPosition(), 1.25);
    osc.setPhase(0.0);
    run({2 * 32768.0 - 0.5});   // just under two lengths: one length comes off
    EXPECT_DOUBLE_EQ(osc.getPosition(), 32767.5);
    osc.setPhase(0.0);
    run({2 * 32768.0 + 0.25});   // exactly two lengths in the whole part
    EXPECT_DOUBLE_EQ(osc.getPosition(), 0.25);
}

// Whatever the step, the position stays a valid index: an enormous finite frequency, and a
// sample rate so small that the step itself overflows to infinity.
TEST(QLOscillator, PositionStaysInsideTableForExtremeSteps)
{
    for (double rate : {kTableRate, 1e-300})
    {
        QLOscillator osc(kWaveSine);
        osc.init(1, rate);
        std::vector<double> frequency = {1e308, -1e308, 1e300, 12345.0}, out(4);
        osc.calcWaveform(out.data(), frequency.data(), 4, 1.0, 1.0);
        EXPECT_GE(osc.getPosition(), 0.0) << rate;
        EXPECT_LT(osc.getPosition(), 32768.0) << rate;
        for (double v : out)
            EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(QLOscillator, WritesSilenceWithoutATable)
{
    for (int type : {0, 12})
    {
        QLOscillator osc(static_cast<QLWavetableType>(type));
        std::vector<double> frequency(3, 100.0), out(3, 7.0);
        osc.calcWaveform(out.data(), frequency.data(), 3, 1.0, 1.0);   // before init
        EXPECT_EQ(out, std::vector<double>(3, 0.0));
        osc.init(1, 48000.0);
        out.assign(3, 7.0);
        osc.calcWaveform(out.data(), frequency.data(), 3, 1.0, 1.0);
        EXPECT_EQ(out, std::vector<double>(3, 0.0));
    }
}

struct PhaseCase
{
    const char* name;
    double given;
    double stored;
};

class QLOscillatorPhase : public ::testing::TestWithParam<PhaseCase>
{};

TEST_P(QLOscillatorPhase, IsBroughtIntoRangeAndMovesThePosition)
{
    QLOscillator osc(kWaveSawtooth);
    osc.init(1, kTableRate);
    osc.setPhase(GetParam().given);
    EXPECT_NEAR(osc.getPhase(), GetParam().stored, 1e-9);
    EXPECT_DOUBLE_EQ(osc.getPosition(), 32768.0 * osc.getPhase());
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOscillatorPhase,
                         ::testing::Values(PhaseCase{"Half", 0.5, 0.5}, PhaseCase{"One", 1.0, 1.0 - static_cast<double>(0.99f)},
                                           PhaseCase{"SmallNegative", -0.01, static_cast<double>(0.99f) - 0.01}, PhaseCase{"NaN", kNaN, 0.0},
                                           PhaseCase{"Huge", 1e10, static_cast<double>(0.99f)}, PhaseCase{"HugeNegative", -1e10, static_cast<double>(0.99f)},
                                           PhaseCase{"Tiny", 1e-16, 0.0}, PhaseCase{"Top", static_cast<double>(0.99f), static_cast<double>(0.99f)}),
                         [](const ::testing::TestParamInfo<PhaseCase>& info) { return std::string(info.param.name); });

TEST_F(QLOscillatorTest, HalfPhasePutsPositionAtMiddle)
{
    osc.setPhase(0.5);
    EXPECT_EQ(osc.getPosition(), 16384.0);
    EXPECT_EQ(run({1.0})[0], sawEntry(16384));
    osc.reset();
    EXPECT_EQ(osc.getPosition(), 16384.0);
}

TEST(QLOscillator, PhaseSetBeforeInitTakesEffectAtReset)
{
    QLOscillator osc(kWaveSawtooth);
    osc.setPhase(0.25);
    osc.init(1, kTableRate);
    EXPECT_EQ(osc.getPosition(), 0.0);
    osc.reset();
    EXPECT_EQ(osc.getPosition(), 8192.0);
}

TEST_F(QLOscillatorTest, CopyContinuesIdentically)
{
    run({123.25, 77.5});
    std::unique_ptr<QLObject> copy(osc.ptrCopy());
    auto* twin = dynamic_cast<QLOscillator*>(copy.get());
    ASSERT_NE(twin, nullptr);
    EXPECT_STREQ(twin->getClassName(), "QLOscillator");
    std::vector<double> frequency(64, 440.0), a(64), b(64);
    osc.calcWaveform(a.data(), frequency.data(), 64, 1.0, 0.5);
    twin->calcWaveform(b.data(), frequency.data(), 64, 1.0, 0.5);
    EXPECT_EQ(a, b);
}

// A block is played two samples at a time, with the rare cases (reflection, wrap, zero, values
// that are not finite) walked again one sample at a time; one-sample blocks take only the
// one-sample rule. Both must give the same bits, whatever mix of cases falls into a pair.
TEST(QLOscillator, BlockPlaysBitForBitAsSingleSamples)
{
    std::vector<double> frequency;
    const double pattern[] = {440.0, -440.0, 1.5, -0.25, 0.0, -0.0, kNaN, kInf, -kInf, 1e300, -1e300, 5e-324,
                              24000.0, 47999.5, -47999.5, 3.0, -3.0, 1e-3};
    for (int round = 0; round < 40; ++round)
        for (double f : pattern)
            frequency.push_back(f * (1.0 + round * 0.37));
    for (int k = 0; k < 301; ++k)
        frequency.push_back(std::sin(k * 0.05) * 900.0);   // crosses zero slowly: runs of reflections
    const int n = static_cast<int>(frequency.size());      // odd, so the last pair is cut
    ASSERT_EQ(n % 2, 1);

    for (const auto& [scalarStart, scalarEnd] : {std::pair{1.0, 1.0}, std::pair{0.5, -2.0}})
    {
        QLOscillator block(kWaveSine), single(kWaveSine);
        block.init(1, 48000.0);
        single.init(1, 48000.0);
        std::vector<double> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
        block.calcWaveform(a.data(), frequency.data(), n, scalarStart, scalarEnd);
        const double scalarStep = (scalarEnd - scalarStart) / n;
        for (int k = 0; k < n; ++k)
        {
            const double scalar = scalarStart + k * scalarStep;   // the block's scalar at sample k
            single.calcWaveform(&b[static_cast<std::size_t>(k)], &frequency[static_cast<std::size_t>(k)], 1, scalar,
                                scalar);
        }
        for (int k = 0; k < n; ++k)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(a[static_cast<std::size_t>(k)]),
                      std::bit_cast<std::uint64_t>(b[static_cast<std::size_t>(k)]))
                << "sample " << k << ", scalar from " << scalarStart;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(block.getPosition()), std::bit_cast<std::uint64_t>(single.getPosition()));
    }
}

// A frequency block of one value played as such gives calcWaveform's bits and position, block
// after block, for values that walk plainly, reflect, wrap, play the fallback or are not
// finite, at odd and even lengths, with a steady scalar and a moving one.
TEST(QLOscillator, UniformFrequencyPlaysAsTheBlock)
{
    const double values[] = {440.0, -440.0, 0.0, -0.0, kNaN, kInf, -kInf, 1e300, 5e-324, 47999.5, -3.0, 1e-3};
    for (const auto& [scalarStart, scalarEnd] : {std::pair{1.0, 1.0}, std::pair{-2.5, -2.5}, std::pair{0.5, 2.0}})
        for (const int n : {1, 2, 37, 256})
        {
            QLOscillator reference(kWaveSawtooth), subject(kWaveSawtooth);
            reference.init(1, 48000.0);
            subject.init(1, 48000.0);
            for (const double value : values)
            {
                const std::vector<double> frequency(static_cast<std::size_t>(n), value);
                std::vector<double> a(frequency.size()), b(frequency.size());
                reference.calcWaveform(a.data(), frequency.data(), n, scalarStart, scalarEnd);
                subject.calcWaveformUniform(b.data(), frequency.data(), n, scalarStart, scalarEnd);
                for (int k = 0; k < n; ++k)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(a[static_cast<std::size_t>(k)]),
                              std::bit_cast<std::uint64_t>(b[static_cast<std::size_t>(k)]))
                        << value << " x " << scalarStart << ", " << n << " samples, sample " << k;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(reference.getPosition()),
                          std::bit_cast<std::uint64_t>(subject.getPosition()))
                    << value << " x " << scalarStart << ", " << n << " samples";
            }
        }
}

}   // namespace oscillator_test
}   // namespace quorlane
