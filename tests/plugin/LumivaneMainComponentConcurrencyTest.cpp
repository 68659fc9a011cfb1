#include "plugin/LumivaneMainComponent.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "interface/QLDataAnimator.h"
#include "interface/QLSlider.h"
#include "tests/plugin/LumivaneMainComponentTestSupport.h"

namespace quorlane::test {
namespace lumivane_main_component_concurrency_test {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct PatchCounter
{
    std::atomic<int> changes{0};
    static void patch(void* user) { ++static_cast<PatchCounter*>(user)->changes; }
};

/** A window over a controller of its own whose bank list holds only the fixture bank (written
    as fileName), prepared at kRate with kBlock frames; counter counts its patch changes. Null
    (with a failure) when the bank could not be listed. */
std::unique_ptr<LumivaneMainComponent> preparedWindow(const char* fileName, PatchCounter& counter)
{
    auto component = std::make_unique<LumivaneMainComponent>();
    component->getController().registerPatchChangedFunc(&PatchCounter::patch, &counter);
    QLBankFileManager& banks = *component->getController().getBankFileManager();
    while (banks.getFileCount() > 0)
        banks.deleteFile(0);
    if (!banks.insertFile(0, FixtureBank::write(fileName)))
    {
        ADD_FAILURE() << "the fixture bank " << fileName << " could not be listed";
        return nullptr;
    }
    component->getController().init(BridgeHost::format(kRate, kBlock));
    return component;
}

/** The host's audio thread runs the bridges without pause (MIDI controller bursts that move
    knob controls, audio in and out) and a parameter thread reads and writes host parameters,
    while the message thread drains the changed controls, handles patch changes and prepares
    again twice: the engine changes under the other threads' feet without a block or a
    parameter call ever reaching a deleted one. */
TEST(LumivaneMainComponentConcurrency, AudioAndParameterThreadsRunThroughPatchChangesAndNewEngines)
{
    PatchCounter counter;
    auto component = preparedWindow("concurrency.ql_bnbank", counter);
    ASSERT_NE(component, nullptr);
    ASSERT_TRUE(component->getController().loadRendererPatchFrom(0, FixtureBank::kKeyToneSlot));

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        BridgeHost host(component->getController(), kBlock);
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
            component->getController().setParameter(i % LumivaneController::kKnobCount, 0.5f);
            (void) component->getController().getParameter(i % LumivaneController::kKnobCount);
            (void) component->getController().getBypassMode();
            ++i;
        }
    });

    ASSERT_TRUE(pumpMessagesUntil([&] { return counter.changes.load() >= 1; }));
    for (int round = 0; round < 2; ++round)
    {
        const int before = counter.changes.load();
        component->getController().init(BridgeHost::format(round == 0 ? 44100.0 : kRate, kBlock));
        ASSERT_TRUE(pumpMessagesUntil([&] { return counter.changes.load() > before; })) << "round " << round;
        (void) component->getController().getParameterName(0);
        const long seen = blocks.load();
        ASSERT_TRUE(pumpMessagesUntil([&] { return blocks.load() > seen + 8; }));
    }
    stop.store(true);
    audio.join();
    parameters.join();

    // With the threads stopped, the last controller value reaches knob 9.
    QLRenderEngine& engine = *component->getController().engine().get();
    const std::uint16_t id = component->getController().hostParameters().controlOf(9);
    BridgeHost(component->getController(), kBlock).render(kBlock, controlChange(9, 127));
    double value = 0.0;
    ASSERT_EQ(engine.getControllerValue(id, &value), QLRESULT_OK);
    EXPECT_TRUE(pumpMessagesUntil([&] { return component->getKnob(9)->getValue() == value; }));
    EXPECT_EQ(component->getController().getParameterName(0), "Cut");

    component->getController().terminate();
    component.reset();
}

/** The audio thread renders without pause while the message thread switches the visualiser
    through every View mode (and none) and paints it: the renderer's mixed output is pushed into
    whichever visualiser is shown, and never into one being deleted. */
TEST(LumivaneMainComponentConcurrency, VisualisersAreSwitchedWhileAudioRenders)
{
    PatchCounter counter;
    auto component = preparedWindow("switching.ql_bnbank", counter);
    ASSERT_NE(component, nullptr);
    component->setSize(LumivaneMainComponent::kWidth, LumivaneMainComponent::kHeight);
    ASSERT_TRUE(component->getController().loadRendererPatchFrom(0, FixtureBank::kDroneSlot));

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        BridgeHost host(component->getController(), kBlock);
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
                (void) paintComponent(*shown);
        }
    stop.store(true);
    audio.join();
    component->getController().terminate();
    component.reset();
}

/** A host restores and saves its state on a background thread while the audio thread renders
    without pause and the window is open and handles what the controller posts: every block
    comes back rendered and finite, the state calls never wait for the message thread (they
    finish while it is busy elsewhere), and once the threads stop the last record restored is
    the one in place, with its patch playing. */
TEST(LumivaneMainComponentConcurrency, StateIsRestoredOnABackgroundThreadWhileAudioRendersAndTheWindowIsOpen)
{
    PatchCounter counter;
    auto component = preparedWindow("background-state.ql_bnbank", counter);
    ASSERT_NE(component, nullptr);
    component->setSize(LumivaneMainComponent::kWidth, LumivaneMainComponent::kHeight);

    // Two sessions that differ in knob 5, the volume and the slot.
    LumivaneStateBlock session{};
    {
        const juce::MemoryBlock fresh = component->getController().getStateInfo();
        ASSERT_EQ(fresh.getSize(), sizeof session);
        std::memcpy(&session, fresh.getData(), sizeof session);
    }
    const QLUniqueId bank = component->getController().getBankFileManager()->getUniqueIdForBankAt(0);
    std::memcpy(session.bankId, bank.getBytes(), sizeof session.bankId);
    LumivaneStateBlock sessions[2] = {session, session};
    sessions[0].patchIndex = FixtureBank::kKeyToneSlot;
    sessions[0].knobValues[5] = 0.25;
    sessions[0].outputVolume = 0.5;
    sessions[1].patchIndex = FixtureBank::kDroneSlot;
    sessions[1].knobValues[5] = 0.75;
    sessions[1].outputVolume = 0.75;

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<long> badBlocks{0};
    std::thread audio([&] {
        std::vector<float> left(kBlock), right(kBlock);
        while (!stop.load())
        {
            std::fill(left.begin(), left.end(), std::nanf(""));
            std::fill(right.begin(), right.end(), std::nanf(""));
            float* channels[2] = {left.data(), right.data()};
            component->getController().mediaProcessMidi(nullptr, 0);
            component->getController().mediaProcessInput(channels, 2, kBlock);
            component->getController().mediaProcessOutput(channels, 2, kBlock);
            // Every frame of every block is written: a block the engine skipped keeps a NaN.
            for (int i = 0; i < kBlock; ++i)
                if (!std::isfinite(left[static_cast<std::size_t>(i)]) || !std::isfinite(right[static_cast<std::size_t>(i)]))
                {
                    ++badBlocks;
                    break;
                }
            ++blocks;
        }
    });
    constexpr int kRestores = 40;
    std::atomic<int> restored{0};
    std::thread host([&] {
        for (int i = 0; i < kRestores; ++i)
        {
            const LumivaneStateBlock& record = sessions[i % 2];
            component->getController().setStateInfo(juce::MemoryBlock(&record, sizeof record));
            const juce::MemoryBlock back = component->getController().getStateInfo();
            EXPECT_EQ(back.getSize(), sizeof record);
            ++restored;
        }
    });
    // The message thread is busy (not pumping) until the host thread is done: the state calls
    // must not need it. The bound is generous (a sanitizer build is slow); a call that waited
    // for the message thread would never finish.
    for (int i = 0; i < 6000 && restored.load() < kRestores; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(restored.load(), kRestores) << "a state call waited for the message thread";
    host.join();
    // What the controller posted reaches the window once the message loop runs.
    ASSERT_TRUE(pumpMessagesUntil([&] { return counter.changes.load() >= 1; }));
    const long seen = blocks.load();
    ASSERT_TRUE(pumpMessagesUntil([&] { return blocks.load() > seen + 8; }));
    stop.store(true);
    audio.join();
    EXPECT_EQ(badBlocks.load(), 0) << "of " << blocks.load() << " blocks";

    // The last record restored (the drone) is the one in place.
    const LumivaneStateBlock& last = sessions[(kRestores - 1) % 2];
    ASSERT_TRUE(pumpMessagesUntil([&] {
        BridgeHost(component->getController(), kBlock).render(kBlock);
        return component->getController().hostParameters().enabledCount() == 0 && component->getController().getPatchName() == "Drone";
    }));
    const juce::MemoryBlock back = component->getController().getStateInfo();
    LumivaneStateBlock now{};
    std::memcpy(&now, back.getData(), sizeof now);
    EXPECT_EQ(now.patchIndex, last.patchIndex);
    EXPECT_NEAR(now.outputVolume, last.outputVolume, 1e-9);
    EXPECT_NEAR(component->getOutputVolumeSlider()->getValue(), last.outputVolume, 1e-9) << "the window shows it";

    component->getController().terminate();
    component.reset();
}

/** A host reads its parameters on a thread of its own (an LV2 host's block sends the host what
    it reads) while the message thread handles the patch changes of a state restored again and
    again, which names the same patch with every knob at 0.5: each read is the knob's 0.5, never
    the 0 of a parameter without a knob, which the host would keep. */
TEST(LumivaneMainComponentConcurrency, HostParametersKeepTheirKnobsWhileAPatchChangeIsHandled)
{
    PatchCounter counter;
    auto component = preparedWindow("parameter-map.ql_bnbank", counter);
    ASSERT_NE(component, nullptr);
    LumivaneController& controller = component->getController();
    LumivaneStateBlock record = recordOf(controller.getStateInfo());
    const QLUniqueId bank = controller.getBankFileManager()->getUniqueIdForBankAt(0);
    std::memcpy(record.bankId, bank.getBytes(), sizeof record.bankId);
    record.patchIndex = FixtureBank::kKeyToneSlot;
    for (double& value : record.knobValues)
        value = 0.5;
    controller.setStateInfo(juce::MemoryBlock(&record, sizeof record));
    ASSERT_TRUE(pumpMessagesUntil([&] { return counter.changes.load() >= 1; }));
    ASSERT_GT(controller.hostParameters().enabledCount(), 0) << "the key patch gives the host a knob";
    ASSERT_EQ(controller.getParameter(0), 0.5f);

    constexpr int kRestores = 20;
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<long> wrong{0};
    std::atomic<float> wrongValue{0.5f};
    std::thread reader([&] {
        while (!stop.load())
        {
            const float value = controller.getParameter(0);
            if (value != 0.5f)
            {
                ++wrong;
                wrongValue.store(value);
            }
            ++reads;
        }
    });
    std::atomic<int> restored{0};
    std::thread host([&] {
        for (int i = 0; i < kRestores; ++i)
        {
            const int before = counter.changes.load();
            controller.setStateInfo(juce::MemoryBlock(&record, sizeof record));
            // Each patch change is handled before the next restore (bounded: a test that
            // failed to see one ends without hanging).
            for (int wait = 0; wait < 10000 && counter.changes.load() == before; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++restored;
        }
    });
    EXPECT_TRUE(pumpMessagesUntil([&] { return restored.load() == kRestores; }, 120000));
    host.join();
    stop.store(true);
    reader.join();
    EXPECT_GE(counter.changes.load(), kRestores) << "every restore changes the patch";
    EXPECT_EQ(wrong.load(), 0) << "of " << reads.load() << " reads, last wrong " << wrongValue.load();

    controller.terminate();
    component.reset();
}

/** What the learner was handed: whether every block was one send whole, and whether any came
    while learning was off. Message thread. */
struct WholeBlockLearner : LumivaneMidiLearnHandOver::Learner
{
    void learnFromMidi(const std::uint8_t* bytes, int count) override
    {
        ++blocks;
        if (!learning)
            ++whileOff;
        if (count < 1 || count > LumivaneMidiLearnHandOver::kMaxBytes)
            ++torn;
        else
            for (int i = 1; i < count; ++i)
                if (bytes[i] != bytes[0])
                {
                    ++torn;
                    break;
                }
    }

    bool learning = false;
    int blocks = 0, whileOff = 0, torn = 0;
};

/** The learn mode's hand-over with both threads at once: the audio thread sends MIDI blocks
    (each of one repeated byte, 1 to 300 long) without pause while the message thread turns
    learning on and off and takes the kept blocks over. The learner gets whole blocks only,
    none longer than 256 bytes, and none while learning is off. */
TEST(LumivaneControllerConcurrency, LearnModeHandsOverWholeBlocksWhileTheAudioThreadSends)
{
    LumivaneController controller;
    WholeBlockLearner learner;
    controller.signalPath().midiLearn().setLearner(&learner);
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread audio([&] {
        std::array<std::uint8_t, 300> bytes{};
        for (int n = 0; !stop.load(); ++n)
        {
            bytes.fill(static_cast<std::uint8_t>(n));
            controller.mediaProcessMidi(bytes.data(), 1 + n % static_cast<int>(bytes.size()));
            ++sent;
        }
    });
    // At least 4000 rounds and 1000 sends, and on until a block was handed over: on a loaded
    // machine the audio thread may not run at all while learning is on in the first rounds. The
    // bound only turns a hand-over that never comes into a failure instead of a hang.
    constexpr long kMaxRounds = 50'000'000;
    for (long round = 0; (round < 4000 || sent.load() < 1000 || learner.blocks == 0) && round < kMaxRounds; ++round)
    {
        if (round % 200 == 0)
        {
            learner.learning = (round / 200) % 2 == 0;
            controller.signalPath().midiLearn().setLearning(learner.learning);
        }
        controller.signalPath().midiLearn().handOver();
        std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    controller.signalPath().midiLearn().setLearner(nullptr);
    EXPECT_GT(learner.blocks, 0);
    EXPECT_EQ(learner.torn, 0) << "of " << learner.blocks << " blocks";
    EXPECT_EQ(learner.whileOff, 0);
}

}   // namespace lumivane_main_component_concurrency_test
}   // namespace quorlane::test
