#include "dsp/QLExponentialPulse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace quorlane {
namespace exponential_pulse_test {

std::vector<double> run(QLExponentialPulse& pulse, int n)
{
    std::vector<double> out(static_cast<std::size_t>(n), -99.0);
    pulse.generatePulseFragment(out.data(), n);
    return out;
}

void expectValues(const std::vector<double>& got, const std::vector<double>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_DOUBLE_EQ(got[k], expected[k]) << k;
}

TEST(QLExponentialPulse, IdleAfterConstructionAtRest)
{
    QLExponentialPulse pulse(1.0, 1.0, 1.0, 0.25, 4, 4, 0.0);
    expectValues(run(pulse, 3), {0.25, 0.25, 0.25});
    EXPECT_EQ(pulse.getSharedValue(), 536870911);   // trunc(0.25 x 2147483647)
}

TEST(QLExponentialPulse, LinearAttackThenReleaseThenRest)
{
    QLExponentialPulse pulse(1.0, 1.0, 1.0, 0.0, 4, 4, 0.0);
    pulse.trigger();
    expectValues(run(pulse, 10), {0.25, 0.5, 0.75, 1.0, 0.75, 0.5, 0.25, 0.0, 0.0, 0.0});
}

TEST(QLExponentialPulse, SegmentsSplitAcrossBlocksMatchOneBlock)
{
    QLExponentialPulse whole(2.0, 0.5, 0.8, -0.2, 5, 7, 0.0), pieces(2.0, 0.5, 0.8, -0.2, 5, 7, 0.0);
    whole.trigger();
    pieces.trigger();
    const std::vector<double> a = run(whole, 15);
    std::vector<double> b = run(pieces, 4);
    const std::vector<double> c = run(pieces, 11);
    b.insert(b.end(), c.begin(), c.end());
    EXPECT_EQ(a, b);
    const double start = -429496729 / 2147483647.0;         // the rest value as published, trunc(-0.2 x 2147483647)
    EXPECT_DOUBLE_EQ(a[0], 0.04 * (0.8 - start) + start);   // (1/5)^2 of the way to the peak
}

TEST(QLExponentialPulse, ZeroAttackStartsInRelease)
{
    QLExponentialPulse pulse(1.0, 1.0, 1.0, 0.0, 0, 4, 0.0);
    pulse.trigger();
    expectValues(run(pulse, 5), {0.75, 0.5, 0.25, 0.0, 0.0});
}

TEST(QLExponentialPulse, ZeroReleaseDropsToRestAfterAttack)
{
    QLExponentialPulse pulse(1.0, 1.0, 1.0, 0.0, 2, 0, 0.0);
    pulse.trigger();
    expectValues(run(pulse, 4), {0.5, 1.0, 0.0, 0.0});
}

TEST(QLExponentialPulse, TriggerDuringReleaseStartsFromPublishedValue)
{
    QLExponentialPulse pulse(1.0, 1.0, 1.0, 0.0, 4, 4, 0.0);
    pulse.trigger();
    run(pulse, 6);   // ends at 0.5 in the release
    EXPECT_EQ(pulse.getSharedValue(), 1073741823);
    pulse.trigger();
    const double start = 1073741823 / 2147483647.0;
    expectValues(run(pulse, 2), {0.25 * (1.0 - start) + start, 0.5 * (1.0 - start) + start});
}

TEST(QLExponentialPulse, SharedValueIsClampedToUnitRange)
{
    QLExponentialPulse pulse(1.0, 1.0, 3.0, 0.0, 1, 4, 0.0);
    pulse.trigger();
    run(pulse, 1);   // the peak, 3
    EXPECT_EQ(pulse.getSharedValue(), 2147483647);
    pulse.trigger();
    EXPECT_DOUBLE_EQ(run(pulse, 1)[0], 3.0);   // a new attack from 1 reaches the peak at once
    QLExponentialPulse low(1.0, 1.0, 1.0, -5.0, 1, 1, 0.0);
    EXPECT_EQ(low.getSharedValue(), -2147483647);
    QLExponentialPulse nanRest(1.0, 1.0, 1.0, std::numeric_limits<double>::quiet_NaN(), 1, 1, 0.0);
    EXPECT_EQ(nanRest.getSharedValue(), 0);
}

TEST(QLExponentialPulse, ResetReturnsToIdleAtRest)
{
    QLExponentialPulse pulse(1.0, 1.0, 1.0, 0.5, 4, 4, 0.0);
    pulse.trigger();
    run(pulse, 3);
    pulse.reset();
    expectValues(run(pulse, 2), {0.5, 0.5});
    pulse.trigger();   // the attack starts from the rest value published by reset
    const double start = 1073741823 / 2147483647.0;
    expectValues(run(pulse, 1), {0.25 * (1.0 - start) + start});
}

TEST(QLExponentialPulse, EmptyFragmentChangesNothing)
{
    QLExponentialPulse pulse(1.0, 1.0, 1.0, 0.0, 4, 4, 0.0);
    pulse.trigger();
    double sentinel = 7.0;
    pulse.generatePulseFragment(&sentinel, 0);
    pulse.generatePulseFragment(&sentinel, -5);
    EXPECT_EQ(sentinel, 7.0);
    expectValues(run(pulse, 1), {0.25});
}

// Lengths whose sum overflows 32 bits: the total saturates and the pulse is idle, not running
// from a negative end.
TEST(QLExponentialPulse, HugeLengthsSaturate)
{
    const int big = std::numeric_limits<int>::max();
    QLExponentialPulse pulse(1.0, 1.0, 1.0, 0.0, big, big, 0.0);
    expectValues(run(pulse, 2), {0.0, 0.0});
    pulse.trigger();
    EXPECT_GT(run(pulse, 1)[0], 0.0);
    QLExponentialPulse negative(1.0, 1.0, 1.0, 0.0, -10, -10, 0.0);
    negative.trigger();
    expectValues(run(negative, 2), {0.0, 0.0});
}

// A negative exponent plays the curve of its magnitude; with the exponent itself the fraction
// of the segment would start near infinity (release curve -0.5 over 72000 samples: 5.2e9).
TEST(QLExponentialPulse, NegativeExponentsPlayTheCurvesOfTheirMagnitudes)
{
    const double exponents[][2] = {{0.5, -0.5}, {-10.0, 0.5}, {-10.0, -10.0}, {-0.25, -3.0}};
    for (const auto& e : exponents)
    {
        SCOPED_TRACE(e[0] * 100 + e[1]);
        QLExponentialPulse pulse(e[0], e[1], 1.0, 0.0, 2400, 72000, 0.0);
        QLExponentialPulse mirror(std::fabs(e[0]), std::fabs(e[1]), 1.0, 0.0, 2400, 72000, 0.0);
        pulse.trigger();
        mirror.trigger();
        for (int block = 0; block < 300; ++block)
        {
            const std::vector<double> got = run(pulse, 256);
            ASSERT_EQ(got, run(mirror, 256)) << block;
            for (double v : got)
            {
                ASSERT_GE(v, 0.0) << block;
                ASSERT_LE(v, 1.0) << block;
            }
        }
    }
}

TEST(QLExponentialPulse, CopyConstructorGoesOnWhereTheSourceStands)
{
    QLExponentialPulse pulse(2.0, 0.5, 1.0, 0.0, 6, 6, 0.0);
    pulse.trigger();
    run(pulse, 4);
    QLExponentialPulse twin(pulse);
    EXPECT_EQ(twin.getSharedValue(), pulse.getSharedValue());
    EXPECT_EQ(run(twin, 10), run(pulse, 10));
    pulse.trigger();   // a trigger of one leaves the other
    EXPECT_NE(run(twin, 3), run(pulse, 3));
}

TEST(QLExponentialPulse, CopyHasSameShapeAndIsIdle)
{
    QLExponentialPulse pulse(1.0, 1.0, 1.0, 0.0, 4, 4, 0.0);
    pulse.trigger();
    run(pulse, 2);
    std::unique_ptr<QLObject> copy(pulse.ptrCopy());
    auto* twin = dynamic_cast<QLExponentialPulse*>(copy.get());
    ASSERT_NE(twin, nullptr);
    EXPECT_STREQ(twin->getClassName(), "QLExponentialPulse");
    expectValues(run(*twin, 1), {0.0});
    twin->trigger();
    expectValues(run(*twin, 4), {0.25, 0.5, 0.75, 1.0});
}

// Passing an idle block leaves the pulse as generating it would (the same samples and shared
// value after the next trigger); a running pulse is not idle, nor an empty block.
TEST(QLExponentialPulse, PassingAnIdleBlockIsGeneratingIt)
{
    QLExponentialPulse generated(0.5, 2.0, 1.0, 0.25, 40, 100, 0.0);
    QLExponentialPulse passed(0.5, 2.0, 1.0, 0.25, 40, 100, 0.0);
    for (QLExponentialPulse* p : {&generated, &passed})
    {
        p->trigger();
        run(*p, 64);
    }
    EXPECT_FALSE(passed.passIdle(64));   // 76 samples of the pulse are left
    run(generated, 64);
    run(passed, 64);
    EXPECT_FALSE(passed.passIdle(64));   // 12
    run(generated, 64);
    run(passed, 64);
    EXPECT_FALSE(passed.passIdle(0));
    for (int block = 0; block < 3; ++block)
    {
        const std::vector<double> samples = run(generated, 64);
        EXPECT_EQ(samples, std::vector<double>(64, passed.getRestValue()));
        EXPECT_TRUE(passed.passIdle(64));
    }
    EXPECT_EQ(passed.getSharedValue(), generated.getSharedValue());
    generated.trigger();
    passed.trigger();
    EXPECT_EQ(run(passed, 300), run(generated, 300));
}

// Every sample is the segment's formula, bit for bit, whether the pulse looks its powers up
// (at most kMaxTabledSamples long) or computes them (longer): through a whole pulse, a trigger
// in its release, and the rest after it.
TEST(QLExponentialPulse, SamplesAreTheFormulasWhetherTabledOrNot)
{
    for (const int release : {3000, QLExponentialPulse::kMaxTabledSamples})
    {
        SCOPED_TRACE(release);
        constexpr int kAttack = 480;
        constexpr double kAttackPower = 0.5, kReleaseCurve = 2.5, kPeak = 0.9, kRest = 0.1;
        QLExponentialPulse pulse(kAttackPower, kReleaseCurve, kPeak, kRest, kAttack, release, 0.0);
        const auto formula = [&](std::int64_t i, double start) {
            if (i - 1 < kAttack)
                return std::pow(static_cast<double>(i) / kAttack, kAttackPower) * (kPeak - start) + start;
            if (i < kAttack + release)
                return (1.0 - std::pow((static_cast<double>(i) - kAttack) / release, 1.0 / kReleaseCurve)) * (kPeak - kRest)
                       + kRest;
            return kRest;
        };
        pulse.trigger();
        double start = pulse.getSharedValue() / 2147483647.0;
        std::int64_t position = 0;
        const auto expectBlock = [&](int n) {
            const std::vector<double> samples = run(pulse, n);
            for (int k = 0; k < n; ++k)
                ASSERT_EQ(samples[static_cast<std::size_t>(k)], formula(position + 1 + k, start)) << position + k;
            position += n;
        };
        for (int block = 0; block < 20; ++block)
            expectBlock(256);
        pulse.trigger();   // in the release
        start = pulse.getSharedValue() / 2147483647.0;
        position = 0;
        for (int block = 0; block < 8; ++block)
            expectBlock(256);
    }
}

}   // namespace exponential_pulse_test
}   // namespace quorlane
