// The engine's call interface: life cycle, result codes of every family, MIDI maps and learning,
// renderers, patch loads with their callbacks and snapshots. Event work runs on the test thread.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/QLPatchRenderer.h"
#include "engine/QLRenderEngine.h"
#include "engine/QLRendererManager.h"
#include "network/QLControlManager.h"
#include "network/QLMidiManager.h"
#include "network/QLParameterManager.h"
#include "tests/engine/QLRenderEngineTestSupport.h"

namespace quorlane {
namespace render_engine_test {

// Operator class ids are offsets from this base; the external-node-type test below indexes from
// it.
constexpr std::int32_t kClassBase = QLRenderEngineAttributes::kOperatorClassIdBase;
// Used wherever a renderer or snapshot handle must be unknown, so each call that takes one can be
// checked for its refusal code.
constexpr std::int64_t kStray = 0x5EED;   // a handle no renderer has

/** Counts the calls of a patch-altered callback. */
struct QLPatchAlteredRecordOnSlot
{
    // Bumped once per callback call; tests compare it with the number of loads and finished edits
    // they expect.
    int calls = 0;
    static void note(std::int64_t user, std::int64_t, std::int64_t, std::int64_t)
    {
        // The engine hands the registration's user word back as the first argument, so it is cast
        // back to the record it was registered with.
        ++reinterpret_cast<QLPatchAlteredRecordOnSlot*>(user)->calls;
    }
};

class QLRenderEngineApi : public ::testing::Test
{
protected:
    // False starts no event thread, so every event pass runs on the test thread through pumpLoad
    // or processEventThreadEvents, and results can be checked right after each step.
    QLEngineHarness h{48000.0, 256, false};

    // Looks up the control id of the harness renderer's variable at index; a failed lookup is
    // reported by the EXPECT and the 0 it left is returned.
    std::uint16_t variableControl(int index)
    {
        std::uint16_t id = 0;
        std::uint8_t active = 0;
        EXPECT_EQ(h.e().getRendererVariableInfo(h.renderer, index, &id, &active), QLRESULT_OK);
        return id;
    }
    // Reads the MIDI manager's per-channel, per-key note count, letting tests see whether a map or
    // learning call cleared the held-note counts.
    int noteCount(int channel, int key)
    {
        return h.e().getMidiManager()->getChannel(channel)->noteCounts[key].load();
    }
};

//==== life cycle ====

TEST(QLRenderEngine, InitGivesThreeHundredFiftyThreeControlsAndHoldsControlOneAsMainGain)
{
    QLRenderEngine engine(0);
    EXPECT_STREQ(engine.getClassName(), "QLRenderEngine");
    EXPECT_EQ(engine.ptrCopy(), nullptr);
    std::uint16_t gain = 99;
    // Before init the call succeeds yet writes 0, so 0 marks "no main gain" rather than an error
    // code.
    EXPECT_EQ(engine.getMainGainControlHandle(&gain), QLRESULT_SUCCESS);
    EXPECT_EQ(gain, 0);   // not initialised
    engine.init(1);
    EXPECT_EQ(engine.getInitState(), 1);
    // After init(1) the control table holds 353 controls and control 1 is marked used as the main
    // gain.
    EXPECT_EQ(engine.getControlManager()->getControlCount(), 353);
    EXPECT_EQ(engine.getMainGainControlHandle(&gain), QLRESULT_SUCCESS);
    EXPECT_EQ(gain, 1);
    EXPECT_TRUE(engine.getControlManager()->getIsControlUsed(1));
    // init(0) tears the engine down again: the main gain reads 0 and pulling output answers
    // QLRESULT_NOT_READY instead of rendering.
    engine.init(0);
    EXPECT_EQ(engine.getMainGainControlHandle(&gain), QLRESULT_SUCCESS);
    EXPECT_EQ(gain, 0);
    std::vector<float> out(64);
    // Both channel pointers share one buffer; the call is refused before anything is written.
    void* table[2] = {out.data(), out.data()};
    std::int32_t done = 0;
    EXPECT_EQ(engine.pullOutput(table, 2, 64, &done), QLRESULT_NOT_READY);
}

TEST(QLRenderEngine, PatchLoadsStillWorkAfterInitZeroThenInitOne)
{
    QLEngineHarness h(48000.0, 256, false);
    ASSERT_TRUE(h.ok);
    h.e().init(0);
    h.e().init(1);   // the renderer manager must be back among the event handlers
    std::int64_t renderer = 0;
    // The harness's renderer was lost with init(0), so a fresh one is made and started before the
    // load.
    ASSERT_EQ(h.e().newRenderer(0, 1, 1, &renderer), QLRESULT_OK);
    h.renderer = renderer;
    ASSERT_EQ(h.e().startRendererAll(renderer), QLRESULT_ACCEPTED);
    EXPECT_EQ(h.pumpLoad(QLEngineTestPatches::tone(h.settings(), 440.0)), QLRESULT_OK);
    EXPECT_TRUE(h.e().getRendererManager()->getIsPatchReady(renderer, 0));
}

TEST(QLRenderEngine, InitOneAgainHoldsAMainGainInTheRebuiltTable)
{
    QLEngineHarness h(48000.0, 256, false);
    ASSERT_TRUE(h.ok);
    h.e().init(1);   // the control table is rebuilt; the renderer takes its controls again first
    std::uint16_t gain = 0;
    ASSERT_EQ(h.e().getMainGainControlHandle(&gain), QLRESULT_SUCCESS);
    // The rebuilt table must still hold a used main-gain control, and it must differ from the
    // renderer's own volume control taken during the rebuild.
    ASSERT_NE(gain, 0);
    EXPECT_TRUE(h.e().getControlManager()->getIsControlUsed(gain));
    std::uint16_t volume = 0;
    ASSERT_EQ(h.e().getRendererGainControlHandle(h.renderer, &volume), QLRESULT_OK);
    EXPECT_NE(volume, gain);
    // The written value is read back only after a render call, since control writes are applied
    // there.
    h.e().setControllerValue(gain, 0.5);
    ASSERT_EQ(h.pushPull(std::vector<float>(64, 0.0f), 64), QLRESULT_ACCEPTED);   // picks the write up
    double value = 0.0;
    EXPECT_EQ(h.e().getControllerValue(gain, &value), QLRESULT_OK);
    EXPECT_NEAR(value, 0.5, 1e-9);
}

/** A sine of hz into the Output, its frequency not mapped to any variable. */
std::vector<std::uint8_t> plainTone(const QLRenderEngineAttributes* engine, double hz)
{
    // Three operators wired constant → oscillator frequency → Output mono; since the pitch comes
    // from a constant, the zero-crossing counts below depend only on which patch is live, not on
    // any control value.
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int osc = b.add(QLOpOscillator::kClassId);
    const int freq = b.add(QLOpConstantPcm::kClassId);
    b.op(freq).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, hz);
    b.connect(freq, 0, osc, QLOpOscillator::kInFrequency).connect(osc, 0, out, QLOpOutput::kInMono);
    return b.bytes();
}

// One way the host re-prepares the engine; name becomes the test's suffix.
struct RepreparationCase
{
    const char* name;
    void (*reprepare)(QLEngineHarness&);
};

class QLRenderEngineRepreparation : public ::testing::TestWithParam<RepreparationCase>
{
};

// The host re-prepares the engine while a load waits for the old patch's fade: the load's
// event is dropped, and afterwards exactly the new patch plays and the edit is closed.
TEST_P(QLRenderEngineRepreparation, DuringALoadsFadeLeavesOnlyTheNewPatchAndClosesTheEdit)
{
    QLEngineHarness h(48000.0, 256, false);
    ASSERT_TRUE(h.ok);
    QLPatchAlteredRecordOnSlot altered;
    // The callback counts edits of slot 0, so each swap and each finished edit shows up in
    // altered.calls.
    ASSERT_EQ(h.e().registerPatchAlteredCallback(h.renderer, 0, 0, QLPatchAlteredRecordOnSlot::note, &altered),
              QLRESULT_OK);
    // The first load has no old patch to fade, so it completes within pumpLoad and the callback
    // has run once.
    ASSERT_EQ(h.pumpLoad(plainTone(h.settings(), 440.0)), QLRESULT_OK);
    std::vector<float> out;
    h.render(8 * 256, 256, out);   // the part has started and the 440 Hz patch sounds

    QLLoadCompletion completion;
    ASSERT_EQ(h.queueLoad(plainTone(h.settings(), 220.0), completion), QLRESULT_ACCEPTED);
    h.e().processEventThreadEvents();   // swapped in; the old patch now fades in the staging layer
    QLPatchRenderer* r = h.e().getRendererManager()->getRenderer(h.renderer);
    ASSERT_NE(r, nullptr);
    // The swap put the 220 Hz patch live and left the 440 Hz one fading; the edit is still open at
    // this point.
    ASSERT_EQ(r->getEditPhase(), QLPatchRenderer::kEditFading);
    ASSERT_EQ(altered.calls, 1);

    // Re-preparing drops the waiting load's event, so the engine itself must end the fade and
    // close the edit.
    GetParam().reprepare(h);
    // After re-preparation no slot is being edited and the staging layer is offline with no
    // operators, meaning the fading 440 Hz patch is gone rather than resumed.
    EXPECT_EQ(r->getEditSlot(), -1);
    EXPECT_FALSE(r->getLayerOnline(r->getStagingLayer()));
    EXPECT_EQ(r->getPatchOperatorCount(r->getStagingLayer()), 0);
    // The second call comes from the closed edit, not from any further load.
    EXPECT_EQ(altered.calls, 2) << "the finished edit tells the slot's observers";

    std::vector<float> after;
    // One second at 48000 Hz; its second half is 24000 frames or 0.5 s, so a 220 Hz sine gives
    // about 110 upward zero crossings, while a leftover 440 Hz layer would raise the count.
    h.render(48000, 256, after);
    EXPECT_GT(peakLevel(after, after.size() / 2, after.size()), 0.1f);
    EXPECT_NEAR(upwardZeroCrossings(after, after.size() / 2, after.size()), 110, 2) << "220 Hz alone";
    // A load that completes here shows no edit was left open to block later loads.
    EXPECT_EQ(h.pumpLoad(plainTone(h.settings(), 440.0)), QLRESULT_OK) << "the next load goes ahead";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, QLRenderEngineRepreparation,
    ::testing::Values(RepreparationCase{"NewIoFormat",
                                        [](QLEngineHarness& h) { h.e().setIoFormat(hostFormat(48000.0, 256)); }},
                      RepreparationCase{"InitOne",
                                        [](QLEngineHarness& h) {
                                            h.e().init(1);
                                            // The control table was rebuilt: the volume starts at 0 again.
                                            std::uint16_t gain = 0;
                                            // The handle is looked up again because the rebuilt
                                            // table may give the renderer's volume a different
                                            // control.
                                            h.e().getRendererGainControlHandle(h.renderer, &gain);
                                            h.e().setControllerValue(gain, 1.0);
                                        }}),
    [](const ::testing::TestParamInfo<RepreparationCase>& info) { return std::string(info.param.name); });

TEST(QLRenderEngine, FadeBlocksAreRoundedUp)
{
    // The expectations equal rate × seconds / 256 rounded up: 48000 × 0.25 = 12000, / 256 = 46.875
    // → 47; 11025 / 256 ≈ 43.07 → 44.
    EXPECT_EQ(QLRenderEngine::getFadeBlocks(48000.0, 0.25), 47);   // 46.875
    EXPECT_EQ(QLRenderEngine::getFadeBlocks(44100.0, 0.25), 44);   // 43.07
    // Zero, negative and NaN durations all give no fade blocks, and a result too large for int32
    // is clamped to its maximum instead of overflowing.
    EXPECT_EQ(QLRenderEngine::getFadeBlocks(48000.0, 0.0), 0);
    EXPECT_EQ(QLRenderEngine::getFadeBlocks(48000.0, -1.0), 0);
    EXPECT_EQ(QLRenderEngine::getFadeBlocks(48000.0, std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(QLRenderEngine::getFadeBlocks(48000.0, 1e300), std::numeric_limits<std::int32_t>::max());
}

TEST(QLRenderEngine, ExternalNodeTypesFollowTheClassTable)
{
    // The checked offsets 0x01, 0x04, 0x0B and 0x1B expect offset + 1; the base itself, 0x0A and
    // 0x1C expect 1.
    EXPECT_EQ(QLRenderEngine::getExternalNodeType(kClassBase + 0x01), 2);
    EXPECT_EQ(QLRenderEngine::getExternalNodeType(kClassBase + 0x04), 5);
    EXPECT_EQ(QLRenderEngine::getExternalNodeType(kClassBase + 0x0A), 1);
    EXPECT_EQ(QLRenderEngine::getExternalNodeType(kClassBase + 0x0B), 11);
    EXPECT_EQ(QLRenderEngine::getExternalNodeType(kClassBase + 0x1B), 27);
    EXPECT_EQ(QLRenderEngine::getExternalNodeType(kClassBase), 1);
    EXPECT_EQ(QLRenderEngine::getExternalNodeType(kClassBase + 0x1C), 1);
}

//==== refusals ====

struct RefusalCase
{
    // Suffix of the test name.
    const char* name;
    // Makes one engine call on a freshly built harness and returns its result code.
    QLRESULT (*call)(QLEngineHarness&);
    // The code that call must answer.
    QLRESULT expected;
};

class QLRenderEngineRefusal : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(QLRenderEngineRefusal, AnswersItsCode)
{
    // Each case gets its own harness, so no case sees state left by another.
    QLEngineHarness h(48000.0, 256, false);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(GetParam().call(h), GetParam().expected);
}

// Shared output targets for cases that fail before writing or whose written value is never
// checked.
double gScratch = 0.0;
std::uint8_t gByte = 0;
std::uint16_t gId = 0;
std::int32_t gInt = 0;
// Callbacks that do nothing; the cases only need valid function pointers to register.
void noteControl(void*, std::uint16_t, std::uint64_t, std::uint64_t) {}
void noteAltered(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
// Three arbitrary non-null bytes, so the load cases differ only in the argument under test.
const std::uint8_t kSomeBytes[] = {1, 2, 3};

// Bounds shown by the table: parameters 0–31, channels 0–15, controllers up to 255 (255 accepted,
// 256 refused), keys 0–127. Null outputs give QLRESULT_BAD_ARGUMENT and unknown handles or the
// unused control 300 give QLRESULT_INVALID_HANDLE, except getRendererVariableInfo and
// loadPatchDesc, which answer QLRESULT_FAILED for a stray renderer. resetAll is included as an
// accepted call.
INSTANTIATE_TEST_SUITE_P(
    Codes, QLRenderEngineRefusal,
    ::testing::Values(
        RefusalCase{"ControllerValueNullOut", [](QLEngineHarness& h) { return h.e().getControllerValue(1, nullptr); },
                    QLRESULT_BAD_ARGUMENT},
        RefusalCase{"ControllerValueUnusedControl",
                    [](QLEngineHarness& h) { return h.e().getControllerValue(300, &gScratch); }, QLRESULT_INVALID_HANDLE},
        RefusalCase{"ControlCallbackBadId",
                    [](QLEngineHarness& h) { return h.e().registerControlCallback(0, noteControl, nullptr); },
                    QLRESULT_INVALID_HANDLE},
        RefusalCase{"UnregisterControlCallbackNotRegistered",
                    [](QLEngineHarness& h) { return h.e().unregisterControlCallback(1, noteControl, nullptr); },
                    QLRESULT_INVALID_HANDLE},
        RefusalCase{"MainGainNullOut", [](QLEngineHarness& h) { return h.e().getMainGainControlHandle(nullptr); },
                    QLRESULT_BAD_ARGUMENT},
        RefusalCase{"SetParameterThirtyTwo", [](QLEngineHarness& h) { return h.e().setExternalParameterValue(32, 1.0); },
                    QLRESULT_OUT_OF_RANGE},
        RefusalCase{"SetParameterNegative", [](QLEngineHarness& h) { return h.e().setExternalParameterValue(-1, 1.0); },
                    QLRESULT_OUT_OF_RANGE},
        RefusalCase{"GetParameterThirtyTwo",
                    [](QLEngineHarness& h) { return h.e().getExternalParameterValue(32, &gScratch); },
                    QLRESULT_OUT_OF_RANGE},
        RefusalCase{"GetParameterNullOut", [](QLEngineHarness& h) { return h.e().getExternalParameterValue(0, nullptr); },
                    QLRESULT_BAD_ARGUMENT},
        RefusalCase{"SetCCChannelSixteen", [](QLEngineHarness& h) { return h.e().midiMapSetCCToControlValue(1, 0, 16, 7); },
                    QLRESULT_OUT_OF_RANGE},
        RefusalCase{"AddCCController256",
                    [](QLEngineHarness& h) { return h.e().midiMapAddCCToControlValue(1, 0, 0, 256); },
                    QLRESULT_OUT_OF_RANGE},
        RefusalCase{"AddCCController255", [](QLEngineHarness& h) { return h.e().midiMapAddCCToControlValue(1, 0, 15, 255); },
                    QLRESULT_OK},
        RefusalCase{"UnmapCCUnusedControl", [](QLEngineHarness& h) { return h.e().midiUnmapAllCCFromControlValue(300); },
                    QLRESULT_INVALID_HANDLE},
        RefusalCase{"KeysLowNegative",
                    [](QLEngineHarness& h) { return h.e().midiMapAddKeysToRenderer(0, -1, 10, h.renderer); },
                    QLRESULT_OUT_OF_RANGE},
        RefusalCase{"KeysHigh128", [](QLEngineHarness& h) { return h.e().midiMapAddKeysToRenderer(0, 0, 128, h.renderer); },
                    QLRESULT_OUT_OF_RANGE},
        RefusalCase{"KeysLowAboveRangeHighBelowIt",
                    [](QLEngineHarness& h) { return h.e().midiMapAddKeysToRenderer(0, 200, 10, h.renderer); },
                    QLRESULT_OUT_OF_RANGE},
        RefusalCase{"KeysChannelSixteen",
                    [](QLEngineHarness& h) { return h.e().midiMapAddKeysToRenderer(16, 0, 10, h.renderer); },
                    QLRESULT_OUT_OF_RANGE},
        RefusalCase{"KeysStrayRenderer", [](QLEngineHarness& h) { return h.e().midiMapAddKeysToRenderer(0, 0, 10, kStray); },
                    QLRESULT_INVALID_HANDLE},
        RefusalCase{"UnmapKeysStrayRenderer", [](QLEngineHarness& h) { return h.e().midiUnmapAllKeysFromRenderer(kStray); },
                    QLRESULT_INVALID_HANDLE},
        RefusalCase{"PromiscuousStrayRenderer",
                    [](QLEngineHarness& h) { return h.e().midiPromiscuousMapToRenderer(kStray); }, QLRESULT_INVALID_HANDLE},
        RefusalCase{"CCMappedToNullPointer",
                    [](QLEngineHarness& h) { return h.e().getMidiCCMappedTo(1, nullptr, &gInt); }, QLRESULT_BAD_ARGUMENT},
        RefusalCase{"CCMappedToNotMapped", [](QLEngineHarness& h) { return h.e().getMidiCCMappedTo(1, &gInt, &gInt); },
                    QLRESULT_INVALID_HANDLE},
        RefusalCase{"VariableCountNullOut",
                    [](QLEngineHarness& h) { return h.e().getRendererVariableCount(h.renderer, nullptr); },
                    QLRESULT_BAD_ARGUMENT},
        RefusalCase{"VariableCountStray", [](QLEngineHarness& h) { return h.e().getRendererVariableCount(kStray, &gInt); },
                    QLRESULT_INVALID_HANDLE},
        RefusalCase{"VariableInfoNullPointer",
                    [](QLEngineHarness& h) { return h.e().getRendererVariableInfo(h.renderer, 0, &gId, nullptr); },
                    QLRESULT_BAD_ARGUMENT},
        RefusalCase{"VariableInfoStray",
                    [](QLEngineHarness& h) { return h.e().getRendererVariableInfo(kStray, 0, &gId, &gByte); },
                    QLRESULT_FAILED},
        RefusalCase{"VariableInfoIndexSixteen",
                    [](QLEngineHarness& h) { return h.e().getRendererVariableInfo(h.renderer, 16, &gId, &gByte); },
                    QLRESULT_FAILED},
        RefusalCase{"GainHandleNullOut",
                    [](QLEngineHarness& h) { return h.e().getRendererGainControlHandle(h.renderer, nullptr); },
                    QLRESULT_BAD_ARGUMENT},
        RefusalCase{"CompressorStray", [](QLEngineHarness& h) { return h.e().setRendererCompressorThreshold(kStray, 0.5); },
                    QLRESULT_INVALID_HANDLE},
        RefusalCase{"CompressorGetterNullOut",
                    [](QLEngineHarness& h) { return h.e().getRendererCompressorRolloff(h.renderer, nullptr); },
                    QLRESULT_BAD_ARGUMENT},
        RefusalCase{"RendererLevelTrackingStray",
                    [](QLEngineHarness& h) { return h.e().setActivatedRendererLevelTracking(kStray, 1); },
                    QLRESULT_INVALID_HANDLE},
        RefusalCase{"LoadNullBytes",
                    [](QLEngineHarness& h) {
                        // A null byte pointer with a non-zero length is refused as bad data before
                        // the renderer is looked at.
                        return h.e().loadPatchDesc(nullptr, 3, h.renderer, 0, 0.0, nullptr, nullptr, 0, nullptr, nullptr);
                    },
                    QLRESULT_BAD_DATA},
        RefusalCase{"LoadNoBytes",
                    [](QLEngineHarness& h) {
                        // A real pointer with length 0 is refused the same way.
                        return h.e().loadPatchDesc(kSomeBytes, 0, h.renderer, 0, 0.0, nullptr, nullptr, 0, nullptr,
                                                   nullptr);
                    },
                    QLRESULT_BAD_DATA},
        RefusalCase{"LoadStrayRenderer",
                    [](QLEngineHarness& h) {
                        // Well-formed arguments aimed at an unknown renderer answer
                        // QLRESULT_FAILED, not QLRESULT_INVALID_HANDLE.
                        return h.e().loadPatchDesc(kSomeBytes, 3, kStray, 0, 0.0, nullptr, nullptr, 0, nullptr, nullptr);
                    },
                    QLRESULT_FAILED},
        RefusalCase{"StartStrayRenderer", [](QLEngineHarness& h) { return h.e().startRendererAll(kStray); },
                    QLRESULT_INVALID_HANDLE},
        RefusalCase{"PatchAlteredStray",
                    [](QLEngineHarness& h) { return h.e().registerPatchAlteredCallback(kStray, 0, 1, noteAltered, nullptr); },
                    QLRESULT_INVALID_HANDLE},
        RefusalCase{"AccessorNullOut", [](QLEngineHarness& h) { return h.e().getPatchAccessorProxy(1, nullptr); },
                    QLRESULT_BAD_ARGUMENT},
        RefusalCase{"AccessorUnknownSnapshot",
                    [](QLEngineHarness& h) {
                        QLPatchAccessorProxy* accessor = nullptr;
                        // Here kStray stands for a snapshot id no patch-altered callback has
                        // handed out.
                        return h.e().getPatchAccessorProxy(kStray, &accessor);
                    },
                    QLRESULT_INVALID_HANDLE},
        RefusalCase{"ResetAllQueues", [](QLEngineHarness& h) { return h.e().resetAll(); }, QLRESULT_OK}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(QLRenderEngineApi, SeventeenthRendererIsRefusedWithoutWritingAHandle)
{
    ASSERT_TRUE(h.ok);
    // The harness already owns one renderer, so fifteen more fill the sixteen places the manager
    // has.
    for (int k = 1; k < 16; ++k)
    {
        std::int64_t handle = 0;
        ASSERT_EQ(h.e().newRenderer(0, 1, 0, &handle), QLRESULT_OK);
        EXPECT_NE(handle, 0);
    }
    std::int64_t handle = 77;
    // The seventeenth is refused with QLRESULT_NO_RESOURCES and the caller's handle keeps its 77.
    EXPECT_EQ(h.e().newRenderer(0, 1, 0, &handle), QLRESULT_NO_RESOURCES);
    EXPECT_EQ(handle, 77);
}

TEST_F(QLRenderEngineApi, RendererWithoutVoicesIsNotMade)
{
    std::int64_t handle = 77;
    // Unlike the full-list refusal, a renderer with zero voices fails with the handle written as
    // 0.
    EXPECT_EQ(h.e().newRenderer(0, 0, 0, &handle), QLRESULT_FAILED);
    EXPECT_EQ(handle, 0);
}

//==== controls and host parameters ====

TEST_F(QLRenderEngineApi, ControlCallbackRunsInTheRenderCallAndCanBeRemoved)
{
    ASSERT_TRUE(h.ok);
    struct Seen
    {
        int calls = 0;
        static void note(void* user, std::uint16_t, std::uint64_t, std::uint64_t) { ++static_cast<Seen*>(user)->calls; }
    } seen;
    const std::uint16_t id = variableControl(4);
    ASSERT_EQ(h.e().registerControlCallback(id, Seen::note, &seen), QLRESULT_OK);
    // The write is only queued: the callback runs inside the next render call, not inside
    // setControllerValue.
    h.e().setControllerValue(id, 0.75);
    EXPECT_EQ(seen.calls, 0);   // picked up by the next render call
    h.pushPull(std::vector<float>(64, 0.0f), 64);
    EXPECT_EQ(seen.calls, 1);
    // After removal a further write still takes effect, as the read-back of 0.25 shows, but no
    // longer reaches the callback.
    ASSERT_EQ(h.e().unregisterControlCallback(id, Seen::note, &seen), QLRESULT_OK);
    h.e().setControllerValue(id, 0.25);
    h.pushPull(std::vector<float>(64, 0.0f), 64);
    EXPECT_EQ(seen.calls, 1);
    double value = 0.0;
    ASSERT_EQ(h.e().getControllerValue(id, &value), QLRESULT_OK);
    EXPECT_NEAR(value, 0.25, 1e-9);
}

TEST_F(QLRenderEngineApi, PromiscuousMapDrivesVariablesFromControllersParametersAndKeys)
{
    ASSERT_TRUE(h.ok);
    // The promiscuous map ties variable n to controller n on every channel and to host parameter
    // n, and maps all 128 keys on all 16 channels to the renderer.
    ASSERT_EQ(h.e().midiPromiscuousMapToRenderer(h.renderer), QLRESULT_OK);
    const std::uint8_t controlChange[] = {0xB5, 0x03, 0x7F};   // channel 5, controller 3, full
    // 0x7F is the top of the 7-bit controller range, so variable 3 is expected at 1.0.
    h.e().processMidi(controlChange, 3);
    ASSERT_EQ(h.e().setExternalParameterValue(2, 0.25), QLRESULT_OK);
    double stored = 0.0;
    ASSERT_EQ(h.e().getExternalParameterValue(2, &stored), QLRESULT_OK);
    EXPECT_EQ(stored, 0.25);
    // Controller and parameter input reach the variables only during a render call, so the reads
    // come after it.
    h.pushPull(std::vector<float>(64, 0.0f), 64);
    double value = 0.0;
    ASSERT_EQ(h.e().getControllerValue(variableControl(3), &value), QLRESULT_OK);
    EXPECT_NEAR(value, 1.0, 1e-9);
    ASSERT_EQ(h.e().getControllerValue(variableControl(2), &value), QLRESULT_OK);
    EXPECT_NEAR(value, 0.25, 1e-9);
    QLMidiManager* midi = h.e().getMidiManager();
    EXPECT_TRUE(midi->getIsKeyMappedTo(h.renderer, 0, 0));
    EXPECT_TRUE(midi->getIsKeyMappedTo(h.renderer, 15, 127));
    // Variable 15 answers to controller 15 on channel 9 as well, a channel no message was sent on.
    EXPECT_TRUE(midi->getIsCCMappedTo(variableControl(15), 9, 15));
    std::int32_t channel = -1;
    std::int32_t controller = -1;
    ASSERT_EQ(h.e().getMidiCCMappedTo(variableControl(3), &channel, &controller), QLRESULT_OK);
    EXPECT_EQ(controller, 3);
    // Unmapping one control's controllers leaves the key map alone until the keys are unmapped
    // separately.
    ASSERT_EQ(h.e().midiUnmapAllCCFromControlValue(variableControl(3)), QLRESULT_OK);
    EXPECT_EQ(h.e().getMidiCCMappedTo(variableControl(3), &channel, &controller), QLRESULT_INVALID_HANDLE);
    ASSERT_EQ(h.e().midiUnmapAllKeysFromRenderer(h.renderer), QLRESULT_OK);
    EXPECT_FALSE(midi->getIsKeyMappedTo(h.renderer, 15, 127));
}

//==== MIDI maps and learning ====

TEST_F(QLRenderEngineApi, RefusedControllerMapStillClearsTheNoteCounts)
{
    ASSERT_TRUE(h.ok);
    const std::uint8_t noteOn[] = {0x90, 60, 100};
    // A note-on raises channel 0, key 60's count to 1 before the map call.
    h.e().processMidi(noteOn, 3);
    ASSERT_EQ(noteCount(0, 60), 1);
    // Channel 16 is refused, yet the counts are still cleared, so the clearing comes before the
    // argument check.
    EXPECT_EQ(h.e().midiMapSetCCToControlValue(variableControl(0), 0, 16, 7), QLRESULT_OUT_OF_RANGE);
    EXPECT_EQ(noteCount(0, 60), 0);
}

TEST_F(QLRenderEngineApi, KeyRangeWithHighBelowLowMapsTheLowKeyOnly)
{
    ASSERT_TRUE(h.ok);
    // With high below low only the low key is mapped; the range is refused only when a bound
    // itself is outside 0–127, as the 200-to-10 refusal case shows.
    ASSERT_EQ(h.e().midiMapAddKeysToRenderer(0, 60, 59, h.renderer), QLRESULT_OK);
    QLMidiManager* midi = h.e().getMidiManager();
    EXPECT_TRUE(midi->getIsKeyMappedTo(h.renderer, 0, 60));
    EXPECT_FALSE(midi->getIsKeyMappedTo(h.renderer, 0, 59));
    EXPECT_FALSE(midi->getIsKeyMappedTo(h.renderer, 0, 61));
}

struct KeyLearnCase
{
    const char* name;
    std::vector<std::uint8_t> bytes;
    QLRESULT expected;
    // Channel the learned keys must appear on.
    int channel;
    // Unlearned cases use 0 and -1, an empty range, so every key is expected to stay unmapped.
    int low;    // first key mapped (when learned)
    int high;   // last key mapped
};

class QLRenderEngineKeyLearning : public ::testing::TestWithParam<KeyLearnCase>
{
};

TEST_P(QLRenderEngineKeyLearning, LearnsFromTheFirstNote)
{
    const KeyLearnCase& c = GetParam();
    QLEngineHarness h(48000.0, 256, false);
    ASSERT_TRUE(h.ok);
    // Learning writes straight into the MIDI map; QLRESULT_PENDING means the bytes held nothing to
    // learn from.
    EXPECT_EQ(h.e().mapMidiKeysTo(h.renderer, c.bytes.data(), static_cast<std::int32_t>(c.bytes.size())), c.expected);
    QLMidiManager* midi = h.e().getMidiManager();
    // All 128 keys are checked, so keys mapped outside the expected span would also fail.
    for (int key = 0; key < 128; ++key)
    {
        const bool mapped = c.expected == QLRESULT_OK && key >= c.low && key <= c.high;
        EXPECT_EQ(midi->getIsKeyMappedTo(h.renderer, c.channel, key), mapped) << "key " << key;
    }
}

// A note-off alone maps its key, and a chord of 60 and 64 maps 60 through 64; a lone note-on, a
// 60/61 chord, a control change or data bytes without a status byte leave the map untouched.
INSTANTIATE_TEST_SUITE_P(
    Bytes, QLRenderEngineKeyLearning,
    ::testing::Values(KeyLearnCase{"NoteOffMapsItsKey", {0x82, 64, 0}, QLRESULT_OK, 2, 64, 64},
                      KeyLearnCase{"LoneNoteOnLearnsNothing", {0x92, 64, 100}, QLRESULT_PENDING, 2, 0, -1},
                      KeyLearnCase{"HeldChordMapsItsSpan", {0x91, 60, 100, 0x91, 64, 100}, QLRESULT_OK, 1, 60, 64},
                      KeyLearnCase{"NarrowChordLearnsNothing", {0x91, 60, 100, 0x91, 61, 100}, QLRESULT_PENDING, 1, 0, -1},
                      KeyLearnCase{"ControlChangeOnlyLearnsNothing", {0xB0, 7, 64}, QLRESULT_PENDING, 0, 0, -1},
                      KeyLearnCase{"LooseDataBytesLearnNothing", {0x10, 0x20}, QLRESULT_PENDING, 0, 0, -1}),
    [](const ::testing::TestParamInfo<KeyLearnCase>& info) { return std::string(info.param.name); });

TEST_F(QLRenderEngineApi, ControllerLearningMapsTheFirstControllerAndCountsItsRun)
{
    ASSERT_TRUE(h.ok);
    // Two controller-7 messages on channel 0, then one on channel 1.
    const std::uint8_t bytes[] = {0xB0, 0x07, 0x40, 0xB0, 0x07, 0x41, 0xB1, 0x07, 0x00};
    const std::uint16_t id = variableControl(5);
    std::int32_t third = -9, channel = -9, controller = -9, consumed = -9;
    EXPECT_EQ(h.e().mapMidiContinousControllerFromData(id, bytes, 9, &third, &channel, &controller, &consumed),
              QLRESULT_OK);
    // Six bytes are consumed, the two channel-0 messages of the first run; only the learned
    // controller on channel 0 is mapped, not the channel-1 message.
    EXPECT_EQ(consumed, 6);
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(controller, 7);
    EXPECT_EQ(third, 0);
    EXPECT_TRUE(h.e().getMidiManager()->getIsCCMappedTo(id, 0, 7));
    EXPECT_FALSE(h.e().getMidiManager()->getIsCCMappedTo(id, 1, 7));
}

TEST_F(QLRenderEngineApi, ControllerLearningWithoutTheThirdPointerStopsAtTheMappedToken)
{
    ASSERT_TRUE(h.ok);
    const std::uint8_t bytes[] = {0xB0, 0x07, 0x40, 0xB0, 0x07, 0x41};
    std::int32_t channel = -9, controller = -9, consumed = -9;
    // With no third pointer the call stops at the mapped message: consumed stays 0 while channel
    // and controller are still written.
    EXPECT_EQ(h.e().mapMidiContinousControllerFromData(variableControl(5), bytes, 6, nullptr, &channel, &controller,
                                                       &consumed),
              QLRESULT_OK);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(controller, 7);
}

TEST_F(QLRenderEngineApi, ControllerLearningForAnUnusedControlMapsNothing)
{
    ASSERT_TRUE(h.ok);
    const std::uint8_t bytes[] = {0xB0, 0x07, 0x40, 0xB0, 0x7B, 0x00, 0x90, 60, 100, 0xB2, 0x01, 0x10};
    std::int32_t third = -9, channel = -9, controller = -9, consumed = -9;
    // Control 300 is unused, so nothing is mapped and the call answers QLRESULT_ACCEPTED, with -1
    // written to each learned output.
    EXPECT_EQ(h.e().mapMidiContinousControllerFromData(300, bytes, 12, &third, &channel, &controller, &consumed),
              QLRESULT_ACCEPTED);
    EXPECT_EQ(consumed, 6);   // the two counted control changes; 123 and the note are passed over
    EXPECT_EQ(channel, -1);
    EXPECT_EQ(controller, -1);
    EXPECT_EQ(third, -1);
    EXPECT_EQ(noteCount(0, 60), 0);   // the learning run ends with the note counts cleared
}

TEST_F(QLRenderEngineApi, ControllerLearningWithoutAKnownMessageWritesNothing)
{
    ASSERT_TRUE(h.ok);
    // No status byte, so no message is recognised and the consumed count keeps its -9.
    const std::uint8_t bytes[] = {0x07, 0x40};
    std::int32_t consumed = -9;
    EXPECT_EQ(h.e().mapMidiContinousControllerFromData(variableControl(5), bytes, 2, nullptr, nullptr, nullptr,
                                                       &consumed),
              QLRESULT_ACCEPTED);
    EXPECT_EQ(consumed, -9);
}

//==== patches, callbacks and snapshots ====

TEST_F(QLRenderEngineApi, PatchAlteredCallbackHandsASnapshotTheAccessorReads)
{
    ASSERT_TRUE(h.ok);
    struct Altered
    {
        int calls = 0;
        std::int64_t renderer = 0;
        std::int64_t proxy = 0;
        static void note(std::int64_t user, std::int64_t renderer, std::int64_t proxy, std::int64_t)
        {
            auto* self = reinterpret_cast<Altered*>(user);
            ++self->calls;
            self->renderer = renderer;
            self->proxy = proxy;
        }
    } altered;
    // The patch-altered callback is registered on slot 0 before the load, so the load's swap
    // triggers it once.
    ASSERT_EQ(h.e().registerPatchAlteredCallback(h.renderer, 0, 1, Altered::note, &altered), QLRESULT_OK);
    ASSERT_EQ(h.pumpLoad(QLEngineTestPatches::tone(h.settings(), 440.0)), QLRESULT_OK);
    ASSERT_EQ(altered.calls, 1);
    EXPECT_EQ(altered.renderer, h.renderer);
    // A non-zero third word is a snapshot id that getPatchAccessorProxy accepts.
    ASSERT_NE(altered.proxy, 0);

    QLPatchAccessorProxy* accessor = nullptr;
    ASSERT_EQ(h.e().getPatchAccessorProxy(altered.proxy, &accessor), QLRESULT_OK);
    ASSERT_NE(accessor, nullptr);
    // The tone patch's snapshot shows three nodes and names its first variable "Pitch".
    EXPECT_EQ(accessor->getPatchNodeCount(), 3);
    const char* name = nullptr;
    int length = 0;
    ASSERT_EQ(accessor->getVariableNameShort(0, &name, &length), QLRESULT_OK);
    EXPECT_EQ(std::string(name, static_cast<std::size_t>(length)), "Pitch");
    h.e().releasePatchAccessorProxy(altered.proxy);   // the accessor is deleted here
    // A second release of the same id is harmless.
    h.e().releasePatchAccessorProxy(altered.proxy);   // nothing left to release
}

TEST_F(QLRenderEngineApi, LoadCompletionCarriesItsWordsAndTheLoadResult)
{
    ASSERT_TRUE(h.ok);
    struct Words
    {
        std::int64_t w[4] = {};
        QLRESULT result = QLRESULT_PENDING;
        static void note(std::int64_t word0, std::int64_t word1, std::int64_t word2, std::int64_t word3,
                         QLRESULT result)
        {
            // The completion hands back the load's words unchanged; word0 was the Words address,
            // so it is cast back to reach the record.
            auto* self = reinterpret_cast<Words*>(word0);
            self->w[0] = word0;
            self->w[1] = word1;
            self->w[2] = word2;
            self->w[3] = word3;
            self->result = result;
        }
    } words;
    int thirdWord = 0;
    int fourthWord = 0;
    const std::uint8_t garbage[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'a', 't', 'c', 'h'};
    // The bytes are not a patch, yet the call is still accepted: parsing happens later in the
    // event pass.
    ASSERT_EQ(h.e().loadPatchDesc(garbage, sizeof(garbage), h.renderer, 0, 0.25, Words::note, &words, 0, &thirdWord, &fourthWord),
              QLRESULT_ACCEPTED);
    // Up to eight passes, since the outcome is delivered by the event pass; the loop stops as soon
    // as a result arrives.
    for (int pass = 0; pass < 8 && words.result == QLRESULT_PENDING; ++pass)
        h.e().processEventThreadEvents();
    // The renderer refuses the bytes, the error reaches the callback, and slot 0 has no ready
    // patch.
    EXPECT_NE(words.result, QLRESULT_OK);   // refused by the renderer; reported, not swapped in
    EXPECT_NE(words.result, QLRESULT_PENDING);
    EXPECT_EQ(words.w[1], h.renderer);
    EXPECT_EQ(words.w[2], reinterpret_cast<std::intptr_t>(&thirdWord));
    EXPECT_EQ(words.w[3], reinterpret_cast<std::intptr_t>(&fourthWord));
    EXPECT_FALSE(h.e().getRendererManager()->getIsPatchReady(h.renderer, 0));
}

TEST_F(QLRenderEngineApi, EventPassRunsOnTheCallersThreadWithoutAnEventThread)
{
    // Without an event thread the pass always runs on the caller's thread.
    EXPECT_FALSE(h.e().isEventThreadRunning());
    // With the thread running, as in the concurrency tests, the same call answers
    // QLRESULT_NOT_READY because the thread owns the pass.
    EXPECT_EQ(h.e().processEventThreadEvents(), QLRESULT_ACCEPTED);
}

}   // namespace render_engine_test
}   // namespace quorlane
