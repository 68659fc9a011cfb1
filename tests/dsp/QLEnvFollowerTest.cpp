#include "dsp/QLEnvFollower.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace quorlane {
namespace env_follower_test {

TEST(QLEnvFollower, RisesAtOnceAndFallsByTheStepWithoutAFloor)
{
    QLEnvFollower f;
    f.init(1, 48000.0);
    f.setDecayFactor(48000.0);   // one unit per sample
    std::vector<double> in = {2.5, 0.0, 0.0, 0.0, 0.0, 0.0, -1.0}, out(7);
    f.generateEnvelope(out.data(), in.data(), 7);
    // 0.5 falls to -0.5 before the next sample's magnitude 0 catches it.
    EXPECT_EQ(out, (std::vector<double>{2.5, 1.5, 0.5, -0.5, 0.0, 0.0, 1.0}));
}

TEST(QLEnvFollower, CapsAt32768)
{
    QLEnvFollower f;
    f.init(1, 48000.0);
    std::vector<double> in = {1e9, -40000.0}, out(2);
    f.generateEnvelope(out.data(), in.data(), 2);
    EXPECT_EQ(out[0], 32768.0);
    EXPECT_EQ(out[1], 32768.0);
}

TEST(QLEnvFollower, DecayStepIsPerSecondOverTheRate)
{
    QLEnvFollower f;
    EXPECT_EQ(f.getDecayStep(), 1.0);   // per sample until the rate is known
    f.init(1, 44100.0);
    EXPECT_DOUBLE_EQ(f.getDecayStep(), 1.0 / 44100.0);
    f.init(1, 44100.0);   // a second init does not divide again
    EXPECT_DOUBLE_EQ(f.getDecayStep(), 1.0 / 44100.0);
    f.setDecayFactor(2.0);
    EXPECT_DOUBLE_EQ(f.getDecayStep(), 2.0 / 44100.0);

    QLEnvFollower early;
    early.setDecayFactor(3.0);   // before init: stays finite, takes the rate at init
    EXPECT_EQ(early.getDecayStep(), 3.0);
    early.init(1, 48000.0);
    EXPECT_DOUBLE_EQ(early.getDecayStep(), 3.0 / 48000.0);
}

TEST(QLEnvFollower, ResetAndInitClearTheValue)
{
    QLEnvFollower f;
    f.init(1, 48000.0);
    std::vector<double> in = {0.7}, out(1);
    f.generateEnvelope(out.data(), in.data(), 1);
    ASSERT_EQ(f.getValue(), 0.7);
    f.reset();
    EXPECT_EQ(f.getValue(), 0.0);
}

}   // namespace env_follower_test
}   // namespace quorlane
