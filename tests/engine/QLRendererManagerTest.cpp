/*
 * Checks the renderer manager through a test harness that owns the manager, its control manager,
 * an event manager with an event thread, and the output buffers each block is rendered into. The
 * tests play both sides on one thread: h.render() stands in for the audio thread, while
 * handleEvent or thread.processPass stand in for the event thread. Alternating the two is how the
 * deferred loads, unloads and preset rebuilds are driven through their fade blocks. Changes to the
 * renderer list are made with the engine lock held, as the manager's add and remove calls are used
 * here. Expected gains are computed in the tests themselves rather than read from the manager.
 */
#include "engine/QLRendererManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/QLDataBlock.h"
#include "tests/support/QLAllocationCounter.h"
#include "tests/engine/QLRendererManagerTestSupport.h"

namespace quorlane {
namespace renderer_manager_test {

// Block length of every harness render; the 1/256 and 255/256 expectations below only hold when it
// is 256.
constexpr int kFrames = QLRendererManagerHarness::kFrames;

//==== gain ramps ====

class QLRendererManagerGain : public ::testing::Test
{
protected:
    // Each gain test starts with one renderer that plays the constant patch in slot 0, and
    // captures that renderer's pre-gain mix so outputs can be compared against it.
    void SetUp() override
    {
        handle = h.addRenderer();
        h.loadAndStart(handle, 0, QLRendererTestPatches::constant(h.engine()));
        // The registration must report exactly one extractor; otherwise mix.block would never be
        // filled and every comparison against it would be meaningless.
        ASSERT_EQ(h.manager.registerInternalSignalExtractor(handle, -1, 0, QLIODIR_OUTPUT, 0, &QLMixCapture::capture,
                                                            &mix),
                  1);
    }
    /** Renders one block and checks channel 0 against g(t) x mix(t) with the ramp from g0 to
        g1 across the block, computed independently of the manager. */
    void renderAndCheckRamp(double g0, double g1)
    {
        // Renders exactly one block, so the ramp checked is the one for the volume set just before
        // this call.
        h.render();
        for (int t = 0; t < kFrames; ++t)
        {
            SCOPED_TRACE(t);
            // The product (g1 - g0) * t is a double before it is divided, so there is no integer
            // truncation; for g0 = 1, g1 = 0 and t = 255 this gives 1/256.
            const double g = g0 + (g1 - g0) * t / kFrames;
            // The tolerance absorbs rounding differences between this formula and the way the
            // manager steps its gain across the block.
            ASSERT_NEAR(h.outputs[0][static_cast<std::size_t>(t)], g * mix.block[static_cast<std::size_t>(t)], 1e-12);
        }
    }

    // Fresh harness per test, so renderer handles and control ids start from the same state each
    // time.
    QLRendererManagerHarness h;
    // Filled by the extractor callback with the renderer's mix for the most recent block, before
    // gain is applied.
    QLMixCapture mix;
    // Zero until SetUp adds the renderer; the stray-handle tests below show that lookups with an
    // unknown handle answer 0 or an error.
    std::int64_t handle = 0;
};

// The Part's example: the volume moves from 1.0 to 0.0 between two blocks; the renderer then
// contributes 1.0 x its first sample and 1/256 x its last, and nothing in the block after.
TEST_F(QLRendererManagerGain, VolumeFallingToZeroRampsOverOneBlockThenSilence)
{
    // Nothing is compared while the volume is still rising, which is why two blocks are rendered
    // before the fall begins.
    h.setVolume(handle, 1.0);
    h.render(2);   // the first block fades in from 0; the second plays at 1.0
    EXPECT_EQ(h.manager.getLastGain(handle), 1.0);
    h.setVolume(handle, 0.0);
    h.render();
    // Both ends must be non-zero, or the equalities that follow would pass trivially on silence.
    ASSERT_NE(mix.block[0], 0.0);
    ASSERT_NE(mix.block[kFrames - 1], 0.0);
    EXPECT_EQ(h.outputs[0][0], mix.block[0]);
    // Exact equality holds because 1/256 is a power of two, so both sides round the same way.
    EXPECT_EQ(h.outputs[0][kFrames - 1], mix.block[kFrames - 1] / 256.0);
    // After the ramp block the last gain already holds the new target, so the next block starts
    // from 0.
    EXPECT_EQ(h.manager.getLastGain(handle), 0.0);
    h.render();
    // With the gain held at 0 the whole block must be exact zeros, not merely small values.
    for (double v : h.outputs[0])
        ASSERT_EQ(v, 0.0);
}

// A renderer added while others play starts at gain 0 and reaches its volume at the end of
// its first block; after that a steady volume is a plain factor.
TEST_F(QLRendererManagerGain, AddedRendererFadesInOverItsFirstBlock)
{
    h.setVolume(handle, 1.0);
    // Setting the volume moves only the target; the last gain stays 0 until a block has been
    // rendered.
    EXPECT_EQ(h.manager.getLastGain(handle), 0.0);
    h.render();
    EXPECT_EQ(h.outputs[0][0], 0.0);
    // At t = 255 the ramp from 0 to 1 gives 255/256, a factor that multiplies exactly against the
    // mix sample.
    EXPECT_EQ(h.outputs[0][kFrames - 1], mix.block[kFrames - 1] * 255.0 / 256.0);
    // Second block: start and end gain are both 1.0, so each sample must equal its mix sample.
    renderAndCheckRamp(1.0, 1.0);
}

// One ramp scenario: the volume held for two blocks, then the volume set just before the checked
// block.
struct RampCase
{
    // Also the generated test name, so it must be unique and a valid identifier.
    const char* name;
    double from;
    double to;
};

// Reuses the gain fixture's setup and adds the RampCase parameter.
class QLRendererManagerRamp : public QLRendererManagerGain, public ::testing::WithParamInterface<RampCase>
{};

TEST_P(QLRendererManagerRamp, GainMovesLinearlyAcrossTheBlock)
{
    const RampCase& c = GetParam();
    h.setVolume(handle, c.from);
    h.render(2);
    // After the fade-in block and one steady block, the last gain equals c.from; it is read back
    // so the ramp starts from the manager's own value.
    const double g0 = h.manager.getLastGain(handle);
    h.setVolume(handle, c.to);
    // The target is read from the gain control rather than taken as c.to, so the expected ramp
    // uses the exact stored value; c.to itself is checked only to 1e-9.
    const double g1 = h.controls.getControlValue(h.manager.getGainControl(handle));
    EXPECT_NEAR(g0, c.from, 1e-9);
    EXPECT_NEAR(g1, c.to, 1e-9);
    renderAndCheckRamp(g0, g1);
    // Once the ramp block is rendered, the last gain must be exactly the control's value, with no
    // drift from stepping.
    EXPECT_EQ(h.manager.getLastGain(handle), g1);
    renderAndCheckRamp(g1, g1);   // the next block holds the new volume
}

// The case names become the test names. In the inverting case the gain runs from 0.5 to -1.0 and
// crosses zero where 0.5 - 1.5 t / 256 = 0, that is between frames 85 and 86.
INSTANTIATE_TEST_SUITE_P(Cases, QLRendererManagerRamp,
                         ::testing::Values(RampCase{"Rising", 0.0, 1.0}, RampCase{"Falling", 1.0, 0.25}, RampCase{"Steady", 0.5, 0.5},
                                           RampCase{"ThroughZeroToInverted", 0.5, -1.0}),
                         [](const ::testing::TestParamInfo<RampCase>& info) { return std::string(info.param.name); });

// A renderer whose output is muted renders (its mix observers still see blocks) but adds
// nothing; a second renderer still mixes in.
TEST_F(QLRendererManagerGain, MutedOutputAddsNothingWhileOthersMix)
{
    h.setVolume(handle, 1.0);
    h.render(2);
    // The second renderer is added after the first is steady, so it fades in over its own first
    // block.
    const std::int64_t second = h.addRenderer();
    h.loadAndStart(second, 0, QLRendererTestPatches::constant(h.engine()));
    QLMixCapture secondMix;
    ASSERT_EQ(h.manager.registerInternalSignalExtractor(second, -1, 0, QLIODIR_OUTPUT, 0, &QLMixCapture::capture,
                                                        &secondMix),
              1);
    h.setVolume(second, 1.0);
    // Two blocks let the second renderer finish its fade-in, so at frame 10 both renderers
    // contribute at gain 1.0.
    h.render(2);
    EXPECT_NEAR(h.outputs[0][10], mix.block[10] + secondMix.block[10], 1e-12);

    // Muting is set on the renderer object directly, not through the manager.
    h.manager.getRenderer(handle)->setOutputMuted(true);
    // Clearing the capture first means a non-zero sample afterwards proves the muted renderer
    // still ran and still reported its mix this block.
    mix.block.fill(0.0);
    h.render();
    EXPECT_NE(mix.block[10], 0.0);
    // Exact equality: the muted renderer adds not even a scaled-down remainder, and only the
    // second renderer's mix reaches the output.
    EXPECT_EQ(h.outputs[0][10], secondMix.block[10]);
}

// The block loop allocates nothing: the mix buffer and the pointer sets come from setOnline.
TEST_F(QLRendererManagerGain, BlocksAllocateNothing)
{
    h.setVolume(handle, 0.5);
    // One block is rendered before the counter exists, so the counted span covers only steady
    // blocks.
    h.render();
    // Allocations and frees are counted from here until it goes out of scope, so only the eight
    // blocks below are measured.
    QLAllocationCounter counter;
    h.render(8);
    EXPECT_EQ(counter.getAllocations(), 0);
    EXPECT_EQ(counter.getFrees(), 0);
}

TEST(QLRendererManager, BeforeGoingOnlineABlockOnlyClearsTheOutputs)
{
    // No harness and no engine: the manager is built from bare settings and has not gone online.
    QLPatchBuilderSettings settings;
    QLControlManager controls(nullptr, settings.get());
    QLRendererManager manager(nullptr, settings.get(), &controls);
    // Prefilled with 3.0, so a zero afterwards proves the call wrote the buffers.
    std::vector<double> left(kFrames, 3.0), right(kFrames, 3.0);
    double* out[2] = {left.data(), right.data()};
    // Both inputs point at the settings' shared silence buffer.
    const double* in[2] = {settings.get()->silenceBuffer, settings.get()->silenceBuffer};
    manager.processIO(2, in, 2, out, kFrames, nullptr);
    EXPECT_EQ(left[0], 0.0);
    EXPECT_EQ(right[kFrames - 1], 0.0);
    // The reported maximum is fixed before any renderer exists.
    EXPECT_EQ(manager.getMaxRendererCount(), 16);
    EXPECT_STREQ(manager.getClassName(), "QLRendererManager");
    // The manager answers null here when asked for a copy of itself.
    EXPECT_EQ(manager.ptrCopy(), nullptr);
}

//==== renderer list ====

TEST(QLRendererManager, RemovedEntryIsReusedAndCountsSkipIt)
{
    // Three renderers, so that removing the middle one leaves a free entry between two live ones.
    QLRendererManagerHarness h;
    const std::int64_t a = h.addRenderer();
    const std::int64_t b = h.addRenderer();
    const std::int64_t c = h.addRenderer();
    // A zero handle would mean the add failed.
    ASSERT_NE(a, 0);
    {
        // Removal is done with the engine lock held, as every list change in these tests is.
        std::lock_guard<QLLocker> hold(h.engine()->engineLock);
        h.manager.removeRenderer(b, true);
    }
    EXPECT_EQ(h.manager.getRendererCount(), 2);
    // Handle-by-index counts live entries only, so index 1 skips the freed entry and lands on c.
    EXPECT_EQ(h.manager.getRendererHandleAtIndex(1), c);
    // Only two live entries remain, so index 2 is past the end and answers 0.
    EXPECT_EQ(h.manager.getRendererHandleAtIndex(2), 0);
    // The index from a handle is the raw entry position, which is why c is at 2 here while
    // getRendererHandleAtIndex(1) also returns c.
    EXPECT_EQ(h.manager.getRendererIndexFromHandle(c), 2);
    EXPECT_FALSE(h.manager.isRendererHandleValid(b));

    std::int64_t d = 0;
    {
        std::lock_guard<QLLocker> hold(h.engine()->engineLock);
        // Asks for handle 777, a maximum part count of 2 and a persistent renderer; the manager
        // hands back the requested handle.
        d = h.manager.addRenderer(0, 2, true, 777, false);
    }
    EXPECT_EQ(d, 777);
    EXPECT_EQ(h.manager.getRendererIndexFromHandle(d), 1);   // took the free entry
    EXPECT_EQ(h.manager.getRendererMaxPartCount(d), 2);
    EXPECT_TRUE(h.manager.getRenderer(d)->getPersistent());
    // A new renderer comes with 16 variables and its own non-zero gain control.
    EXPECT_EQ(h.manager.getVariableCount(d), 16);
    EXPECT_NE(h.manager.getGainControl(d), 0);
    {
        std::lock_guard<QLLocker> hold(h.engine()->engineLock);
        // A zero part count makes no renderer, and the answer is handle 0.
        EXPECT_EQ(h.manager.addRenderer(0, 0, false, 0, false), 0);   // no voices: not made
    }
}

// The limit of 16 is the engine interface's to enforce (it answers 22); the manager makes a
// 17th renderer when asked.
TEST(QLRendererManager, SeventeenthRendererIsMadeByTheManager)
{
    QLRendererManagerHarness h;
    // Each add must give a non-zero handle; the manager does not enforce the count it reports at
    // 204.
    for (int k = 0; k < 17; ++k)
        EXPECT_NE(h.addRenderer(), 0);
    EXPECT_EQ(h.manager.getRendererCount(), 17);
    EXPECT_EQ(h.manager.getMaxRendererCount(), 16);
    // Passes if every entry can be rendered without failure; nothing is compared.
    h.render();   // every entry, the 17th included, is run and mixed
}

TEST(QLRendererManager, StrayHandlesAnswerTheirCodesAndChangeNothing)
{
    // One real renderer exists, so 4242 is checked against a non-empty list.
    QLRendererManagerHarness h;
    h.addRenderer();
    const std::int64_t stray = 4242;
    double value = 0.0;
    // Each call with the stray handle answers QLRESULT_INVALID_HANDLE, the neutral value of its
    // return type (0, -1 or false), or nothing at all.
    EXPECT_EQ(h.manager.loadPatchData(stray, 0, {}), QLRESULT_INVALID_HANDLE);
    EXPECT_EQ(h.manager.unloadPatch(stray, 0), QLRESULT_INVALID_HANDLE);
    EXPECT_EQ(h.manager.offline_processIO(stray, 0, nullptr, 0, nullptr, kFrames, nullptr), QLRESULT_INVALID_HANDLE);
    EXPECT_EQ(h.manager.setCompressorThreshold(stray, 0.5), QLRESULT_INVALID_HANDLE);
    EXPECT_EQ(h.manager.getCompressorRolloff(stray, &value), QLRESULT_INVALID_HANDLE);
    EXPECT_EQ(h.manager.getLastRendererMaxOutputLevel(stray, 0, &value), QLRESULT_INVALID_HANDLE);
    EXPECT_EQ(h.manager.registerPatchAlteredCallback(stray, 0, false, nullptr, nullptr), QLRESULT_INVALID_HANDLE);
    EXPECT_EQ(h.manager.getGainControl(stray), 0);
    EXPECT_EQ(h.manager.getVariableControl(stray, 0), 0);
    EXPECT_EQ(h.manager.getRendererIndexFromHandle(stray), -1);
    EXPECT_FALSE(h.manager.getIsPatchReady(stray, 0));
    EXPECT_FALSE(h.manager.setActivateRendererLevelTracking(stray, true));
    EXPECT_FALSE(h.manager.getPatchRiff(stray, 0));
    EXPECT_EQ(h.manager.getPatchBasicInfo(stray, 0, nullptr, nullptr), 0);
    EXPECT_EQ(h.manager.getRendererMode(stray), 0);
    h.manager.startPart(stray, 60, 1.0, 1.0);   // nothing to reach, nothing to break
    {
        std::lock_guard<QLLocker> hold(h.engine()->engineLock);
        // Removing an unknown handle is a no-op; the count check below shows the real renderer was
        // not removed.
        h.manager.removeRenderer(stray, true);
    }
    EXPECT_EQ(h.manager.getRendererCount(), 1);
}

TEST(QLRendererManager, RealtimeRendererIsNotRunOffline)
{
    QLRendererManagerHarness h;
    // Renderers made by the harness start in realtime mode.
    const std::int64_t handle = h.addRenderer();
    double* out[2] = {h.outputs[0].data(), h.outputs[1].data()};
    // In realtime mode the offline path refuses with QLRESULT_NOT_READY rather than rendering.
    EXPECT_EQ(h.manager.offline_processIO(handle, 0, nullptr, 2, out, kFrames, nullptr), QLRESULT_NOT_READY);
    h.manager.getRenderer(handle)->setRealtimeMode(false);
    // Switching the renderer out of realtime mode is enough for the same call to succeed.
    EXPECT_EQ(h.manager.offline_processIO(handle, 0, nullptr, 2, out, kFrames, nullptr), QLRESULT_OK);
}

TEST(QLRendererManager, BasicInfoNamesAReadySlot)
{
    QLRendererManagerHarness h;
    const std::int64_t handle = h.addRenderer();
    // Only slot 1 is loaded, so slot 0 stays empty.
    ASSERT_EQ(h.manager.loadPatchData(handle, 1, QLSmartPtr<QLObject>(QLRendererTestPatches::tone(h.engine()))),
              QLRESULT_OK);
    QLString name;
    int operators = 0;
    EXPECT_EQ(h.manager.getPatchBasicInfo(handle, 0, &name, &operators), 0);   // slot 0 is empty
    // A loaded slot answers 1 and reports the tone patch's three operators.
    EXPECT_EQ(h.manager.getPatchBasicInfo(handle, 1, &name, &operators), 1);
    EXPECT_EQ(operators, 3);
    // The name is built from the renderer handle and the slot as "Sub patch <handle> - Layer
    // <slot>".
    EXPECT_EQ(std::string(name.getStorage()),
              "Sub patch " + std::to_string(static_cast<int>(handle)) + " - Layer 1");
    EXPECT_TRUE(h.manager.getPatchRiff(handle, 1));
    // A riff is available only for a loaded slot of a valid renderer; an empty slot, a negative
    // slot and handle 0 all answer false.
    EXPECT_FALSE(h.manager.getPatchRiff(handle, 3));
    EXPECT_FALSE(h.manager.getPatchRiff(handle, -1));
    EXPECT_FALSE(h.manager.getPatchRiff(0, 1));
}

//==== engine events ====

enum class Target
{
    // The event is addressed to the renderer the test creates.
    Renderer,
    // The event is addressed to handle 999, which the harness never issues.
    Stray
};

// One event scenario: what to send, what handleEvent answers, and how the completion callback was
// called.
struct EventCase
{
    const char* name;
    QLEventType type;
    Target target;
    // Patch slot written into the event.
    int slot;
    // Payload attached to the event; None sends an empty pointer, which a load event treats as an
    // unload of the slot.
    enum class Data
    {
        None,
        Tone,
        NotAPatch,
        PackedTone,
        Block
    } data;
    QLRESULT expectedAnswer;
    // When zero, expectedCompletion is not checked.
    int expectedCompletions;   // 0: the completion is not called
    QLRESULT expectedCompletion;
    // Checked on the real renderer even for stray targets, which proves a stray event loaded
    // nothing.
    int expectedOperatorsInSlot0;
};

class QLRendererManagerEvents : public ::testing::TestWithParam<EventCase>
{
protected:
    // Each case gets a fresh harness, so one case's load cannot leak into the next.
    QLRendererManagerHarness h;
};

TEST_P(QLRendererManagerEvents, AnswerAndCompletion)
{
    const EventCase& c = GetParam();
    const std::int64_t handle = h.addRenderer();
    QLSmartPtr<QLObject> data;
    switch (c.data)
    {
    case EventCase::Data::None:
        break;
    case EventCase::Data::Tone:
        data = QLRendererTestPatches::tone(h.engine());
        break;
    case EventCase::Data::NotAPatch:
        data = QLRendererTestPatches::notAPatch();
        break;
    case EventCase::Data::PackedTone:
    {
        // As the engine posts a load: the packed bytes in a data block.
        const std::vector<std::uint8_t> bytes = QLPatchBuilder::pack(QLRendererTestPatches::tone(h.engine()));
        // The packed bytes go into a data block; the case expects the manager to unpack them into
        // the same three-operator patch as the Tone case.
        data = QLSmartPtr<QLDataBlock>(new QLDataBlock(bytes.data(), static_cast<std::int32_t>(bytes.size()), 1));
        break;
    }
    case EventCase::Data::Block:
        // A bare data block with no packed patch in it; the load must refuse it with
        // QLRESULT_BAD_DATA.
        data = QLSmartPtr<QLDataBlock>(new QLDataBlock(4, 1));
        break;
    }
    QLCompletionRecord record;
    // The completion record receives the callback's call count and its last result.
    QLEvent* event = h.makeEvent(c.type, c.target == Target::Stray ? 999 : handle, c.slot, 0, data, &record);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(h.manager.handleEvent(event), c.expectedAnswer);
    EXPECT_EQ(record.calls.load(), c.expectedCompletions);
    if (c.expectedCompletions > 0)
    {
        // Only meaningful when the callback ran.
        EXPECT_EQ(record.last.load(), c.expectedCompletion);
    }
    EXPECT_EQ(h.manager.getRenderer(handle)->getPatchOperatorCount(0), c.expectedOperatorsInSlot0);
    // Returns the event to the event manager's pool; handleEvent does not release it.
    h.events.releaseEvent(event);
}

using D = EventCase::Data;
// Every load and unload case completes exactly once, even on failure. Node-attribute, start,
// controls-changed and unknown-type events never call the completion.
INSTANTIATE_TEST_SUITE_P(Cases, QLRendererManagerEvents,
                         ::testing::Values(
                             EventCase{"LoadWithoutSoundingPartSwapsAtOnce", QLEVENT_LOAD_PATCH, Target::Renderer, 0, D::Tone, QLRESULT_OK, 1,
                                       QLRESULT_OK, 3},
                             EventCase{"LoadOfPackedBytesInADataBlock", QLEVENT_LOAD_PATCH, Target::Renderer, 0, D::PackedTone, QLRESULT_OK,
                                       1, QLRESULT_OK, 3},
                             EventCase{"LoadIntoSlotThreeCompletesWithOneAndChangesNothing", QLEVENT_LOAD_PATCH, Target::Renderer, 3,
                                       D::Tone, QLRESULT_OK, 1, QLRESULT_OK, 0},
                             EventCase{"LoadForStrayRenderer", QLEVENT_LOAD_PATCH, Target::Stray, 0, D::Tone, QLRESULT_INVALID_HANDLE, 1,
                                       QLRESULT_INVALID_HANDLE, 0},
                             EventCase{"LoadOfRejectedData", QLEVENT_LOAD_PATCH, Target::Renderer, 0, D::NotAPatch, QLRESULT_BAD_DATA, 1,
                                       QLRESULT_BAD_DATA, 0},
                             EventCase{"LoadOfAShortDataBlock", QLEVENT_LOAD_PATCH, Target::Renderer, 0, D::Block, QLRESULT_BAD_DATA, 1,
                                       QLRESULT_BAD_DATA, 0},
                             EventCase{"UnloadOfAnEmptySlot", QLEVENT_LOAD_PATCH, Target::Renderer, 0, D::None, QLRESULT_OK, 1, QLRESULT_OK,
                                       0},
                             EventCase{"UnloadForStrayRenderer", QLEVENT_UNLOAD_PATCH, Target::Stray, 0, D::None, QLRESULT_INVALID_HANDLE,
                                       1, QLRESULT_INVALID_HANDLE, 0},
                             EventCase{"EditCompleteWithoutAnEditIsNoSuccess", QLEVENT_EDIT_COMPLETE, Target::Renderer, 0, D::None,
                                       QLRESULT_NOT_READY, 1, QLRESULT_NOT_READY, 0},
                             EventCase{"SetNodeAttributeCompletesNothing", QLEVENT_SET_NODE_ATTRIBUTE, Target::Renderer, 0, D::None,
                                       QLRESULT_OK, 0, QLRESULT_OK, 0},
                             EventCase{"StartRendererAnswersOne", QLEVENT_START_RENDERER, Target::Renderer, 0, D::None, QLRESULT_OK, 0,
                                       QLRESULT_OK, 0},
                             EventCase{"ControlsChangedIsNotTheManagers", QLEVENT_CONTROLS_CHANGED, Target::Renderer, 0, D::None,
                                       QLRESULT_OK, 0, QLRESULT_OK, 0},
                             EventCase{"UnknownTypeAnswersOne", 77, Target::Renderer, 0, D::None, QLRESULT_OK, 0, QLRESULT_OK, 0},
                             EventCase{"PresetWithoutTree", QLEVENT_LOAD_PRESET, Target::Renderer, 0, D::None, QLRESULT_OK, 1, QLRESULT_OK,
                                       0},
                             EventCase{"PresetThatIsNoChunkTree", QLEVENT_LOAD_PRESET, Target::Renderer, 0, D::Block, QLRESULT_BAD_DATA, 1,
                                       QLRESULT_BAD_DATA, 0}),
                         [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

TEST(QLRendererManager, NullEventAnswersOne)
{
    QLRendererManagerHarness h;
    // A null event answers QLRESULT_OK instead of failing.
    EXPECT_EQ(h.manager.handleEvent(nullptr), QLRESULT_OK);
}

// The attribute event carries its value in the field its type names; the voice's refusal of
// an unknown type (31) never reaches the event.
TEST(QLRendererManager, NodeAttributeEventSetsTheOperatorAndAlwaysAnswersOne)
{
    QLRendererManagerHarness h;
    const std::int64_t handle = h.addRenderer();
    // Slot 0 gets the constant patch so there is an operator whose attribute can be set.
    ASSERT_EQ(h.manager.loadPatchData(handle, 0, QLSmartPtr<QLObject>(QLRendererTestPatches::constant(h.engine()))),
              QLRESULT_OK);
    QLPolyPatch* voice = h.manager.getRenderer(handle)->getVoice(0);
    ASSERT_NE(voice, nullptr);
    // Node (0, 1) must be an operator, or the test stops here.
    auto* constant = dynamic_cast<QLOperator*>(voice->getNodeAt(0, 1));
    ASSERT_NE(constant, nullptr);
    for (const QLParameterType type : {QLPARAM_CONTINUOUS, static_cast<QLParameterType>(5)})
    {
        QLCompletionRecord record;
        // The attribute id travels in the makeEvent argument; no payload is attached, and the
        // record checks that no completion fires.
        QLEvent* event = h.makeEvent(QLEVENT_SET_NODE_ATTRIBUTE, handle, 0, QLOpConstantPcm::kAttrValue, {}, &record);
        ASSERT_NE(event, nullptr);
        // Handle field 1 names the target operator, int field 2 names the parameter type, and
        // float field 0 carries the value.
        event->setEventHandle(1, constant->getHandle());
        event->setEventInt(2, std::int32_t{type});
        event->setEventFloat(0, 0.25);
        // Each type answers QLRESULT_OK, whether or not the voice accepted it.
        EXPECT_EQ(h.manager.handleEvent(event), QLRESULT_OK);
        EXPECT_EQ(record.calls.load(), 0);
        h.events.releaseEvent(event);
    }
    // Both passes send 0.25, and the final value must be 0.25.
    EXPECT_DOUBLE_EQ(constant->getAttributeFloatValue(QLOpConstantPcm::kAttrValue), 0.25);
}

//==== the load that waits for its fade ====

class QLRendererManagerLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Setup leaves slot 0 sounding, so every load in this group must wait for a fade rather
        // than swapping at once.
        handle = h.addRenderer();
        h.loadAndStart(handle, 0, QLRendererTestPatches::constant(h.engine()));
        h.render(2);   // the part sounds and slot 0 runs
        // The altered callback is registered after the setup renders, so its count covers only the
        // loads made in each test.
        ASSERT_EQ(h.manager.registerPatchAlteredCallback(handle, 0, false, &QLPatchAlteredRecord::record,
                                                         &observed),
                  QLRESULT_OK);
    }
    // Looked up on each call, so it always reflects the manager's current entry for the handle.
    QLPatchRenderer& renderer() { return *h.manager.getRenderer(handle); }

    QLRendererManagerHarness h;
    // Counts patch-altered notifications for slot 0.
    QLPatchAlteredRecord observed;
    std::int64_t handle = 0;
};

// The Part's example: the load answers 3 once with type 18 set, answers 3 on every pass until
// the audio thread has rendered the fade block, then completes with 1.
TEST_F(QLRendererManagerLoad, LoadBecomesEditCompleteAndRetriesUntilTheFadeBlockIsRendered)
{
    QLCompletionRecord record;
    QLEvent* event = h.makeEvent(QLEVENT_LOAD_PATCH, handle, 0, 44, QLRendererTestPatches::tone(h.engine()), &record);
    ASSERT_NE(event, nullptr);

    // The first pass swaps the patch in and rewrites the event in place, changing its type, int
    // field 1 and priority, then asks to be retried.
    EXPECT_EQ(h.manager.handleEvent(event), QLRESULT_RETRY);
    EXPECT_EQ(event->getEventType(), QLEVENT_EDIT_COMPLETE);
    EXPECT_EQ(event->getEventInt(1), 1);
    EXPECT_EQ(event->getEventPriority(), 3);
    // The slot already holds the new three-operator patch while the renderer is in the fading
    // phase.
    EXPECT_EQ(renderer().getPatchOperatorCount(0), 3);   // the new patch is in the slot already
    EXPECT_EQ(renderer().getEditPhase(), QLPatchRenderer::kEditFading);

    // Without an audio block between them, repeated passes cannot advance the fade and keep
    // answering QLRESULT_RETRY.
    for (int pass = 0; pass < 3; ++pass)   // no block rendered: the old patch still sounds
        EXPECT_EQ(h.manager.handleEvent(event), QLRESULT_RETRY);
    // Neither the completion nor the altered callback may fire before the fade block has been
    // rendered.
    EXPECT_EQ(record.calls.load(), 0);
    EXPECT_EQ(observed.calls, 0);

    h.render();
    // One rendered block is enough; this pass completes, notifies the observer once and returns
    // the renderer to idle.
    EXPECT_EQ(h.manager.handleEvent(event), QLRESULT_OK);
    EXPECT_EQ(record.calls.load(), 1);
    EXPECT_EQ(record.last.load(), QLRESULT_OK);
    EXPECT_EQ(observed.calls, 1);
    EXPECT_EQ(renderer().getEditPhase(), QLPatchRenderer::kEditIdle);
    h.events.releaseEvent(event);
}

// The same path through the event manager's queue, pumped on this thread by the event
// thread's own pass.
TEST_F(QLRendererManagerLoad, QueuedLoadIsKeptUntilThePassAfterTheFade)
{
    QLCompletionRecord record;
    // Goes through the event queue rather than calling handleEvent directly.
    h.post(h.makeEvent(QLEVENT_LOAD_PATCH, handle, 0, 44, QLRendererTestPatches::tone(h.engine()), &record));
    EXPECT_EQ(h.thread.processPass(0), QLRESULT_RETRY);
    EXPECT_EQ(h.thread.processPass(0), QLRESULT_RETRY);
    // A retried event stays queued; it is neither dropped nor duplicated.
    EXPECT_EQ(h.events.getQueuedEventCount(QLTHREAD_EVENT), 1);
    h.render();
    // The event thread reports QLRESULT_ACCEPTED once the event completes, even though the manager
    // itself answered QLRESULT_OK.
    EXPECT_EQ(h.thread.processPass(0), QLRESULT_ACCEPTED);
    EXPECT_EQ(record.calls.load(), 1);
    EXPECT_EQ(record.last.load(), QLRESULT_OK);
    EXPECT_EQ(h.events.getQueuedEventCount(QLTHREAD_EVENT), 0);
    // A full pool shows the completed event was released back into it.
    EXPECT_EQ(h.events.getFreeEventCount(), QLEventManager::kPoolSize);
    EXPECT_EQ(renderer().getPatchOperatorCount(0), 3);
}

// A second load while the first still fades waits its turn (3) instead of failing, and then
// loads over the first.
TEST_F(QLRendererManagerLoad, SecondLoadWaitsForTheFirstEdit)
{
    QLCompletionRecord first, second;
    h.post(h.makeEvent(QLEVENT_LOAD_PATCH, handle, 0, 44, QLRendererTestPatches::tone(h.engine()), &first));
    // The second load carries the wide patch, so the final operator count shows which load won.
    h.post(h.makeEvent(QLEVENT_LOAD_PATCH, handle, 0, 44, QLRendererTestPatches::wide(h.engine()), &second));
    // The first event starts the edit; the second must not fail, only wait.
    EXPECT_EQ(h.thread.processPass(0), QLRESULT_RETRY);
    EXPECT_EQ(second.calls.load(), 0);
    // Bounded at four blocks so a stuck edit ends the loop instead of hanging; the checks below
    // then fail.
    for (int block = 0; block < 4 && second.calls.load() == 0; ++block)
    {
        h.render();
        h.thread.processPass(0);
    }
    EXPECT_EQ(first.last.load(), QLRESULT_OK);
    EXPECT_EQ(second.calls.load(), 1);
    EXPECT_EQ(second.last.load(), QLRESULT_OK);
    // Five operators means the wide patch of the second load replaced the tone patch of the first.
    EXPECT_EQ(renderer().getPatchOperatorCount(0), 5);
}

// The Part's example: unloading a sounding slot fades it over the event's block count, and the
// retry that finds it silent unloads it and completes with 1.
TEST_F(QLRendererManagerLoad, UnloadOfASoundingSlotFadesItFirst)
{
    constexpr int kFadeBlocks = 2;
    QLCompletionRecord record;
    // No payload, so this load event is an unload, with the fade length in blocks passed in the
    // makeEvent argument.
    QLEvent* event = h.makeEvent(QLEVENT_LOAD_PATCH, handle, 0, kFadeBlocks, {}, &record);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(h.manager.handleEvent(event), QLRESULT_RETRY);
    // The constant patch's two operators stay in place until the fade has been rendered.
    EXPECT_EQ(renderer().getPatchOperatorCount(0), 2);   // still loaded while it fades
    int blocks = 0;
    QLRESULT answer = QLRESULT_RETRY;
    // Bounded at 16 blocks so a fade that never ends fails the test instead of hanging it.
    while (answer == QLRESULT_RETRY && blocks < 16)
    {
        h.render();
        ++blocks;
        answer = h.manager.handleEvent(event);
    }
    EXPECT_EQ(answer, QLRESULT_OK);
    // Exactly the requested number of blocks passes before the retry finds the slot silent.
    EXPECT_EQ(blocks, kFadeBlocks);
    EXPECT_EQ(record.calls.load(), 1);
    EXPECT_EQ(record.last.load(), QLRESULT_OK);
    EXPECT_EQ(renderer().getPatchOperatorCount(0), 0);
    h.events.releaseEvent(event);
}

//==== full preset ====

TEST(QLRendererManager, FullPresetRebuildsPersistentRenderers)
{
    QLRendererManagerHarness h;
    std::int64_t kept = 0;
    {
        std::lock_guard<QLLocker> hold(h.engine()->engineLock);
        // Persistent, with room for two parts; a later rebuild must restore both of these
        // properties.
        kept = h.manager.addRenderer(0, 2, true, 0, false);
        // The second renderer is not persistent, so it is not written and does not survive the
        // rebuild.
        h.manager.addRenderer(0, 1, false, 0, false);   // not persistent: not written
    }
    ASSERT_EQ(h.manager.loadPatchData(kept, 1, QLSmartPtr<QLObject>(QLRendererTestPatches::tone(h.engine()))),
              QLRESULT_OK);
    // Mode and gain control id are set away from their defaults so that restoring them is
    // observable.
    h.manager.setRendererMode(kept, QLRENDERMODE_POLY);
    const std::uint16_t volumeId = h.manager.getGainControl(kept);
    const QLSmartPtr<QLRiffPacker> preset = h.manager.getAllRiff();
    ASSERT_EQ(preset->getId(), ql_fourcc("rndm"));
    // Exactly one renderer list was written, for the persistent renderer.
    ASSERT_EQ(preset->getTaggedChildCount(ql_fourcc("rndr")), 1);

    // Through the event: nothing sounds, so the renderers go and the tree is read at once.
    QLCompletionRecord record;
    // Handle 0 on the event, since a preset replaces the whole renderer list.
    QLEvent* event = h.makeEvent(QLEVENT_LOAD_PRESET, 0, 0, 0, QLSmartPtr<QLObject>(preset), &record);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(h.manager.handleEvent(event), QLRESULT_OK);
    h.events.releaseEvent(event);
    EXPECT_EQ(record.last.load(), QLRESULT_OK);
    ASSERT_EQ(h.manager.getRendererCount(), 1);
    // The rebuilt renderer comes back under its stored handle, at index 0.
    EXPECT_EQ(h.manager.getRendererHandleAtIndex(0), kept);
    EXPECT_EQ(h.manager.getRendererMaxPartCount(kept), 2);
    EXPECT_EQ(h.manager.getRendererMode(kept), QLRENDERMODE_POLY);
    // The stored gain control id is bound again; the version tests below show when this is
    // allowed.
    EXPECT_EQ(h.manager.getGainControl(kept), volumeId);
    EXPECT_EQ(h.manager.getRenderer(kept)->getPatchOperatorCount(1), 3);
    // Only slot 1 was loaded before saving, so slot 0 comes back empty.
    EXPECT_EQ(h.manager.getRenderer(kept)->getPatchOperatorCount(0), 0);
}

/** A 'rndm' tree with one 'rndr' list holding the given leaves. */
QLSmartPtr<QLRiffPacker> presetWith(std::initializer_list<std::pair<const char*, std::vector<std::uint8_t>>> leaves)
{
    // Leaves are added only to the single list, so every case describes exactly one renderer.
    QLSmartPtr<QLRiffPacker> root(new QLRiffPacker(ql_fourcc("rndm")));
    QLSmartPtr<QLRiffPacker> list(new QLRiffPacker(ql_fourcc("rndr")));
    for (const auto& [id, bytes] : leaves)
    {
        // Copies four characters into a zeroed five-byte buffer so the tag is terminated; each id
        // must have at least four characters, which is why "ver " keeps its trailing space.
        char tag[5] = {};
        std::memcpy(tag, id, 4);
        list->addChild(QLSmartPtr<QLRiffPacker>(
            new QLRiffPacker(ql_fourcc(tag), bytes.data(), static_cast<std::uint32_t>(bytes.size()))));
    }
    root->addChild(list);
    return root;
}

// Four bytes of v in the machine's byte order, as memcpy lays them out.
std::vector<std::uint8_t> int32Bytes(std::int32_t v)
{
    std::vector<std::uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// One damaged or minimal preset tree and the result expected from loading it.
struct PresetCase
{
    const char* name;
    // A function pointer rather than a tree, so each test builds its own fresh tree.
    QLSmartPtr<QLRiffPacker> (*tree)();
    QLRESULT expected;
    // Renderers left after the load; 0 means a refused preset leaves nothing half-built.
    int renderersAfter;
};

class QLRendererManagerPreset : public ::testing::TestWithParam<PresetCase>
{};

// Damaged presets are refused with 14 and leave no renderer behind; a voice count is a size
// and is bounded before anything is allocated by it.
TEST_P(QLRendererManagerPreset, DamagedListsAreRefused)
{
    const PresetCase& c = GetParam();
    QLRendererManagerHarness h;
    // Calls the loader directly, with no event or fade involved.
    EXPECT_EQ(h.manager.loadFullPresetRiff(c.tree()), c.expected);
    EXPECT_EQ(h.manager.getRendererCount(), c.renderersAfter);
}

// The "maxp" leaf gives the part count of the minimal working list. A refused count may be absent,
// two bytes long, 0x7FFFFFFF or negative, and a list without "subc" is refused as well.
INSTANTIATE_TEST_SUITE_P(Cases, QLRendererManagerPreset,
                         ::testing::Values(
                             PresetCase{"MinimalListMakesOneRenderer",
                                        [] { return presetWith({{"subc", int32Bytes(3)}, {"maxp", int32Bytes(1)}}); }, QLRESULT_OK, 1},
                             PresetCase{"MissingVoiceCount", [] { return presetWith({{"subc", int32Bytes(3)}}); }, QLRESULT_BAD_DATA, 0},
                             PresetCase{"ShortVoiceCount",
                                        [] { return presetWith({{"subc", int32Bytes(3)}, {"maxp", {1, 0}}}); }, QLRESULT_BAD_DATA, 0},
                             PresetCase{"HugeVoiceCount",
                                        [] { return presetWith({{"subc", int32Bytes(3)}, {"maxp", int32Bytes(0x7FFFFFFF)}}); },
                                        QLRESULT_BAD_DATA, 0},
                             PresetCase{"NegativeVoiceCount",
                                        [] { return presetWith({{"subc", int32Bytes(3)}, {"maxp", int32Bytes(-4)}}); }, QLRESULT_BAD_DATA,
                                        0},
                             PresetCase{"MissingSlotCount", [] { return presetWith({{"maxp", int32Bytes(1)}}); }, QLRESULT_BAD_DATA, 0}),
                         [](const ::testing::TestParamInfo<PresetCase>& info) { return std::string(info.param.name); });

// One stored program version and whether the stored control ids should be honoured for it.
struct PresetVersionCase
{
    const char* name;
    std::int32_t major, minor, patch;
    // Decides whether the stored volume id must come back unchanged.
    bool idsBound;   // an older or equal version binds the stored control ids
};

class QLRendererManagerPresetVersion : public ::testing::TestWithParam<PresetVersionCase>
{};

// Control ids stored by a newer program mean other controls, so they are bound only from a
// version not above this program's. Stored numbers are hostile: the comparison must neither
// overflow nor let a newer version wrap into an older one.
TEST_P(QLRendererManagerPresetVersion, StoredIdsAreBoundOnlyFromAVersionNotAboveOurs)
{
    const PresetVersionCase& c = GetParam();
    // Written as two bytes, low byte first: 300 & 0xFF is 44 and 300 >> 8 is 1.
    constexpr std::uint16_t kStoredVolumeId = 300;
    QLSmartPtr<QLRiffPacker> preset = presetWith({{"subc", int32Bytes(3)}, {"maxp", int32Bytes(1)}, {"vmid", {kStoredVolumeId & 0xFF, kStoredVolumeId >> 8}}});
    // Four int32 values, 16 bytes in all, stored in a "ver " leaf on the root beside the list.
    const std::int32_t version[4] = {c.major, c.minor, c.patch, 1};
    preset->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("ver "), version, sizeof version)));
    QLRendererManagerHarness h;
    // Every version is accepted; only the binding of ids differs.
    ASSERT_EQ(h.manager.loadFullPresetRiff(preset), QLRESULT_OK);
    ASSERT_EQ(h.manager.getRendererCount(), 1);
    const std::uint16_t volume = h.manager.getGainControl(h.manager.getRendererHandleAtIndex(0));
    // The actual id is printed if the check fails.
    EXPECT_EQ(volume == kStoredVolumeId, c.idsBound) << volume;
}

// The smallest major is written as -2147483647 - 1 because the literal 2147483648 does not fit in
// an int, and it must count as older.
INSTANTIATE_TEST_SUITE_P(Cases, QLRendererManagerPresetVersion,
                         ::testing::Values(PresetVersionCase{"Ours", kQLVersionMajor, kQLVersionMinor, kQLVersionPatch, true},
                                           PresetVersionCase{"Older", 1, 0, 0, true},
                                           PresetVersionCase{"NewerMinor", 1, 5, 0, false},
                                           PresetVersionCase{"NewerWrappingIn32Bits", 21475, 0, 0, false},
                                           PresetVersionCase{"LargestNumbers", 2147483647, 2147483647, 2147483647, false},
                                           PresetVersionCase{"SmallestMajor", -2147483647 - 1, 0, 0, true}),
                         [](const ::testing::TestParamInfo<PresetVersionCase>& info) { return std::string(info.param.name); });

// A preset load waits for sounding slots: it fades them, completes with 3 on each pass, and
// rebuilds once they are silent.
TEST_F(QLRendererManagerLoad, PresetEventFadesSoundingRenderersFirst)
{
    // A minimal single-renderer preset replaces the fixture's sounding renderer.
    const QLSmartPtr<QLRiffPacker> preset = presetWith({{"subc", int32Bytes(3)}, {"maxp", int32Bytes(1)}});
    QLCompletionRecord record;
    QLEvent* event = h.makeEvent(QLEVENT_LOAD_PRESET, 0, 0, 0, QLSmartPtr<QLObject>(preset), &record);
    ASSERT_NE(event, nullptr);
    // Float field 0 is the fade time in seconds: 0.01 s at 44100 Hz is 441 frames, which spans two
    // 256-frame blocks.
    event->setEventFloat(0, 0.01);   // 2 blocks at 44100 Hz
    EXPECT_EQ(h.manager.handleEvent(event), QLRESULT_RETRY);
    // The completion is also called on each waiting pass, with QLRESULT_RETRY.
    EXPECT_EQ(record.last.load(), QLRESULT_RETRY);
    // While the fade runs, the old renderer stays valid.
    EXPECT_TRUE(h.manager.isRendererHandleValid(handle));
    QLRESULT answer = QLRESULT_RETRY;
    // Bounded at 16 blocks, as with the unload, so a fade that never ends fails the test instead
    // of hanging it.
    for (int block = 0; block < 16 && answer == QLRESULT_RETRY; ++block)
    {
        h.render();
        answer = h.manager.handleEvent(event);
    }
    EXPECT_EQ(answer, QLRESULT_OK);
    EXPECT_EQ(record.last.load(), QLRESULT_OK);
    // After the rebuild the old handle is gone, and the preset's one renderer is the only entry.
    EXPECT_FALSE(h.manager.isRendererHandleValid(handle));
    EXPECT_EQ(h.manager.getRendererCount(), 1);
    h.events.releaseEvent(event);
}

}   // namespace renderer_manager_test
}   // namespace quorlane
