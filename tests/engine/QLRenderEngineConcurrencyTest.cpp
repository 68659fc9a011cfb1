// The engine with its event thread: patch loads completed by the thread while a host thread
// renders, re-initialisation, stopping while a load waits for a fade that no audio will render,
// and the plug-in's threads all calling in at once. Bounded rounds; waits are bounds, not timing.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "engine/QLEventThread.h"
#include "engine/QLRenderEngine.h"
#include "engine/QLRendererManager.h"
#include "tests/engine/QLRenderEngineTestSupport.h"

namespace quorlane {
namespace render_engine_concurrency_test {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

/** Renders silent blocks on this thread until the load completes; false when it never does
    within the bound. */
bool renderUntilLoaded(QLEngineHarness& h, QLLoadCompletion& completion)
{
    const std::vector<float> silence(kBlock, 0.0f);
    for (int round = 0; round < 5000; ++round)
    {
        h.pushPull(silence, kBlock);
        if (completion.waitFor(1.0))
            return true;
    }
    return false;
}

TEST(QLRenderEngineConcurrency, EventThreadLoadsThePatchWhileTheHostRenders)
{
    QLEngineHarness h(kRate, kBlock, true);
    ASSERT_TRUE(h.ok);
    ASSERT_TRUE(h.e().isEventThreadRunning());
    EXPECT_EQ(h.e().processEventThreadEvents(), QLRESULT_NOT_READY);   // the thread owns the pass
    std::vector<float> out;
    h.render(4 * kBlock, kBlock, out);
    EXPECT_EQ(peakLevel(out, 0, out.size()), 0.0f);

    std::uint16_t knob = 0;
    std::uint8_t active = 0;
    ASSERT_EQ(h.e().getRendererVariableInfo(h.renderer, 0, &knob, &active), QLRESULT_OK);
    h.e().setControllerValue(knob, 1.0);
    QLLoadCompletion completion;
    ASSERT_EQ(h.queueLoad(QLEngineTestPatches::tone(h.settings(), 440.0), completion), QLRESULT_ACCEPTED);
    ASSERT_TRUE(renderUntilLoaded(h, completion));
    EXPECT_EQ(completion.result, QLRESULT_OK);

    out.clear();
    h.render(static_cast<int>(kRate), kBlock, out);
    EXPECT_GT(peakLevel(out, out.size() / 2, out.size()), 0.1f);
    EXPECT_NEAR(upwardZeroCrossings(out, out.size() / 2, out.size()), 220, 2);
}

// Renderers are made from the message thread (under the engine lock) while the event thread,
// woken by mail (the renderers' parts-changed mail at their start, and renderers-changed mail
// posted from another thread), walks the manager's renderers for mail without that lock.
// Registering a renderer must not move the list under the walk.
TEST(QLRenderEngineConcurrency, RenderersAreAddedWhileTheEventThreadWalksTheirMail)
{
    QLEngineHarness h(kRate, kBlock, true);
    ASSERT_TRUE(h.ok);
    const std::vector<float> silence(kBlock, 0.0f);
    ASSERT_EQ(h.pushPull(silence, kBlock), QLRESULT_ACCEPTED);   // the first renderer's part starts

    std::latch go(2);
    std::atomic<bool> adding{true};
    std::jthread mail([&] {
        go.arrive_and_wait();
        while (adding.load())
            h.e().getRendererManager()->postQLMailMessage(QLRendererManager::kMailRenderersChanged, QLTHREAD_EVENT, 3);
    });
    go.arrive_and_wait();
    std::vector<std::int64_t> made;
    for (int i = 1; i < 16; ++i)
    {
        std::int64_t handle = 0;
        ASSERT_EQ(h.e().newRenderer(0, 1, 1, &handle), QLRESULT_OK) << i;
        made.push_back(handle);
        ASSERT_EQ(h.e().startRendererAll(handle), QLRESULT_ACCEPTED);
        ASSERT_EQ(h.pushPull(silence, kBlock), QLRESULT_ACCEPTED);
    }
    adding.store(false);
    mail.join();
    EXPECT_EQ(h.e().getRendererManager()->getRendererCount(), 16);
    for (const std::int64_t handle : made)
        EXPECT_EQ(h.e().getRendererManager()->getActivePatchCount(handle), 1);
}

TEST(QLRenderEngineConcurrency, LoadsWorkAfterInitZeroThenInitOneWithTheThread)
{
    QLEngineHarness h(kRate, kBlock, true);
    ASSERT_TRUE(h.ok);
    h.e().init(0);
    EXPECT_FALSE(h.e().isEventThreadRunning());
    h.e().init(1);
    EXPECT_TRUE(h.e().isEventThreadRunning());
    ASSERT_EQ(h.e().newRenderer(0, 1, 1, &h.renderer), QLRESULT_OK);
    ASSERT_EQ(h.e().startRendererAll(h.renderer), QLRESULT_ACCEPTED);
    QLLoadCompletion completion;
    ASSERT_EQ(h.queueLoad(QLEngineTestPatches::tone(h.settings(), 440.0), completion), QLRESULT_ACCEPTED);
    ASSERT_TRUE(renderUntilLoaded(h, completion));
    EXPECT_EQ(completion.result, QLRESULT_OK);
}

struct StopCase
{
    const char* name;
    void (*stop)(QLEngineHarness&);
};

class QLRenderEngineStopDuringFade : public ::testing::TestWithParam<StopCase>
{
};

TEST_P(QLRenderEngineStopDuringFade, ReturnsWhileTheLoadStillWaits)
{
    QLEngineHarness h(kRate, kBlock, true);
    ASSERT_TRUE(h.ok);
    QLLoadCompletion first;
    ASSERT_EQ(h.queueLoad(QLEngineTestPatches::tone(h.settings(), 440.0), first), QLRESULT_ACCEPTED);
    ASSERT_TRUE(renderUntilLoaded(h, first));
    std::vector<float> out;
    h.render(8 * kBlock, kBlock, out);   // the patch sounds

    // The second load must wait for the old patch to fade, which takes a rendered block; the
    // host renders no more, so the event thread keeps retrying.
    QLLoadCompletion second;
    ASSERT_EQ(h.queueLoad(QLEngineTestPatches::tone(h.settings(), 220.0), second), QLRESULT_ACCEPTED);
    EXPECT_FALSE(second.waitFor(20.0));

    const auto start = std::chrono::steady_clock::now();
    GetParam().stop(h);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0);   // a generous bound: a stop that waits on its own lock never returns
}

INSTANTIATE_TEST_SUITE_P(
    Calls, QLRenderEngineStopDuringFade,
    ::testing::Values(StopCase{"InitZero", [](QLEngineHarness& h) { h.e().init(0); }},
                      StopCase{"NewIoFormat", [](QLEngineHarness& h) { h.e().setIoFormat(hostFormat(44100.0, 512)); }},
                      StopCase{"Destruction", [](QLEngineHarness& h) { h.engine.reset(); }}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

/** A patch-altered observer that does what the application's does: reads the renderer's
    variables, which takes the engine lock. It first holds its pass until a stop has been asked
    for or the engine lock has been taken by someone else (bounded), so the stop and the lock
    always meet in the same order. */
struct LockingObserver
{
    QLRenderEngine* engine = nullptr;
    std::int64_t renderer = 0;
    std::atomic<bool> entered{false};
    std::atomic<int> calls{0};

    static void note(std::int64_t user, std::int64_t, std::int64_t, std::int64_t)
    {
        auto* self = reinterpret_cast<LockingObserver*>(user);
        if (self->calls.fetch_add(1) != 1)
            return;   // the first load's call passes; the second one meets the stop
        self->entered.store(true);
        QLEventThread* thread = self->engine->getEventThread();
        for (int spin = 0; spin < 2000000; ++spin)
        {
            if (thread->getShouldExit() || self->engine->getAttributes().engineLock.isLocked())
                break;
            std::this_thread::yield();
        }
        std::uint16_t id = 0;
        std::uint8_t active = 0;
        self->engine->getRendererVariableInfo(self->renderer, 0, &id, &active);
    }
};

TEST(QLRenderEngineConcurrency, InitZeroStopsTheEventThreadBeforeTakingTheLockItsHandlersNeed)
{
    QLEngineHarness h(kRate, kBlock, true);
    ASSERT_TRUE(h.ok);
    LockingObserver observer;
    observer.engine = &h.e();
    observer.renderer = h.renderer;
    ASSERT_EQ(h.e().registerPatchAlteredCallback(h.renderer, 0, 0, LockingObserver::note, &observer), QLRESULT_OK);
    QLLoadCompletion first;
    ASSERT_EQ(h.queueLoad(QLEngineTestPatches::tone(h.settings(), 440.0), first), QLRESULT_ACCEPTED);
    ASSERT_TRUE(renderUntilLoaded(h, first));

    QLLoadCompletion second;
    ASSERT_EQ(h.queueLoad(QLEngineTestPatches::tone(h.settings(), 220.0), second), QLRESULT_ACCEPTED);
    const std::vector<float> silence(kBlock, 0.0f);
    for (int round = 0; round < 100000 && !observer.entered.load(); ++round)
        h.pushPull(silence, kBlock);   // renders the fade until the observer runs
    ASSERT_TRUE(observer.entered.load());

    h.e().init(0);                                // the observer is inside its pass and will want the engine lock
    EXPECT_FALSE(h.e().isEventThreadRunning());   // stopped and joined, not left behind
    EXPECT_TRUE(second.waitFor(0.0));
}

TEST(QLRenderEngineConcurrency, HostMessageAndEventThreadsTogether)
{
    std::array<QLLoadCompletion, 3> loads;   // declared first: outlives the engine and its events
    QLEngineHarness h(kRate, kBlock, true);
    ASSERT_TRUE(h.ok);
    h.e().setActivatedMainMixLevelTracking(1);
    ASSERT_EQ(h.e().midiPromiscuousMapToRenderer(h.renderer), QLRESULT_OK);
    QLLoadCompletion first;
    ASSERT_EQ(h.queueLoad(QLEngineTestPatches::midiKeyTone(h.settings()), first), QLRESULT_ACCEPTED);
    ASSERT_TRUE(renderUntilLoaded(h, first));

    std::latch go(2);
    std::atomic<bool> messagesDone{false};
    const std::vector<std::uint8_t> toneBytes = QLEngineTestPatches::tone(h.settings(), 330.0);
    std::jthread message([&] {
        go.arrive_and_wait();
        int key = 40;
        for (QLLoadCompletion& load : loads)
        {
            EXPECT_EQ(h.queueLoad(toneBytes, load), QLRESULT_ACCEPTED);
            for (int round = 0; round < 2000 && !load.finished(); ++round)
            {
                h.e().sendAllChanMidiNoteOn(key, 0.8);
                h.e().setExternalParameterValue(key % 16, (key % 10) / 10.0);
                double level = 0.0;
                h.e().getTrackedSignalLevel(0, 0, &level);
                h.e().sendAllChanMidiNoteOff(key);
                key = key < 90 ? key + 1 : 40;
                load.waitFor(1.0);
            }
        }
        messagesDone.store(true);
    });
    go.arrive_and_wait();   // this thread plays the host's audio thread
    const std::vector<float> signal(kBlock, 0.25f);
    const std::uint8_t controlChange[] = {0xB0, 0x02, 0x30};
    for (int block = 0; block < 100000 && !messagesDone.load(); ++block)
    {
        h.e().processMidi(controlChange, 3);
        ASSERT_EQ(h.pushPull(signal, kBlock), QLRESULT_ACCEPTED);
    }
    message.join();
    for (QLLoadCompletion& load : loads)
    {
        EXPECT_TRUE(load.finished());
        EXPECT_EQ(load.result, QLRESULT_OK);
    }
    EXPECT_EQ(h.e().getOutputBacklogFrames(), 0);
}

// The host's notes come on the audio thread while the window's keyboard plays notes on the
// message thread, renderers are added (the list the note calls walk grows) and patches are
// swapped on the event thread. Under ThreadSanitizer no access may race; afterwards all notes
// off leaves no key held anywhere.
TEST(QLRenderEngineConcurrency, HostNotesRaceTheKeyboardNewRenderersAndPatchSwaps)
{
    std::array<QLLoadCompletion, 3> loads;   // declared first: outlives the engine and its events
    QLEngineHarness h(kRate, kBlock, true);
    ASSERT_TRUE(h.ok);
    ASSERT_EQ(h.e().midiPromiscuousMapToRenderer(h.renderer), QLRESULT_OK);
    QLLoadCompletion first;
    ASSERT_EQ(h.queueLoad(QLEngineTestPatches::midiKeyTone(h.settings()), first), QLRESULT_ACCEPTED);
    ASSERT_TRUE(renderUntilLoaded(h, first));

    std::latch go(3);
    std::atomic<bool> renderersDone{false};
    std::atomic<bool> keyboardDone{false};
    const std::vector<std::uint8_t> patches[2] = {QLEngineTestPatches::tone(h.settings(), 330.0),
                                                  QLEngineTestPatches::midiKeyTone(h.settings())};
    std::vector<std::int64_t> made;
    std::jthread message([&] {
        go.arrive_and_wait();
        for (int i = 1; i < QLRendererManager::kMaxRendererCount; ++i)
        {
            std::int64_t handle = 0;
            EXPECT_EQ(h.e().newRenderer(0, 2, 1, &handle), QLRESULT_OK);
            made.push_back(handle);
            h.e().startRendererAll(handle);
            h.e().midiMapAddKeysToRenderer(i, 0, 127, handle);
            if (i % 4 == 0)
            {
                QLLoadCompletion& load = loads[static_cast<std::size_t>(i / 4 - 1)];
                EXPECT_EQ(h.queueLoad(patches[i % 8 == 0 ? 1 : 0], load), QLRESULT_ACCEPTED);
                for (int wait = 0; wait < 2000 && !load.finished(); ++wait)
                    load.waitFor(1.0);
            }
        }
        renderersDone.store(true);
    });
    std::jthread keyboard([&] {
        go.arrive_and_wait();
        for (int key = 40; !renderersDone.load() || key < 60; key = key < 90 ? key + 1 : 40)
        {
            h.e().sendAllChanMidiNoteOn(key, 0.8);
            std::this_thread::yield();
            h.e().sendAllChanMidiNoteOff(key);
        }
        keyboardDone.store(true);
    });
    go.arrive_and_wait();   // this thread plays the host's audio thread
    const std::vector<float> silence(kBlock, 0.0f);
    for (int block = 0; block < 200000 && !(renderersDone.load() && keyboardDone.load()); ++block)
    {
        const std::uint8_t key = static_cast<std::uint8_t>(36 + block % 48);
        const std::uint8_t notes[] = {static_cast<std::uint8_t>(0x90 | block % 16), key, 0x64,
                                      static_cast<std::uint8_t>(0x80 | (block + 7) % 16), key, 0x00,
                                      static_cast<std::uint8_t>(0xB0 | block % 16), 0x7B, 0x00};
        h.e().processMidi(notes, block % 5 == 0 ? 9 : 3);
        ASSERT_EQ(h.pushPull(silence, kBlock), QLRESULT_ACCEPTED);
    }
    message.join();
    keyboard.join();
    for (QLLoadCompletion& load : loads)
    {
        EXPECT_TRUE(load.finished());
        EXPECT_EQ(load.result, QLRESULT_OK);
    }

    const std::uint8_t allNotesOff[] = {0xB0, 0x7B, 0x00};
    h.e().processMidi(allNotesOff, 3);
    h.pushPull(silence, kBlock);
    made.push_back(h.renderer);
    for (const std::int64_t handle : made)
    {
        QLPatchRenderer* renderer = h.e().getRendererManager()->getRenderer(handle);
        ASSERT_NE(renderer, nullptr);
        int code = -1;
        double intensity = -1.0;
        renderer->getVoiceInfo(0, &code, &intensity);
        EXPECT_EQ(intensity, 0.0) << "a key is still held";
    }
}

}   // namespace render_engine_concurrency_test
}   // namespace quorlane
