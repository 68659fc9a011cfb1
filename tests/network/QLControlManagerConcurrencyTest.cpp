#include "network/QLControlManager.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "network/QLRenderEngineAttributes.h"
#include "tests/network/QLControlTestSupport.h"

namespace quorlane {
namespace control_manager_concurrency_test {

using testing::MailCountingRoot;
using testing::pickedUp;

constexpr int kEngineControls = 353;

/** A manager with the engine's table under a root that counts mail posts. */
struct ControlRig
{
    ControlRig() { manager.init(1, kEngineControls); }

    MailCountingRoot root;
    QLRenderEngineAttributes attributes;
    QLControlManager manager{&root, &attributes};
};

// Several threads write one shared control (and one control each) while this thread plays the
// render call: under the engine lock it pumps the audio mail, checks the ramp end and closes
// the ramps. The ramp end is only ever a written value, the reader ends on the last value of
// one of the writers, and every counted write is consumed exactly once.
TEST(QLControlManagerConcurrency, RenderReaderEndsOnAWrittenValue)
{
    ControlRig rig;
    QLControlManager& manager = rig.manager;
    constexpr std::uint16_t kShared = 1;
    constexpr int kWriters = 4;
    constexpr int kWrites = 20000;   // even: each writer ends on its positive value
    static_assert(kWrites % 2 == 0);

    QLControlValue* shared = manager.getControl(kShared);
    std::vector<QLControlValue*> own;
    for (int w = 0; w < kWriters; ++w)
        own.push_back(manager.getControl(static_cast<std::uint16_t>(2 + w)));
    std::atomic<int> notifications{0};
    manager.setOnline(1);
    manager.registerControlCallback(
        kShared,
        [](void* user, std::uint16_t, std::uint64_t, std::uint64_t) {
            static_cast<std::atomic<int>*>(user)->fetch_add(1);
        },
        &notifications);

    auto level = [](int w) { return 0.1 + 0.2 * w; };   // writer w writes -level, +level, ...
    std::vector<double> written{0.0};
    std::vector<double> finals;
    for (int w = 0; w < kWriters; ++w)
    {
        written.push_back(pickedUp(level(w)));
        written.push_back(pickedUp(-level(w)));
        finals.push_back(pickedUp(level(w)));
    }
    auto isOneOf = [](double v, const std::vector<double>& set) {
        for (double s : set)
            if (v == s)
                return true;
        return false;
    };

    std::latch go(kWriters + 1);
    std::atomic<int> writing{kWriters};
    std::vector<std::jthread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            go.arrive_and_wait();
            const auto ownId = static_cast<std::uint16_t>(2 + w);
            for (int i = 0; i < kWrites; ++i)
            {
                manager.setControlValue(kShared, (i % 2 == 0) ? -level(w) : level(w));
                manager.setControlValue(ownId, static_cast<double>(i) / kWrites);
            }
            writing.fetch_sub(1);
        });

    go.arrive_and_wait();
    while (writing.load() > 0)
    {
        std::lock_guard<QLLocker> render(rig.attributes.engineLock);
        rig.root.pumpAudioMail();
        ASSERT_TRUE(isOneOf(shared->getCurrValue(), written)) << shared->getCurrValue();
        manager.completeTransitions();
    }
    for (auto& writer : writers)
        writer.join();

    {
        std::lock_guard<QLLocker> render(rig.attributes.engineLock);
        rig.root.pumpAudioMail();
        EXPECT_TRUE(isOneOf(shared->getCurrValue(), finals)) << shared->getCurrValue();
        for (int w = 0; w < kWriters; ++w)
            EXPECT_EQ(own[static_cast<std::size_t>(w)]->getCurrValue(),
                      pickedUp(static_cast<double>(kWrites - 1) / kWrites))
                << "a control with one writer ends on that writer's last value";
        EXPECT_TRUE(manager.processControlChanges()) << "every counted write was consumed exactly once";
    }
    EXPECT_GE(notifications.load(), 1);
    EXPECT_GE(rig.root.audioPosts.load(), 1);
}

// Writers on other threads finish while the render side holds the engine lock, and among all
// their writes only the first one of the batch enters the event system to post its mail.
TEST(QLControlManagerConcurrency, NonAudioWritesTakeNoManagerLock)
{
    ControlRig rig;
    QLControlManager& manager = rig.manager;
    constexpr int kWriters = 3;
    constexpr int kWrites = 5000;
    for (std::uint16_t id = 1; id <= kWriters; ++id)
        manager.getControl(id);

    rig.attributes.engineLock.lock();   // as the render call holds it
    std::latch go(kWriters);
    std::vector<std::future<void>> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(std::async(std::launch::async, [&, w] {
            go.arrive_and_wait();
            for (int i = 0; i < kWrites; ++i)
                manager.setControlValue(static_cast<std::uint16_t>(1 + w), 0.25 * (w + 1));
        }));

    // Only a guard against a hang if a write did wait for the lock; the outcome is checked below.
    bool allFinished = true;
    for (auto& writer : writers)
        allFinished = allFinished
                      && writer.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    EXPECT_TRUE(allFinished) << "a write waited for the engine lock";
    EXPECT_EQ(rig.root.audioPosts.load(), 1) << "only the batch's first write posts mail";
    EXPECT_EQ(manager.getQueuedMailCount(), 1);

    rig.root.pumpAudioMail();
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(manager.getControlValue(static_cast<std::uint16_t>(1 + w)), pickedUp(0.25 * (w + 1)));
    EXPECT_TRUE(manager.processControlChanges());
    rig.attributes.engineLock.unlock();
    for (auto& writer : writers)
        writer.wait();
}

}   // namespace control_manager_concurrency_test
}   // namespace quorlane
