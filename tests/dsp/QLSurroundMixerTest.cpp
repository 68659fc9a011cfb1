/*
 * Checks the shared mixer's equal-power panning. Per frame the tests expect p = pan × pan scale, a
 * left gain of map(1 − p) and a right gain of map(p), times input and volume, added to what the
 * output already holds; pan scale and volume ramp from their start by (end − start) / frames each
 * frame. With more than two outputs the front-back value picks the pair, or the two neighbouring
 * pairs, that receive the stereo split. The mixer comes from getInstance, and its table outlives
 * init(0) and is read by copies.
 */
#include "dsp/QLSurroundMixer.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorlane {
namespace surround_mixer_test {

constexpr int kFrames = 64;

/** Equal-power gain of the table: sqrt(trunc(|x| x 4096) / 4096), at most entry 4095. */
double equalPower(double x)
{
    // Worked: x = 0.5 gives index 2048 and sqrt(0.5); x = 1 clamps to 4095, so full pan gives
    // sqrt(4095/4096) ≈ 0.99988, not 1.
    const double index = std::min(std::trunc(std::fabs(x) * 4096.0), 4095.0);
    return std::sqrt(index / 4096.0);
}

/** Output buffers for a mix, pre-filled so that accumulation shows. */
struct Outputs
{
    // Each buffer holds kFrames samples, and pointers keeps their data addresses in the order
    // mixSurroundSound takes them.
    explicit Outputs(int count, double fill = 0.0)
        : buffers(static_cast<std::size_t>(count), std::vector<double>(kFrames, fill))
    {
        for (auto& b : buffers)
            pointers.push_back(b.data());
    }
    std::vector<std::vector<double>> buffers;
    std::vector<double*> pointers;
};

struct PanCase
{
    const char* name;
    double pan;
    double panScale;
    double left;
    double right;
};

class QLSurroundMixerStereo : public ::testing::TestWithParam<PanCase>
{};

TEST_P(QLSurroundMixerStereo, SplitsByTheEqualPowerLawAndAccumulates)
{
    const PanCase& c = GetParam();
    // Outputs start at 0.25, and input 0.5 times volume 2 is 1, so each output should be 0.25 plus
    // the bare gain.
    Outputs out(2, 0.25);
    const std::vector<double> in(kFrames, 0.5), pan(kFrames, c.pan);
    const double frontBack = 0.0;
    QLSurroundMixer::getInstance()->mixSurroundSound(out.pointers.data(), 2, in.data(), kFrames, pan.data(),
                                                     c.panScale, c.panScale, &frontBack, 1.0, 1.0, 2.0, 2.0);
    for (int i = 0; i < kFrames; ++i)
    {
        ASSERT_NEAR(out.buffers[0][static_cast<std::size_t>(i)], 0.25 + c.left, 1e-12) << i;
        ASSERT_NEAR(out.buffers[1][static_cast<std::size_t>(i)], 0.25 + c.right, 1e-12) << i;
    }
}

// QuarterPan: p = 0.25 gives right sqrt(0.25) = 0.5 and left sqrt(0.75). BeyondTheRangeSaturates:
// p = 2 gives map(−1) and map(2), both clamping to entry 4095. A NaN pan gives zero gain on both
// sides.
INSTANTIATE_TEST_SUITE_P(Cases, QLSurroundMixerStereo,
                         ::testing::Values(
                             PanCase{"CentreGivesRootHalfEach", 0.5, 1.0, std::sqrt(0.5), std::sqrt(0.5)},
                             PanCase{"ZeroIsLeft", 0.0, 1.0, equalPower(1.0), 0.0},
                             PanCase{"OneIsRight", 1.0, 1.0, 0.0, equalPower(1.0)},
                             PanCase{"QuarterPan", 0.25, 1.0, std::sqrt(0.75), 0.5},
                             PanCase{"PanScaleHalvesThePan", 1.0, 0.5, std::sqrt(0.5), std::sqrt(0.5)},
                             PanCase{"BeyondTheRangeSaturates", 2.0, 1.0, equalPower(1.0), equalPower(1.0)},
                             PanCase{"NanPanIsSilent", std::nan(""), 1.0, 0.0, 0.0}),
                         [](const ::testing::TestParamInfo<PanCase>& info) { return std::string(info.param.name); });

// Every frame of a stereo mix is map(1 - p) and map(p) of in x volume with p = pan x the pan
// scale, the ramps carried frame by frame, bit for bit: for pans that hold one value (which take
// their gains once) and for pans that do not, for steady and moving scales and volumes.
TEST(QLSurroundMixer, StereoFramesAreTheirOwnMixBitForBit)
{
    QLSurroundMixer* mixer = QLSurroundMixer::getInstance();
    struct Case
    {
        double pan;
        double scaleStart, scaleEnd;
        double volumeStart, volumeEnd;
        int odd;   // a frame whose pan differs, or -1
    };
    // The scale −0.0 makes p a negative zero, and an odd frame at 63 or 0 breaks a uniform pan at
    // the last or the first frame; the second case ramps the volume and the fifth the pan scale.
    const Case cases[] = {{0.0, 1.0, 1.0, 0.5, 0.5, -1}, {1.0, 1.0, 1.0, 0.3, 0.9, -1}, {0.37, 0.8, 0.8, 1.0, 1.0, -1}, {0.37, -0.0, -0.0, 1.0, 1.0, -1}, {0.37, 0.8, 0.2, 1.0, 1.0, -1}, {0.37, 1.0, 1.0, 1.0, 1.0, 63}, {0.37, 1.0, 1.0, 1.0, 1.0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pan);
        std::vector<double> in(kFrames), pan(kFrames, c.pan);
        for (int i = 0; i < kFrames; ++i)
            in[static_cast<std::size_t>(i)] = std::sin(0.3 * i);
        if (c.odd >= 0)
            pan[static_cast<std::size_t>(c.odd)] = 0.9;
        Outputs out(2, 0.125);
        const double frontBack = 0.0;
        mixer->mixSurroundSound(out.pointers.data(), 2, in.data(), kFrames, pan.data(), c.scaleStart, c.scaleEnd,
                                &frontBack, 1.0, 1.0, c.volumeStart, c.volumeEnd);
        // The expected values replay the ramps in the same order, reading each frame's value
        // before adding its step, so ASSERT_EQ can demand exact bits.
        double volume = c.volumeStart, scale = c.scaleStart;
        const double volumeStep = (c.volumeEnd - c.volumeStart) / kFrames, scaleStep = (c.scaleEnd - c.scaleStart) / kFrames;
        for (int i = 0; i < kFrames; ++i)
        {
            const double p = pan[static_cast<std::size_t>(i)] * scale;
            scale += scaleStep;
            const double v = in[static_cast<std::size_t>(i)] * volume * 1.0;
            volume += volumeStep;
            // The gains come from the mixer's own map, so the check covers the mixing arithmetic
            // rather than the table.
            const double left = 0.125 + mixer->map(1.0 - p) * v, right = 0.125 + mixer->map(p) * v;
            ASSERT_EQ(out.buffers[0][static_cast<std::size_t>(i)], left) << i;
            ASSERT_EQ(out.buffers[1][static_cast<std::size_t>(i)], right) << i;
        }
    }
}

TEST(QLSurroundMixer, OneOutputRampsTheVolume)
{
    Outputs out(1, 1.0);
    const std::vector<double> in(kFrames, 0.5);
    // With one output no pan or front-back is passed; the volume ramps from 0 to 1, so frame i
    // gets 0.5 × i / 64 on top of the fill of 1.
    QLSurroundMixer::getInstance()->mixSurroundSound(out.pointers.data(), 1, in.data(), kFrames, nullptr,
                                                     1.0, 1.0, nullptr, 1.0, 1.0, 0.0, 1.0);
    for (int i = 0; i < kFrames; ++i)
        ASSERT_NEAR(out.buffers[0][static_cast<std::size_t>(i)], 1.0 + 0.5 * i / kFrames, 1e-15) << i;
}

TEST(QLSurroundMixer, StereoRampsVolumeAndPanScale)
{
    Outputs out(2);
    const std::vector<double> in(kFrames, 1.0), pan(kFrames, 1.0);
    // frontBack is null with two outputs; the pan scale ramps 0 to 1 so p = i / 64, while the
    // volume falls from 1 to 0.5.
    QLSurroundMixer::getInstance()->mixSurroundSound(out.pointers.data(), 2, in.data(), kFrames, pan.data(),
                                                     0.0, 1.0, nullptr, 1.0, 1.0, 1.0, 0.5);
    for (int i = 0; i < kFrames; ++i)
    {
        const double p = static_cast<double>(i) / kFrames;
        const double volume = 1.0 - 0.5 * i / kFrames;
        ASSERT_NEAR(out.buffers[0][static_cast<std::size_t>(i)], equalPower(1.0 - p) * volume, 1e-12) << i;
        ASSERT_NEAR(out.buffers[1][static_cast<std::size_t>(i)], equalPower(p) * volume, 1e-12) << i;
    }
}

// One output count, a front-back value and the gain expected at each output.
struct SurroundCase
{
    const char* name;
    int outputs;
    double frontBack;
    std::vector<double> gains;   // per output
};

class QLSurroundMixerSurround : public ::testing::TestWithParam<SurroundCase>
{};

TEST_P(QLSurroundMixerSurround, SpreadsOverPairsFrontToBack)
{
    // Pan 1 with pan scale 0.5: each used pair splits its share sqrt 0.5 / sqrt 0.5, except when
    // the front-back value is exactly 1, where the last pair ignores the pan scale.
    const SurroundCase& c = GetParam();
    Outputs out(c.outputs);
    const std::vector<double> in(kFrames, 1.0), pan(kFrames, 1.0);
    // Frame 5 is sampled, and the squared gains summed into power must come within 1e-3 of 1,
    // loose enough for full pan giving 4095/4096 rather than 1.
    QLSurroundMixer::getInstance()->mixSurroundSound(out.pointers.data(), c.outputs, in.data(), kFrames,
                                                     pan.data(), 0.5, 0.5, &c.frontBack, 1.0, 1.0, 1.0, 1.0);
    double power = 0.0;
    for (int k = 0; k < c.outputs; ++k)
    {
        EXPECT_NEAR(out.buffers[static_cast<std::size_t>(k)][5], c.gains[static_cast<std::size_t>(k)], 1e-12) << k;
        power += out.buffers[static_cast<std::size_t>(k)][5] * out.buffers[static_cast<std::size_t>(k)][5];
    }
    EXPECT_NEAR(power, 1.0, 1e-3);
}

const double kHalf = std::sqrt(0.5);

// Worked: with 3 pairs, 0.5 lands on the middle pair and 0.25 halfway between the first two, each
// of which then gives 0.5 per output, as 0.5 = sqrt(0.5) × sqrt(0.5). A NaN front-back is taken as
// 0, and 3.0 lands on the last pair but, unlike exactly 1, keeps the pan scale. With 5 outputs the
// fifth stays at 0.
INSTANTIATE_TEST_SUITE_P(Cases, QLSurroundMixerSurround,
                         ::testing::Values(
                             SurroundCase{"BackIsTheLastPairWithoutPanScale", 4, 1.0, {0.0, 0.0, 0.0, equalPower(1.0)}},
                             SurroundCase{"OddCountDropsTheLastOutput", 5, 1.0, {0.0, 0.0, 0.0, equalPower(1.0), 0.0}},
                             SurroundCase{"FrontIsTheFirstPair", 4, 0.0, {kHalf, kHalf, 0.0, 0.0}},
                             SurroundCase{"MiddleOfThreePairs", 6, 0.5, {0.0, 0.0, kHalf, kHalf, 0.0, 0.0}},
                             SurroundCase{"BetweenTwoPairs", 6, 0.25, {0.5, 0.5, 0.5, 0.5, 0.0, 0.0}},
                             SurroundCase{"NanIsTheFront", 4, std::nan(""), {kHalf, kHalf, 0.0, 0.0}},
                             SurroundCase{"BeyondTheBackIsTheLastPair", 4, 3.0, {0.0, 0.0, kHalf, kHalf}}),
                         [](const ::testing::TestParamInfo<SurroundCase>& info) { return std::string(info.param.name); });

TEST(QLSurroundMixer, OneMixerWhoseTableSurvivesInit)
{
    QLSurroundMixer* mixer = QLSurroundMixer::getInstance();
    EXPECT_EQ(QLSurroundMixer::getInstance(), mixer);
    EXPECT_STREQ(mixer->getClassName(), "QLSurroundMixer");
    // After init(0) the shared table still answers map(0.5) = sqrt(0.5).
    mixer->init(0);   // the shared table is not freed
    EXPECT_DOUBLE_EQ(mixer->map(0.5), std::sqrt(0.5));
    mixer->init(1);
    // ptrCopy gives a separate object that reads the same gains: map(0.25) = sqrt(0.25) = 0.5.
    std::unique_ptr<QLObject> copy(mixer->ptrCopy());
    auto* other = dynamic_cast<QLSurroundMixer*>(copy.get());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, mixer);
    EXPECT_DOUBLE_EQ(other->map(0.25), 0.5);
}

TEST(QLSurroundMixer, NullBuffersAreIgnored)
{
    Outputs out(2);
    // Neither the null entry in the array nor the null array in the second call is written
    // through, and buffer 0 is expected to stay all zeros after both calls.
    out.pointers[1] = nullptr;
    const std::vector<double> in(kFrames, 1.0);
    QLSurroundMixer* mixer = QLSurroundMixer::getInstance();
    mixer->mixSurroundSound(out.pointers.data(), 2, in.data(), kFrames, nullptr, 1.0, 1.0, nullptr, 1.0, 1.0, 1.0, 1.0);
    mixer->mixSurroundSound(nullptr, 2, in.data(), kFrames, nullptr, 1.0, 1.0, nullptr, 1.0, 1.0, 1.0, 1.0);
    EXPECT_EQ(out.buffers[0], std::vector<double>(kFrames, 0.0));
}

}   // namespace surround_mixer_test
}   // namespace quorlane
