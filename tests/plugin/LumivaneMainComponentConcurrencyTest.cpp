#include "plugin/LumivaneMainComponent.h"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "interface/QLDataAnimator.h"
#include "interface/QLSlider.h"
#include "tests/plugin/LumivaneMainComponentTestSupport.h"

namespace quorlane::test {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct PatchCounter
{
    std::atomic<int> changes{0};
    static void patch(void* user) { ++static_cast<PatchCounter*>(user)->changes; }
};

/** The host's audio thread runs the bridges without pause (MIDI controller bursts that move
    knob controls, audio in and out) and a parameter thread reads and writes host parameters,
    while the message thread drains the changed controls, handles patch changes and prepares
    again twice: the engine changes under the other threads' feet without a block or a
    parameter call ever reaching a deleted one. */
TEST(LumivaneMainComponentConcurrency, AudioAndParameterThreadsRunThroughPatchChangesAndNewEngines)
{
    auto component = std::make_unique<LumivaneMainComponent>();
    PatchCounter counter;
    component->registerPatchChangedFunc(&PatchCounter::patch, &counter);
    QLBankFileManager& banks = *component->getBankFileManager();
    while (banks.getFileCount() > 0)
        banks.deleteFile(0);
    ASSERT_TRUE(banks.insertFile(0, FixtureBank::write("concurrency.ql_bnbank")));
    component->init(BridgeHost::format(kRate, kBlock));
    ASSERT_TRUE(component->loadRendererPatchFrom(0, FixtureBank::kKeyToneSlot));

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        BridgeHost host(*component, kBlock);
        int value = 0;
        while (!stop.load())
        {
            host.render(kBlock, controlChange(9, value));
            value = (value + 7) % 128;
            ++blocks;
        }
    });
    std::thread parameters([&] {
        int i = 0;
        while (!stop.load())
        {
            component->setParameter(i % LumivaneMainComponent::kKnobCount, 0.5f);
            (void)component->getParameter(i % LumivaneMainComponent::kKnobCount);
            (void)component->getBypassMode();
            ++i;
        }
    });

    ASSERT_TRUE(pumpMessagesUntil([&] { return counter.changes.load() >= 1; }));
    for (int round = 0; round < 2; ++round)
    {
        const int before = counter.changes.load();
        component->init(BridgeHost::format(round == 0 ? 44100.0 : kRate, kBlock));
        ASSERT_TRUE(pumpMessagesUntil([&] { return counter.changes.load() > before; })) << "round " << round;
        (void)component->getParameterName(0);
        const long seen = blocks.load();
        ASSERT_TRUE(pumpMessagesUntil([&] { return blocks.load() > seen + 8; }));
    }
    stop.store(true);
    audio.join();
    parameters.join();

    // With the threads stopped, the last controller value reaches knob 9.
    QLRenderEngine& engine = *component->getRenderEngine();
    const std::uint16_t id = component->getKnobControlId(9);
    BridgeHost(*component, kBlock).render(kBlock, controlChange(9, 127));
    double value = 0.0;
    ASSERT_EQ(engine.getControllerValue(id, &value), QLRESULT_OK);
    EXPECT_TRUE(pumpMessagesUntil([&] { return component->getKnob(9)->getValue() == value; }));
    EXPECT_EQ(component->getParameterName(0), "Cut");

    component->terminate();
    component.reset();
}

/** The audio thread renders without pause while the message thread switches the visualiser
    through every View mode (and none) and paints it: the renderer's mixed output is pushed into
    whichever visualiser is shown, and never into one being deleted. */
TEST(LumivaneMainComponentConcurrency, VisualisersAreSwitchedWhileAudioRenders)
{
    auto component = std::make_unique<LumivaneMainComponent>();
    PatchCounter counter;
    component->registerPatchChangedFunc(&PatchCounter::patch, &counter);
    component->setSize(LumivaneMainComponent::kWidth, LumivaneMainComponent::kHeight);
    QLBankFileManager& banks = *component->getBankFileManager();
    while (banks.getFileCount() > 0)
        banks.deleteFile(0);
    ASSERT_TRUE(banks.insertFile(0, FixtureBank::write("switching.ql_bnbank")));
    component->init(BridgeHost::format(kRate, kBlock));
    ASSERT_TRUE(component->loadRendererPatchFrom(0, FixtureBank::kDroneSlot));

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        BridgeHost host(*component, kBlock);
        while (!stop.load())
        {
            host.render(kBlock);
            ++blocks;
        }
    });
    ASSERT_TRUE(pumpMessagesUntil([&] { return counter.changes.load() >= 1; }));
    const int modes[] = {1, 2, 3, 4, 5, 7, 0, 6, 7, 1};
    for (int round = 0; round < 3; ++round)
        for (const int mode : modes)
        {
            component->setThumbDisplayMode(mode);
            const long seen = blocks.load();
            ASSERT_TRUE(pumpMessagesUntil([&] { return blocks.load() > seen + 2; }));
            if (QLDataAnimator* shown = component->getVisualiser())
                (void)paintComponent(*shown);
        }
    stop.store(true);
    audio.join();
    component->terminate();
    component.reset();
}

} // namespace
} // namespace quorlane::test
