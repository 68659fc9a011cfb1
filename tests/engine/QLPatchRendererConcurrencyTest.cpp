#include "engine/QLPatchRenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <mutex>
#include <thread>

#include "engine/QLPolyPatch_proxy.h"
#include "tests/engine/QLRendererTestSupport.h"

namespace quorlane {
namespace patch_renderer_concurrency_test {

// The threads of the running plug-in around one renderer: an audio thread rendering blocks under
// the engine lock, a note thread playing the keyboard, an interface thread taking and releasing
// the snapshots handed to the patch-altered observer, and this thread as the event thread, which
// loads patches (some of them rejected) and retries while the old patch fades. Iteration counts
// are small: ThreadSanitizer runs 5 to 15 times slower.
class QLPatchRendererConcurrency : public ::testing::Test
{
protected:
    static constexpr int kLoads = 24;
    static constexpr long kMaxTries = 50000000;   // a bound, never reached while the audio thread runs

    QLRendererHarness h{2};
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> latestSnapshot{0};
    std::atomic<long> blocks{0};

    static void onPatchAltered(std::int64_t user, std::int64_t, std::int64_t proxy, std::int64_t)
    {
        reinterpret_cast<QLPatchRendererConcurrency*>(user)->latestSnapshot.store(proxy);
    }

    void audioLoop(std::latch& go)
    {
        go.arrive_and_wait();
        while (!stop.load())
        {
            std::lock_guard<QLLocker> guard(h.engine()->engineLock);
            h.render();
            blocks.fetch_add(1);
        }
    }

    void interfaceLoop(std::latch& go)
    {
        go.arrive_and_wait();
        while (!stop.load())
        {
            const std::int64_t handle = latestSnapshot.load();
            if (QLPolyPatch_proxy* snapshot = h.r().getPatchProxy(handle))
            {
                // Reading a held snapshot needs no lock; it must not be deleted meanwhile.
                int length = 0;
                const char* name = snapshot->getVariableShortName(0, &length);
                EXPECT_TRUE(name == nullptr || length >= 0);
                EXPECT_GE(snapshot->getPatchNodeCount(), 2);
                for (int i = 0; i < snapshot->getPatchNodeCount(); ++i)
                    EXPECT_NE(snapshot->getNodeClassId(snapshot->getPatchNodeHandle(i)), 0);
                EXPECT_EQ(h.r().releasePatchProxy(handle), 1);
            }
        }
    }

    /** Runs one load as the load event and its follow-up would: retry, then editComplete
        while the old patch fades. */
    QLRESULT loadAsEvent(int slot, const QLSmartPtr<QLRiffPacker>& tree)
    {
        QLRESULT result = h.r().loadPatch(slot, QLRendererHarness::asData(tree));
        for (long tries = 0; result == QLRESULT_RETRY && tries < kMaxTries; ++tries)
        {
            std::this_thread::yield();
            result = h.r().loadPatch(slot, QLRendererHarness::asData(tree));
        }
        for (long tries = 0; result == QLRESULT_PENDING && tries < kMaxTries; ++tries)
        {
            std::this_thread::yield();
            result = h.r().editComplete(1, true);
        }
        return result;
    }
};

TEST_F(QLPatchRendererConcurrency, LoadsNotesAndSnapshotsAgainstTheAudioThread)
{
    QLPatchRenderer& r = h.r();
    r.registerPatchAlteredCallback(0, true, &onPatchAltered, this);
    const QLSmartPtr<QLRiffPacker> tone = QLRendererTestPatches::tone(h.engine());
    const QLSmartPtr<QLRiffPacker> wide = QLRendererTestPatches::wide(h.engine());
    const QLSmartPtr<QLRiffPacker> bad = QLRendererTestPatches::notAPatch();
    ASSERT_EQ(r.loadPatch(0, QLRendererHarness::asData(tone)), QLRESULT_OK);
    {
        std::lock_guard<QLLocker> guard(h.engine()->engineLock);
        r.setOn();
    }

    std::latch go(4);
    std::jthread audio([&] { audioLoop(go); });
    std::jthread ui([&] { interfaceLoop(go); });
    std::jthread notes([&] {
        go.arrive_and_wait();
        for (int i = 0; !stop.load(); ++i)
        {
            r.startPart(48 + i % 24, 0.5, 1.0);
            int code = 0;
            double intensity = 0.0;
            r.getVoiceInfo(0, &code, &intensity);
            r.stopPart(48 + i % 24, 0.0);
        }
    });
    go.arrive_and_wait();

    int expectedNodes = 3;
    for (int i = 0; i < kLoads; ++i)
    {
        const bool rejected = i % 4 == 3;
        const QLSmartPtr<QLRiffPacker>& tree = rejected ? bad : (i % 2 == 0 ? wide : tone);
        const QLRESULT result = loadAsEvent(0, tree);
        if (rejected)
        {
            EXPECT_EQ(result, QLRESULT_BAD_DATA) << i;
        }
        else
        {
            EXPECT_EQ(result, QLRESULT_OK) << i;
            expectedNodes = tree == wide ? 5 : 3;
        }
        EXPECT_EQ(r.getEditSlot(), -1) << i;
        EXPECT_EQ(r.getPatchOperatorCount(0), expectedNodes) << i;   // a rejected patch changes nothing
    }
    stop.store(true);
    audio.join();
    ui.join();
    notes.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(r.getActivePartCount(), 1);
    EXPECT_TRUE(r.getLayerOnline(0));
    EXPECT_FALSE(r.getLayerOnline(r.getStagingLayer()));
}

// The interface moves the compressor sliders, and sets them again after every patch change,
// while the event thread swaps patches in and deletes the old ones: the settings must never
// reach an Output operator that an edit is deleting.
TEST_F(QLPatchRendererConcurrency, CompressorSettingsWhilePatchesSwap)
{
    QLPatchRenderer& r = h.r();
    const QLSmartPtr<QLRiffPacker> tone = QLRendererTestPatches::tone(h.engine());
    const QLSmartPtr<QLRiffPacker> wide = QLRendererTestPatches::wide(h.engine());
    ASSERT_EQ(r.loadPatch(0, QLRendererHarness::asData(tone)), QLRESULT_OK);
    {
        std::lock_guard<QLLocker> guard(h.engine()->engineLock);
        r.setOn();
    }

    std::latch go(3);
    std::jthread audio([&] { audioLoop(go); });
    std::jthread sliders([&] {
        go.arrive_and_wait();
        for (int i = 0; !stop.load(); ++i)
        {
            const double v = 0.2 + 0.001 * (i % 500);
            EXPECT_EQ(r.setOutputCompressorThreshold(v), QLRESULT_OK);
            EXPECT_EQ(r.setOutputCompressorRolloff(v), QLRESULT_OK);
            EXPECT_EQ(r.setOutputCompressorPreVolume(v), QLRESULT_OK);
            double got = -1.0;
            EXPECT_EQ(r.getOutputCompressorThreshold(&got), QLRESULT_OK);
            EXPECT_EQ(r.getOutputCompressorRolloff(&got), QLRESULT_OK);
            EXPECT_EQ(r.getOutputCompressorPreVolume(&got), QLRESULT_OK);
            EXPECT_TRUE(std::isfinite(got));
        }
    });
    go.arrive_and_wait();
    for (int i = 0; i < kLoads; ++i)
        EXPECT_EQ(loadAsEvent(0, i % 2 == 0 ? wide : tone), QLRESULT_OK) << i;
    stop.store(true);
    sliders.join();
    audio.join();

    ASSERT_EQ(r.setOutputCompressorThreshold(0.5), QLRESULT_OK);
    double threshold = 0.0;
    ASSERT_EQ(r.getOutputCompressorThreshold(&threshold), QLRESULT_OK);
    EXPECT_EQ(threshold, 0.5);
}

TEST_F(QLPatchRendererConcurrency, PolyNotesHandVoicesBackWhilePatchesChange)
{
    QLPatchRenderer& r = h.r();
    r.setMode(QLRENDERMODE_POLY);
    const QLSmartPtr<QLRiffPacker> tone = QLRendererTestPatches::tone(h.engine());
    const QLSmartPtr<QLRiffPacker> wide = QLRendererTestPatches::wide(h.engine());

    std::latch go(3);
    std::jthread audio([&] { audioLoop(go); });
    std::jthread notes([&] {
        go.arrive_and_wait();
        for (int i = 0; !stop.load(); ++i)
        {
            r.startPart(60 + i % 3, 1.0, 1.0);
            r.stopPart(60 + (i + 1) % 3, 0.0);
        }
    });
    go.arrive_and_wait();
    for (int i = 0; i < kLoads; ++i)
        EXPECT_EQ(loadAsEvent(i % 2, i % 3 == 0 ? tone : wide), QLRESULT_OK) << i;
    stop.store(true);
    notes.join();
    audio.join();

    r.allOff();
    EXPECT_EQ(r.getActivePartCount(), 0);
    EXPECT_EQ(r.getFreeVoices().size(), 2u);
    EXPECT_FALSE(r.getLayerOnline(r.getStagingLayer()));
}

TEST_F(QLPatchRendererConcurrency, SnapshotsTakenWhileNewOnesAreMadeAreNeverDeletedUnderTheTaker)
{
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, QLRendererHarness::asData(QLRendererTestPatches::tone(h.engine()))), QLRESULT_OK);

    std::latch go(2);
    std::jthread ui([&] { interfaceLoop(go); });
    go.arrive_and_wait();
    for (int i = 0; i < 400; ++i)
        latestSnapshot.store(r.createPatchProxy(0));
    stop.store(true);
    ui.join();
    EXPECT_GE(r.getPatchProxyCount(), 1);
}

}   // namespace patch_renderer_concurrency_test
}   // namespace quorlane
