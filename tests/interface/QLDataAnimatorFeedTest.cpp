#include "interface/QLDataAnimatorFeed.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLRecordingAnimator.h"

namespace data_animator_feed_test {

using quorlane::QLDataAnimatorFeed;
using quorlane::test::QLRecordingAnimator;

constexpr std::int64_t kByteRate = 8 * 44100;

std::unique_ptr<QLRecordingAnimator> playingRecorder()
{
    auto animator = std::make_unique<QLRecordingAnimator>(100, kByteRate);
    animator->init(1);
    animator->setPlayMode(1);
    return animator;
}

// Blocks reach the registered visualiser only, through pushData or the signal extractor
// callback (frames of 64-bit samples); switching moves the registration.
TEST(QLDataAnimatorFeed, BlocksReachOnlyTheRegisteredVisualiser)
{
    QLDataAnimatorFeed feed;
    auto first = playingRecorder();
    auto second = playingRecorder();
    const double block[] = {0.125, 0.25, 0.5, 0.75};

    feed.pushData(block, sizeof(block));   // nobody registered: dropped
    feed.setAnimator(first.get());
    EXPECT_EQ(feed.getAnimator(), first.get());
    EXPECT_EQ(first->getFeed(), &feed);
    feed.pushData(block, 16);
    QLDataAnimatorFeed::signalExtractor(&feed, 42, nullptr, nullptr, block + 2, 2);

    feed.setAnimator(second.get());
    EXPECT_EQ(first->getFeed(), nullptr);
    EXPECT_EQ(second->getFeed(), &feed);
    QLDataAnimatorFeed::signalExtractor(&feed, 42, nullptr, nullptr, block, 1);
    QLDataAnimatorFeed::signalExtractor(&feed, 42, nullptr, nullptr, block, 0);
    QLDataAnimatorFeed::signalExtractor(&feed, 42, nullptr, nullptr, block, -4);
    QLDataAnimatorFeed::signalExtractor(&feed, 42, nullptr, nullptr, nullptr, 4);
    QLDataAnimatorFeed::signalExtractor(nullptr, 42, nullptr, nullptr, block, 4);

    feed.setAnimator(nullptr);
    EXPECT_EQ(second->getFeed(), nullptr);
    feed.pushData(block, sizeof(block));

    first->timerCallback();
    second->timerCallback();
    EXPECT_EQ(first->samples, (std::vector<double>{0.125, 0.25, 0.5, 0.75}));
    EXPECT_EQ(second->samples, (std::vector<double>{0.125}));
}

// A visualiser deleted while registered takes itself out of the feed; one registered with a
// second feed leaves the first; a feed deleted first lets go of its visualiser.
TEST(QLDataAnimatorFeed, RegistrationFollowsDeletionOfEitherSide)
{
    const double block[] = {0.5, -0.5};
    QLDataAnimatorFeed feed;
    auto doomed = playingRecorder();
    feed.setAnimator(doomed.get());
    doomed.reset();
    EXPECT_EQ(feed.getAnimator(), nullptr);
    feed.pushData(block, sizeof(block));   // AddressSanitizer would see a write into the freed one

    auto moved = playingRecorder();
    feed.setAnimator(moved.get());
    {
        QLDataAnimatorFeed other;
        other.setAnimator(moved.get());
        EXPECT_EQ(feed.getAnimator(), nullptr);
        EXPECT_EQ(moved->getFeed(), &other);
        other.pushData(block, sizeof(block));
    }
    EXPECT_EQ(moved->getFeed(), nullptr);
    moved->timerCallback();
    EXPECT_EQ(moved->samples, (std::vector<double>{0.5, -0.5}));
}

}   // namespace data_animator_feed_test
