#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "engine/QLPolyPatch.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpOutput.h"
#include "tools/QLPatchBuilder.h"

using namespace quorlane;

namespace poly_patch_concurrency_test {

// The event thread starts, changes and ends fades while the audio thread runs blocks: the
// requests are handed over, never written under the block, so ThreadSanitizer sees no race
// and every block's gain stays within the fade's range.
TEST(QLPolyPatchConcurrency, FadeRequestsFromAnotherThreadNeverTearTheFade)
{
    QLPatchBuilderSettings settings;
    QLPatchBuilder b(settings.get());
    const int out = b.add(QLOpOutput::kClassId);
    const int tone = b.add(QLOpConstantPcm::kClassId);
    b.connect(tone, 0, out, QLOpOutput::kInMono);
    QLPolyPatch voice(settings.get());
    voice.init(std::uint8_t(1));
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(voice, 0, b.tree()), QLRESULT_OK);

    constexpr int kRounds = 3000;   // small: TSan runs 5-15 times slower
    std::latch go(2);
    std::atomic<bool> writing{true};
    std::jthread eventThread([&] {
        go.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i)
        {
            if (i % 3 == 2)
                voice.setSubnetOnline(0, 0, true);
            else
                voice.setFadeOutOffline(0, 1 + i % 5);
            (void) voice.getFadeRemaining(0);
            (void) voice.getSubnetOnline(0);
        }
        writing.store(false);
    });

    std::vector<double> left(256), right(256);
    double* outs[2] = {left.data(), right.data()};
    go.arrive_and_wait();
    int blocks = 0;
    while (writing.load() || blocks < 10)
    {
        std::fill(left.begin(), left.end(), 0.0);
        std::fill(right.begin(), right.end(), 0.0);
        voice.processIO(0, nullptr, 2, outs, 256, nullptr);
        for (double v : left)
            ASSERT_TRUE(std::isfinite(v));
        const std::int32_t remaining = voice.getFadeRemaining(0);
        const double step = voice.getFadeStep(0);
        ASSERT_TRUE(remaining == -1 || (remaining >= 1 && remaining <= 5)) << remaining;
        if (voice.getFadeActive(0))
        {
            ASSERT_LE(remaining * step, 1.0 + 1e-6);   // the gain never rises above full
        }
        if (!voice.getSubnetOnline(0))
            voice.setSubnetOnline(0, 0, true);   // keep the layer sounding: the audio side may do this too
        ++blocks;
    }
    eventThread.join();
    voice.setSubnetOnline(0, 0, true);
    voice.processIO(0, nullptr, 2, outs, 256, nullptr);
    EXPECT_FALSE(voice.getFadeActive(0));
    EXPECT_EQ(voice.getFadeRemaining(0), -1);
}

}   // namespace poly_patch_concurrency_test
