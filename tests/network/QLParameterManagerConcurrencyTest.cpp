// Host parameters set on the audio thread while the message thread edits the parameters' maps:
// each value reaches only controls the parameter was mapped to. Run under ThreadSanitizer.

#include "network/QLParameterManager.h"

#include <atomic>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "network/QLControlManager.h"
#include "network/QLRenderEngineAttributes.h"
#include "tests/network/QLControlTestSupport.h"

namespace quorlane {
namespace parameter_manager_concurrency_test {

TEST(QLParameterManagerConcurrency, MapEditsWhileAHostSetsValuesReachOnlyMappedControls)
{
    testing::MailCountingRoot root;
    QLRenderEngineAttributes attributes;
    QLControlManager controls(&root, &attributes);
    controls.init(1, 8);
    std::vector<QLControlValue*> held;
    for (std::uint16_t id = 1; id <= 4; ++id)
        held.push_back(controls.getControl(id));
    QLParameterManager params(nullptr, &controls);

    constexpr int kRounds = 2000;   // small: TSan runs 5-15 times slower
    std::latch go(2);
    std::atomic<bool> editing{true};
    // Parameter 0 drives controls 1 and 2 by turns, never 3 or 4.
    std::jthread editor([&] {
        go.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i)
        {
            params.setExternalParameterToValue(0, 1);
            params.addExternalParameterToValue(0, 2);
            if (i % 3 == 0)
                params.unmapControlValueId(1);
            if (i % 5 == 0)
                params.removeAllMappings();
        }
        editing.store(false);
    });

    go.arrive_and_wait();
    // This thread plays the audio thread: host parameter values, then the render call's pick-up.
    int round = 0;
    while (editing.load() || round < 100)
    {
        const double value = (round % 2 == 0) ? 0.25 : 0.75;
        ASSERT_EQ(params.setParameterValue(0, value), QLRESULT_OK);
        ASSERT_EQ(held[2]->handleChange(), 0) << "control 3 was never mapped";
        ASSERT_EQ(held[3]->handleChange(), 0) << "control 4 was never mapped";
        for (int k = 0; k < 2; ++k)
            if (held[static_cast<std::size_t>(k)]->handleChange() > 0)
            {
                ASSERT_EQ(held[static_cast<std::size_t>(k)]->getCurrValue(), testing::pickedUp(value));
            }
        ++round;
    }
    editor.join();
    EXPECT_EQ(root.audioPosts.load(), 0) << "the audio thread's writes post no mail";
}

}   // namespace parameter_manager_concurrency_test
}   // namespace quorlane
