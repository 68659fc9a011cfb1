/*
 * Checks the shared wavetable store. getInstance gives one instance. Types 1 to 11 each yield a
 * stable pointer to 32768 finite doubles, and any other type yields null. Parameterised cases pin
 * single entries of each shape. Separate tests check how tables relate: the Hanning angle summed
 * step by step, the inverted glottal as the glottal reversed, and the glottal derivative as scaled
 * forward differences.
 */
#include "dsp/QLWaveforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace quorlane {
namespace waveforms_test {

// A wrong length is only a non-fatal failure; the pointer is returned either way and callers index
// it unchecked.
const double* table(QLWavetableType type)
{
    int length = 0;
    const double* t = QLWaveforms::getInstance()->getWavetable(length, type);
    EXPECT_EQ(length, 32768);
    return t;
}

// The length is written even when no table exists, so a caller gets 32768 whatever the type.
TEST(QLWaveforms, TypesOutsideTheElevenGiveNullAndFullLength)
{
    for (int type : {0, 12, -1, 1000})
    {
        int length = 0;
        EXPECT_EQ(QLWaveforms::getInstance()->getWavetable(length, static_cast<QLWavetableType>(type)), nullptr) << type;
        EXPECT_EQ(length, 32768) << type;
    }
}

TEST(QLWaveforms, EveryTableIsBuiltOnceAndShared)
{
    for (int type = 1; type <= 11; ++type)
    {
        const double* first = table(static_cast<QLWavetableType>(type));
        ASSERT_NE(first, nullptr) << type;
        // A second request must return the same address, not a rebuilt table.
        EXPECT_EQ(table(static_cast<QLWavetableType>(type)), first) << type;
        for (int i = 0; i < QLWaveforms::kTableLength; ++i)
            ASSERT_TRUE(std::isfinite(first[i])) << type << " " << i;
    }
    EXPECT_EQ(QLWaveforms::getInstance(), QLWaveforms::getInstance());
}

// name becomes the test's suffix through the instantiation's name lambda, so each must be unique
// and usable as an identifier.
struct EntryCase
{
    const char* name;
    QLWavetableType type;
    int index;
    double expected;
};

class QLWaveformsEntry : public ::testing::TestWithParam<EntryCase>
{};

TEST_P(QLWaveformsEntry, HoldsTheDefinedValue)
{
    const EntryCase& c = GetParam();
    // EXPECT_DOUBLE_EQ allows four units in the last place, so each expected value below must come
    // out within that of the table entry.
    EXPECT_DOUBLE_EQ(table(c.type)[c.index], c.expected);
}

constexpr double kS = 0.0030517578125;
constexpr double kPlateau = 0.9990000128746033;

// The square cases trace its shape with kS as the step. Entry 326, at 326 kS (about 0.9949), ends
// the rise, and kPlateau holds from 327 to 16055. The fall then runs from +327 kS at 16056 to -327
// kS at 16710, the low plateau lasts to 32439, and the rise back starts at -328 kS and ends at -kS
// on 32767. The sawtooth cases fit -1 + 2i/32768; i = 32767 gives 1 - 2^-14.
INSTANTIATE_TEST_SUITE_P(Cases, QLWaveformsEntry,
                         ::testing::Values(
                             EntryCase{"SineStart", kWaveSine, 0, 0.0},
                             EntryCase{"SineQuarter", kWaveSine, 8192, std::sin(8192 * 6.2831854820251465 / 32768)},
                             EntryCase{"SquareRiseEnd", kWaveSquare, 326, 326 * kS},
                             EntryCase{"SquarePlateauStart", kWaveSquare, 327, kPlateau},
                             EntryCase{"SquarePlateauEnd", kWaveSquare, 16055, kPlateau},
                             EntryCase{"SquareFallStart", kWaveSquare, 16056, 327 * kS},
                             EntryCase{"SquareFallEnd", kWaveSquare, 16710, -327 * kS},
                             EntryCase{"SquareLowStart", kWaveSquare, 16711, -kPlateau},
                             EntryCase{"SquareLowEnd", kWaveSquare, 32439, -kPlateau},
                             EntryCase{"SquareRiseBackStart", kWaveSquare, 32440, -328 * kS},
                             EntryCase{"SquareLast", kWaveSquare, 32767, -kS},
                             EntryCase{"TriangleStart", kWaveTriangle, 0, -1.0},
                             EntryCase{"TriangleTopFirst", kWaveTriangle, 16383, 1.0 - 0x1p-13},
                             EntryCase{"TriangleTopSecond", kWaveTriangle, 16384, 1.0 - 0x1p-13},
                             EntryCase{"TriangleLast", kWaveTriangle, 32767, -1.0},
                             EntryCase{"SawtoothStart", kWaveSawtooth, 0, -1.0},
                             EntryCase{"SawtoothMiddle", kWaveSawtooth, 16384, 0.0},
                             EntryCase{"SawtoothLast", kWaveSawtooth, 32767, 1.0 - 0x1p-14},
                             EntryCase{"HanningStart", kWaveHanning, 0, 0.0},
                             EntryCase{"SqrPulseRiseEnd", kWaveSqrPulse, 326, 326 * kS},
                             EntryCase{"SqrPulsePlateau", kWaveSqrPulse, 32111, kPlateau},
                             EntryCase{"SqrPulseFallsBackToZero", kWaveSqrPulse, 32767, 0.0},
                             EntryCase{"SqrPulseFallMirrorsRise", kWaveSqrPulse, 32767 - 100, 100 * kS},
                             EntryCase{"ParabolicEdge", kWaveParabolic, 0, 0.0},
                             EntryCase{"ParabolicTop", kWaveParabolic, 16384, 1.0},
                             EntryCase{"GlottalStart", kWaveGlottal, 0, 0.0},
                             EntryCase{"GlottalHalfTime", kWaveGlottal, 16384,
                                       (1.0 - std::cos(static_cast<double>(0.25f * 6.2831854820251465f))) * 0.5},
                             EntryCase{"InvGlottalIsReversed", kWaveInvGlottal, 32767, 0.0},
                             EntryCase{"SincCentreIsOne", kWaveSinc, 16384, 1.0},
                             EntryCase{"SincStart", kWaveSinc, 0, std::sin(-20 * 3.1415927410125732) / (-20 * 3.1415927410125732)}),
                         [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

TEST(QLWaveforms, HanningAccumulatesItsAngle)
{
    // The angle is summed step by step, so entry i differs in its last bits from cos(i x step).
    double theta = 0.0;
    // EXPECT_EQ demands bit equality, so this loop must repeat all 12345 additions in double.
    for (int i = 0; i < 12345; ++i)
        theta += 0.0001917476038215682;
    EXPECT_EQ(table(kWaveHanning)[12345], (1.0 - std::cos(theta)) * 0.5);
}

TEST(QLWaveforms, InvGlottalMirrorsGlottal)
{
    const double* g = table(kWaveGlottal);
    const double* inv = table(kWaveInvGlottal);
    // Exact equality; index 16384 pairs with 16383.
    for (int i : {0, 1, 5000, 16384, 32767})
        EXPECT_EQ(inv[i], g[32767 - i]) << i;
}

TEST(QLWaveforms, GlottalDerivIsNormalisedDifference)
{
    const double* g = table(kWaveGlottal);
    const double* d = table(kWaveGlottalDeriv);
    double largest = 0.0;
    for (int i = 0; i < 32767; ++i)
        largest = std::max(largest, std::abs(g[i + 1] - g[i]));
    // Keeps the d[100] check from dividing by zero on a flat glottal table.
    ASSERT_GT(largest, 0.0);
    double peak = 0.0;
    for (int i = 0; i < 32768; ++i)
        peak = std::max(peak, std::abs(d[i]));
    EXPECT_DOUBLE_EQ(peak, 1.0);
    EXPECT_DOUBLE_EQ(d[100], (g[101] - g[100]) / largest);
    // The last entry has no following glottal sample; the test expects it to repeat the one
    // before.
    EXPECT_EQ(d[32767], d[32766]);
}

}   // namespace waveforms_test
}   // namespace quorlane
