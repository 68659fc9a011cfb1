/*
 * Checks QLPulseWidthMod, which plays a lookup table once per period of a frequency-driven phase.
 * Each table value passes through a smoother that moves half way toward it every sample. init sets
 * the sample rate and setAttributes sets the table and mode. calcPulse then fills a block from
 * per-sample frequencies times a scalar ramp, with width and offset placing the table within the
 * period. Small hand-worked cases fix each mode's timing. FirstFormPulse, a plain per-sample loop,
 * must then match the generator bit for bit on random and hostile input, and a block flagged as
 * holding one frequency must match the same block unflagged.
 */
#include "dsp/QLPulseWidthMod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace quorlane {
namespace pulse_width_mod_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A four-entry shape at 16 Hz sample rate and 1 Hz: the phase moves by 1/16 per sample, so with
// width 0.25 the shape takes exactly four samples.
class QLPulseWidthModTest : public ::testing::Test
{
protected:
    QLPulseWidthModTest() { pulse.init(1, 16.0); }

    // Sets the table and mode, then plays n samples at a steady hz with the scalar fixed at 1,
    // starting from the fixture's fresh phase and smoothing.
    std::vector<double> run(QLPulseParamType mode, double width, double offset, int n = 16, double hz = 1.0)
    {
        pulse.setAttributes(shape.data(), 4, mode);
        std::vector<double> frequency(static_cast<std::size_t>(n), hz), out(static_cast<std::size_t>(n));
        pulse.calcPulse(out.data(), frequency.data(), n, 1.0, 1.0, width, offset);
        return out;
    }

    const std::vector<double> shape = {1.0, 2.0, 3.0, 4.0};
    QLPulseWidthMod pulse;
};

TEST_F(QLPulseWidthModTest, PeriodLockedPlaysShapeOverFirstWidthThenSilence)
{
    const std::vector<double> out = run(kPulsePeriodLocked, 0.25, 0.5);
    // Raw values 1, 2, 3, 4, then 0; the output goes half way toward each.
    EXPECT_DOUBLE_EQ(out[0], 0.5);
    // Each output is the previous one plus half the gap: 0.5 + (2 - 0.5) / 2 = 1.25.
    EXPECT_DOUBLE_EQ(out[1], 1.25);
    EXPECT_DOUBLE_EQ(out[2], 2.125);
    EXPECT_DOUBLE_EQ(out[3], 3.0625);
    // At phase 4/16 the width ends, so the raw value drops to 0 and the output halves on each
    // sample.
    EXPECT_DOUBLE_EQ(out[4], 1.53125);
    EXPECT_DOUBLE_EQ(out[5], 0.765625);
}

TEST_F(QLPulseWidthModTest, OffsetFixedDurationIsSilentUntilTheOffset)
{
    // The index trunc((phase - 0.5) * 4 / 0.25) is -8 through -1 for samples 0 to 7 and reaches
    // entry 0 at sample 8, phase 8/16.
    const std::vector<double> out = run(kPulseOffsetFixedDuration, 0.25, 0.5);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(out[k], 0.0) << k;
    EXPECT_DOUBLE_EQ(out[8], 0.5);
    EXPECT_DOUBLE_EQ(out[11], 3.0625);
    EXPECT_DOUBLE_EQ(out[12], 1.53125);   // past offset + width: silence again
}

TEST_F(QLPulseWidthModTest, LinearDeformedWithMiddleOffsetIsLinear)
{
    // Exponent 1: index trunc(phase / width x 3) = 0, 0, 1, 2 for the first four samples.
    const std::vector<double> out = run(kPulseLinearDeformed, 0.25, 0.5);
    // The raw values 1, 1, 2, 3 smooth to 0.5, 0.75, 1.375 and 2.1875.
    EXPECT_DOUBLE_EQ(out[0], 0.5);
    EXPECT_DOUBLE_EQ(out[1], 0.75);
    EXPECT_DOUBLE_EQ(out[2], 1.375);
    EXPECT_DOUBLE_EQ(out[3], 2.1875);
    EXPECT_DOUBLE_EQ(out[4], 1.09375);
}

TEST_F(QLPulseWidthModTest, PeriodRepeatsAfterOneSecond)
{
    const std::vector<double> out = run(kPulsePeriodLocked, 0.25, 0.5, 32);
    // The phase wraps to 0 at sample 16, so raw entry 0, value 1.0, is smoothed from out[15].
    EXPECT_DOUBLE_EQ(out[16], out[15] + (1.0 - out[15]) * 0.5);   // the second period starts with entry 0
}

// Two generators fed different frequencies must produce the same block.
void expectSameOutput(QLPulseParamType mode, double given, double equivalent)
{
    // Entry i holds i, so every table index shows as its own value.
    std::vector<double> shape(64);
    for (int i = 0; i < 64; ++i)
        shape[i] = i;
    QLPulseWidthMod a, b;
    a.init(1, 1000.0);
    b.init(1, 1000.0);
    a.setAttributes(shape.data(), 64, mode);
    b.setAttributes(shape.data(), 64, mode);
    std::vector<double> fa(300, given), fb(300, equivalent), oa(300), ob(300);
    // Width 1 spreads the table over the whole period, so a different phase speed shows within 300
    // samples.
    a.calcPulse(oa.data(), fa.data(), 300, 1.0, 1.0, 1.0, 0.001);
    b.calcPulse(ob.data(), fb.data(), 300, 1.0, 1.0, 1.0, 0.001);
    EXPECT_EQ(oa, ob) << given;
}

TEST(QLPulseWidthMod, UnusableFrequenciesPlayOneTenthHertz)
{
    // The replacement is float 0.1 widened to double, not the double 0.1.
    const double tenth = static_cast<double>(0.1f);
    for (double f : {0.0, kNaN, kInf, -kInf})
        expectSameOutput(kPulsePeriodLocked, f, tenth);
    // A negative frequency plays as its magnitude.
    expectSameOutput(kPulsePeriodLocked, -5.0, 5.0);
    // In the linear deformed mode, a frequency above 22050 Hz after folding its sign also plays at
    // the 0.1 Hz replacement.
    expectSameOutput(kPulseLinearDeformed, 30000.0, tenth);
    expectSameOutput(kPulseLinearDeformed, -30000.0, tenth);
}

TEST_F(QLPulseWidthModTest, WidthAndOffsetAreClamped)
{
    // This is the block at the narrowest width; zero, NaN and negative widths must each be raised
    // to the same floor.
    const std::vector<double> narrow = run(kPulsePeriodLocked, 0.001, 0.5);
    for (double w : {0.0, kNaN, -3.0})
    {
        QLPulseWidthMod fresh;
        fresh.init(1, 16.0);
        fresh.setAttributes(shape.data(), 4, kPulsePeriodLocked);
        std::vector<double> frequency(16, 1.0), out(16);
        fresh.calcPulse(out.data(), frequency.data(), 16, 1.0, 1.0, w, 0.5);
        EXPECT_EQ(out, narrow) << w;
    }
    QLPulseWidthMod wide, full;
    for (QLPulseWidthMod* p : {&wide, &full})
    {
        p->init(1, 16.0);
        p->setAttributes(shape.data(), 4, kPulseOffsetFixedDuration);
    }
    std::vector<double> frequency(16, 1.0), a(16), b(16);
    // Width 7 and offset 9 must be cut to 1 and play like the block at 1 and 1.
    wide.calcPulse(a.data(), frequency.data(), 16, 1.0, 1.0, 7.0, 9.0);
    full.calcPulse(b.data(), frequency.data(), 16, 1.0, 1.0, 1.0, 1.0);
    EXPECT_EQ(a, b);
}

TEST_F(QLPulseWidthModTest, UnknownModeKeepsTheSelection)
{
    const std::vector<double> offsetMode = run(kPulseOffsetFixedDuration, 0.25, 0.5);
    QLPulseWidthMod other;
    other.init(1, 16.0);
    other.setAttributes(shape.data(), 4, kPulseOffsetFixedDuration);
    // Mode 7 names no mode, and the call leaves offset fixed duration selected, so the block
    // matches offsetMode.
    other.setAttributes(shape.data(), 4, static_cast<QLPulseParamType>(7));
    std::vector<double> frequency(16, 1.0), out(16);
    other.calcPulse(out.data(), frequency.data(), 16, 1.0, 1.0, 0.25, 0.5);
    EXPECT_EQ(out, offsetMode);
}

TEST(QLPulseWidthMod, WithoutShapeOrRateStaysSilentAndFinite)
{
    QLPulseWidthMod pulse;
    std::vector<double> frequency(8, 440.0), out(8, 5.0);
    // With neither table nor rate set, the block is all zeros, overwriting the 5.0 fill.
    pulse.calcPulse(out.data(), frequency.data(), 8, 1.0, 1.0, 0.5, 0.5);
    EXPECT_EQ(out, std::vector<double>(8, 0.0));
    const double shape[2] = {1.0, 1.0};
    // In the first form below, phase plus an infinite step is infinite, and infinity minus its
    // floor is NaN. That fails the range check and resets the phase to 0.
    pulse.init(1, 0.0);   // an infinite step per sample
    pulse.setAttributes(shape, 2, kPulseLinearDeformed);
    pulse.calcPulse(out.data(), frequency.data(), 8, 1.0, 1.0, 0.5, 0.5);
    for (double v : out)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(QLPulseWidthMod, CopyIsInConstructedState)
{
    QLPulseWidthMod pulse;
    EXPECT_STREQ(pulse.getClassName(), "QLPulseWidthMod");
    std::unique_ptr<QLObject> copy(pulse.ptrCopy());
    ASSERT_NE(dynamic_cast<QLPulseWidthMod*>(copy.get()), nullptr);
}

// The generator's per-sample loop as it was first written (trunc for every lookup, floor at
// every step), kept to check the faster one against it bit for bit.
struct FirstFormPulse
{
    // The caller sets this to 1 / sample rate. Phase and smoothing persist across calls, as the
    // generator's own state does.
    double reciprocalRate = 0.0;
    double phase = 0.0;
    double smoothing = 0.0;

    void calcPulse(double* out, const double* frequency, int n, double scalarStart, double scalarEnd, double width,
                   double offset, const double* t, int length, QLPulseParamType mode)
    {
        // The floor for width and offset is a float constant widened to double.
        const double minFraction = 0.001f;
        // The negated test sends NaN to the floor as well; values above 1 become 1.
        const auto clamp = [&](double v) { return !(v > minFraction) ? minFraction : (v < 1.0 ? v : 1.0); };
        const double w = clamp(width), o = clamp(offset);
        // Sample k uses start + k * step, so a block's last sample stops one step short of
        // scalarEnd.
        const double scalarStep = (scalarEnd - scalarStart) / n;
        // The offset maps to a curve exponent. Below 0.5 it runs from about 0.127 toward 1; from
        // 0.5 it runs from 1 to 8. For example, offset 0.6 gives 0.1 * 14 + 1 = 2.4.
        const double exponent = o < 0.5 ? 1.75 * o + 0.125 : (o - 0.5) * 14.0 + 1.0;
        for (int k = 0; k < n; ++k)
        {
            double v = 0.0;
            if (mode == kPulseLinearDeformed)
            {
                // The table plays only while the phase is under the width; an exponent above 1
                // holds the early entries longer.
                const double x = phase / w;
                if (x >= 0.0 && x < 1.0)
                {
                    // Scaling by length - 1 lets x just under 1 reach the last entry.
                    const double i = std::trunc(std::pow(x, exponent) * (length - 1));
                    v = i >= 0.0 && i < length ? t[static_cast<int>(i)] : 0.0;
                }
            }
            else
            {
                // Offset fixed duration starts the table at phase o. trunc rounds toward zero, so
                // a product between -1 and 0 gives -0.0, which passes the >= 0 test and reads
                // entry 0.
                const double x = std::trunc((mode == kPulseOffsetFixedDuration ? phase - o : phase) * length / w);
                v = x >= 0.0 && x < length ? t[static_cast<int>(x)] : 0.0;
            }
            // The output is written before the phase advances, so sample 0 uses the phase left by
            // the previous call.
            smoothing += (v - smoothing) * 0.5;
            out[k] = smoothing;
            const double scalar = scalarStart + k * scalarStep;
            // Without a frequency array, the scalar alone is the frequency.
            double f = frequency != nullptr ? frequency[k] * scalar : scalar;
            // Zero, NaN and infinite frequencies play at 0.1 Hz; every other frequency loses its
            // sign.
            if (f == 0.0 || !std::isfinite(f))
                f = 0.1f;
            else
                f = std::abs(f);
            if (mode == kPulseLinearDeformed && f > 22050.0)
                f = 0.1f;
            phase += f * reciprocalRate;
            // Drops whole periods to keep the phase in [0, 1). A frequency equal to the rate steps
            // a whole period and lands on the same phase.
            phase -= std::floor(phase);
            // An infinite step leaves NaN here. A tiny negative phase from a negative rate rounds
            // to exactly 1.0 after the floor. Both restart at 0.
            if (!(phase >= 0.0 && phase < 1.0))
                phase = 0.0;
        }
    }
};

// Hostile frequencies (NaN, infinities, -0.0, denormals, huge values, negative values, steps
// near a whole period), hostile scalars, widths and offsets, and sample rates from 0 through
// negative to huge: every mode gives the first form's bits, block after block.
TEST(QLPulseWidthMod, MatchesItsFirstFormBitForBitOnHostileInput)
{
    // Values swapped in for ordinary ones: non-finite values, signed zeros, the smallest denormal,
    // extremes of both signs, and frequencies at or near the 48 kHz rate, whose step is close to a
    // whole period.
    const double pool[] = {kNaN, kInf, -kInf, 0.0, -0.0, std::numeric_limits<double>::denorm_min(), 1e308, -1e308,
                           -220.0, 440.0, 47999.999, 48000.0, 96000.5, 0.3, 23999.0};
    const std::vector<double> shape = {0.5, 0.25, 1.0, -0.5, 0.75, 0.125, -1.0};   // no 0.0 at the edges: a lookup just outside must show
    const int length = static_cast<int>(shape.size());
    // With a fixed seed, a failing block recurs on every run.
    std::mt19937 gen(4126);
    // One pick in four takes a pool value instead of the ordinary one.
    const auto pick = [&](double ordinary) { return gen() % 4 == 0 ? pool[gen() % std::size(pool)] : ordinary; };
    // Rate 0 gives an infinite reciprocal, a negative rate runs the phase backward, and 1e300
    // makes the step nearly zero.
    for (const double rate : {48000.0, 44100.0, 7.0, 0.0, -48000.0, 1e300})
        for (const QLPulseParamType mode : {kPulseOffsetFixedDuration, kPulsePeriodLocked, kPulseLinearDeformed})
        {
            SCOPED_TRACE(::testing::Message() << "rate " << rate << " mode " << mode);
            QLPulseWidthMod pulse;
            pulse.init(1, rate);
            pulse.setAttributes(shape.data(), length, mode);
            FirstFormPulse reference;
            // The first form is given the reciprocal of the same rate; it receives its table,
            // length and mode on each call instead.
            reference.reciprocalRate = 1.0 / rate;
            // Both keep their phase and smoothing through 40 blocks, so an early difference also
            // shows in later blocks.
            for (int block = 0; block < 40; ++block)
            {
                const int n = 1 + static_cast<int>(gen() % 300);
                std::vector<double> frequency(static_cast<std::size_t>(n));
                for (double& f : frequency)
                    f = pick(50.0 + static_cast<double>(gen() % 20000));
                // One block in eight passes no frequency array, so the scalar alone drives the
                // phase.
                const bool withFrequency = gen() % 8 != 0;
                const double s0 = pick(1.0), s1 = pick(gen() % 2 == 0 ? 1.0 : 0.5);
                const double width = pick((gen() % 1000) / 999.0), offset = pick((gen() % 1000) / 999.0);
                std::vector<double> got(static_cast<std::size_t>(n)), expected(static_cast<std::size_t>(n));
                const double* in = withFrequency ? frequency.data() : nullptr;
                pulse.calcPulse(got.data(), in, n, s0, s1, width, offset);
                reference.calcPulse(expected.data(), in, n, s0, s1, width, offset, shape.data(), length, mode);
                // memcmp compares bits, so NaN outputs can match each other while -0.0 against
                // +0.0 counts as a difference.
                ASSERT_EQ(std::memcmp(got.data(), expected.data(), sizeof(double) * static_cast<std::size_t>(n)), 0)
                    << "block " << block;
            }
        }
}

// A frequency block told to hold one value plays the bits of the same block not told so, in
// every mode, for frequencies the modes play as they are, fold, replace or limit, with a steady
// scalar and a moving one, at odd and even lengths.
TEST(QLPulseWidthMod, HeldFrequencyPlaysAsTheBlock)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> shape(64);
    for (std::size_t i = 0; i < shape.size(); ++i)
        shape[i] = std::sin(0.2 * static_cast<double>(i)) + 0.1;
    for (const QLPulseParamType mode : {kPulsePeriodLocked, kPulseOffsetFixedDuration, kPulseLinearDeformed})
        for (const auto& [scalarStart, scalarEnd] : {std::pair{1.0, 1.0}, std::pair{-0.5, -0.5}, std::pair{1.0, 3.0}})
            for (const int n : {37, 256})
            {
                // Each generator keeps its own state across all nine frequencies, block after
                // block.
                QLPulseWidthMod plain, told;
                for (QLPulseWidthMod* p : {&plain, &told})
                {
                    p->init(1, 48000.0);
                    p->setAttributes(shape.data(), 64, mode);
                }
                // 440 plays as given and -3000 folds to its magnitude. 0, -0.0, NaN and -infinity
                // are replaced, and 30000 is limited in the linear deformed mode. 47999 steps
                // nearly a whole period, and 1e300 makes a huge step.
                for (const double hz : {440.0, -3000.0, 0.0, -0.0, nan, -std::numeric_limits<double>::infinity(), 30000.0,
                                        47999.0, 1e300})
                {
                    SCOPED_TRACE(testing::Message() << mode << ", " << hz << " Hz x " << scalarStart << ", " << n);
                    const std::vector<double> frequency(static_cast<std::size_t>(n), hz);
                    std::vector<double> a(frequency.size()), b(frequency.size());
                    plain.calcPulse(a.data(), frequency.data(), n, scalarStart, scalarEnd, 0.3, 0.6);
                    // The trailing true tells calcPulse that every frequency in the block is the
                    // same.
                    told.calcPulse(b.data(), frequency.data(), n, scalarStart, scalarEnd, 0.3, 0.6, true);
                    ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * a.size()), 0);
                }
            }
}

}   // namespace pulse_width_mod_test
}   // namespace quorlane
