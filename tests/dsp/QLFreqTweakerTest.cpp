// The spectral processor: refused block sizes, the whole frame path (zeros stay zeros for every
// algorithm, stretch by 1 passes the windowed signal through one block late), and each bin
// algorithm on spectra built by hand.

#include "dsp/QLFreqTweaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/QLWaveforms.h"

namespace quorlane {
namespace freq_tweaker_test {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

using Samples = std::vector<double>;

Samples randomBlock(int n, std::mt19937& gen)
{
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Samples block(static_cast<std::size_t>(n));
    for (double& x : block)
        x = dist(gen);
    return block;
}

/** A tweaker of block size n with the algorithm selected, initialised. */
std::unique_ptr<QLFreqTweaker> makeTweaker(int n, QLFrequencyShiftType type)
{
    auto tweaker = std::make_unique<QLFreqTweaker>(n, 48000.0);
    tweaker->setTweakFunc(type);
    tweaker->init(1);
    return tweaker;
}

//==== block sizes ====

struct SizeCase
{
    const char* name;
    int n;
    bool taken;
};

class QLFreqTweakerSize : public ::testing::TestWithParam<SizeCase>
{};

TEST_P(QLFreqTweakerSize, OnlyPowersOfTwoFromFourAreTaken)
{
    const SizeCase& c = GetParam();
    EXPECT_EQ(QLFreqTweaker::isValidBlockSize(c.n), c.taken);
    QLFreqTweaker tweaker(c.n, 44100.0);
    EXPECT_EQ(tweaker.getBlockSize(), c.taken ? c.n : 0);
    tweaker.init(1);
    // A refused processor writes nothing, not even zeros: it has no block size to write.
    Samples out(8, 7.0);
    const Samples in(static_cast<std::size_t>(c.taken ? c.n : 8), 0.5);
    if (!c.taken)
    {
        tweaker.tweak(out.data(), in.data(), in.data(), 1.0);
        tweaker.reshapeSpectrum(out.data(), out.data(), out.data(), 1.0);
        EXPECT_EQ(out, Samples(8, 7.0));
    }
    tweaker.init(0);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLFreqTweakerSize,
                         ::testing::Values(SizeCase{"Four", 4, true}, SizeCase{"FiveHundredTwelve", 512, true},
                                           SizeCase{"Largest", 65536, true}, SizeCase{"Zero", 0, false},
                                           SizeCase{"Negative", -512, false}, SizeCase{"Two", 2, false},
                                           SizeCase{"Three", 3, false}, SizeCase{"Hundred", 100, false},
                                           SizeCase{"AboveTheLargest", 131072, false},
                                           SizeCase{"LargestInt", std::numeric_limits<int>::max(), false}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(QLFreqTweaker, WritesZerosWithoutBuffers)
{
    QLFreqTweaker tweaker(16, 48000.0);
    Samples out(16, 3.0);
    const Samples in(16, 1.0);
    tweaker.tweak(out.data(), in.data(), in.data(), 1.0);
    EXPECT_EQ(out, Samples(16, 0.0));
    tweaker.reset();   // nothing to clear

    tweaker.init(1);
    tweaker.tweak(out.data(), in.data(), in.data(), 1.0);
    tweaker.init(0);   // frees: back to writing zeros
    std::fill(out.begin(), out.end(), 3.0);
    tweaker.tweak(out.data(), in.data(), in.data(), 1.0);
    EXPECT_EQ(out, Samples(16, 0.0));
}

//==== the frame path ====

struct AlgorithmCase
{
    const char* name;
    QLFrequencyShiftType type;
    bool secondInput;
};

class QLFreqTweakerAlgorithm : public ::testing::TestWithParam<AlgorithmCase>
{};

TEST_P(QLFreqTweakerAlgorithm, ZerosGiveZerosAndTheSecondInputFlagFollowsTheAlgorithm)
{
    const AlgorithmCase& c = GetParam();
    const std::unique_ptr<QLFreqTweaker> tweaker = makeTweaker(64, c.type);
    EXPECT_EQ(tweaker->getTweakFunc(), c.type);
    EXPECT_EQ(tweaker->usesSecondInput(), c.secondInput);
    const Samples zeros(64, 0.0);
    for (double parameter : {0.37, 1.0, -2.5, kNan})
    {
        SCOPED_TRACE(parameter);
        for (int block = 0; block < 3; ++block)
        {
            Samples out(64, 9.0);
            tweaker->tweak(out.data(), zeros.data(), zeros.data(), parameter);
            ASSERT_EQ(out, zeros) << block;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllTwelve, QLFreqTweakerAlgorithm,
    ::testing::Values(AlgorithmCase{"Stretch", kTweakStretch, false}, AlgorithmCase{"Shift", kTweakShift, false},
                      AlgorithmCase{"Convolve", kTweakConvolve, true},
                      AlgorithmCase{"ConvolveSelf", kTweakConvolveSelf, false},
                      AlgorithmCase{"SwapPhases", kTweakSwapPhases, true},
                      AlgorithmCase{"SwapMagnitudes", kTweakSwapMagnitudes, true},
                      AlgorithmCase{"Reverse", kTweakReverse, true}, AlgorithmCase{"Wrap", kTweakWrap, false},
                      AlgorithmCase{"Twist", kTweakTwist, false}, AlgorithmCase{"Attract", kTweakAttract, false},
                      AlgorithmCase{"Morph", kTweakMorph, true}, AlgorithmCase{"Blur", kTweakBlur, false}),
    [](const ::testing::TestParamInfo<AlgorithmCase>& info) { return std::string(info.param.name); });

// With the spectrum copied, each frame comes back as 2N x window^2 x frame (the transform pair
// runs on the frame's 2N samples), so block b is 2N (w[i]^2 + w[N + i]^2) x block b - 1: the
// previous frame's tail plus this frame's head.
TEST(QLFreqTweaker, StretchByOnePassesTheWindowedSignalThroughOneBlockLate)
{
    constexpr int kN = 64;
    const std::unique_ptr<QLFreqTweaker> tweaker = makeTweaker(kN, kTweakStretch);
    int length = 0;
    const double* hann = QLWaveforms::getInstance()->getWavetable(length, kWaveHanning);
    ASSERT_NE(hann, nullptr);
    auto w = [&](int i) { return hann[static_cast<std::size_t>(i) * static_cast<std::size_t>(length) / (2 * kN)]; };

    std::mt19937 gen(4321);
    Samples previous(kN, 0.0);
    for (int block = 0; block < 4; ++block)
    {
        const Samples in = randomBlock(kN, gen);   // with negative samples, so bins have negative real parts
        Samples out(kN);
        tweaker->tweak(out.data(), in.data(), nullptr, 1.0);
        for (int i = 0; i < kN; ++i)
        {
            const double expected = 2 * kN * (w(i) * w(i) + w(kN + i) * w(kN + i)) * previous[static_cast<std::size_t>(i)];
            ASSERT_NEAR(out[static_cast<std::size_t>(i)], expected, 1e-3) << block << " " << i;
        }
        previous = in;
    }
}

TEST(QLFreqTweaker, AnUnknownAlgorithmSelectsStretchAndKeepsTheFlag)
{
    QLFreqTweaker tweaker(16, 48000.0);
    tweaker.setTweakFunc(kTweakConvolve);
    tweaker.setTweakFunc(static_cast<QLFrequencyShiftType>(13));
    EXPECT_EQ(tweaker.getTweakFunc(), kTweakStretch);
    EXPECT_TRUE(tweaker.usesSecondInput());
    tweaker.setTweakFunc(kTweakShift);
    tweaker.setTweakFunc(static_cast<QLFrequencyShiftType>(0));
    EXPECT_EQ(tweaker.getTweakFunc(), kTweakStretch);
    EXPECT_FALSE(tweaker.usesSecondInput());
}

TEST(QLFreqTweaker, ControlAlgorithmsReadOnlyTheFirstSampleOfTheSecondSignal)
{
    constexpr int kN = 32;
    std::mt19937 gen(77);
    const Samples in = randomBlock(kN, gen);
    Samples control(kN, 0.0);
    control[0] = 0.5;
    Samples noisyControl = randomBlock(kN, gen);
    noisyControl[0] = 0.5;
    for (QLFrequencyShiftType type : {kTweakTwist, kTweakAttract, kTweakBlur})
    {
        SCOPED_TRACE(type);
        const std::unique_ptr<QLFreqTweaker> a = makeTweaker(kN, type);
        const std::unique_ptr<QLFreqTweaker> b = makeTweaker(kN, type);
        Samples outA(kN), outB(kN);
        for (int block = 0; block < 2; ++block)
        {
            a->tweak(outA.data(), in.data(), control.data(), 0.3);
            b->tweak(outB.data(), in.data(), noisyControl.data(), 0.3);
        }
        EXPECT_EQ(outA, outB);
    }
}

TEST(QLFreqTweaker, CopyCarriesFramesAndHistory)
{
    constexpr int kN = 32;
    const std::unique_ptr<QLFreqTweaker> tweaker = makeTweaker(kN, kTweakBlur);
    std::mt19937 gen(5);
    Samples control(kN, 0.2);
    Samples out(kN), copyOut(kN);
    for (int block = 0; block < 3; ++block)
        tweaker->tweak(out.data(), randomBlock(kN, gen).data(), control.data(), 0.8);
    const std::unique_ptr<QLObject> copyObject(tweaker->ptrCopy());
    auto* copy = dynamic_cast<QLFreqTweaker*>(copyObject.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->getClassName(), "QLFreqTweaker");
    const Samples next = randomBlock(kN, gen);
    tweaker->tweak(out.data(), next.data(), control.data(), 0.8);
    copy->tweak(copyOut.data(), next.data(), control.data(), 0.8);
    EXPECT_EQ(copyOut, out);
}

//==== the bin algorithms on spectra built by hand (frames of 16 samples: 16 bins, H = 8) ====

constexpr int kBins = 16;
constexpr int kNumbers = 2 * kBins;

class QLFreqTweakerBins : public ::testing::Test
{
protected:
    /** The output spectrum of the algorithm on a (and b) with parameter. */
    Samples reshape(QLFrequencyShiftType type, Samples a, double parameter, Samples b = Samples(kNumbers, 0.0))
    {
        if (tweaker.getTweakFunc() != type)
            tweaker.setTweakFunc(type);   // selecting morph or blur empties their history
        Samples out(kNumbers, 5.0);
        tweaker.reshapeSpectrum(out.data(), a.data(), b.data(), parameter);
        return out;
    }

    /** Bin j is the positive real j + 1: phase 0, so the polar round trip is exact. */
    static Samples rampSpectrum()
    {
        Samples s(kNumbers, 0.0);
        for (int j = 0; j < kBins; ++j)
            s[static_cast<std::size_t>(2 * j)] = j + 1;
        return s;
    }

    /** Number j is j + 1. */
    static Samples countingNumbers()
    {
        Samples s(kNumbers);
        for (int j = 0; j < kNumbers; ++j)
            s[static_cast<std::size_t>(j)] = j + 1;
        return s;
    }

    static std::complex<double> bin(const Samples& s, int j)
    {
        return {s[static_cast<std::size_t>(2 * j)], s[static_cast<std::size_t>(2 * j + 1)]};
    }

    QLFreqTweaker tweaker{kBins / 2, 48000.0};   // blocks of 8: frames and spectra of 16

    void SetUp() override { tweaker.init(1); }
};

struct MoveCase
{
    const char* name;
    QLFrequencyShiftType type;
    double parameter;
    std::vector<double> magnitudes;   // expected real part of each output bin (imaginary parts 0)
};

class QLFreqTweakerMove : public QLFreqTweakerBins, public ::testing::WithParamInterface<MoveCase>
{};

TEST_P(QLFreqTweakerMove, MovesBinsOfTheLowerHalf)
{
    const MoveCase& c = GetParam();
    const Samples out = reshape(c.type, rampSpectrum(), c.parameter);
    ASSERT_EQ(c.magnitudes.size(), static_cast<std::size_t>(kBins));
    for (int j = 0; j < kBins; ++j)
    {
        EXPECT_NEAR(out[static_cast<std::size_t>(2 * j)], c.magnitudes[static_cast<std::size_t>(j)], 1e-12) << j;
        EXPECT_EQ(out[static_cast<std::size_t>(2 * j + 1)], 0.0) << j;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLFreqTweakerMove,
    ::testing::Values(
        // Shift by +0.5: bin j to bin j + H/2, bins 0 to H/2 - 1 empty, the upper half empty.
        MoveCase{"ShiftHalfUp", kTweakShift, 0.5, {0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        MoveCase{"ShiftHalfDown", kTweakShift, -0.5, {5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        MoveCase{"ShiftWrapsTwoAndAHalfToAHalf", kTweakShift, 2.5, {0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        MoveCase{"ShiftTinyIsZero", kTweakShift, 1e-16, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}},
        MoveCase{"ShiftNanIsMinusOne", kTweakShift, kNan, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Stretch by 2: output bins 0 to H - 1 from source bins 0 to H/2, interpolated.
        MoveCase{"StretchTwo", kTweakStretch, 2.0, {1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 0, 0, 0, 0, 0, 0, 0, 0}},
        MoveCase{"StretchHalf", kTweakStretch, 0.5, {1, 3, 5, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        MoveCase{"StretchZeroIsTheSmallestFactor", kTweakStretch, 0.0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        MoveCase{"StretchNanIsTheSmallestFactor", kTweakStretch, kNan, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        MoveCase{"StretchHugeIsSixteen", kTweakStretch, 1e9, {1, 1.0625, 1.125, 1.1875, 1.25, 1.3125, 1.375, 1.4375, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST_F(QLFreqTweakerBins, StretchByOneCopiesTheSpectrumAsItIs)
{
    Samples a = countingNumbers();
    a[0] = -3.0;   // a negative real part keeps its sign
    a[7] = -0.25;
    EXPECT_EQ(reshape(kTweakStretch, a, 1.0), a);
}

TEST_F(QLFreqTweakerBins, PolarFormKeepsEveryBinWhereItIs)
{
    Samples a(kNumbers, 0.0);
    a[0] = -1.0;
    a[1] = 0.5;   // bin 0 = -1 + 0.5i, its real part negative
    a[2] = 2.0;
    a[3] = 1.0;   // bin 1 = 2 + i
    const Samples out = reshape(kTweakSwapMagnitudes, a, 0.0, a);
    EXPECT_NEAR(out[0], -1.0, 1e-12);
    EXPECT_NEAR(out[1], 0.5, 1e-12);
    EXPECT_NEAR(out[2], 2.0, 1e-12);
    EXPECT_NEAR(out[3], 1.0, 1e-12);
}

struct WrapCase
{
    const char* name;
    double parameter;
    bool copies;   // otherwise rotated by e = 3 numbers
};

class QLFreqTweakerWrap : public QLFreqTweakerBins, public ::testing::WithParamInterface<WrapCase>
{};

TEST_P(QLFreqTweakerWrap, RotatesEachHalfByNumbersOrCopies)
{
    const WrapCase& c = GetParam();
    const Samples a = countingNumbers();
    const Samples out = reshape(kTweakWrap, a, c.parameter);
    if (c.copies)
    {
        EXPECT_EQ(out, a);
        return;
    }
    // e = 3: the first half rotated left, the second right; odd, so real and imaginary parts trade.
    const Samples rotated = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3,
                             30, 31, 32, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
    EXPECT_EQ(out, rotated);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLFreqTweakerWrap,
                         ::testing::Values(WrapCase{"ZeroCopies", 0.0, true}, WrapCase{"NanCopies", kNan, true},
                                           WrapCase{"OneCopies", 1.0, true},
                                           WrapCase{"NMinusTwoCopies", 14.0 / 16.0, true},
                                           WrapCase{"ThreeRotates", 3.0 / 16.0, false},
                                           WrapCase{"AboveOneWraps", 1.0 + 3.0 / 16.0, false},
                                           WrapCase{"NegativeWraps", -13.0 / 16.0, false}),
                         [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

TEST_F(QLFreqTweakerBins, WrapByNMinusThreeRotatesByThirteen)
{
    const Samples out = reshape(kTweakWrap, countingNumbers(), 13.0 / 16.0);
    EXPECT_EQ(out[0], 14.0);
    EXPECT_EQ(out[3], 1.0);
    EXPECT_EQ(out[16], 20.0);
    EXPECT_EQ(out[29], 17.0);
}

TEST_F(QLFreqTweakerBins, ReverseSwapsAndFadesTheOuterQuarters)
{
    const Samples a = countingNumbers();
    const Samples out = reshape(kTweakReverse, a, 0.0);
    const double fade = static_cast<double>(0.98f / 8.0f);
    EXPECT_EQ(bin(out, 0), bin(a, 3));
    EXPECT_EQ(bin(out, 15), bin(a, 12));
    EXPECT_EQ(bin(out, 3), bin(a, 0) * (1.0 - 3 * fade));
    EXPECT_EQ(bin(out, 12), bin(a, 15) * (1.0 - 3 * fade));
    for (int j = 4; j < 12; ++j)
        EXPECT_EQ(bin(out, j), std::complex<double>(0.0, 0.0)) << j;
}

TEST_F(QLFreqTweakerBins, ConvolutionMultipliesNumberByNumber)
{
    Samples a(kNumbers, 0.0), b(kNumbers, 0.0);
    a[2] = 1.0;
    a[3] = 2.0;
    b[2] = 3.0;
    b[3] = 4.0;
    Samples out = reshape(kTweakConvolve, a, 0.0, b);
    EXPECT_EQ(bin(out, 1), std::complex<double>(3.0, 8.0));   // not the complex product -5 + 10i
    a[4] = -2.0;
    a[5] = 3.0;
    out = reshape(kTweakConvolveSelf, a, 0.0);
    EXPECT_EQ(bin(out, 1), std::complex<double>(1.0, 4.0));
    EXPECT_EQ(bin(out, 2), std::complex<double>(4.0, 9.0));
}

TEST_F(QLFreqTweakerBins, SwapsTakeMagnitudeAndPhaseFromEitherSpectrum)
{
    Samples a(kNumbers, 0.0), b(kNumbers, 0.0);
    const std::complex<double> binA = std::polar(2.0, 0.3);
    const std::complex<double> binB = std::polar(5.0, -0.4);
    for (int j = 0; j < kBins; ++j)
    {
        a[static_cast<std::size_t>(2 * j)] = binA.real();
        a[static_cast<std::size_t>(2 * j + 1)] = binA.imag();
        b[static_cast<std::size_t>(2 * j)] = binB.real();
        b[static_cast<std::size_t>(2 * j + 1)] = binB.imag();
    }
    const Samples phases = reshape(kTweakSwapPhases, a, 0.0, b);
    const Samples magnitudes = reshape(kTweakSwapMagnitudes, a, 0.0, b);
    for (int j = 0; j < kBins; ++j)
    {
        EXPECT_NEAR(std::abs(bin(phases, j) - std::polar(2.0, -0.4)), 0.0, 1e-12) << j;
        EXPECT_NEAR(std::abs(bin(magnitudes, j) - std::polar(5.0, 0.3)), 0.0, 1e-12) << j;
    }
}

TEST_F(QLFreqTweakerBins, TwistTurnsPhasesAndKeepsMagnitudes)
{
    std::mt19937 gen(11);
    Samples a = randomBlock(kNumbers, gen);
    for (int j = 0; j < kBins; ++j)
        a[static_cast<std::size_t>(2 * j)] = std::fabs(a[static_cast<std::size_t>(2 * j)]) + 0.1;   // phases within (-pi/2, pi/2)
    Samples b(kNumbers, 0.0);
    b[0] = 0.5;                                            // centre trunc(7 x 0.5) = 3
    const Samples out = reshape(kTweakTwist, a, 0.5, b);   // width trunc(8 x 0.5) = 4
    int turned = 0;
    for (int j = 0; j < kBins; ++j)
    {
        EXPECT_NEAR(std::abs(bin(out, j)), std::abs(bin(a, j)), 1e-12) << j;
        if (std::abs(bin(out, j) - bin(a, j)) > 1e-9)
            ++turned;
    }
    // Bins 3, 4, 5, 6 and 13, 12, 11, 10 forwards, 3, 2, 1 and 13, 14, 15 backwards.
    EXPECT_EQ(turned, 12);
}

struct AttractCase
{
    const char* name;
    double centre;
    double strength;   // the second spectrum's first entry: a power of two
    std::vector<double> expected;
};

class QLFreqTweakerAttract : public QLFreqTweakerBins, public ::testing::WithParamInterface<AttractCase>
{};

TEST_P(QLFreqTweakerAttract, GathersTheSpectrumAroundItsCentre)
{
    const AttractCase& c = GetParam();
    Samples b(kNumbers, 0.0);
    b[0] = c.strength;
    const Samples out = reshape(kTweakAttract, countingNumbers(), c.centre, b);
    ASSERT_EQ(c.expected.size(), out.size());
    for (std::size_t p = 0; p < out.size(); ++p)
        EXPECT_NEAR(out[p], c.expected[p], 1e-12) << p;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLFreqTweakerAttract,
    ::testing::Values(
        // Centre 4; stride 1: the numbers up to the centre stay, the rest move up by one.
        AttractCase{"StrengthOneKeepsThePlaces", 0.25, 0.0, {1, 2, 3, 4, 5, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Stride 1/2: the same numbers spread over twice the places.
        AttractCase{"StrengthTwoSpreads", 0.25, 1.0, {3, 3.5, 4, 4.5, 5, 5, 5.5, 6, 6.5, 7, 7.5, 8, 8.5, 9, 9.5, 10, 10.5, 11, 11.5, 12, 12.5, 13, 13.5, 14, 14.5, 15, 15.5, 16, 0, 0, 0, 0}},
        // A NaN centre gives 0, which folds to N - 3 = 13; a NaN strength is the weakest, 2^-10
        // (a stride of 1024), so only the centre's number is read, once on each side.
        AttractCase{"NanCentreAndStrength", kNan, kNan, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 14, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<AttractCase>& info) { return std::string(info.param.name); });

TEST_F(QLFreqTweakerBins, MorphAtEitherEndGivesOneSpectrumsLowerHalf)
{
    const Samples a = rampSpectrum();
    Samples b(kNumbers, 0.0);
    for (int j = 0; j < kBins; ++j)
        b[static_cast<std::size_t>(2 * j)] = 20.0 - j;
    for (double amount : {0.0, 1.0})
    {
        SCOPED_TRACE(amount);
        const Samples out = reshape(kTweakMorph, a, amount, b);
        const Samples& source = amount == 0.0 ? a : b;
        for (int j = 0; j < kBins; ++j)
        {
            const std::complex<double> expected = j < kBins / 2 ? bin(source, j) : std::complex<double>(0.0, 0.0);
            EXPECT_NEAR(std::abs(bin(out, j) - expected), 0.0, 1e-12) << j;
        }
    }
}

struct BlurCase
{
    const char* name;
    double tilt;
    double feedback;
    double lowest;    // magnitude of bin 0 after three frames of unit bins
    double highest;   // of bin N - 1
};

class QLFreqTweakerBlur : public QLFreqTweakerBins, public ::testing::WithParamInterface<BlurCase>
{};

TEST_P(QLFreqTweakerBlur, FeedsMagnitudesBackBlurredUpwards)
{
    const BlurCase& c = GetParam();
    Samples unit(kNumbers, 0.0);
    for (int j = 0; j < kBins; ++j)
        unit[static_cast<std::size_t>(2 * j)] = 1.0;
    Samples b(kNumbers, 0.0);
    b[0] = c.tilt;
    Samples out;
    tweaker.setTweakFunc(kTweakBlur);   // starts from empty history
    for (int frame = 0; frame < 3; ++frame)
        out = reshape(kTweakBlur, unit, c.feedback, b);
    EXPECT_NEAR(out[0], c.lowest, 1e-12);
    EXPECT_NEAR(out[2 * (kBins - 1)], c.highest, 1e-6);
    for (int j = 0; j < kBins; ++j)
        EXPECT_EQ(out[static_cast<std::size_t>(2 * j + 1)], 0.0) << j;   // the input's phases

    // Selecting blur again empties the history: the first frame is the input again.
    tweaker.setTweakFunc(kTweakBlur);
    out = reshape(kTweakBlur, unit, c.feedback, b);
    EXPECT_EQ(out[0], 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLFreqTweakerBlur,
    ::testing::Values(BlurCase{"TiltOneKeepsEveryBin", 1.0, 0.5, 1.75, 1.75},
                      BlurCase{"TiltMinusOneForgets", -1.0, 0.5, 1.0, 1.0},
                      BlurCase{"NanTiltForgets", kNan, 0.5, 1.0, 1.0},
                      BlurCase{"NoFeedback", 1.0, 0.0, 1.0, 1.0},
                      BlurCase{"FeedbackAboveOneIsOne", 1.0, 7.0, 3.0, 3.0},
                      // Smoothed from bin 0 up with zeros below it: the lowest bin keeps least.
                      BlurCase{"TiltZeroBlursFromBelow", 0.0, 1.0, 1.75, 2.999847412109375}),
    [](const ::testing::TestParamInfo<BlurCase>& info) { return std::string(info.param.name); });

// Morph's loudest-bin search against its first form (a load through the index and a branch)
// on magnitudes with NaN, infinities, zeros of both signs, denormals, huge values and ties, in
// every window the morph uses and in windows cut short at both ends.
TEST(QLFreqTweaker, LoudestSearchMatchesItsFirstForm)
{
    const auto firstForm = [](const double* m, int i, int lo, int hi) {
        int index = i;
        for (int j = lo; j <= hi; j += 2)
            if (m[j] > m[index])
                index = j;
        return index;
    };
    const double pool[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 0.0, -0.0,
                           std::numeric_limits<double>::denorm_min(), 1e308, 0.5, 0.5, 0.25};
    constexpr int kNumbers = 300;
    std::mt19937 gen(44);
    std::vector<double> a(kNumbers), b(kNumbers);
    for (int trial = 0; trial < 200; ++trial)
    {
        for (int k = 0; k < kNumbers; ++k)
        {
            a[static_cast<std::size_t>(k)] = pool[gen() % std::size(pool)];
            b[static_cast<std::size_t>(k)] = gen() % 3 == 0 ? pool[gen() % std::size(pool)] : (gen() % 1000) / 1000.0;
        }
        for (int i = 0; i < kNumbers; i += 2)
        {
            const int lo = i <= 64 ? 0 : i - 64;
            for (const int hi : {std::min(i + 64, kNumbers - 1), i, std::min(i + 3, kNumbers - 1)})
            {
                int ia = -1, ib = -1;
                QLFreqTweaker::findLoudestNear(a.data(), b.data(), i, lo, hi, ia, ib);
                ASSERT_EQ(ia, firstForm(a.data(), i, lo, hi)) << "trial " << trial << ", i " << i << ", hi " << hi;
                ASSERT_EQ(ib, firstForm(b.data(), i, lo, hi)) << "trial " << trial << ", i " << i << ", hi " << hi;
            }
        }
    }
}

}   // namespace freq_tweaker_test
}   // namespace quorlane
