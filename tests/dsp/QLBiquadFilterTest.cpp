#include "dsp/QLBiquadFilter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/QLWaveforms.h"

namespace quorlane {
namespace biquad_filter_test {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr double kPi = 3.14159265358979323846;

std::vector<double> makeSine(double hz, double amplitude, int frames)
{
    std::vector<double> v(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[static_cast<std::size_t>(i)] = amplitude * std::sin(2.0 * kPi * hz * i / kRate);
    return v;
}

std::vector<double> makeNoise(int frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(frames));
    for (double& x : v)
        x = dist(rng);
    return v;
}

/** Runs in through the filter block by block and returns the whole output. */
std::vector<double> run(QLBiquadFilter& filter, const std::vector<double>& in, std::uint8_t normalise = 0)
{
    std::vector<double> out(in.size());
    for (std::size_t at = 0; at < in.size(); at += kBlock)
    {
        const int n = static_cast<int>(std::min<std::size_t>(kBlock, in.size() - at));
        filter.filterData(out.data() + at, in.data() + at, n, normalise);
    }
    return out;
}

/** Amplitude of a sine from the RMS of the last `frames` samples (sample peaks miss the
    crest of high tones). */
double tailAmplitude(const std::vector<double>& v, std::size_t frames)
{
    double sum = 0.0;
    for (std::size_t i = v.size() - frames; i < v.size(); ++i)
        sum += v[i] * v[i];
    return std::sqrt(2.0 * sum / static_cast<double>(frames));
}

void setUp(QLBiquadFilter& f, QLBiquadFilterType type, double hz, double q)
{
    f.setFilterType(type);
    f.init(1, kRate);
    f.setCenterFreq(hz);
    f.setQ(q);
}

//==== parameter clamps ====

struct ClampCase
{
    const char* name;
    bool centre;   // setCenterFreq, else setQ
    double value;
    double stored;
};

class QLBiquadFilterClamp : public ::testing::TestWithParam<ClampCase>
{};

TEST_P(QLBiquadFilterClamp, StoresTheClampedValue)
{
    const ClampCase& c = GetParam();
    QLBiquadFilter f;
    f.init(1, kRate);
    f.setCenterFreq(1000.0);   // an equal value is ignored: start from another one
    f.setQ(1.0);
    if (c.centre)
    {
        f.setCenterFreq(c.value);
        EXPECT_EQ(f.getCenterFreq(), c.stored);
    }
    else
    {
        f.setQ(c.value);
        EXPECT_EQ(f.getQ(), c.stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QLBiquadFilterClamp,
                         ::testing::Values(
                             ClampCase{"FreqBelow16Gives16", true, 10.0, 16.0},
                             ClampCase{"FreqZeroGives16", true, 0.0, 16.0},
                             ClampCase{"FreqNanGives16", true, std::nan(""), 16.0},
                             ClampCase{"FreqNegativeGives16", true, -500.0, 16.0},
                             ClampCase{"FreqAboveNyquistGivesHalfRate", true, 30000.0, 24000.0},
                             ClampCase{"FreqInRangeKept", true, 1234.5, 1234.5},
                             ClampCase{"QAbove32Gives32", false, 100.0, 32.0},
                             ClampCase{"QNanGivesMinimum", false, std::nan(""), 0.0010000000474974513},
                             ClampCase{"QTinyGivesMinimum", false, 1e-20, 0.0010000000474974513},
                             ClampCase{"QBelowMinimumGivesMinimum", false, 0.0005, 0.0010000000474974513},
                             ClampCase{"QInRangeKept", false, 2.5, 2.5}),
                         [](const ::testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

TEST(QLBiquadFilter, SameValueDoesNotMarkDirty)
{
    QLBiquadFilter f;
    setUp(f, kBiquadLowPass, 1000.0, 0.7);
    std::vector<double> buf(kBlock, 0.0);
    f.filterData(buf.data(), buf.data(), kBlock, 0);
    ASSERT_FALSE(f.isDirty());
    f.setCenterFreq(1000.0);
    f.setQ(0.7);
    EXPECT_FALSE(f.isDirty());
    f.setCenterFreq(1001.0);
    EXPECT_TRUE(f.isDirty());
}

TEST(QLBiquadFilter, QAbove4IsNarrowedByTheNextBlock)
{
    QLBiquadFilter f;
    setUp(f, kBiquadLowPass, 1000.0, 100.0);
    EXPECT_EQ(f.getQ(), 32.0);
    std::vector<double> buf(kBlock, 0.0);
    f.filterData(buf.data(), buf.data(), kBlock, 0);
    EXPECT_EQ(f.getQ(), 4.0);
}

//==== responses ====

struct ResponseCase
{
    const char* name;
    QLBiquadFilterType type;
    double centre;
    double q;
    double probe;      // Hz of the test sine
    double expected;   // steady-state gain
    double tolerance;
};

class QLBiquadFilterResponse : public ::testing::TestWithParam<ResponseCase>
{};

TEST_P(QLBiquadFilterResponse, SteadyStateGainMatchesTheCookbookResponse)
{
    const ResponseCase& c = GetParam();
    QLBiquadFilter f;
    setUp(f, c.type, c.centre, c.q);
    const std::vector<double> out = run(f, makeSine(c.probe, 1.0, 48000));
    EXPECT_NEAR(tailAmplitude(out, 4800), c.expected, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLBiquadFilterResponse,
                         ::testing::Values(
                             ResponseCase{"LowPassPassesLow", kBiquadLowPass, 2000.0, 0.7071, 50.0, 1.0, 2e-3},
                             ResponseCase{"LowPassCornerIsMinus3dB", kBiquadLowPass, 1000.0, 0.70710678, 1000.0, 0.70710678, 2e-3},
                             ResponseCase{"LowPassResonanceIsQ", kBiquadLowPass, 1000.0, 2.0, 1000.0, 2.0, 5e-3},
                             ResponseCase{"LowPassStopsHigh", kBiquadLowPass, 300.0, 0.7071, 9000.0, 0.0, 2e-3},
                             ResponseCase{"HighPassPassesHigh", kBiquadHighPass, 200.0, 0.7071, 9000.0, 1.0, 2e-3},
                             ResponseCase{"HighPassCornerIsMinus3dB", kBiquadHighPass, 1000.0, 0.70710678, 1000.0, 0.70710678, 2e-3},
                             ResponseCase{"HighPassStopsLow", kBiquadHighPass, 5000.0, 0.7071, 60.0, 0.0, 2e-3},
                             ResponseCase{"BandPassPeakIsUnity", kBiquadBandPass, 1000.0, 1.0, 1000.0, 1.0, 2e-3},
                             ResponseCase{"BandPassOneOctaveEdgeIsMinus3dB", kBiquadBandPass, 1000.0, 1.0, 1414.2136, 0.70710678, 1e-2},
                             ResponseCase{"BandPassStopsFar", kBiquadBandPass, 1000.0, 0.35, 12000.0, 0.0, 0.06},
                             ResponseCase{"NotchRemovesCentre", kBiquadNotch, 1000.0, 1.0, 1000.0, 0.0, 2e-3},
                             ResponseCase{"NotchPassesFar", kBiquadNotch, 1000.0, 0.5, 8000.0, 1.0, 2e-2},
                             ResponseCase{"AllPassKeepsLevelLow", kBiquadAllPass, 1000.0, 0.7071, 300.0, 1.0, 2e-3},
                             ResponseCase{"AllPassKeepsLevelHigh", kBiquadAllPass, 1000.0, 0.7071, 5000.0, 1.0, 2e-3}),
                         [](const ::testing::TestParamInfo<ResponseCase>& info) { return std::string(info.param.name); });

TEST(QLBiquadFilter, ImpulseResponseUsesSinglePrecisionPiAndOctaveBandwidth)
{
    // First three impulse samples of the band-pass: b0, b1 - a1 b0, b2 - a1 y1 - a2 b0.
    const double centre = 1000.0, q = 1.5;
    const double w = 2.0 * centre / kRate * 3.1415927410125732;
    const double alpha = std::sin(w) * std::sinh(0.34657359027997264 * q * w / std::sin(w));
    const double a0 = 1.0 + alpha, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    const double b0 = alpha / a0, b2 = -alpha / a0;
    QLBiquadFilter f;
    setUp(f, kBiquadBandPass, centre, q);
    std::vector<double> in(4, 0.0), out(4);
    in[0] = 1.0;
    f.filterData(out.data(), in.data(), 4, 0);
    EXPECT_NEAR(out[0], b0, 1e-15);
    EXPECT_NEAR(out[1], -a1 * b0, 1e-15);
    EXPECT_NEAR(out[2], b2 - a1 * out[1] - a2 * b0, 1e-15);
}

TEST(QLBiquadFilter, UnknownTypePassesTheSignal)
{
    QLBiquadFilter f;
    setUp(f, static_cast<QLBiquadFilterType>(9), 1000.0, 1.0);
    const std::vector<double> in = makeNoise(kBlock, 7);
    EXPECT_EQ(run(f, in), in);
}

//==== life cycle and smoothing ====

TEST(QLBiquadFilter, TypeChangeRestartsFromZeroStateAndJumps)
{
    const std::vector<double> noise = makeNoise(4 * kBlock, 11);
    const std::vector<double> first(noise.begin(), noise.begin() + 2 * kBlock);
    const std::vector<double> second(noise.begin() + 2 * kBlock, noise.end());

    QLBiquadFilter changed;
    setUp(changed, kBiquadLowPass, 800.0, 0.9);
    changed.setSmoothingFactor(0.001);
    run(changed, first);
    changed.setFilterType(kBiquadHighPass);

    QLBiquadFilter fresh;
    setUp(fresh, kBiquadHighPass, 800.0, 0.9);
    fresh.setSmoothingFactor(0.001);
    EXPECT_EQ(run(changed, second), run(fresh, second));
}

TEST(QLBiquadFilter, AfterTheFirstBlockCoefficientsMoveOnlyBySmoothing)
{
    // Smoothing 0 freezes the coefficients of the first block: a later change has no effect.
    const std::vector<double> noise = makeNoise(8 * kBlock, 5);
    QLBiquadFilter frozen, unchanged;
    for (QLBiquadFilter* f : {&frozen, &unchanged})
    {
        setUp(*f, kBiquadLowPass, 500.0, 0.7);
        f->setSmoothingFactor(0.0);
    }
    std::vector<double> out(kBlock);
    frozen.filterData(out.data(), noise.data(), kBlock, 0);
    unchanged.filterData(out.data(), noise.data(), kBlock, 0);
    frozen.setCenterFreq(5000.0);
    const std::vector<double> rest(noise.begin() + kBlock, noise.end());
    EXPECT_EQ(run(frozen, rest), run(unchanged, rest));
}

TEST(QLBiquadFilter, SmoothingGlidesTowardTheNewResponse)
{
    // A glide from a 200 Hz to an 8 kHz low-pass on a 6 kHz tone: the tone stays blocked at
    // first and ends at the level of a filter set to 8 kHz from the start.
    QLBiquadFilter gliding, direct;
    setUp(gliding, kBiquadLowPass, 200.0, 0.7071);
    setUp(direct, kBiquadLowPass, 8000.0, 0.7071);
    gliding.setSmoothingFactor(0.0005);
    run(gliding, makeSine(6000.0, 1.0, 4 * kBlock));
    gliding.setCenterFreq(8000.0);
    const std::vector<double> out = run(gliding, makeSine(6000.0, 1.0, 48000));
    double early = 0.0;
    for (int i = 0; i < 64; ++i)
        early = std::max(early, std::fabs(out[static_cast<std::size_t>(i)]));
    EXPECT_LT(early, 0.05);
    const double expected = tailAmplitude(run(direct, makeSine(6000.0, 1.0, 48000)), 4800);
    EXPECT_GT(expected, 0.5);
    EXPECT_NEAR(tailAmplitude(out, 4800), expected, 1e-3);
}

TEST(QLBiquadFilter, CopyContinuesLikeTheOriginal)
{
    const std::vector<double> noise = makeNoise(3 * kBlock, 3);
    QLBiquadFilter f;
    setUp(f, kBiquadNotch, 700.0, 0.5);
    f.setQuaver(0.5, 6.0);
    f.setSmoothingFactor(0.01);
    run(f, std::vector<double>(noise.begin(), noise.begin() + kBlock));
    f.setCenterFreq(900.0);
    QLObject* copy = f.ptrCopy();
    auto* c = dynamic_cast<QLBiquadFilter*>(copy);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->getClassName(), "QLBiquadFilter");
    const std::vector<double> rest(noise.begin() + kBlock, noise.end());
    EXPECT_EQ(run(*c, rest), run(f, rest));
    delete copy;
}

//==== normalising gain and the tiny-output guard ====

TEST(QLBiquadFilter, SilenceLeavesTheNormalisingGainAtOne)
{
    QLBiquadFilter f;
    setUp(f, kBiquadBandPass, 1000.0, 1.0);
    std::vector<double> buf(kBlock, 0.0);
    f.filterData(buf.data(), buf.data(), kBlock, 1);
    EXPECT_EQ(f.getNormalisingGain(), 1.0);
    for (double v : buf)
        EXPECT_EQ(v, 0.0);
}

TEST(QLBiquadFilter, TwiceTheEnergyIsScaledByRootHalfFromTheNextBlock)
{
    // A low-pass at its corner has gain Q; Q = sqrt 2 doubles the energy. 750 Hz fits 4 whole
    // periods into a block.
    QLBiquadFilter scaled, plain;
    setUp(scaled, kBiquadLowPass, 750.0, std::sqrt(2.0));
    setUp(plain, kBiquadLowPass, 750.0, std::sqrt(2.0));
    const std::vector<double> tone = makeSine(750.0, 0.1, 60 * kBlock);
    std::vector<double> a(kBlock), b(kBlock);
    for (int k = 0; k < 60; ++k)
    {
        const double* in = tone.data() + static_cast<std::ptrdiff_t>(k) * kBlock;
        scaled.filterData(a.data(), in, kBlock, 1);
        plain.filterData(b.data(), in, kBlock, 0);
    }
    EXPECT_NEAR(scaled.getNormalisingGain(), std::sqrt(0.5), 2e-3);
    for (int i = 0; i < kBlock; ++i)
        EXPECT_NEAR(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)] * std::sqrt(0.5), 2e-4);
}

struct BrokenInputCase
{
    const char* name;
    double value;
};

class QLBiquadFilterRecovery : public ::testing::TestWithParam<BrokenInputCase>
{};

// One broken sample in a block: the filter goes on from a clean state at the next block, as a
// twin fed silence in that block does (the coefficients move the same with any input).
TEST_P(QLBiquadFilterRecovery, NextBlockStartsClean)
{
    QLBiquadFilter f, twin;
    setUp(f, kBiquadBandPass, 1000.0, 2.0);
    setUp(twin, kBiquadBandPass, 1000.0, 2.0);
    std::vector<double> broken = makeNoise(kBlock, 7), silence(kBlock, 0.0), out(kBlock);
    broken[10] = GetParam().value;
    f.filterData(out.data(), broken.data(), kBlock, 0);
    EXPECT_FALSE(std::isfinite(out[kBlock - 1]));
    twin.filterData(out.data(), silence.data(), kBlock, 0);

    const std::vector<double> next = makeNoise(4 * kBlock, 8);
    const std::vector<double> got = run(f, next), expected = run(twin, next);
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, QLBiquadFilterRecovery,
                         ::testing::Values(BrokenInputCase{"NaN", std::nan("")},
                                           BrokenInputCase{"PlusInfinity", std::numeric_limits<double>::infinity()},
                                           BrokenInputCase{"MinusInfinity", -std::numeric_limits<double>::infinity()}),
                         [](const ::testing::TestParamInfo<BrokenInputCase>& info) { return std::string(info.param.name); });

TEST(QLBiquadFilter, TinyNonZeroOutputIsWrittenAsOneThousandth)
{
    QLBiquadFilter f;
    setUp(f, kBiquadLowPass, 1000.0, 0.7);
    std::vector<double> in(kBlock, 1e-20), out(kBlock);
    f.filterData(out.data(), in.data(), kBlock, 0);
    for (double v : out)
        EXPECT_EQ(v, 0.0010000000474974513);
    // The state keeps the tiny values: silence afterwards decays toward 0, not from 0.001.
    std::vector<double> zeros(4 * kBlock, 0.0);
    const std::vector<double> after = run(f, zeros);
    for (double v : after)
        EXPECT_TRUE(v == 0.0 || v == 0.0010000000474974513) << v;
}

//==== quaver ====

TEST(QLBiquadFilter, QuaverBeforeInitIsHarmlessAndTakesTheRateAtInit)
{
    QLBiquadFilter f;
    f.setFilterType(kBiquadBandPass);
    f.setQuaver(0.5, 5.0);
    EXPECT_EQ(f.getQuaverStep(), 0.0);
    std::vector<double> buf = makeNoise(kBlock, 1);
    f.filterData(buf.data(), buf.data(), kBlock, 0);   // sample rate still 0
    for (double v : buf)
        EXPECT_TRUE(std::isfinite(v));
    f.init(1, kRate);
    EXPECT_DOUBLE_EQ(f.getQuaverStep(), 32768.0 * 5.0 / kRate);
}

TEST(QLBiquadFilter, QuaverClampsDepthAndRate)
{
    QLBiquadFilter f;
    f.init(1, kRate);
    f.setQuaver(std::nan(""), std::nan(""));
    EXPECT_EQ(f.getQuaverDepth(), 0.0);
    EXPECT_DOUBLE_EQ(f.getQuaverStep(), 32768.0 * 0.009999999776482582 / kRate);
    f.setQuaver(7.0, 1000.0);
    EXPECT_EQ(f.getQuaverDepth(), 1.0);
    EXPECT_DOUBLE_EQ(f.getQuaverStep(), 32768.0 * 60.0 / kRate);
    // A rate so low that a step spans more than the table still stays inside it.
    f.init(1, 10.0);
    EXPECT_LT(f.getQuaverStep(), 32768.0);
    std::vector<double> buf = makeNoise(kBlock, 2);
    f.setFilterType(kBiquadLowPass);
    f.filterData(buf.data(), buf.data(), kBlock, 0);
    for (double v : buf)
        EXPECT_TRUE(std::isfinite(v));
}

// The wobble as written for smoothing 1: each sample's feed-forward coefficients are the
// targets times 1 + depth * 0.025 * sine[position], taken after the sample before.
TEST(QLBiquadFilter, QuaverWithSmoothingOneWobblesTheFeedForwardCoefficients)
{
    const double depth = 0.8, rate = 7.0;
    QLBiquadFilter f;
    setUp(f, kBiquadBandPass, 1200.0, 0.8);
    f.setQuaver(depth, rate);
    const std::vector<double> in = makeNoise(4 * kBlock, 9);
    const std::vector<double> out = run(f, in);

    const double w = 2.0 * 1200.0 / kRate * 3.1415927410125732;
    const double alpha = std::sin(w) * std::sinh(0.34657359027997264 * 0.8 * w / std::sin(w));
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    int length = 0;
    const double* sine = QLWaveforms::getInstance()->getWavetable(length, kWaveSine);
    const double step = length * rate / kRate;
    double z1 = 0.0, z2 = 0.0, gain = 1.0, position = 0.0;
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        const double y = b0 * gain * in[i] + z1;
        z1 = -a1 * y + z2;
        z2 = b2 * gain * in[i] - a2 * y;
        ASSERT_NEAR(out[i], y, 1e-12) << i;
        gain = 1.0 + depth * 0.02500000037252903 * sine[static_cast<int>(position)];
        position += step;
        if (position >= length)
            position -= length;
    }
}

// The vocal formant operator's settings: band-pass, Q 0.35, articulation 0 (smoothing 0.07^7),
// the deepest quaver it sets (0.165), vowel changes now and then. The wobble must not compound
// into the slowly smoothed coefficients: at slow quaver rates that drove them to infinity.
struct FormantCase
{
    const char* name;
    double quaverRate;   // Hz
};

class QLBiquadFilterFormant : public ::testing::TestWithParam<FormantCase>
{};

TEST_P(QLBiquadFilterFormant, StaysFiniteAndBoundedForTenSeconds)
{
    const double vowels[4][4] = {{450, 950, 2300, 3400}, {400, 2050, 2600, 3500}, {720, 1380, 2500, 3500}, {250, 1250, 2100, 3150}};
    QLBiquadFilter filters[4];
    for (int k = 0; k < 4; ++k)
    {
        filters[k].setFilterType(kBiquadBandPass);
        filters[k].init(1, kRate);
        filters[k].setSmoothingFactor(1.0 / kRate);
        filters[k].setCenterFreq(vowels[0][k]);
        filters[k].setQ(0.3499999940395355);
        filters[k].setSmoothingFactor(std::pow(0.07000000029802322, 7.0));
    }
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> source(kBlock), a(kBlock), out(kBlock);
    const int blocks = static_cast<int>(10 * kRate) / kBlock;
    double peak = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        for (double& x : source)
            x = noise(rng);
        for (int k = 0; k < 4; ++k)
        {
            filters[k].setQuaver(0.165, GetParam().quaverRate);
            if (b % 200 == 0)
                filters[k].setCenterFreq(vowels[(b / 200) % 4][k]);
        }
        filters[0].filterData(a.data(), source.data(), kBlock, 0);   // series topology
        filters[1].filterData(out.data(), a.data(), kBlock, 0);
        filters[2].filterData(a.data(), out.data(), kBlock, 0);
        filters[3].filterData(out.data(), a.data(), kBlock, 0);
        for (double v : out)
        {
            ASSERT_TRUE(std::isfinite(v)) << "block " << b;
            peak = std::max(peak, std::fabs(v));
        }
    }
    EXPECT_LT(peak, 4.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLBiquadFilterFormant,
                         ::testing::Values(FormantCase{"FastestQuaver", 24.0}, FormantCase{"SlowQuaver", 1.0},
                                           FormantCase{"SlowestQuaver", 0.01}),
                         [](const ::testing::TestParamInfo<FormantCase>& info) { return std::string(info.param.name); });

// A script through every way a block can run, pinned by a digest of all outputs recorded from
// the filter before the loop for settled coefficients existed: fixed settings with and without
// normalising, a slow glide to a new corner (until the smoothing stalls), a quaver switched on
// and off again, a NaN in the input, and an odd block length.
TEST(QLBiquadFilter, ScriptedBlocksKeepTheirRecordedBits)
{
    QLBiquadFilter f;
    f.setFilterType(kBiquadLowPass);
    f.init(1, 48000.0);
    f.setCenterFreq(1000.0);
    f.setQ(0.7);
    std::mt19937 gen(99);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::uint64_t digest = 0xcbf29ce484222325ull;
    std::vector<double> in(256), out(256);
    for (int block = 0; block < 120; ++block)
    {
        for (double& x : in)
            x = dist(gen);
        if (block == 90)
            in[17] = std::numeric_limits<double>::quiet_NaN();
        if (block == 20)
        {
            f.setSmoothingFactor(0.05);
            f.setCenterFreq(3000.0);
        }
        if (block == 50)
            f.setQuaver(0.8, 5.0);
        if (block == 60)
            f.setQuaver(0.0, 5.0);
        const int n = block == 100 ? 77 : 256;
        f.filterData(out.data(), in.data(), n, block % 3 == 0 ? 0 : 1);
        for (int i = 0; i < n; ++i)
        {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &out[static_cast<std::size_t>(i)], sizeof bits);
            for (int b = 0; b < 8; ++b)
            {
                digest ^= (bits >> (8 * b)) & 0xFF;
                digest *= 0x100000001b3ull;
            }
        }
    }
    EXPECT_EQ(digest, 0x66682cb505af86d3ull);
}

// Two settled filters run as a pair give, each, the bits their own filterData gives (a NaN may
// come out with another sign or payload: the vector operations order their operands as
// written, a compiler may order a scalar's otherwise), with and without normalising, for
// different inputs, corners, types and quaver rates (no depth), over block after block with a
// NaN in one. A pair is refused, and leaves both filters to filterData, while one still glides
// or wobbles, or when one filter reads the other's output.
TEST(QLBiquadFilter, SettledPairGivesEachFiltersOwnBits)
{
    const auto make = [](QLBiquadFilterType type, double hz, double quaverRate) {
        auto f = std::make_unique<QLBiquadFilter>();
        f->setFilterType(type);
        f->init(1, 48000.0);
        f->setCenterFreq(hz);
        f->setQ(0.8);
        f->setQuaver(0.0, quaverRate);
        return f;
    };
    auto a = make(kBiquadLowPass, 220.0, 7.0), b = make(kBiquadBandPass, 2600.0, 60.0);
    auto aTwin = make(kBiquadLowPass, 220.0, 7.0), bTwin = make(kBiquadBandPass, 2600.0, 60.0);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> inA(256), inB(256), outA(256), outB(256), expectedA(256), expectedB(256);
    int paired = 0, nans = 0;
    for (int block = 0; block < 400; ++block)
    {
        SCOPED_TRACE(block);
        for (std::size_t i = 0; i < 256; ++i)
        {
            inA[i] = dist(gen);
            inB[i] = 0.5 * std::sin(0.01 * (block * 256 + static_cast<int>(i)));
        }
        if (block == 300)
            inB[40] = std::numeric_limits<double>::quiet_NaN();
        const std::uint8_t normalise = block % 5 == 0 ? 0 : 1;
        if (QLBiquadFilter::filterSettledPair(*a, outA.data(), inA.data(), *b, outB.data(), inB.data(), 256, normalise))
            ++paired;
        else
        {
            a->filterData(outA.data(), inA.data(), 256, normalise);
            b->filterData(outB.data(), inB.data(), 256, normalise);
        }
        aTwin->filterData(expectedA.data(), inA.data(), 256, normalise);
        bTwin->filterData(expectedB.data(), inB.data(), 256, normalise);
        for (std::size_t i = 0; i < 256; ++i)
            for (const auto& [got, want] : {std::pair{outA[i], expectedA[i]}, std::pair{outB[i], expectedB[i]}})
            {
                if (std::isnan(got) || std::isnan(want))
                {
                    ASSERT_TRUE(std::isnan(got) && std::isnan(want)) << i;
                    ++nans;
                }
                else
                    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << i << ": " << got << " instead of " << want;
            }
        EXPECT_EQ(a->getNormalisingGain(), aTwin->getNormalisingGain());
        EXPECT_EQ(b->getNormalisingGain(), bTwin->getNormalisingGain());
    }
    EXPECT_GT(paired, 100);   // the coefficients settle within the first blocks
    EXPECT_GT(nans, 0);

    // A filter still gliding to a new corner, one that wobbles, and one that reads the other.
    a->setSmoothingFactor(0.001);
    a->setCenterFreq(500.0);
    EXPECT_FALSE(QLBiquadFilter::filterSettledPair(*a, outA.data(), inA.data(), *b, outB.data(), inB.data(), 256, 1));
    auto c = make(kBiquadLowPass, 220.0, 7.0), d = make(kBiquadHighPass, 900.0, 3.0);
    for (int block = 0; block < 4; ++block)
    {
        c->filterData(outA.data(), inA.data(), 256, 1);
        d->filterData(outB.data(), inB.data(), 256, 1);
    }
    EXPECT_TRUE(QLBiquadFilter::filterSettledPair(*c, outA.data(), inA.data(), *d, outB.data(), inB.data(), 256, 1));
    EXPECT_FALSE(QLBiquadFilter::filterSettledPair(*c, outA.data(), inA.data(), *d, outB.data(), outA.data(), 256, 1));
    d->setQuaver(0.5, 3.0);
    EXPECT_FALSE(QLBiquadFilter::filterSettledPair(*c, outA.data(), inA.data(), *d, outB.data(), inB.data(), 256, 1));
}

// Two or four filters in lanes, side by side or as a chain, give each filter the bits its own
// filterData gives in turn (a NaN may differ in sign or payload, as above): filters that glide
// to corners moved every few blocks, that wobble, that stop wobbling mid-way, that normalise or
// not, over blocks with a NaN in one. Lanes are refused where a block is missing, a filter
// appears twice or, side by side, one filter's output is another's input.
TEST(QLBiquadFilter, LanesGiveEachFiltersOwnBits)
{
    struct Case
    {
        int count;
        bool chain;
        std::uint8_t normalise;
    };
    const Case cases[] = {{2, false, 1}, {2, false, 0}, {2, true, 0}, {4, false, 0}, {4, false, 1}, {4, true, 0}, {4, true, 1}};
    const QLBiquadFilterType types[4] = {kBiquadLowPass, kBiquadBandPass, kBiquadHighPass, kBiquadNotch};
    const auto make = [&](int k) {
        auto f = std::make_unique<QLBiquadFilter>();
        f->setFilterType(types[k]);
        f->init(1, 48000.0);
        f->setSmoothingFactor(k == 1 ? 0.001 : 0.05);
        f->setCenterFreq(300.0 + 700.0 * k);
        f->setQ(0.8 + k);
        f->setQuaver(k == 2 ? 0.7 : 0.0, 5.0 + 9.0 * k);
        return f;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.count) + (c.chain ? " as a chain" : " side by side") + ", normalise "
                     + std::to_string(c.normalise));
        std::unique_ptr<QLBiquadFilter> lanes[4], twins[4];
        for (int k = 0; k < c.count; ++k)
        {
            lanes[k] = make(k);
            twins[k] = make(k);
        }
        std::mt19937 gen(11);
        std::uniform_real_distribution<double> dist(-1.0, 1.0);
        std::vector<std::vector<double>> ins(4, std::vector<double>(256)), outs = ins, expected = ins;
        int nans = 0;
        for (int block = 0; block < 60; ++block)
        {
            SCOPED_TRACE(block);
            const int n = block % 7 == 3 ? 37 : 256;
            for (int k = 0; k < 4; ++k)
                for (int i = 0; i < n; ++i)
                    ins[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] =
                        k % 2 == 0 ? dist(gen) : 0.5 * std::sin(0.01 * (k + 1) * (block * 256 + i));
            if (block == 30)
                ins[0][40] = std::numeric_limits<double>::quiet_NaN();
            for (auto* set : {&lanes, &twins})
                for (int k = 0; k < c.count; ++k)
                {
                    QLBiquadFilter& f = *(*set)[k];
                    if (block % 9 == 4)
                        f.setCenterFreq(200.0 + 40.0 * block + 300.0 * k);
                    if (k == 2 && block == 20)
                        f.setQuaver(0.0, 11.0);   // the wobble ends where the sine leaves it
                }
            QLBiquadFilter* filters[4];
            double* outPointers[4];
            const double* inPointers[4];
            for (int k = 0; k < c.count; ++k)
            {
                filters[k] = lanes[k].get();
                outPointers[k] = outs[static_cast<std::size_t>(k)].data();
                inPointers[k] = ins[static_cast<std::size_t>(k)].data();
            }
            ASSERT_TRUE(QLBiquadFilter::filterLanes(filters, outPointers, inPointers, c.count, n, c.normalise, c.chain));
            for (int k = 0; k < c.count; ++k)
            {
                const double* in = c.chain && k > 0 ? expected[static_cast<std::size_t>(k) - 1].data()
                                                    : ins[static_cast<std::size_t>(k)].data();
                twins[k]->filterData(expected[static_cast<std::size_t>(k)].data(), in, n, c.normalise);
            }
            for (int k = 0; k < c.count; ++k)
                for (int i = 0; i < n; ++i)
                {
                    const double got = outs[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)];
                    const double want = expected[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)];
                    if (std::isnan(got) || std::isnan(want))
                    {
                        ASSERT_TRUE(std::isnan(got) && std::isnan(want)) << k << ", " << i;
                        ++nans;
                    }
                    else
                        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                            << "filter " << k << ", sample " << i << ": " << got << " instead of " << want;
                }
            for (int k = 0; k < c.count; ++k)
                EXPECT_EQ(lanes[k]->getNormalisingGain(), twins[k]->getNormalisingGain()) << k;
        }
        EXPECT_GT(nans, 0);
    }

    auto a = make(0), b = make(1);
    std::vector<double> x(64, 0.25), y(64), z(64);
    QLBiquadFilter* pair[2] = {a.get(), b.get()};
    QLBiquadFilter* twice[2] = {a.get(), a.get()};
    double* outs[2] = {y.data(), z.data()};
    double* readByOther[2] = {y.data(), x.data()};
    const double* ins[2] = {x.data(), y.data()};
    const double* missing[2] = {x.data(), nullptr};
    EXPECT_FALSE(QLBiquadFilter::filterLanes(pair, outs, ins, 2, 64, 0, false));   // b reads a's output
    EXPECT_FALSE(QLBiquadFilter::filterLanes(pair, readByOther, ins, 2, 64, 0, false));
    EXPECT_FALSE(QLBiquadFilter::filterLanes(pair, outs, missing, 2, 64, 0, false));
    EXPECT_FALSE(QLBiquadFilter::filterLanes(twice, outs, ins, 2, 64, 0, true));
    EXPECT_FALSE(QLBiquadFilter::filterLanes(pair, outs, ins, 3, 64, 0, true));
    EXPECT_TRUE(QLBiquadFilter::filterLanes(pair, outs, missing, 2, 64, 0, true));   // a chain reads only ins[0]
}

}   // namespace biquad_filter_test
}   // namespace quorlane
