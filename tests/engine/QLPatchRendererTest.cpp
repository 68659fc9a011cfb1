#include "engine/QLPatchRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/QLDataBlock.h"
#include "engine/QLPolyPatch.h"
#include "engine/QLPolyPatch_proxy.h"
#include "operators/QLOpFreqTweaker.h"
#include "operators/QLOpInput.h"
#include "operators/QLOperator.h"
#include "network/QLControlValue.h"
#include "tests/support/QLAllocationCounter.h"
#include "tests/engine/QLRendererTestSupport.h"

namespace quorlane {
namespace patch_renderer_test {

//==== controls ====

struct ControlLabelCase
{
    const char* name;
    std::uint16_t id;
    const char* label;
};

class QLPatchRendererControlLabels : public ::testing::TestWithParam<ControlLabelCase>
{
};

TEST_P(QLPatchRendererControlLabels, InitAllocatesAndLabelsInOrder)
{
    const ControlLabelCase& c = GetParam();
    QLRendererHarness h;
    QLControlValue* value = h.controls.getControl(c.id);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value->getLabel().getStorage() != nullptr ? value->getLabel().getStorage() : ""), c.label);
    h.controls.releaseControl(c.id);
    EXPECT_TRUE(h.controls.getIsControlUsed(c.id));   // still held by the renderer
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLPatchRendererControlLabels,
    ::testing::Values(ControlLabelCase{"Activator", 1, "Patch Activator"}, ControlLabelCase{"Volume", 2, "Volume"},
                      ControlLabelCase{"Pitch", 3, "Pitch"}, ControlLabelCase{"FirstVariable", 4, "Parameter 0"},
                      ControlLabelCase{"LastVariable", 19, "Parameter 15"},
                      ControlLabelCase{"FirstLayerFade", 20, "Layer Fade 0"},
                      ControlLabelCase{"LastLayerFade", 23, "Layer Fade 3"}),
    [](const ::testing::TestParamInfo<ControlLabelCase>& info) { return std::string(info.param.name); });

TEST(QLPatchRenderer, ControlIdsFollowTheAllocationOrder)
{
    QLRendererHarness h;
    QLPatchRenderer& r = h.r();
    EXPECT_EQ(r.getActivationControl(), 1);
    EXPECT_EQ(r.getVolumeControlId(), 2);
    EXPECT_EQ(r.getVariableControlCount(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r.getVariableControl(i), 4 + i) << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.getPatchCrossfadeControl(i), 20 + i) << i;
    EXPECT_EQ(r.getVariableControl(16), 0);
    EXPECT_EQ(r.getVariableControl(-1), 0);
    EXPECT_EQ(r.getPatchCrossfadeControl(4), 0);
    EXPECT_FALSE(h.controls.getIsControlUsed(24));
}

TEST(QLPatchRenderer, InitOffReleasesEveryControl)
{
    QLRendererHarness h;
    {
        std::lock_guard<QLLocker> guard(h.engine()->engineLock);
        h.r().init(0);
    }
    for (std::uint16_t id = 1; id <= 23; ++id)
        EXPECT_FALSE(h.controls.getIsControlUsed(id)) << id;
    EXPECT_EQ(h.r().getVolumeControlId(), 0);
    EXPECT_EQ(h.r().getVariableControl(0), 0);
}

TEST(QLPatchRenderer, ControlsBeyondTheTableAreSkipped)
{
    QLRendererHarness h(1, 5);   // only five controls to hand out
    EXPECT_EQ(h.r().getActivationControl(), 1);
    EXPECT_EQ(h.r().getVariableControl(1), 5);
    EXPECT_EQ(h.r().getVariableControl(2), 0);
    EXPECT_EQ(h.r().getPatchCrossfadeControl(0), 0);
}

TEST(QLPatchRenderer, RebindingAVariableReleasesTheOldControl)
{
    QLRendererHarness h;
    QLPatchRenderer& r = h.r();
    r.setVariableNodeControlValue(0, 40);
    EXPECT_EQ(r.getVariableControl(0), 40);
    EXPECT_FALSE(h.controls.getIsControlUsed(4));
    EXPECT_TRUE(h.controls.getIsControlUsed(40));
    r.setVariableNodeControlValue(16, 41);   // beyond the variables: ignored
    EXPECT_FALSE(h.controls.getIsControlUsed(41));

    r.setVolumeControlId(42);
    EXPECT_EQ(r.getVolumeControlId(), 42);
    EXPECT_FALSE(h.controls.getIsControlUsed(2));
    r.setCrossfadeControlValue(1, 43);
    EXPECT_EQ(r.getPatchCrossfadeControl(1), 43);
    EXPECT_FALSE(h.controls.getIsControlUsed(21));
}

//==== parts and modes ====

TEST(QLPatchRenderer, SingleModeStartsOnePartThatNotesRewrite)
{
    QLRendererHarness h(2);
    QLPatchRenderer& r = h.r();
    r.startPart(60, 0.5, 1.0);   // not started yet: nothing
    EXPECT_EQ(r.getActivePartCount(), 0);

    r.setOn();
    EXPECT_EQ(r.getActivePartCount(), 1);
    EXPECT_EQ(r.getFreeVoices(), std::vector<int>{0});   // the top voice (1) was taken
    r.setOn();
    EXPECT_EQ(r.getActivePartCount(), 1);

    r.startPart(60, 0.5, 1.0);
    int code = -1;
    double intensity = -1.0;
    EXPECT_EQ(r.getVoiceInfo(0, &code, &intensity), 1);
    EXPECT_EQ(code, 60);
    EXPECT_DOUBLE_EQ(intensity, 0.5);

    r.stopPart(61, 0.0);   // another key: part 0 keeps its note
    r.getVoiceInfo(0, &code, &intensity);
    EXPECT_EQ(code, 60);
    r.stopPart(60, 0.0);
    r.getVoiceInfo(0, &code, &intensity);
    EXPECT_EQ(code, 0);
    EXPECT_DOUBLE_EQ(intensity, 0.0);
    h.render(3);
    EXPECT_EQ(r.getActivePartCount(), 1);   // the single part never ends by itself
}

// A silent block (no patch) leaves the send as mixing it would: +0.0 targets stay +0.0, and
// where the product of +0.0 and the gain could change a target (a -0.0 there, a gain that is
// not a number or too large for its ramp to stay finite) the block is mixed.
TEST(QLPatchRenderer, ASilentBlockLeavesTheSendAsMixingItWould)
{
    constexpr int kFrames = QLRendererHarness::kFrames;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        double target;        // every sample of both targets
        int negativeZeroAt;   // a -0.0 in target 0 there, or -1
        double gainStart, gainEnd;
    };
    const Case cases[] = {{"ZerosAtUnity", 0.0, -1, 1.0, 1.0},
                          {"ZerosRamped", 0.0, -1, 1.0, 0.25},
                          {"NegativeGain", 0.0, -1, -1.0, -1.0},
                          {"NegativeZeroInTarget", 0.0, 7, 0.5, 0.5},
                          {"NegativeZeroNegativeGain", 0.0, 200, -1.0, -1.0},
                          {"NotANumberGain", 0.0, -1, nan, 1.0},
                          {"InfiniteGain", 0.0, -1, 1.0, std::numeric_limits<double>::infinity()},
                          {"HugeRamp", 0.0, -1, 1e308, -1e308},
                          {"SoundingTarget", 0.25, -1, 1.0, 1.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QLRendererHarness h;
        h.r().setOn();
        std::vector<std::vector<double>> targets(2, std::vector<double>(kFrames, c.target));
        if (c.negativeZeroAt >= 0)
            targets[0][static_cast<std::size_t>(c.negativeZeroAt)] = -0.0;
        std::vector<std::vector<double>> expected = targets;
        const std::vector<double> silence(kFrames, 0.0);
        for (std::vector<double>& e : expected)
            QLOperator::rampMultiplyAdd(e.data(), silence.data(), kFrames, c.gainStart, c.gainEnd);
        double* targetBlocks[2] = {targets[0].data(), targets[1].data()};
        const double* in[2] = {h.engine()->silenceBuffer, h.engine()->silenceBuffer};
        double* out[2] = {h.outputs[0].data(), h.outputs[1].data()};
        h.r().processIOAndSend(2, in, 2, out, kFrames, nullptr, QLOutputSend{targetBlocks, 2, c.gainStart, c.gainEnd});
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(std::memcmp(targets[ch].data(), expected[ch].data(), sizeof(double) * kFrames), 0) << ch;
    }
}

// A block that holds one value (a decayed tail the DC filter holds, silence) is mixed into the
// send with mixChannel's bits: at a steady gain as one product added into every frame.
TEST(QLPatchRenderer, AUniformBlockIsMixedAsMixChannelMixesIt)
{
    constexpr int kFrames = 37;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double value : {4.9e-322, -4.9e-322, 0.0, -0.0, 0.3, nan})
        for (const auto& [g0, g1] : {std::pair{1.0, 1.0}, std::pair{-0.7, -0.7}, std::pair{1.0, 0.25}})
        {
            SCOPED_TRACE(testing::Message() << value << " x " << g0 << " to " << g1);
            std::vector<double> target(kFrames), expected(kFrames);
            for (int t = 0; t < kFrames; ++t)
                target[t] = t % 3 == 0 ? -0.0 : 0.01 * (t - 20);
            expected = target;
            const std::vector<double> source(kFrames, value);
            double* expectedBlock = expected.data();
            double* targetBlock = target.data();
            QLOutputSend{&expectedBlock, 1, g0, g1}.mixChannel(0, source.data(), kFrames);
            QLOutputSend{&targetBlock, 1, g0, g1}.mixUniformChannel(0, value, source.data(), kFrames);
            EXPECT_EQ(std::memcmp(target.data(), expected.data(), sizeof(double) * kFrames), 0);
        }
}

TEST(QLPatchRenderer, PolyModeTakesVoicesFromTheTopAndRunsOutOfThem)
{
    QLRendererHarness h(2);
    QLPatchRenderer& r = h.r();
    r.setMode(QLRENDERMODE_POLY);
    r.startPart(60, 1.0, 1.0);
    EXPECT_EQ(r.getFreeVoices(), std::vector<int>{0});
    r.startPart(62, 1.0, 1.0);
    EXPECT_TRUE(r.getFreeVoices().empty());
    r.startPart(64, 1.0, 1.0);   // no free voice: nothing changes
    EXPECT_EQ(r.getActivePartCount(), 2);

    // Without a patch the voice's sustain is complete at once: one block moves the part into
    // its end, the next hands the voice back.
    r.stopPart(60, 0.0);
    h.render();
    EXPECT_EQ(r.getActivePartCount(), 2);
    h.render();
    EXPECT_EQ(r.getActivePartCount(), 1);
    EXPECT_EQ(r.getFreeVoices(), std::vector<int>{1});
}

TEST(QLPatchRenderer, OneShotModeReleasesAPartAfterOneBlock)
{
    QLRendererHarness h(1);
    QLPatchRenderer& r = h.r();
    r.setMode(QLRENDERMODE_ONE_SHOT);
    r.startPart(60, 1.0, 1.0);
    h.render();   // sounds, then is released into its tail
    h.render();   // the tail ends: sustain completed
    EXPECT_EQ(r.getActivePartCount(), 1);
    h.render();   // the voice goes back
    EXPECT_EQ(r.getActivePartCount(), 0);
    EXPECT_EQ(r.getFreeVoices(), std::vector<int>{0});
}

// A voice that played a part and was handed back starts its next part as a new voice would:
// its Output operator must not still count the last part's release, or the new part would
// start at full gain and fall silent within the release time while it is held. Both poly
// modes hand voices back; in one-shot mode a part is released after its first block, so there
// the second part must take as long to die away as the first did.
class QLPatchRendererReusedVoice : public ::testing::TestWithParam<QLRenderMode>
{
};

TEST_P(QLPatchRendererReusedVoice, StartsItsNextPartAsAFreshVoiceDoes)
{
    QLRendererHarness h(1);
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(h.loadToEnd(0, QLRendererHarness::asData(QLRendererTestPatches::tone(h.engine()))), QLRESULT_OK);
    r.setMode(GetParam());
    constexpr int kHeldBlocks = 60;   // well beyond the Output's rise and release times
    auto play = [&](std::vector<double>& peaks) {
        r.startPart(60, 1.0, 1.0);
        for (int b = 0; b < kHeldBlocks && r.getActivePartCount() > 0; ++b)
        {
            h.render();
            peaks.push_back(h.peak());
        }
        r.stopPart(60, 0.0);
        for (int b = 0; b < 200 && r.getActivePartCount() > 0; ++b)
            h.render();
        ASSERT_EQ(r.getActivePartCount(), 0) << "the part never ended";
        ASSERT_EQ(r.getFreeVoices(), std::vector<int>{0});
    };
    std::vector<double> first;
    std::vector<double> second;
    play(first);
    play(second);
    ASSERT_EQ(first.size(), second.size()) << "the reused voice's part ended at another time";
    for (std::size_t b = 0; b < first.size(); ++b)
        EXPECT_NEAR(second[b], first[b], 1e-3) << "block " << b;
    if (GetParam() == QLRENDERMODE_POLY)
    {
        EXPECT_GT(second.back(), 0.5) << "a held part fell silent";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, QLPatchRendererReusedVoice,
                         ::testing::Values(QLRENDERMODE_POLY, QLRENDERMODE_ONE_SHOT));

// All notes off: the one part of mode 1 lets go of its key and stays (a patch that is not
// played from the keys sounds on); in the poly modes every sounding part goes into its tail, or
// with all sound off ends at once.
TEST(QLPatchRenderer, EndingEveryNoteReleasesKeysAndKeepsTheSinglePart)
{
    QLRendererHarness h(3);
    QLPatchRenderer& r = h.r();
    r.setOn();
    r.startPart(64, 0.5, 1.0);
    {
        std::lock_guard<QLLocker> guard(h.engine()->engineLock);
        r.endNotesLocked(false);
    }
    int code = -1;
    double intensity = -1.0;
    r.getVoiceInfo(0, &code, &intensity);
    EXPECT_EQ(r.getActivePartCount(), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(intensity, 0.0);

    for (const bool soundOff : {false, true})
    {
        SCOPED_TRACE(soundOff);
        r.setMode(QLRENDERMODE_POLY);
        r.startPart(60, 1.0, 1.0);
        r.startPart(64, 1.0, 1.0);
        {
            std::lock_guard<QLLocker> guard(h.engine()->engineLock);
            r.endNotesLocked(soundOff);
        }
        // Without a patch a tail completes in its first block; a cut part needs none.
        h.render(soundOff ? 1 : 2);
        EXPECT_EQ(r.getActivePartCount(), 0);
        EXPECT_EQ(r.getFreeVoices().size(), 3u);
    }
}

TEST(QLPatchRenderer, AllOffAndModeChangesEndEveryPartWithoutMailForNobody)
{
    QLRendererHarness h(3);
    QLPatchRenderer& r = h.r();
    r.setMode(QLRENDERMODE_POLY);
    h.root.deliverMail();
    r.startPart(60, 1.0, 1.0);
    r.startPart(61, 1.0, 1.0);
    // Notes come on the audio thread, which may not post mail; nobody observes the parts.
    EXPECT_EQ(r.getQueuedMailCount(), 0);
    r.setMode(QLRENDERMODE_SINGLE_PART);
    EXPECT_EQ(r.getMode(), QLRENDERMODE_SINGLE_PART);
    EXPECT_EQ(r.getActivePartCount(), 0);
    EXPECT_EQ(r.getFreeVoices().size(), 3u);
    h.root.deliverMail();
    EXPECT_EQ(r.getQueuedMailCount(), 0);
}

TEST(QLPatchRenderer, AReturnedVoiceKeepsItsStagingLayerOff)
{
    QLRendererHarness h(1);
    QLPatchRenderer& r = h.r();
    r.setMode(QLRENDERMODE_POLY);
    r.startPart(60, 1.0, 1.0);
    r.stopPart(60, 0.0);
    h.render(2);
    ASSERT_EQ(r.getActivePartCount(), 0);
    // The voice runs its slots again when taken, but not the staging layer: a later load
    // must not find it sounding.
    EXPECT_FALSE(r.getLayerOnline(r.getStagingLayer()));
    EXPECT_EQ(r.loadPatch(0, QLRendererHarness::asData(QLRendererTestPatches::constant(h.engine()))), QLRESULT_OK);
}

//==== patch edit ====

struct BadSlotCase
{
    const char* name;
    int slot;
};

class QLPatchRendererBadSlots : public ::testing::TestWithParam<BadSlotCase>
{
};

TEST_P(QLPatchRendererBadSlots, LoadAnswersBadSlotAndOpensNoEdit)
{
    QLRendererHarness h;
    EXPECT_EQ(h.r().loadPatch(GetParam().slot, QLRendererHarness::asData(QLRendererTestPatches::tone(h.engine()))),
              QLRESULT_BAD_SLOT);
    EXPECT_EQ(h.r().getEditSlot(), -1);
    EXPECT_EQ(h.r().loadPatch(0, QLRendererHarness::asData(QLRendererTestPatches::tone(h.engine()))), QLRESULT_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLPatchRendererBadSlots,
                         ::testing::Values(BadSlotCase{"Staging", 3}, BadSlotCase{"Beyond", 7},
                                           BadSlotCase{"Negative", -1}),
                         [](const ::testing::TestParamInfo<BadSlotCase>& info) { return std::string(info.param.name); });

class QLPatchRendererEdit : public ::testing::Test
{
protected:
    QLRendererHarness h;
    QLPatchAlteredRecord slot0;
    QLPatchAlteredRecord slot0Plain;
    QLPatchAlteredRecord slot1;

    void SetUp() override
    {
        h.r().registerPatchAlteredCallback(0, true, &QLPatchAlteredRecord::record, &slot0);
        h.r().registerPatchAlteredCallback(0, false, &QLPatchAlteredRecord::record, &slot0Plain);
        h.r().registerPatchAlteredCallback(1, true, &QLPatchAlteredRecord::record, &slot1);
    }
    QLSmartPtr<QLObject> tone() { return QLRendererHarness::asData(QLRendererTestPatches::tone(h.engine())); }
    QLSmartPtr<QLObject> constant() { return QLRendererHarness::asData(QLRendererTestPatches::constant(h.engine())); }
    QLSmartPtr<QLObject> wide() { return QLRendererHarness::asData(QLRendererTestPatches::wide(h.engine())); }
    QLSmartPtr<QLObject> bad() { return QLRendererHarness::asData(QLRendererTestPatches::notAPatch()); }
};

TEST_F(QLPatchRendererEdit, LoadWithoutPartsSwapsAtOnceAndCallsTheSlotsObserversOnce)
{
    QLPatchRenderer& r = h.r();
    EXPECT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    EXPECT_EQ(r.getPatchOperatorCount(0), 3);
    EXPECT_TRUE(r.getIsPatchReady(0));
    EXPECT_FALSE(r.getIsPatchReady(1));
    EXPECT_EQ(r.getSubnetsLoaded(), 1);
    EXPECT_TRUE(r.getLayerOnline(0));
    EXPECT_FALSE(r.getLayerOnline(r.getStagingLayer()));
    EXPECT_EQ(r.getPatchOperatorCount(r.getStagingLayer()), 0);
    EXPECT_EQ(r.getEditSlot(), -1);

    EXPECT_EQ(slot0.calls, 1);
    EXPECT_EQ(slot0.lastRenderer, r.getHandle());
    EXPECT_NE(slot0.lastProxy, 0);
    EXPECT_EQ(slot0Plain.calls, 1);
    EXPECT_EQ(slot0Plain.lastProxy, 0);
    EXPECT_EQ(slot1.calls, 0);
}

TEST_F(QLPatchRendererEdit, LoadWithAPartFadesTheOldPatchOverOneBlock)
{
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    r.setOn();
    h.render(4);
    ASSERT_GT(h.peak(), 0.0);

    EXPECT_EQ(r.loadPatch(0, constant()), QLRESULT_PENDING);
    EXPECT_EQ(r.getEditPhase(), QLPatchRenderer::kEditFading);
    EXPECT_EQ(r.getPatchOperatorCount(0), 2);                     // the new patch is in the slot
    EXPECT_EQ(r.getPatchOperatorCount(r.getStagingLayer()), 3);   // the old one fades there
    EXPECT_TRUE(r.getLayerOnline(r.getStagingLayer()));
    EXPECT_EQ(r.editComplete(1, true), QLRESULT_PENDING);   // no block ran yet
    EXPECT_EQ(slot0.calls, 1);                              // only the first load so far

    h.render();
    EXPECT_FALSE(r.getLayerOnline(r.getStagingLayer()));
    EXPECT_EQ(r.editComplete(1, true), QLRESULT_OK);
    EXPECT_EQ(slot0.calls, 2);
    EXPECT_EQ(r.getPatchOperatorCount(r.getStagingLayer()), 0);
    EXPECT_EQ(r.getEditSlot(), -1);
    EXPECT_EQ(r.editComplete(1, true), QLRESULT_NOT_READY);
}

// A host that restores its state renders its next block only once the load has returned: a
// load asked for without a fade swaps at once, the old patch cut, with no block to wait for.
TEST_F(QLPatchRendererEdit, LoadWithoutFadeCutsTheOldPatchAtOnceWhileAPartPlays)
{
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    r.setOn();
    h.render(4);
    ASSERT_GT(h.peak(), 0.0);

    EXPECT_EQ(r.loadPatch(0, constant(), false), QLRESULT_OK);
    EXPECT_EQ(r.getEditSlot(), -1);
    EXPECT_FALSE(r.getLayerOnline(r.getStagingLayer()));
    EXPECT_EQ(r.getPatchOperatorCount(0), 2);
    EXPECT_EQ(r.getPatchOperatorCount(r.getStagingLayer()), 0);
    EXPECT_EQ(slot0.calls, 2);
}

TEST_F(QLPatchRendererEdit, EditStartCopiesTheSlotAndACompleteWithoutDataKeepsIt)
{
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    EXPECT_EQ(r.editStart(0), QLRESULT_OK);
    EXPECT_EQ(r.getEditSlot(), 0);
    EXPECT_EQ(r.getPatchOperatorCount(r.getStagingLayer()), 3);   // the slot's copy
    EXPECT_EQ(r.editStart(1), QLRESULT_RETRY);                    // one edit at a time
    EXPECT_EQ(r.editComplete(1, false), QLRESULT_OK);             // no part: no fade
    EXPECT_EQ(r.getPatchOperatorCount(0), 3);
    EXPECT_EQ(r.getEditSlot(), -1);
    EXPECT_EQ(slot0.calls, 1);   // not notified
}

TEST(QLPatchRenderer, AFadeRunsOnlyInVoicesThatPlay)
{
    // Two voices, one of them playing the started part: the idle voice is never run, so a fade
    // there would never end and the edit would wait for ever.
    QLRendererHarness h(2);
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, QLRendererHarness::asData(QLRendererTestPatches::tone(h.engine()))), QLRESULT_OK);
    r.setOn();
    ASSERT_EQ(r.loadPatch(0, QLRendererHarness::asData(QLRendererTestPatches::wide(h.engine()))), QLRESULT_PENDING);
    EXPECT_FALSE(r.getVoice(0)->getSubnetOnline(r.getStagingLayer()));
    EXPECT_TRUE(r.getVoice(1)->getSubnetOnline(r.getStagingLayer()));
    h.render();
    EXPECT_EQ(r.editComplete(1, true), QLRESULT_OK);
    EXPECT_EQ(r.getPatchOperatorCount(0), 5);
    EXPECT_TRUE(r.getVoice(0)->getSubnetOnline(0));   // both voices run the new patch
    EXPECT_TRUE(r.getVoice(1)->getSubnetOnline(0));
}

// One load builds the patch in every voice, whether it comes as a tree or packed as the
// engine's loadPatchDesc hands it over: each voice holds the same network and writes it back
// byte for byte as the others do.
TEST(QLPatchRenderer, OneLoadBuildsThePatchInEveryVoice)
{
    const auto packedBytes = [](const QLSmartPtr<QLRiffPacker>& tree) {
        std::vector<std::uint8_t> bytes(tree ? static_cast<std::size_t>(tree->getPackedByteCount()) : 0);
        if (tree)
            tree->packToAddress(bytes.data(), 1);
        return bytes;
    };
    for (const bool packed : {false, true})
    {
        SCOPED_TRACE(packed ? "packed" : "tree");
        QLRendererHarness h(3);
        QLPatchRenderer& r = h.r();
        const QLSmartPtr<QLRiffPacker> patch = QLRendererTestPatches::wide(h.engine());
        const std::vector<std::uint8_t> bytes = packedBytes(patch);
        const QLSmartPtr<QLObject> data =
            packed ? QLSmartPtr<QLObject>(new QLDataBlock(bytes.data(), static_cast<std::int32_t>(bytes.size()), 1))
                   : QLRendererHarness::asData(patch);
        ASSERT_EQ(r.loadPatch(0, data), QLRESULT_OK);
        ASSERT_EQ(r.getPatchOperatorCount(0), 5);
        const std::vector<std::uint8_t> first = packedBytes(r.getVoice(0)->getSubnetPatchRiff(0));
        for (int v = 1; v < r.getMaxPartCount(); ++v)
            EXPECT_EQ(packedBytes(r.getVoice(v)->getSubnetPatchRiff(0)), first) << "voice " << v;
    }
}

TEST_F(QLPatchRendererEdit, RealtimeOffSwapsWithoutAFade)
{
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    r.setOn();
    r.setRealtimeMode(false);
    EXPECT_EQ(r.loadPatch(0, constant()), QLRESULT_OK);
    EXPECT_FALSE(r.getLayerOnline(r.getStagingLayer()));
}

TEST_F(QLPatchRendererEdit, RejectedPatchKeepsThePlayingPatchAndClosesTheEdit)
{
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    r.setOn();
    h.render(4);
    const int callsBefore = slot0.calls;

    EXPECT_EQ(r.loadPatch(0, bad()), QLRESULT_BAD_DATA);
    EXPECT_EQ(r.getEditSlot(), -1);
    EXPECT_EQ(r.getEditPhase(), QLPatchRenderer::kEditIdle);
    EXPECT_EQ(r.getPatchOperatorCount(0), 3);
    EXPECT_TRUE(r.getLayerOnline(0));
    EXPECT_FALSE(r.getLayerOnline(r.getStagingLayer()));
    EXPECT_EQ(r.getPatchOperatorCount(r.getStagingLayer()), 0);
    EXPECT_EQ(slot0.calls, callsBefore);   // no slot changed
    h.render();
    EXPECT_GT(h.peak(), 0.0);   // and the old patch still sounds

    // No edit lock is left behind: an unload and the next load go ahead.
    EXPECT_EQ(r.unloadPatch(1, true), QLRESULT_OK);
    EXPECT_EQ(h.loadToEnd(0, wide()), QLRESULT_OK);
    EXPECT_EQ(r.getPatchOperatorCount(0), 5);
    EXPECT_EQ(slot0.calls, callsBefore + 1);
}

// The delay a slot's patch adds from the host's input follows every load and unload: a patch
// through a spectral step adds the step, a tone none, an emptied slot none.
TEST_F(QLPatchRendererEdit, PatchLatencyFollowsTheLoadedPatches)
{
    QLPatchRenderer& r = h.r();
    const auto spectral = [this] {
        QLPatchBuilder b(h.engine());
        const int out = b.add(QLOpOutput::kClassId);
        const int in = b.add(QLOpInput::kClassId);
        const int step = b.add(QLOpFreqTweaker::kClassId);
        b.connect(in, 0, step, QLOpFreqTweaker::kInSignal).connect(step, 0, out, QLOpOutput::kInMono);
        return QLRendererHarness::asData(b.tree());
    };
    EXPECT_EQ(r.getPatchLatency(), 0);
    ASSERT_EQ(r.loadPatch(1, spectral()), QLRESULT_OK);
    EXPECT_EQ(r.getPatchLatency(), QLOpFreqTweaker::kStepFrames);
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    EXPECT_EQ(r.getPatchLatency(), QLOpFreqTweaker::kStepFrames);   // the most of the slots
    ASSERT_EQ(r.loadPatch(1, constant()), QLRESULT_OK);
    EXPECT_EQ(r.getPatchLatency(), 0);
    ASSERT_EQ(r.loadPatch(0, spectral()), QLRESULT_OK);
    EXPECT_EQ(r.getPatchLatency(), QLOpFreqTweaker::kStepFrames);
    ASSERT_EQ(r.unloadPatch(0, false), QLRESULT_OK);
    EXPECT_EQ(r.getPatchLatency(), 0);
}

TEST_F(QLPatchRendererEdit, RejectedDataOfEveryKindIsReportedAsSuch)
{
    QLPatchRenderer& r = h.r();
    EXPECT_EQ(r.loadPatch(0, QLSmartPtr<QLObject>()), QLRESULT_BAD_DATA);
    const char garbage[] = "ptch, but not packed";
    EXPECT_EQ(r.loadPatch(0, QLSmartPtr<QLObject>(new QLDataBlock(garbage, sizeof garbage, 1))), QLRESULT_BAD_DATA);
    EXPECT_EQ(r.loadPatch(0, QLSmartPtr<QLObject>(new QLRiffPacker(reinterpret_cast<const std::uint8_t*>(garbage),
                                                                   sizeof garbage, 1))),
              QLRESULT_BAD_DATA);
    EXPECT_EQ(r.loadPatch(0, bad()), QLRESULT_BAD_DATA);
    EXPECT_EQ(r.getPatchOperatorCount(0), 0);
    EXPECT_EQ(r.getEditSlot(), -1);
    EXPECT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
}

TEST_F(QLPatchRendererEdit, ASecondLoadDuringTheFadeRetriesAndLoadsAfterIt)
{
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    r.setOn();
    ASSERT_EQ(r.loadPatch(0, constant()), QLRESULT_PENDING);

    EXPECT_EQ(r.loadPatch(0, wide()), QLRESULT_RETRY);   // waits its turn
    EXPECT_EQ(r.loadPatch(1, wide()), QLRESULT_RETRY);   // also for another slot
    EXPECT_EQ(r.getPatchOperatorCount(0), 2);            // the first load is untouched

    h.render();
    EXPECT_EQ(r.editComplete(1, true), QLRESULT_OK);
    EXPECT_EQ(h.loadToEnd(0, wide()), QLRESULT_OK);   // the retry now loads
    EXPECT_EQ(r.getPatchOperatorCount(0), 5);
    EXPECT_EQ(slot0.calls, 3);
}

TEST_F(QLPatchRendererEdit, AnEditOpenedOnOneThreadIsClosedOnAnotherAndTheNextLoadWorks)
{
    // A restarted event thread (or a test pumping events) finishes an edit that another
    // thread opened; the edit must not stay locked to the thread that opened it.
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    r.setOn();
    QLRESULT opened = QLRESULT_UNEXPECTED;
    std::thread([&] { opened = r.loadPatch(0, constant()); }).join();
    ASSERT_EQ(opened, QLRESULT_PENDING);

    h.render();
    QLRESULT completed = QLRESULT_UNEXPECTED;
    std::thread([&] { completed = r.editComplete(1, true); }).join();
    EXPECT_EQ(completed, QLRESULT_OK);
    EXPECT_EQ(r.getEditSlot(), -1);

    EXPECT_EQ(r.loadPatch(0, wide()), QLRESULT_PENDING);   // a third thread opens the next edit
    h.render();
    EXPECT_EQ(r.editComplete(1, true), QLRESULT_OK);
    EXPECT_EQ(r.getPatchOperatorCount(0), 5);
}

TEST_F(QLPatchRendererEdit, AnAbandonedEditIsFinishedByTheNextLoadWithoutRendering)
{
    // The event that waited for the fade was dropped and no block renders any more: the next
    // load must not answer retry for ever.
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    r.setOn();
    ASSERT_EQ(r.loadPatch(0, constant()), QLRESULT_PENDING);
    EXPECT_EQ(r.loadPatch(0, wide()), QLRESULT_RETRY);   // a live edit is waited for

    r.abandonEdit();
    // The tone is cut from the staging layer at once, so the new load starts; it fades the
    // constant patch it replaces, as any load with a sounding part does.
    EXPECT_EQ(r.loadPatch(0, wide()), QLRESULT_PENDING);
    EXPECT_EQ(slot0.calls, 2);   // the first load's observers, then the abandoned edit's
    EXPECT_EQ(r.getPatchOperatorCount(0), 5);
    EXPECT_EQ(r.getPatchOperatorCount(r.getStagingLayer()), 2);
    h.render();
    EXPECT_EQ(r.editComplete(1, true), QLRESULT_OK);
    EXPECT_EQ(slot0.calls, 3);
}

TEST_F(QLPatchRendererEdit, AbandoningWithoutAnOpenEditChangesNothing)
{
    QLPatchRenderer& r = h.r();
    r.abandonEdit();
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    r.setOn();
    ASSERT_EQ(r.loadPatch(0, constant()), QLRESULT_PENDING);
    EXPECT_EQ(r.loadPatch(0, wide()), QLRESULT_RETRY);   // the earlier call marked nothing
}

TEST_F(QLPatchRendererEdit, UnloadOfASoundingSlotAsksForAFadeFirst)
{
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    r.setOn();
    EXPECT_EQ(r.unloadPatch(0, true), QLRESULT_FADE_FIRST);
    EXPECT_EQ(r.getPatchOperatorCount(0), 3);

    r.setLayerOnline_ext(0, 2, false);
    h.render();
    EXPECT_EQ(r.unloadPatch(0, true), QLRESULT_FADE_FIRST);   // one of two fade blocks left
    h.render();
    EXPECT_EQ(r.unloadPatch(0, true), QLRESULT_OK);
    EXPECT_EQ(r.getPatchOperatorCount(0), 0);
    EXPECT_EQ(r.getSubnetsLoaded(), 0);
    EXPECT_EQ(slot0.calls, 2);
}

TEST_F(QLPatchRendererEdit, UnloadWithoutPartsTakesTheSlotsOffAtOnce)
{
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    ASSERT_EQ(r.loadPatch(1, constant()), QLRESULT_OK);
    EXPECT_EQ(r.unloadPatch(-1, false), QLRESULT_OK);
    EXPECT_EQ(r.getSubnetsLoaded(), 0);
    EXPECT_EQ(slot0.calls, 1);   // no notification asked for
    EXPECT_EQ(slot1.calls, 1);
    EXPECT_EQ(r.unloadPatch(3, true), QLRESULT_BAD_SLOT);
}

TEST_F(QLPatchRendererEdit, UnloadDuringAnOpenEditAnswersRetry)
{
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    r.setOn();
    ASSERT_EQ(r.loadPatch(1, constant()), QLRESULT_PENDING);
    EXPECT_EQ(r.unloadPatch(0, true), QLRESULT_RETRY);
    h.render();
    ASSERT_EQ(r.editComplete(1, true), QLRESULT_OK);
    r.setLayerOnline(0, 0, false);
    EXPECT_EQ(r.unloadPatch(0, true), QLRESULT_OK);
}

TEST_F(QLPatchRendererEdit, TheVariablesOfTheLoadedPatchAreReportedUsed)
{
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, constant()), QLRESULT_OK);
    EXPECT_TRUE(r.getVariableActive(2));
    EXPECT_FALSE(r.getVariableActive(0));
    EXPECT_FALSE(r.getVariableActive(16));
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    EXPECT_FALSE(r.getVariableActive(2));
}

/** tree with an expose-parameters request ('puse' 1) added. */
QLSmartPtr<QLRiffPacker> withExposeRequest(QLSmartPtr<QLRiffPacker> tree)
{
    const std::int32_t one = 1;
    tree->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(QLPolyPatch::kChunkExposeParams, &one, sizeof one)));
    return tree;
}

// A rejected tree changes nothing of the voice: its expose request must not outlive it and
// expose the next, good patch.
TEST_F(QLPatchRendererEdit, ARejectedPatchsExposeRequestDoesNotReachTheNextPatch)
{
    QLPatchRenderer& r = h.r();
    QLSmartPtr<QLRiffPacker> rejected = withExposeRequest(QLRendererTestPatches::tone(h.engine()));
    rejected->addChild(QLPatchBuilder::classOnlyChunk(0x7B000A));   // a class without a factory
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.loadPatch(0, QLRendererHarness::asData(rejected)), QLRESULT_BAD_DATA);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.getVoice(0)->getExposeParameters(), 0);

    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    EXPECT_FALSE(r.getVariableActive(0)) << "the tone patch maps no variable itself";
}

// With 'puse' the oscillator's frequency input is exposed as variable 0, and the variable
// drives it from the load on, not only after the next re-preparation.
TEST_F(QLPatchRendererEdit, AnExposedVariableDrivesThePatchFromTheLoadOn)
{
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, QLRendererHarness::asData(withExposeRequest(QLRendererTestPatches::tone(h.engine())))),
              QLRESULT_OK);
    ASSERT_TRUE(r.getVariableActive(0));
    h.controls.setControlValue(r.getVariableControl(0), 0.5);   // 440 Hz x 0.5
    h.controls.processControlChanges();
    r.setOn();
    std::vector<double> out;
    for (int block = 0; block < 172; ++block)   // about one second at 44100 Hz
    {
        h.render();
        out.insert(out.end(), h.outputs[0].begin(), h.outputs[0].end());
    }
    int crossings = 0;
    for (std::size_t i = out.size() / 2 + 1; i < out.size(); ++i)
        if (out[i - 1] < 0.0 && out[i] >= 0.0)
            ++crossings;
    EXPECT_NEAR(crossings, 110, 2) << "half a second of 220 Hz";
}

TEST_F(QLPatchRendererEdit, PatchRiffAndNameDescribeTheSlot)
{
    QLPatchRenderer& r = h.r();
    EXPECT_FALSE(r.getPatchRiff(0));
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    QLSmartPtr<QLRiffPacker> tree = r.getPatchRiff(0);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->getId(), ql_fourcc("ptch"));
    EXPECT_EQ(tree->getTaggedChildCount(ql_fourcc("op  ")), 3);

    const std::string expected = "Sub patch " + std::to_string(static_cast<std::int32_t>(r.getHandle())) + " - Layer 2";
    EXPECT_EQ(std::string(r.getPatchName(2)->getStorage()), expected);
}

//==== snapshots ====

TEST_F(QLPatchRendererEdit, SnapshotsInUseSurviveNewOnesAndGoAfterRelease)
{
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    const std::int64_t first = slot0.lastProxy;
    QLPolyPatch_proxy* held = r.getPatchProxy(first);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->getInUse(), 1);
    EXPECT_EQ(held->getPatchNodeCount(), 3);

    ASSERT_EQ(r.loadPatch(0, wide()), QLRESULT_OK);
    EXPECT_EQ(r.getPatchProxyCount(), 2);   // the held one stays
    EXPECT_EQ(r.getPatchProxy(first), held);
    EXPECT_EQ(held->getPatchNodeCount(), 3);   // and keeps the patch it copied

    EXPECT_EQ(r.releasePatchProxy(first), 1);
    EXPECT_EQ(r.releasePatchProxy(12345), 0);
    r.createPatchProxy(0);
    EXPECT_EQ(r.getPatchProxyCount(), 1);   // every unused one went, the new one stays
    EXPECT_EQ(r.getPatchProxy(first), nullptr);
    EXPECT_EQ(r.getPatchProxy(0), nullptr);
}

//==== observers, levels and DC filters ====

TEST_F(QLPatchRendererEdit, ObserverRegistrationKeepsOneEntryPerPairAndNullEmpties)
{
    QLPatchRenderer& r = h.r();
    EXPECT_EQ(r.registerPatchAlteredCallback(0, true, &QLPatchAlteredRecord::record, &slot0), 1);
    ASSERT_EQ(r.loadPatch(0, tone()), QLRESULT_OK);
    EXPECT_EQ(slot0.calls, 1);

    EXPECT_EQ(r.registerPatchAlteredCallback(0, false, nullptr, nullptr), 1);
    ASSERT_EQ(r.loadPatch(0, wide()), QLRESULT_OK);
    EXPECT_EQ(slot0.calls, 1);
}

TEST_F(QLPatchRendererEdit, DisabledCallbacksCallNoObserver)
{
    h.r().setCallbacksEnabled(false);
    ASSERT_EQ(h.r().loadPatch(0, tone()), QLRESULT_OK);
    EXPECT_EQ(slot0.calls, 0);
}

struct MixRecord
{
    int calls = 0;
    std::int32_t bytes = 0;
    double peak = 0.0;

    static void record(void* user, std::int64_t, const void*, const void*, const void* samples, std::int32_t bytes)
    {
        auto* self = static_cast<MixRecord*>(user);
        ++self->calls;
        self->bytes = bytes;
        const auto* x = static_cast<const double*>(samples);
        for (std::int32_t i = 0; i < bytes / 8; ++i)
            self->peak = std::max(self->peak, std::abs(x[i]));
    }
};

TEST(QLPatchRenderer, MixObserversSeeEachFilteredBlockOnce)
{
    QLRendererHarness h;
    QLPatchRenderer& r = h.r();
    MixRecord mix;
    EXPECT_EQ(r.registerSignalExtractor(-1, 0, QLIODIR_OUTPUT, 0, &MixRecord::record, &mix), 1);
    EXPECT_EQ(r.registerSignalExtractor(-1, 0, QLIODIR_OUTPUT, 0, &MixRecord::record, &mix), 1);
    EXPECT_EQ(r.registerSignalExtractor(-1, 0, QLIODIR_OUTPUT, 2, &MixRecord::record, &mix),
              QLRESULT_OUT_OF_RANGE);   // the engine has two outputs
    h.render(2);
    EXPECT_EQ(mix.calls, 2);
    EXPECT_EQ(mix.bytes, QLRendererHarness::kFrames * 8);

    EXPECT_EQ(r.removeSignalExtractor(-1, 0, QLIODIR_OUTPUT, 0, &MixRecord::record, &mix), 1);
    EXPECT_EQ(r.removeSignalExtractor(-1, 0, QLIODIR_OUTPUT, 0, &MixRecord::record, &mix), QLRESULT_ACCEPTED);
    h.render();
    EXPECT_EQ(mix.calls, 2);
    EXPECT_EQ(r.registerSignalExtractor(0, 12345, QLIODIR_OUTPUT, 0, &MixRecord::record, &mix),
              QLRESULT_ACCEPTED);   // no such node in any voice
}

TEST(QLPatchRenderer, LevelReadsAnswerTheLatchedPeakOneCallLate)
{
    QLRendererHarness h;
    QLPatchRenderer& r = h.r();
    double level = -1.0;
    EXPECT_EQ(r.getLastMaxOutputLevel(0, &level), QLRESULT_NOT_READY);
    EXPECT_EQ(r.setActiveOutputTracking(true), 1);
    EXPECT_EQ(r.getLastMaxOutputLevel(2, &level), QLRESULT_OUT_OF_RANGE);
    EXPECT_EQ(r.getLastMaxOutputLevel(0, nullptr), QLRESULT_BAD_ARGUMENT);

    ASSERT_EQ(r.loadPatch(0, QLRendererHarness::asData(QLRendererTestPatches::tone(h.engine()))), QLRESULT_OK);
    r.setOn();
    MixRecord mix;
    r.registerSignalExtractor(-1, 0, QLIODIR_OUTPUT, 0, &MixRecord::record, &mix);
    h.render(6);
    ASSERT_GT(mix.peak, 0.0);

    EXPECT_EQ(r.getLastMaxOutputLevel(0, &level), 1);
    EXPECT_EQ(level, 0.0);   // latched when tracking started
    EXPECT_EQ(r.getLastMaxOutputLevel(0, &level), 1);
    EXPECT_EQ(level, mix.peak);
    EXPECT_EQ(r.getLastMaxOutputLevel(0, &level), 1);
    EXPECT_EQ(level, mix.peak);   // no block since: the level stays
}

TEST(QLPatchRenderer, DcFiltersTakeAConstantOutOfTheOutput)
{
    QLRendererHarness h;
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, QLRendererHarness::asData(QLRendererTestPatches::constant(h.engine()))), QLRESULT_OK);
    r.setOn();
    double early = 0.0;
    for (int k = 0; k < 8; ++k)
    {
        h.render();
        early = std::max(early, h.peak());
    }
    ASSERT_GT(early, 0.05);
    h.render(60);
    EXPECT_LT(h.peak(0), early * 0.01);
    EXPECT_LT(h.peak(1), early * 0.01);
}

TEST(QLPatchRenderer, ABlockAllocatesAndLocksNothing)
{
    QLRendererHarness h;
    QLPatchRenderer& r = h.r();
    ASSERT_EQ(r.loadPatch(0, QLRendererHarness::asData(QLRendererTestPatches::tone(h.engine()))), QLRESULT_OK);
    r.setOn();
    r.setActiveOutputTracking(true);
    MixRecord mix;
    r.registerSignalExtractor(-1, 0, QLIODIR_OUTPUT, 0, &MixRecord::record, &mix);
    const double* in[2] = {h.engine()->silenceBuffer, h.engine()->silenceBuffer};
    double* out[2] = {h.outputs[0].data(), h.outputs[1].data()};
    QLAllocationCounter counter;
    for (int k = 0; k < 4; ++k)
        r.processIO(2, in, 2, out, QLRendererHarness::kFrames, nullptr);
    EXPECT_EQ(counter.getAllocations(), 0);
    EXPECT_EQ(counter.getFrees(), 0);
    EXPECT_EQ(counter.getLocks(), 0);
}

TEST(QLPatchRenderer, StartingAndStoppingPartsAllocatesNothing)
{
    QLRendererHarness h(2);
    QLPatchRenderer& r = h.r();
    r.setMode(QLRENDERMODE_POLY);
    r.startPart(60, 1.0, 1.0);   // the first mail post may grow the mail pool
    r.stopPart(60, 0.0);
    h.render(2);
    h.root.deliverMail();
    QLAllocationCounter counter;
    r.startPart(61, 1.0, 1.0);
    r.stopPart(61, 0.0);
    h.render(2);
    EXPECT_EQ(counter.getAllocations(), 0);
    EXPECT_EQ(counter.getFrees(), 0);
}

TEST(QLPatchRenderer, IdentityAndFlags)
{
    QLRendererHarness h(3);
    QLPatchRenderer& r = h.r();
    EXPECT_STREQ(r.getClassName(), "QLPatchRenderer");
    EXPECT_EQ(r.ptrCopy(), nullptr);
    EXPECT_EQ(r.getNetLayerCount(), 3);
    EXPECT_EQ(r.getStagingLayer(), 3);
    EXPECT_EQ(r.getMaxPartCount(), 3);
    EXPECT_EQ(r.handleEvent(nullptr), QLRESULT_NOT_HANDLED);
    EXPECT_TRUE(r.getRealtimeMode());
    EXPECT_EQ(r.setRealtimeMode(false), 1);
    EXPECT_FALSE(r.getRealtimeMode());
    r.setInputMuted(true);
    r.setOutputMuted(true);
    r.setPersistent(true);
    EXPECT_TRUE(r.getInputMuted());
    EXPECT_TRUE(r.getOutputMuted());
    EXPECT_TRUE(r.getPersistent());
    double value = -1.0;
    EXPECT_EQ(r.getOutputCompressorThreshold(nullptr), QLRESULT_BAD_ARGUMENT);
    EXPECT_EQ(r.getOutputCompressorThreshold(&value), 1);
    EXPECT_EQ(value, 0.0);   // no running layer with an Output operator
}

}   // namespace patch_renderer_test
}   // namespace quorlane
