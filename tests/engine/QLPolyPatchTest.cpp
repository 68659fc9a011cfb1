/*
 * Checks the layered voice QLPolyPatch end to end: its run list and feedback handling, fades
 * between online and off, layer swaps, audio-thread rules, patch loading, attribute and variable
 * editing, and the delay from the host's input. Most tests build a small network with
 * QLPatchBuilder, load it into one layer of a fresh voice from the fixture, and drive it one block
 * at a time through Io. They then check what came out. Probe callbacks registered as signal
 * extractors record what each port carried in run order. The fade tests instead compare a fading
 * voice with a reference voice that runs the same patch in step.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "core/QLDataBlock.h"
#include "engine/QLPolyPatch.h"
#include "engine/QLPolyPatchInfo.h"
#include "network/QLControlValue.h"
#include "operators/QLOpBiquad.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpFreqTweaker.h"
#include "operators/QLOpInput.h"
#include "operators/QLOpNoise.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"
#include "operators/QLOpPassThrough.h"
#include "operators/QLOpProduct.h"
#include "operators/QLOpSum.h"
#include "tests/support/QLAllocationCounter.h"
#include "tools/QLPatchBuilder.h"

using namespace quorlane;

namespace poly_patch_test {

// Every Io buffer is exactly one engine block long, so each Io::run processes one block and
// advances the voice's fade and parity by one step.
constexpr int kFrames = QLPolyPatch::kBlockFrames;
// Layer 0 is the sounding layer in most tests; layer 1 and the last layer (the staging layer,
// layerCount - 1) appear only where a test needs a second layer.
constexpr int kLayer = 0;

/** Two output blocks and two input blocks, as the renderer hands them to a voice. */
struct Io
{
    // The outputs start zeroed. The voice writes into them, and the fade and "off" expectations
    // read absolute values, so any leftover samples would spoil the comparisons.
    std::array<std::vector<double>, 2> outData{std::vector<double>(kFrames), std::vector<double>(kFrames)};
    // The inputs are constant and differ per channel: 0.25 on channel 0 and -0.5 on channel 1. A
    // probe on an Input operator can therefore tell which channel it reads.
    std::array<std::vector<double>, 2> inData{std::vector<double>(kFrames, 0.25), std::vector<double>(kFrames, -0.5)};
    // These pointers aim into this object's own vectors, which are never resized, so they stay
    // valid while the Io lives.
    double* out[2] = {outData[0].data(), outData[1].data()};
    const double* in[2] = {inData[0].data(), inData[1].data()};

    void run(QLPolyPatch& voice)
    {
        for (auto& o : outData)
            std::fill(o.begin(), o.end(), 0.0);   // the renderer clears its blocks
        // Two inputs and two outputs, one block of frames, no extra context: the same call shape
        // in every test.
        voice.processIO(2, in, 2, out, kFrames, nullptr);
    }
};

/** Output <- Constant: a voice whose sound is the Output operator's gain envelope. */
QLSmartPtr<QLRiffPacker> constantPatch(const QLRenderEngineAttributes* engine)
{
    // Node indices follow the order of add: the Output is node 0 and the Constant node 1. Later
    // tests rely on this through getNodeAt(kLayer, 1) and getOutputOperatorIndex == 0.
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int tone = b.add(QLOpConstantPcm::kClassId);
    b.connect(tone, 0, out, QLOpOutput::kInMono);
    return b.tree();
}

// Holds the engine settings that both builders and voices are created against, so operators built
// by a builder match the voice they are loaded into.
class QLPolyPatchTest : public ::testing::Test
{
protected:
    std::unique_ptr<QLPolyPatch> makeVoice()
    {
        // Every voice is built and initialised the same way before any layer is loaded; loading
        // comes afterwards through QLPatchBuilder::loadIntoVoice or the voice's own calls.
        auto voice = std::make_unique<QLPolyPatch>(settings.get());
        voice->init(std::uint8_t(1));
        return voice;
    }

    QLPatchBuilderSettings settings;
};

//==== the run list: order, buffers, late inputs, silence ====

/** Records the first and last sample of every port block an operator reports. */
struct Probe
{
    // One report: which port of which node, and the first and last sample of the block it carried
    // there.
    struct Seen
    {
        int node;
        QLIODIR dir;
        int port;
        double first;
        double last;
    };
    // All probes of a fixture share one log, so the reports land in the order the voice ran the
    // operators.
    std::vector<Seen>* log;
    int node;
    QLIODIR dir;
    int port;

    // Signal-extractor callback. It ignores the handle and the two descriptor pointers, reads the
    // block as doubles and needs frames >= 1, since it reads s[frames - 1].
    static void record(void* user, std::int64_t, const void*, const void*, const void* samples, std::int32_t frames)
    {
        auto* p = static_cast<Probe*>(user);
        const auto* s = static_cast<const double*>(samples);
        p->log->push_back({p->node, p->dir, p->port, s[0], s[frames - 1]});
    }
};

class QLPolyPatchRunList : public QLPolyPatchTest
{
protected:
    // Output <- Wire <- Sum(Constant, Wire, unconnected): a feedback loop, so one of its two
    // inputs must read the previous block; the Sum's third input reads silence.
    enum Node
    {
        // The enumerators must equal the indices the builder hands out; SetUp asserts each add
        // returns the matching value.
        kOut,
        kConst,
        kSum,
        kWire
    };

    void SetUp() override
    {
        QLPatchBuilder b(settings.get());
        ASSERT_EQ(b.add(QLOpOutput::kClassId), kOut);
        ASSERT_EQ(b.add(QLOpConstantPcm::kClassId), kConst);
        ASSERT_EQ(b.add(QLOpSum::kClassId), kSum);
        ASSERT_EQ(b.add(QLOpPassThrough::kClassId), kWire);
        // The Sum gets a third input that stays unconnected, so the test can check that an
        // unconnected input reads silence.
        ASSERT_EQ(b.op(kSum).setPortCount(QLIODIR_INPUT, 3), 1);
        // Routes: Constant to Sum input 0, Wire to Sum input 1, Sum to Wire, and Wire to Output.
        // Sum to Wire to Sum is the loop.
        b.connect(kConst, 0, kSum, 0).connect(kWire, 0, kSum, 1).connect(kSum, 0, kWire, 0).connect(kWire, 0, kOut, 0);
        voice = makeVoice();
        ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, kLayer, b.tree()), QLRESULT_OK);

        // Every port of the network is probed, the unconnected Sum input 2 included.
        const std::vector<std::tuple<int, QLIODIR, int>> ports = {
            {kOut, QLIODIR_INPUT, 0}, {kConst, QLIODIR_OUTPUT, 0}, {kSum, QLIODIR_INPUT, 0}, {kSum, QLIODIR_INPUT, 1}, {kSum, QLIODIR_INPUT, 2}, {kSum, QLIODIR_OUTPUT, 0}, {kWire, QLIODIR_INPUT, 0}, {kWire, QLIODIR_OUTPUT, 0}};
        // The reserve is required. Each registration keeps &probes.back(), and a reallocation
        // during push_back would move earlier Probes away from the addresses the voice holds.
        probes.reserve(ports.size());
        for (const auto& [node, dir, port] : ports)
        {
            probes.push_back(Probe{&log, node, dir, port});
            // Extractors are addressed by the node's handle, not its index, so the handle is
            // looked up through the loaded layer.
            ASSERT_EQ(voice->registerSignalExtractor(kLayer, voice->getNodeAt(kLayer, node)->getHandle(), dir, port,
                                                     &Probe::record, &probes.back()),
                      QLRESULT_OK);
        }
    }

    /** The value a port reported in block k (0 before the first block: the buffers start zeroed). */
    double seen(const std::vector<std::vector<Probe::Seen>>& blocks, int k, int node, QLIODIR dir, int port) const
    {
        // A late input in block 0 reads "block -1", which is the zeroed starting buffer.
        if (k < 0)
            return 0.0;
        for (const Probe::Seen& s : blocks[static_cast<std::size_t>(k)])
            if (s.node == node && s.dir == dir && s.port == port)
            {
                // Every source in this network is constant within a block, so one value per block
                // describes a port.
                EXPECT_EQ(s.first, s.last);   // the sources here are constant over a block
                return s.first;
            }
        // Returning NaN makes any comparison with it fail as well, so a missing report cannot pass
        // by accident.
        ADD_FAILURE() << "port not reported in block " << k;
        return NAN;
    }

    std::unique_ptr<QLPolyPatch> voice;
    std::vector<Probe> probes;
    std::vector<Probe::Seen> log;
    Io io;
};

TEST_F(QLPolyPatchRunList, OperatorsRunInTheDescriptorsOrder)
{
    // The analysis lists the operator descriptors in the order the voice should run them; the
    // expected sequence is taken from it.
    QLSmartPtr<QLNetworkInfo> analysis = voice->getPatchAnalysisInfo(kLayer);
    ASSERT_TRUE(analysis);
    std::vector<int> expected;
    for (int d = 0; d < analysis->getDescCount(); ++d)
        expected.push_back(analysis->getDescAt(d)->nodeIndex);

    io.run(*voice);
    std::vector<int> ran;
    // Each operator reports several ports in a row; consecutive reports from the same node
    // collapse into one entry, leaving the order in which operators ran.
    for (const Probe::Seen& s : log)
        if (ran.empty() || ran.back() != s.node)
            ran.push_back(s.node);
    EXPECT_EQ(ran, expected);
}

TEST_F(QLPolyPatchRunList, LateInputReadsThePreviousBlockAndUnconnectedReadsSilence)
{
    auto* info = dynamic_cast<QLPolyPatchInfo*>(voice->getPatchAnalysisInfo(kLayer).get());
    ASSERT_NE(info, nullptr);
    // Ports missing from a descriptor default to false (not late) when looked up with operator[].
    std::map<std::pair<int, int>, bool> late;   // (node, input port) -> late flag
    for (int d = 0; d < info->getDescCount(); ++d)
    {
        const QLOpExecDesc* desc = info->getOpDescAt(d);
        for (int j = 0; j < desc->inputLateFlags.getCount(); ++j)
            late[{desc->nodeIndex, j}] = desc->inputLateFlags.getItems()[static_cast<std::size_t>(j)] != 0;
    }
    // Breaking the loop takes exactly one late input: either the Sum's input 1 or the Wire's input
    // reads the previous block, never both and never neither.
    const bool sumLate = late[{kSum, 1}];
    const bool wireLate = late[{kWire, 0}];
    ASSERT_NE(sumLate, wireLate) << "exactly one input of the loop reads the previous block";

    constexpr int kBlocks = 5;
    std::vector<std::vector<Probe::Seen>> blocks;
    for (int k = 0; k < kBlocks; ++k)
    {
        // Each block's reports are kept separately, so block k can be compared with block k - 1.
        log.clear();
        io.run(*voice);
        blocks.push_back(log);
    }
    struct Route
    {
        int src;
        int dst;
        int dstPort;
    };
    // The four connected routes. For each block, the destination's input must equal the source's
    // output from the same block, or from the previous one if that input is late.
    for (const Route& r : {Route{kConst, kSum, 0}, Route{kWire, kSum, 1}, Route{kSum, kWire, 0}, Route{kWire, kOut, 0}})
        for (int k = 0; k < kBlocks; ++k)
        {
            SCOPED_TRACE(testing::Message() << "route " << r.src << " -> " << r.dst << ":" << r.dstPort << " block " << k);
            // Example: if the Wire's input is late, then in block 0 it reads seen(-1) = 0. In
            // block 3 it reads the Sum's output from block 2.
            const int from = late[{r.dst, r.dstPort}] ? k - 1 : k;
            EXPECT_EQ(seen(blocks, k, r.dst, QLIODIR_INPUT, r.dstPort), seen(blocks, from, r.src, QLIODIR_OUTPUT, 0));
        }
    for (int k = 0; k < kBlocks; ++k)
        EXPECT_EQ(seen(blocks, k, kSum, QLIODIR_INPUT, 2), 0.0);
    // The loop really accumulates: the wire's value grew from block to block.
    EXPECT_GT(seen(blocks, kBlocks - 1, kWire, QLIODIR_OUTPUT, 0), seen(blocks, 1, kWire, QLIODIR_OUTPUT, 0));
}

TEST_F(QLPolyPatchRunList, ResetStartsTheRunningLayersAfresh)
{
    // The first block's reports are the baseline. Two more blocks let the loop build up a sum
    // before the reset.
    io.run(*voice);
    const std::vector<Probe::Seen> firstBlock = log;
    io.run(*voice);
    io.run(*voice);
    voice->reset();
    // Reset also puts the block parity back to its starting value.
    EXPECT_EQ(voice->getBlockParity(), 0);
    log.clear();
    io.run(*voice);
    ASSERT_EQ(log.size(), firstBlock.size());
    for (std::size_t i = 0; i < log.size(); ++i)
    {
        EXPECT_EQ(log[i].node, firstBlock[i].node);
        // The first block after the reset must match the very first block value for value, so the
        // feedback buffers were cleared too.
        EXPECT_EQ(log[i].first, firstBlock[i].first) << "report " << i;   // the loop's sum starts over
    }
}

TEST_F(QLPolyPatchRunList, StateOneRunsOnceThenOff)
{
    // RUN_ONCE: the layer runs for exactly one block and then the voice itself switches it to OFF.
    voice->setSubnetRunState(kLayer, PATCH_STATE_RUN_ONCE);
    io.run(*voice);
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(voice->getSubnetRunState(kLayer), PATCH_STATE_OFF);
    log.clear();
    io.run(*voice);
    // An OFF layer runs no operators, so no extractor reports anything.
    EXPECT_TRUE(log.empty());
}

// The parity goes 0, 1, 0 across two blocks even though the layer is offline in the second one:
// the voice flips it per block, not per operator run.
TEST_F(QLPolyPatchRunList, ParityFlipsEveryBlockAlsoWhenNothingRuns)
{
    EXPECT_EQ(voice->getBlockParity(), 0);
    io.run(*voice);
    EXPECT_EQ(voice->getBlockParity(), 1);
    voice->setSubnetOnline(kLayer, 0, false);
    io.run(*voice);
    EXPECT_EQ(voice->getBlockParity(), 0);
}

TEST_F(QLPolyPatchRunList, InputOperatorReadsTheEngineInputs)
{
    // A separate Output <- Input network on a fresh voice, probed at the Input's output.
    QLPatchBuilder b(settings.get());
    const int out = b.add(QLOpOutput::kClassId);
    const int input = b.add(QLOpInput::kClassId);
    b.connect(input, 0, out, 0);
    auto other = makeVoice();
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*other, kLayer, b.tree()), QLRESULT_OK);
    std::vector<Probe::Seen> inputLog;
    Probe probe{&inputLog, input, QLIODIR_OUTPUT, 0};
    ASSERT_EQ(other->registerSignalExtractor(kLayer, other->getNodeAt(kLayer, input)->getHandle(), QLIODIR_OUTPUT, 0,
                                             &Probe::record, &probe),
              QLRESULT_OK);
    io.run(*other);
    ASSERT_EQ(inputLog.size(), 1U);
    // The Input operator reports 0.25, the value of channel 0, not -0.5 from channel 1.
    EXPECT_EQ(inputLog[0].first, io.inData[0][0]);   // channel 0 by default
}

//==== fades ====

struct FadeCase
{
    const char* name;
    // Entry k holds the setFadeOutOffline calls made just before faded block k, in order. Blocks
    // beyond the list get no request.
    std::vector<std::vector<int>> requestsBeforeBlock;   // setFadeOutOffline block counts, per block
    // Entry k is the gain (a, b) that faded block k must show. The list's length is how many
    // blocks the fade lasts before the layer is off.
    std::vector<std::pair<double, double>> gains;        // per block: gain at its first frame and towards its end
};

class QLPolyPatchFade : public QLPolyPatchTest, public ::testing::WithParamInterface<FadeCase>
{
};

/** Runs a reference voice and a fading voice on the same patch; the faded block must be the
    reference block times the gain ramp from a towards b. */
void expectFadedBlock(const Io& faded, const Io& reference, double a, double b)
{
    for (int k = 0; k < 2; ++k)
        for (int t = 0; t < kFrames; ++t)
        {
            // Linear ramp that starts at a on frame 0 and approaches b without reaching it. For a
            // = 1.0 and b = 0.75, the middle frame t = kFrames / 2 gets 0.875, and the last frame
            // gets 0.75 + 0.25 / kFrames.
            const double g = a + (b - a) * t / kFrames;
            // The tolerance is tight because both voices run the same deterministic patch; only
            // the gain may differ.
            ASSERT_NEAR(faded.outData[k][static_cast<std::size_t>(t)], g * reference.outData[k][static_cast<std::size_t>(t)],
                        1e-12)
                << "channel " << k << " frame " << t;
        }
}

TEST_P(QLPolyPatchFade, GainFallsBlockByBlockThenLayerGoesOff)
{
    const FadeCase& c = GetParam();
    auto reference = makeVoice();
    auto faded = makeVoice();
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*reference, kLayer, constantPatch(settings.get())), QLRESULT_OK);
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*faded, kLayer, constantPatch(settings.get())), QLRESULT_OK);
    Io ref, out;
    // The Output's gain envelope starts from zero. A few warm-up blocks on both voices give a
    // reference with nonzero samples, so the ramp comparison means something.
    for (int warm = 0; warm < 3; ++warm)   // let the Output's gain envelope rise a little
    {
        ref.run(*reference);
        out.run(*faded);
    }
    for (std::size_t k = 0; k < c.gains.size(); ++k)
    {
        SCOPED_TRACE(testing::Message() << "faded block " << k);
        if (k < c.requestsBeforeBlock.size())
            for (int blocks : c.requestsBeforeBlock[k])
                faded->setFadeOutOffline(kLayer, blocks);
        // During the fade the layer still counts as RUN; it turns OFF only after the last faded
        // block.
        EXPECT_EQ(faded->getSubnetRunState(kLayer), PATCH_STATE_RUN);
        ref.run(*reference);
        out.run(*faded);
        expectFadedBlock(out, ref, c.gains[k].first, c.gains[k].second);
        // Guards against a trivially passing comparison, where both blocks are zero.
        EXPECT_NE(ref.outData[0][kFrames - 1], 0.0);   // the comparison has something to compare
    }
    // After the fade: OFF, no active fade, remaining -1 and a step of 1.0, the record's idle
    // values.
    EXPECT_EQ(faded->getSubnetRunState(kLayer), PATCH_STATE_OFF);
    EXPECT_FALSE(faded->getFadeActive(kLayer));
    EXPECT_EQ(faded->getFadeRemaining(kLayer), -1);
    EXPECT_EQ(faded->getFadeStep(kLayer), 1.0);
    ref.run(*reference);
    out.run(*faded);
    // Once off, the layer writes nothing, so the faded voice's block stays at the zeros Io::run
    // filled in.
    expectFadedBlock(out, ref, 0.0, 0.0);   // off: nothing added
}

INSTANTIATE_TEST_SUITE_P(Table, QLPolyPatchFade,
                         ::testing::Values(
                             FadeCase{"OneBlock", {{1}}, {{1.0, 0.0}}},
                             FadeCase{"FourBlocks", {{4}}, {{1.0, 0.75}, {0.75, 0.5}, {0.5, 0.25}, {0.25, 0.0}}},
                             FadeCase{"LongerRequestKeepsTheCount", {{4}, {10}}, {{1.0, 0.75}, {0.75, 0.5}, {0.5, 0.25}, {0.25, 0.0}}},
                             FadeCase{"ShorterRequestFallsFromTheGainReached", {{4}, {1}}, {{1.0, 0.75}, {0.75, 0.0}}},
                             FadeCase{"TwoRequestsBeforeOneBlockTakeTheShorter", {{3, 2}}, {{1.0, 0.5}, {0.5, 0.0}}},
                             FadeCase{"NoBlocksCountsAsOne", {{0}}, {{1.0, 0.0}}},
                             FadeCase{"ThreeBlocksInSinglePrecisionSteps", {{3}}, {{3 * double(1.0f / 3.0f), 2 * double(1.0f / 3.0f)}, {2 * double(1.0f / 3.0f), double(1.0f / 3.0f)}, {double(1.0f / 3.0f), 0.0}}}),
                         [](const ::testing::TestParamInfo<FadeCase>& info) { return std::string(info.param.name); });

TEST_F(QLPolyPatchTest, GoingOnlineEndsAFadeSoTheNextStartsFromFullGain)
{
    auto reference = makeVoice();
    auto faded = makeVoice();
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*reference, kLayer, constantPatch(settings.get())), QLRESULT_OK);
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*faded, kLayer, constantPatch(settings.get())), QLRESULT_OK);
    Io ref, out;
    // One block of a four-block fade leaves three blocks remaining, which the assert confirms
    // before going online.
    faded->setFadeOutOffline(kLayer, 4);
    ref.run(*reference);
    out.run(*faded);
    ASSERT_EQ(faded->getFadeRemaining(kLayer), 3);

    // Going online mid-fade cancels the fade: the next block plays at full gain and the fade
    // record returns to -1.
    faded->setSubnetOnline(kLayer, 0, true);
    ref.run(*reference);
    out.run(*faded);
    expectFadedBlock(out, ref, 1.0, 1.0);
    EXPECT_EQ(faded->getFadeRemaining(kLayer), -1);
    EXPECT_FALSE(faded->getFadeActive(kLayer));

    // When going offline, the second argument is the fade length in blocks: 2 gives 1 to 0.5, then
    // 0.5 to 0, starting from full gain, not from where the cancelled fade had reached.
    faded->setSubnetOnline(kLayer, 2, false);
    for (const auto& [a, b] : {std::pair{1.0, 0.5}, std::pair{0.5, 0.0}})
    {
        ref.run(*reference);
        out.run(*faded);
        expectFadedBlock(out, ref, a, b);
    }
    EXPECT_EQ(faded->getSubnetRunState(kLayer), PATCH_STATE_OFF);
}

TEST_F(QLPolyPatchTest, EmptyingALayerMidFadeLeavesNoStaleFade)
{
    auto reference = makeVoice();
    auto voice = makeVoice();
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, kLayer, constantPatch(settings.get())), QLRESULT_OK);
    Io ref, out;
    voice->setFadeOutOffline(kLayer, 4);
    out.run(*voice);
    // Emptying the layer must clear its fade record as well; otherwise the next patch loaded there
    // would start mid-fade.
    voice->setSubnetPatchNull(kLayer);
    EXPECT_FALSE(voice->getFadeActive(kLayer));
    EXPECT_EQ(voice->getFadeRemaining(kLayer), -1);

    // The reference is loaded only now, so both voices' Outputs start their gain envelopes
    // together. Full gain on all three blocks shows no leftover fade.
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, kLayer, constantPatch(settings.get())), QLRESULT_OK);
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*reference, kLayer, constantPatch(settings.get())), QLRESULT_OK);
    for (int k = 0; k < 3; ++k)
    {
        ref.run(*reference);
        out.run(*voice);
        expectFadedBlock(out, ref, 1.0, 1.0);
    }
}

TEST_F(QLPolyPatchTest, OfflineWithoutFadeStopsAtOnce)
{
    auto voice = makeVoice();
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, kLayer, constantPatch(settings.get())), QLRESULT_OK);
    // With a fade length of 0 the layer goes OFF at once, unlike setFadeOutOffline, where 0 still
    // fades over one block.
    voice->setSubnetOnline(kLayer, 0, false);
    EXPECT_EQ(voice->getSubnetRunState(kLayer), PATCH_STATE_OFF);
    EXPECT_FALSE(voice->getSubnetOnline(kLayer));
    // A layer without analysis never goes online.
    voice->setSubnetOnline(1, 0, true);
    EXPECT_EQ(voice->getSubnetRunState(1), PATCH_STATE_OFF);
}

TEST_F(QLPolyPatchTest, SwapCarriesStatesBuffersAndFadeRecords)
{
    auto reference = makeVoice();
    auto voice = makeVoice();
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*reference, kLayer, constantPatch(settings.get())), QLRESULT_OK);
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, kLayer, constantPatch(settings.get())), QLRESULT_OK);
    // The staging layer is the last one; the swap moves layer 0's contents there.
    const int staging = settings.get()->layerCount - 1;
    const int execLength = voice->getExecBufferLength(kLayer);
    ASSERT_GT(execLength, 0);

    Io ref, out;
    // After one block of a four-block fade, three blocks remain, and the swap must carry that
    // count along.
    voice->setFadeOutOffline(kLayer, 4);
    ref.run(*reference);
    out.run(*voice);
    voice->swapSubnetLayers(kLayer, staging);
    // After the swap, the run state, prepared buffer length, Output index and fade all live in the
    // staging layer. Layer 0 is left empty: OFF, length 0, no Output (-1).
    EXPECT_EQ(voice->getSubnetRunState(kLayer), PATCH_STATE_OFF);
    EXPECT_EQ(voice->getSubnetRunState(staging), PATCH_STATE_RUN);
    EXPECT_EQ(voice->getExecBufferLength(staging), execLength);
    EXPECT_EQ(voice->getExecBufferLength(kLayer), 0);
    EXPECT_EQ(voice->getOutputOperatorIndex(staging, false), 0);
    EXPECT_EQ(voice->getOutputOperatorIndex(kLayer, false), -1);
    EXPECT_EQ(voice->getFadeRemaining(staging), 3);
    // The fade continues from where it was before the swap, at 0.75, and still ends after the
    // three remaining blocks.
    for (const auto& [a, b] : {std::pair{0.75, 0.5}, std::pair{0.5, 0.25}, std::pair{0.25, 0.0}})
    {
        ref.run(*reference);
        out.run(*voice);
        expectFadedBlock(out, ref, a, b);
    }
    EXPECT_EQ(voice->getSubnetRunState(staging), PATCH_STATE_OFF);
}

TEST_F(QLPolyPatchTest, OfflineAndOnlineAgainRestartsTheRunningLayers)
{
    auto voice = makeVoice();
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, kLayer, constantPatch(settings.get())), QLRESULT_OK);
    // Taking the whole voice offline and back online restores RUN only on layers that hold a
    // patch; the empty layer 1 stays OFF.
    voice->setOnline(false);
    voice->setOnline(true);
    EXPECT_EQ(voice->getSubnetRunState(kLayer), PATCH_STATE_RUN);
    EXPECT_EQ(voice->getSubnetRunState(1), PATCH_STATE_OFF);
    Io out;
    for (int k = 0; k < 4; ++k)
        out.run(*voice);
    // Four blocks let the restarted Output's envelope rise enough to produce a nonzero last
    // sample.
    EXPECT_NE(out.outData[0][kFrames - 1], 0.0);
}

/** An operator with more input ports than a descriptor addresses; it records what a block
    hands it. */
class QLWideTestOperator : public QLOperator
{
public:
    // Four inputs more than an execution descriptor can address, so some connections fall outside
    // what a block hands over.
    static constexpr int kInputs = QLOpExecDesc::kMaxPorts + 4;
    // One output and kInputs inputs.
    explicit QLWideTestOperator(const QLRenderEngineAttributes* engine) : QLOperator(engine) { setPortCounts(1, kInputs); }
    QLOperator* ptrCopy() const override { return new QLWideTestOperator(*this); }
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override
    {
        // Records how many inputs the voice handed over and the sum of their first samples, and
        // fills the output with 1.0 before passing on to the base class.
        inputsSeen = nIn;
        sumOfFirstSamples = 0.0;
        for (int j = 0; j < nIn; ++j)
            sumOfFirstSamples += in[j][0];
        if (nOut > 0)
            std::fill(out[0], out[0] + frames, 1.0);
        QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
    }
    // The -1 values show that processIO never ran.
    int inputsSeen = -1;
    double sumOfFirstSamples = -1.0;
};

TEST_F(QLPolyPatchTest, InputSetsStayWithinTheirFixedSizeWhateverThePortCount)
{
    auto voice = makeVoice();
    // The layer is built by hand, with no builder: node 0 Output, node 1 Constant, node 2 the wide
    // operator, which the voice then holds.
    voice->addNode(kLayer, new QLOpOutput(settings.get()));
    voice->addNode(kLayer, new QLOpConstantPcm(settings.get()));
    auto* wide = new QLWideTestOperator(settings.get());
    voice->addNode(kLayer, wide);
    // The Constant feeds wide input 3, inside the addressable range, and also the last wide input,
    // which is outside it.
    ASSERT_TRUE(voice->makeConnection(kLayer, 1, 0, 2, 3, 0));
    ASSERT_TRUE(voice->makeConnection(kLayer, 1, 0, 2, QLWideTestOperator::kInputs - 1, 0));   // beyond the sets
    ASSERT_TRUE(voice->makeConnection(kLayer, 2, 0, 0, 0, 0));
    // Analysis from the Output at node 0, then load completion, then online: the steps that make
    // the hand-built layer runnable, in the order used here.
    voice->getPatchAnalysisInfoFromNode(kLayer, 0);
    voice->applyLoadCompleted(kLayer);
    voice->setSubnetOnline(kLayer, 0, true);
    Io io;
    io.run(*voice);   // AddressSanitizer: no address set is written or read past its 16 entries
    // The voice hands the operator at most kMaxPorts inputs, however many ports it declares.
    EXPECT_EQ(wide->inputsSeen, QLOpExecDesc::kMaxPorts);
    // Only input 3 contributes; the connection beyond the addressable range is never seen in the
    // block.
    EXPECT_EQ(wide->sumOfFirstSamples, 1.0);   // port 3 carries the constant, the others silence
}

// Two biquads of which neither reads the other in the block run side by side: the run list
// puts them next to each other and marks the pair, wherever the network had them. A biquad
// that filters another's output is never paired with it.
TEST_F(QLPolyPatchTest, IndependentBiquadsArePairedInTheRunList)
{
    QLPatchBuilder b(settings.get());
    const int out = b.add(QLOpOutput::kClassId);
    const int sum = b.add(QLOpSum::kClassId);
    ASSERT_EQ(b.op(sum).setPortCount(QLIODIR_INPUT, 3), 1);
    const int osc = b.add(QLOpOscillator::kClassId);
    const int freq = b.add(QLOpConstantPcm::kClassId);
    // A fixed 110 drives the oscillator's frequency; each filter gets its own constant corner,
    // 300, 600 or 900.
    b.op(freq).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, 110.0);
    b.connect(freq, 0, osc, QLOpOscillator::kInFrequency);
    int filters[3];
    for (int k = 0; k < 3; ++k)
    {
        filters[k] = b.add(QLOpBiquad::kClassId);
        b.connect(filters[k], QLOpBiquad::kOutSignal, sum, k);
        const int corner = b.add(QLOpConstantPcm::kClassId);
        b.op(corner).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, 300.0 * (k + 1));
        b.connect(corner, 0, filters[k], QLOpBiquad::kInCenterFreq);
    }
    // Filters 0 and 1 both read the oscillator directly and could run side by side. Filter 2 reads
    // filter 0's output within the block, so it cannot run beside filter 0.
    b.connect(osc, 0, filters[0], QLOpBiquad::kInSignal).connect(osc, 0, filters[1], QLOpBiquad::kInSignal);
    b.connect(filters[0], QLOpBiquad::kOutSignal, filters[2], QLOpBiquad::kInSignal);   // a chain
    b.connect(sum, 0, out, QLOpOutput::kInMono);
    auto voice = makeVoice();
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, kLayer, b.tree()), QLRESULT_OK);
    auto* info = dynamic_cast<QLPolyPatchInfo*>(voice->getPatchAnalysisInfo(kLayer).get());
    ASSERT_NE(info, nullptr);
    const auto& entries = info->getRunEntries();
    int pairs = 0;
    // The bound e + 1 < size keeps entries[e + 1] inside the list when a pair flag is found.
    for (std::size_t e = 0; e + 1 < entries.size(); ++e)
        if (entries[e].pairedWithNext)
        {
            ++pairs;
            EXPECT_EQ(entries[e].classId, QLOpBiquad::kClassId);
            EXPECT_EQ(entries[e + 1].classId, QLOpBiquad::kClassId);
            const std::set<int> pair{entries[e].desc->nodeIndex, entries[e + 1].desc->nodeIndex};
            // The one allowed pair is filter 1 with filter 0 or with filter 2, so it holds exactly
            // one of 0 and 2, never both.
            EXPECT_EQ(pair.count(filters[0]) + pair.count(filters[2]), 1u) << "a chain is never a pair";
        }
    // Of the three biquads, exactly one pair is expected.
    EXPECT_EQ(pairs, 1);
    // Every input read in the block still follows its source.
    std::map<int, std::size_t> at;
    // Maps each node to its position in the run list, for the ordering check below.
    for (std::size_t e = 0; e < entries.size(); ++e)
        at[entries[e].desc->nodeIndex] = e;
    for (std::size_t e = 0; e < entries.size(); ++e)
        for (int port = 0; port < entries[e].desc->inputCount; ++port)
        {
            const int source = entries[e].desc->inputSrcNodes.itemAt(port);
            // A negative source means an unconnected port. Late inputs read the previous block, so
            // only on-time inputs need their source earlier in the list.
            if (source >= 0 && entries[e].desc->inputLateFlags.itemAt(port) == 0)
                EXPECT_LT(at[source], e) << "node " << entries[e].desc->nodeIndex << " port " << port;
        }
}

//==== the audio thread's rules ====

TEST_F(QLPolyPatchTest, ProcessAllocatesNothingAndTakesNoLock)
{
    QLPatchBuilder b(settings.get());
    const int out = b.add(QLOpOutput::kClassId);
    const int osc = b.add(QLOpOscillator::kClassId);
    const int noise = b.add(QLOpNoise::kClassId);
    const int sum = b.add(QLOpSum::kClassId);
    const int product = b.add(QLOpProduct::kClassId);
    const int wire = b.add(QLOpPassThrough::kClassId);
    const int input = b.add(QLOpInput::kClassId);
    ASSERT_EQ(b.op(sum).setPortCount(QLIODIR_INPUT, 4), 1);
    // The network mixes an oscillator, noise, the host input and a feedback wire through a
    // Product, so many kinds of operator run under the count.
    b.connect(osc, 0, sum, 0).connect(noise, 0, sum, 1).connect(input, 0, sum, 2).connect(wire, 0, sum, 3);
    b.connect(sum, 0, product, 0).connect(product, 0, wire, 0).connect(wire, 0, out, 0);
    // Sum input 0 is mapped to variable 0, so a control value is read while blocks run.
    b.mapInput(sum, 0, 0, 0.5);
    std::vector<std::unique_ptr<QLControlValue>> values;   // declared first: the voice borrows them
    QLVector<QLControlValue*> controls;
    for (int i = 0; i < 16; ++i)
    {
        values.push_back(std::make_unique<QLControlValue>());
        controls.setItemAt(i, values.back().get());
    }
    auto voice = makeVoice();
    voice->setVariableControllerValues(&controls);
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, kLayer, b.tree()), QLRESULT_OK);
    // Layer 1 runs the constant patch beside layer 0 and is faded out while the counter watches.
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, 1, constantPatch(settings.get())), QLRESULT_OK);
    Io io;
    {
        // The counter counts only while it exists, so the setup above, including all loading, is
        // not counted.
        QLAllocationCounter counter;
        for (int k = 0; k < 8; ++k)
        {
            // A three-block fade started before block 2 ends by block 4, well inside the eight
            // counted blocks.
            if (k == 2)
                voice->setFadeOutOffline(1, 3);   // a fade starts, runs and ends inside the count
            io.run(*voice);
        }
        // Ending the part and querying sustain are also done under the count, followed by one more
        // block.
        voice->setPartOff();
        voice->getSustainCompleted();
        io.run(*voice);
        EXPECT_EQ(counter.getAllocations(), 0);
        EXPECT_EQ(counter.getFrees(), 0);
        EXPECT_EQ(counter.getLocks(), 0);
    }
    // Confirms that the fade counted above really finished and switched layer 1 off.
    EXPECT_EQ(voice->getSubnetRunState(1), PATCH_STATE_OFF);
    {
        QLAllocationCounter probe;   // the counter does see allocations and frees
        // Fetching a variable name and dropping the last reference to it must show both an
        // allocation and a free; otherwise the zero counts above would prove nothing.
        QLSmartPtr<QLString> copy = voice->getVariableNameShort(kLayer, 0);
        copy = QLSmartPtr<QLString>();
        EXPECT_GT(probe.getAllocations(), 0);
        EXPECT_GT(probe.getFrees(), 0);
    }
    // Under ThreadSanitizer locks cannot be counted, so only the lock check is skipped; the
    // allocation checks above have already run.
    if (!QLAllocationCounter::canCountLocks())
        GTEST_SKIP() << "locks are not counted under ThreadSanitizer";
    QLAllocationCounter probe;   // the counter sees a lock when one is taken
    // Taking the engine lock once must register, so a zero lock count during processing is
    // meaningful.
    settings.get()->engineLock.lock();
    settings.get()->engineLock.unlock();
    EXPECT_GT(probe.getLocks(), 0);
}

//==== loading data, attributes, variables ====

struct PatchDataCase
{
    const char* name;
    // Builds the object passed to setSubnetPatchData, using the test's builder where the case
    // needs a real network.
    std::function<QLSmartPtr<QLObject>(QLPatchBuilder&)> make;
    // The result setSubnetPatchData must return for that object.
    std::int32_t result;
};

class QLPolyPatchData : public QLPolyPatchTest, public ::testing::WithParamInterface<PatchDataCase>
{
};

TEST_P(QLPolyPatchData, AnswersAndLoadsOnlyAValidPatch)
{
    const PatchDataCase& c = GetParam();
    QLPatchBuilder b(settings.get());
    // The builder holds a two-node network, Constant then Output, which the valid cases pack in
    // different ways.
    const int tone = b.add(QLOpConstantPcm::kClassId);
    b.connect(tone, 0, b.add(QLOpOutput::kClassId), 0);
    auto voice = makeVoice();
    // The layer already holds a patch before the call, so a refused load must also drop the old
    // patch rather than keep it.
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, kLayer, constantPatch(settings.get())), QLRESULT_OK);
    // Output printed during the load is captured and discarded so it does not clutter the test
    // log.
    testing::internal::CaptureStdout();
    EXPECT_EQ(voice->setSubnetPatchData(c.make(b), kLayer), c.result);
    testing::internal::GetCapturedStdout();
    if (c.result == QLRESULT_OK)
        EXPECT_EQ(voice->getNodeCount(kLayer), 2);
    else
    {
        EXPECT_FALSE(voice->getIsSubnetLoaded(kLayer));   // never a half-loaded or an old patch
        EXPECT_EQ(voice->getOutputOperatorIndex(kLayer, false), -1);
    }
}

// Two valid forms (chunk tree and its packed bytes) and a damaged-checksum copy are expected to
// load. Null, unparsable bytes, an empty block, an object of another class, an invalid tree and a
// tree of another kind are refused with BAD_DATA.
INSTANTIATE_TEST_SUITE_P(Objects, QLPolyPatchData,
                         ::testing::Values(
                             PatchDataCase{"Tree", [](QLPatchBuilder& b) { return QLSmartPtr<QLObject>(b.tree()); }, QLRESULT_OK},
                             PatchDataCase{"PackedBytes", [](QLPatchBuilder& b) { return QLSmartPtr<QLObject>(b.dataBlock()); }, QLRESULT_OK},
                             PatchDataCase{"Null", [](QLPatchBuilder&) { return QLSmartPtr<QLObject>(); }, QLRESULT_BAD_DATA},
                             PatchDataCase{"UnparsableBytes",
                                           [](QLPatchBuilder&) {
                                               const char junk[] = "this is no chunk tree at all, only text";
                                               return QLSmartPtr<QLObject>(new QLDataBlock(junk, sizeof junk, 1));
                                           },
                                           QLRESULT_BAD_DATA},
                             PatchDataCase{"EmptyBlock", [](QLPatchBuilder&) { return QLSmartPtr<QLObject>(new QLDataBlock()); },
                                           QLRESULT_BAD_DATA},
                             PatchDataCase{"DamagedChecksumStillStructurallyValid",
                                           [](QLPatchBuilder& b) {
                                               // A copy of the builder's packed bytes, whose last
                                               // byte is flipped below.
                                               std::vector<std::uint8_t> bytes = b.bytes();
                                               bytes.back() ^= 0xFF;   // the checksum is not checked for patch data
                                               return QLSmartPtr<QLObject>(new QLDataBlock(bytes.data(), std::int32_t(bytes.size()), 1));
                                           },
                                           QLRESULT_OK},
                             PatchDataCase{"WrongClass", [](QLPatchBuilder&) { return QLSmartPtr<QLObject>(new QLNetNode()); },
                                           QLRESULT_BAD_DATA},
                             PatchDataCase{"InvalidTree",
                                           [](QLPatchBuilder&) {
                                               const std::uint8_t bad[20] = {};
                                               return QLSmartPtr<QLObject>(new QLRiffPacker(bad, sizeof bad, 0));
                                           },
                                           QLRESULT_BAD_DATA},
                             PatchDataCase{"TreeOfAnotherKind",
                                           [](QLPatchBuilder&) { return QLSmartPtr<QLObject>(new QLRiffPacker(ql_fourcc("meta"))); },
                                           QLRESULT_BAD_DATA}),
                         [](const ::testing::TestParamInfo<PatchDataCase>& info) { return std::string(info.param.name); });

TEST_F(QLPolyPatchTest, SetNodeAttributeByType)
{
    auto voice = makeVoice();
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, kLayer, constantPatch(settings.get())), QLRESULT_OK);
    // Node 1 is the Constant in constantPatch; attributes are addressed by the node's handle.
    const std::int64_t constant = voice->getNodeAt(kLayer, 1)->getHandle();
    const double value = 3.5;
    EXPECT_EQ(voice->setNodeAttribute(kLayer, constant, QLOpConstantPcm::kAttrValue, QLPARAM_CONTINUOUS, &value, {}),
              QLRESULT_OK);
    EXPECT_EQ(dynamic_cast<QLOperator*>(voice->getNodeAt(kLayer, 1))->getAttributeFloatValue(QLOpConstantPcm::kAttrValue), 3.5);
    // An unknown parameter type, a null value and a missing handle are each answered without a
    // crash: UNEXPECTED for the first two and OK for the missing node, where nothing is changed.
    EXPECT_EQ(voice->setNodeAttribute(kLayer, constant, 0, static_cast<QLParameterType>(5), &value, {}), QLRESULT_UNEXPECTED);
    EXPECT_EQ(voice->setNodeAttribute(kLayer, constant, 0, QLPARAM_CONTINUOUS, nullptr, {}), QLRESULT_UNEXPECTED);
    EXPECT_EQ(voice->setNodeAttribute(kLayer, -12345, 0, QLPARAM_CONTINUOUS, &value, {}), QLRESULT_OK);   // no such node
    // An array count larger than the data given is refused, never read past.
    const std::int32_t count = 1000;
    const double two[2] = {0.1, 0.2};
    // Two elements of sizeof(double) bytes each.
    QLSmartPtr<QLObject> data(new QLDataBlock(two, 2, sizeof(double)));
    EXPECT_EQ(voice->setNodeAttribute(kLayer, constant, 0, QLPARAM_FLOAT_ARRAY, &count, data), QLRESULT_UNEXPECTED);
    // A breakpoint count with no data at all is refused as well.
    EXPECT_EQ(voice->setNodeAttribute(kLayer, constant, 0, QLPARAM_BREAKPOINTS, &count, {}), QLRESULT_UNEXPECTED);
}

TEST_F(QLPolyPatchTest, SignalExtractorOnMissingNodeAnswers6)
{
    auto voice = makeVoice();
    // For a handle no node has, registering and removing both answer ACCEPTED.
    EXPECT_EQ(voice->registerSignalExtractor(kLayer, 42, QLIODIR_INPUT, 0, &Probe::record, nullptr), QLRESULT_ACCEPTED);
    EXPECT_EQ(voice->removeSignalExtractor(kLayer, 42, QLIODIR_INPUT, 0, &Probe::record, nullptr), QLRESULT_ACCEPTED);
}

TEST_F(QLPolyPatchTest, VariablesUsedOnlyInSoundingSlotLayers)
{
    auto voice = makeVoice();
    const int staging = settings.get()->layerCount - 1;
    QLPatchBuilder b(settings.get());
    const int sum = b.add(QLOpSum::kClassId);
    b.connect(sum, 0, b.add(QLOpOutput::kClassId), 0);
    // Sum input 0 is mapped to variable 7, so the patch uses variable 7 and no other.
    b.mapInput(sum, 0, 7);
    QLSmartPtr<QLRiffPacker> patch = b.tree();
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, staging, patch), QLRESULT_OK);
    // The per-layer query sees the variable in the staging layer, but the voice-wide query ignores
    // that layer.
    EXPECT_TRUE(voice->getVarUsedInLayer(staging, 7));
    EXPECT_FALSE(voice->getVarUsed(7));   // the staging layer never counts
    // The false argument loads layer 1 without putting it online, and an OFF layer does not count
    // either.
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, 1, patch, false), QLRESULT_OK);
    EXPECT_FALSE(voice->getVarUsed(7));   // nor a layer that is off
    voice->setSubnetOnline(1, 0, true);
    // Once layer 1 is online, variable 7 counts as used. Variable 6 was never mapped, so it stays
    // unused.
    EXPECT_TRUE(voice->getVarUsed(7));
    EXPECT_FALSE(voice->getVarUsed(6));
}

TEST_F(QLPolyPatchTest, StackMappedVarsMovesUsedVariablesDown)
{
    std::vector<std::unique_ptr<QLControlValue>> values;   // declared first: the voice borrows them
    QLVector<QLControlValue*> controls;
    for (int i = 0; i < 16; ++i)
    {
        values.push_back(std::make_unique<QLControlValue>());
        controls.setItemAt(i, values.back().get());
    }
    auto voice = makeVoice();
    voice->setVariableControllerValues(&controls);
    QLPatchBuilder b(settings.get());
    const int sum = b.add(QLOpSum::kClassId);
    b.connect(sum, 0, b.add(QLOpOutput::kClassId), 0);
    ASSERT_EQ(b.op(sum).setPortCount(QLIODIR_INPUT, 3), 1);
    // Inputs 0 and 2 use variable 5 and input 1 uses variable 2, so the used variables are {2, 5}.
    b.mapInput(sum, 0, 5).mapInput(sum, 1, 2).mapInput(sum, 2, 5);
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, kLayer, b.tree()), QLRESULT_OK);
    // Used variables are renumbered from 0 in ascending order, 2 to 0 and 5 to 1, and both ports
    // that shared 5 now share 1.
    voice->stackMappedVars(kLayer);
    const QLNetNode* node = voice->getNodeAt(kLayer, sum);
    EXPECT_EQ(node->getInputPortParamNum(0), 1);
    EXPECT_EQ(node->getInputPortParamNum(1), 0);
    EXPECT_EQ(node->getInputPortParamNum(2), 1);
}

TEST_F(QLPolyPatchTest, VariableNamesOutsideTheSixteenAreNull)
{
    auto voice = makeVoice();
    // The voice offers variables 0 to 15: index 15 has a name, while 16, -1 and layer 9 all yield
    // null.
    EXPECT_TRUE(voice->getVariableNameShort(kLayer, 15));
    EXPECT_FALSE(voice->getVariableNameShort(kLayer, 16));
    EXPECT_FALSE(voice->getVariableDesc(kLayer, -1));
    EXPECT_FALSE(voice->getVariableNameShort(9, 0));
}

TEST_F(QLPolyPatchTest, GetOutputOperatorIndexCreatesOnRequest)
{
    auto voice = makeVoice();
    EXPECT_EQ(voice->getOutputOperatorIndex(kLayer, false), -1);
    // Asking with create = true on an empty layer adds an Output as node 0; asking again returns
    // the same node instead of adding a second one.
    EXPECT_EQ(voice->getOutputOperatorIndex(kLayer, true), 0);
    EXPECT_STREQ(voice->getNodeAt(kLayer, 0)->getClassName(), "QLOpOutput");
    EXPECT_EQ(voice->getOutputOperatorIndex(kLayer, true), 0);   // made once
    // An out-of-range layer yields -1 even when creation is requested.
    EXPECT_EQ(voice->getOutputOperatorIndex(17, true), -1);
}

//==== the delay from the host's input ====

struct InputLatencyCase
{
    const char* name;
    // Builds on b, whose node 0 is the Output; answers the node wired into its mono input.
    std::function<int(QLPatchBuilder&)> build;
    // The expected latency of the layer, in frames.
    int frames;
};

class QLPolyPatchInputLatency : public QLPolyPatchTest, public ::testing::WithParamInterface<InputLatencyCase>
{};

TEST_P(QLPolyPatchInputLatency, IsTheLeastDelayOfAnyRouteFromAnInput)
{
    QLPatchBuilder b(settings.get());
    const int out = b.add(QLOpOutput::kClassId);
    b.connect(GetParam().build(b), 0, out, QLOpOutput::kInMono);
    auto voice = makeVoice();
    // Before any analysis the latency is 0.
    EXPECT_EQ(voice->getLayerInputLatency(kLayer), 0);   // nothing analysed yet
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, kLayer, b.tree()), QLRESULT_OK);
    EXPECT_EQ(voice->getLayerInputLatency(kLayer), GetParam().frames);
}

/** A two-input Sum of a and b, in that port order (a is reached first). */
int sumOf(QLPatchBuilder& b, int a, int c)
{
    const int sum = b.add(QLOpSum::kClassId);
    b.op(sum).setPortCount(QLIODIR_INPUT, 2);
    b.connect(a, 0, sum, 0).connect(c, 0, sum, 1);
    return sum;
}

// Inserts a FreqTweaker step after source and returns the step, so its route adds the step's
// delay.
int spectral(QLPatchBuilder& b, int source)
{
    const int step = b.add(QLOpFreqTweaker::kClassId);
    b.connect(source, 0, step, QLOpFreqTweaker::kInSignal);
    return step;
}

// Expected delays: no Input or a direct Input gives 0, and one spectral step gives its
// kStepFrames. Where the Input reaches the Sum again after the step, that second route reads one
// block late, so both arrive together after kBlockFrames. If the Input reaches the Sum first, the
// least delay is 0. In the feedback loop the Input passes the step once.
INSTANTIATE_TEST_SUITE_P(
    Routes, QLPolyPatchInputLatency,
    ::testing::Values(
        InputLatencyCase{"NoInput", [](QLPatchBuilder& b) { return b.add(QLOpConstantPcm::kClassId); }, 0},
        InputLatencyCase{"InputStraightIn", [](QLPatchBuilder& b) { return b.add(QLOpInput::kClassId); }, 0},
        InputLatencyCase{"ThroughASpectralStep",
                         [](QLPatchBuilder& b) { return spectral(b, b.add(QLOpInput::kClassId)); },
                         QLOpFreqTweaker::kStepFrames},
        // The input reached again is read a block late, as long as the spectral step: the two
        // routes arrive together.
        InputLatencyCase{"SpectralStepBesideTheInputReadLate",
                         [](QLPatchBuilder& b) {
                             const int in = b.add(QLOpInput::kClassId);
                             return sumOf(b, spectral(b, in), in);
                         },
                         QLPolyPatch::kBlockFrames},
        // The input reached first arrives at once; the spectral route reads it late: the least.
        InputLatencyCase{"TheEarliestRouteCounts",
                         [](QLPatchBuilder& b) {
                             const int in = b.add(QLOpInput::kClassId);
                             return sumOf(b, in, spectral(b, in));
                         },
                         0},
        // A spectral step inside a feedback loop: the input's own route passes it once.
        InputLatencyCase{"AroundAFeedbackLoop",
                         [](QLPatchBuilder& b) {
                             const int in = b.add(QLOpInput::kClassId);
                             const int wire = b.add(QLOpPassThrough::kClassId);
                             const int sum = sumOf(b, wire, in);
                             const int step = spectral(b, sum);
                             b.connect(step, 0, wire, 0);
                             return step;
                         },
                         QLOpFreqTweaker::kStepFrames}),
    [](const ::testing::TestParamInfo<InputLatencyCase>& info) { return std::string(info.param.name); });

TEST_F(QLPolyPatchTest, CompressorSettingsReachSoundingOutputs)
{
    auto voice = makeVoice();
    // Before any patch is loaded the threshold reads 0.0.
    EXPECT_EQ(voice->getCompressorThreshold(), 0.0);
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, kLayer, constantPatch(settings.get())), QLRESULT_OK);
    // Set after loading, the settings must reach the Output already in layer 0.
    voice->setCompressorThreshold(0.5);
    voice->setCompressorRolloff(0.25);
    voice->setCompressorPreVolume(2.0);
    const auto* output = dynamic_cast<QLOpOutput*>(voice->getNodeAt(kLayer, 0));
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->getCompressorThreshold(), voice->getCompressorThreshold());
    EXPECT_EQ(output->getCompressorRolloff(), voice->getCompressorRolloff());
    EXPECT_EQ(output->getCompressorPreVolume(), voice->getCompressorPreVolume());
}

TEST_F(QLPolyPatchTest, CopyHasTheNetworkButNoWorkingStorage)
{
    auto voice = makeVoice();
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, kLayer, constantPatch(settings.get())), QLRESULT_OK);
    // The copy receives the network and run states but no prepared buffers: its buffer length is
    // 0.
    std::unique_ptr<QLPolyPatch> copy(voice->ptrCopy());
    EXPECT_STREQ(copy->getClassName(), "QLPolyPatch");
    EXPECT_EQ(copy->getNodeCount(kLayer), 2);
    EXPECT_EQ(copy->getSubnetRunState(kLayer), PATCH_STATE_RUN);
    EXPECT_EQ(copy->getExecBufferLength(kLayer), 0);
    Io io;
    // With no prepared buffers the copy runs nothing, so its output stays at the zeros Io::run
    // wrote.
    io.run(*copy);   // nothing prepared: nothing runs, nothing shared with the original
    EXPECT_EQ(io.outData[0][0], 0.0);
}

}   // namespace poly_patch_test

namespace poly_patch_test {

// Layer-edit fixture: the voice is given all sixteen control values before any layer is loaded, so
// variable edits have values to work on.
class QLPolyPatchLayerEdits : public QLPolyPatchTest
{
protected:
    void SetUp() override
    {
        // The control values fill indices 0 to 15, matching the sixteen variables the voice
        // offers.
        for (int i = 0; i < 16; ++i)
        {
            values.push_back(std::make_unique<QLControlValue>());
            controls.setItemAt(i, values.back().get());
        }
        voice = makeVoice();
        voice->setVariableControllerValues(&controls);
    }

    std::vector<std::unique_ptr<QLControlValue>> values;   // declared before the voice that borrows them
    QLVector<QLControlValue*> controls;
    std::unique_ptr<QLPolyPatch> voice;
};

TEST_F(QLPolyPatchLayerEdits, ExposeMapsScaledRoutedInputsFromTheLastOperatorBack)
{
    QLPatchBuilder b(settings.get());
    const int out = b.add(QLOpOutput::kClassId);
    const int product = b.add(QLOpProduct::kClassId);
    const int sum = b.add(QLOpSum::kClassId);
    const int c0 = b.add(QLOpConstantPcm::kClassId);
    const int c1 = b.add(QLOpConstantPcm::kClassId);
    const int c2 = b.add(QLOpConstantPcm::kClassId);
    ASSERT_EQ(b.op(sum).setPortCount(QLIODIR_INPUT, 3), 1);
    b.connect(c0, 0, sum, 0).connect(c1, 0, sum, 1).connect(c2, 0, sum, 2);
    b.connect(sum, 0, product, 0).connect(product, 0, out, 0);
    // Sum input 1 gets a tiny scale, which the expose pass treats as unmapped.
    b.op(sum).setInputPortScalar(1, 0.01);   // below the threshold: unmapped
    // Sum input 2 starts out mapped to variable 9; expose renumbers it.
    b.mapInput(sum, 2, 9, 0.5);
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, kLayer, b.tree()), QLRESULT_OK);
    // The numbering starts from the operator nearest the Output and works back: Product input 0
    // gets 0, then Sum input 0 gets 1, Sum input 1 is skipped, and Sum input 2 gets 2 in place of
    // its old 9.
    voice->exposeMaxParameters(kLayer);
    EXPECT_EQ(voice->getNodeAt(kLayer, out)->getInputPortParamNum(0), -1);   // the Output does not scale its input
    EXPECT_EQ(voice->getNodeAt(kLayer, product)->getInputPortParamNum(0), 0);
    EXPECT_EQ(voice->getNodeAt(kLayer, sum)->getInputPortParamNum(0), 1);
    EXPECT_EQ(voice->getNodeAt(kLayer, sum)->getInputPortParamNum(1), -1);
    EXPECT_EQ(voice->getNodeAt(kLayer, sum)->getInputPortParamNum(2), 2);
    EXPECT_GT(voice->getExecBufferLength(kLayer), 0);   // still prepared: the layer runs on
}

TEST_F(QLPolyPatchLayerEdits, RepairConnectsTheFirstCandidateAfterTheOutput)
{
    QLPatchBuilder b(settings.get());
    b.add(QLOpOutput::kClassId);
    // The nodes are Output, Constant, Sum, Constant. Only the Sum has an input, so it is the first
    // candidate after the Output.
    b.add(QLOpConstantPcm::kClassId);   // no input: not a candidate
    const int sum = b.add(QLOpSum::kClassId);
    b.add(QLOpConstantPcm::kClassId);
    // Loaded from the tree without any connections, so the Output starts with nothing routed to
    // its input.
    ASSERT_EQ(voice->setSubnetPatchRiff(b.tree(), kLayer), QLRESULT_OK);
    EXPECT_TRUE(voice->repairPatchConnectivityToNode(kLayer, 0, 2, false));
    // After the repair, the Output's input 0 is routed from the Sum, node 2.
    const QLNetRoute* route = voice->getRouteToPort(kLayer, 0, 0);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->srcNode, sum);

    QLPatchBuilder small(settings.get());
    small.add(QLOpOutput::kClassId);
    small.add(QLOpSum::kClassId);
    // A two-node layer: Output and Sum.
    ASSERT_EQ(voice->setSubnetPatchRiff(small.tree(), 1), QLRESULT_OK);
    EXPECT_FALSE(voice->repairPatchConnectivityToNode(1, 0, 2, false));   // fewer than 3 nodes
}

}   // namespace poly_patch_test
