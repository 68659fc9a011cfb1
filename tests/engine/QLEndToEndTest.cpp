// The plug-in's bring-up, headless: engine, host format, init(1), one renderer with one voice at
// volume 1, started; a patch written by the voice's own writer is loaded through the engine's
// event work and host blocks are pushed and pulled as the host would. Besides the tone patches,
// a patch of each further operator class loads and renders.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/QLRenderEngine.h"
#include "operators/QLOpAdsrEnvelope.h"
#include "operators/QLOpBiquad.h"
#include "operators/QLOpDelay.h"
#include "operators/QLOpEnvFollower.h"
#include "operators/QLOpExponential.h"
#include "operators/QLOpFreqTweaker.h"
#include "operators/QLOpGate.h"
#include "operators/QLOpPitchTracker.h"
#include "operators/QLOpProduct.h"
#include "operators/QLOpPulseWidthModulator.h"
#include "operators/QLOpQuethra.h"
#include "operators/QLOpRouter.h"
#include "operators/QLOpSampleHold.h"
#include "operators/QLOpSampler.h"
#include "operators/QLOpSignalShaper.h"
#include "operators/QLOpSmoother.h"
#include "operators/QLOpSum.h"
#include "operators/QLOpTimeSequencer.h"
#include "operators/QLOpValueSequencer.h"
#include "tests/engine/QLRenderEngineTestSupport.h"

namespace quorlane {
namespace end_to_end_test {

constexpr double kRate = 48000.0;
constexpr int kHostBlock = 256;
constexpr int kRiseFrames = 2400;   // the Output operator's default rise time, 0.05 s at 48 kHz

/** A 440 Hz sine through a 2 kHz low-pass biquad, the spectral tweaker (stretch by 1, which
    passes it through), an ADSR envelope and an exponential envelope, both held on by a constant
    trigger, into a sum with a trace of the ADSR output's envelope follower, into the Output. */
std::vector<std::uint8_t> envelopeFilterSpectralPatch(const QLRenderEngineAttributes* engine)
{
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int osc = b.add(QLOpOscillator::kClassId);
    const int pitch = b.add(QLOpConstantPcm::kClassId);
    const int corner = b.add(QLOpConstantPcm::kClassId);
    const int one = b.add(QLOpConstantPcm::kClassId);   // Q, stretch factor and both triggers
    const int biquad = b.add(QLOpBiquad::kClassId);
    const int tweaker = b.add(QLOpFreqTweaker::kClassId);
    const int adsr = b.add(QLOpAdsrEnvelope::kClassId);
    const int exponential = b.add(QLOpExponential::kClassId);
    const int follower = b.add(QLOpEnvFollower::kClassId);
    const int sum = b.add(QLOpSum::kClassId);
    b.op(pitch).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, 440.0);
    b.op(corner).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, 2000.0);
    b.op(biquad).setAttributeEnumValue(QLOpBiquad::kAttrFilterType, kBiquadLowPass - 1);
    b.op(sum).setPortCount(QLIODIR_INPUT, 2);
    b.op(sum).setInputPortScalar(1, 0.01);
    b.connect(pitch, QLOpConstantPcm::kOutValue, osc, QLOpOscillator::kInFrequency)
        .connect(corner, QLOpConstantPcm::kOutValue, biquad, QLOpBiquad::kInCenterFreq)
        .connect(one, QLOpConstantPcm::kOutValue, biquad, QLOpBiquad::kInQ)
        .connect(osc, QLOpOscillator::kOutSignal, biquad, QLOpBiquad::kInSignal)
        .connect(biquad, QLOpBiquad::kOutSignal, tweaker, QLOpFreqTweaker::kInSignal)
        .connect(one, QLOpConstantPcm::kOutValue, tweaker, QLOpFreqTweaker::kInParameter)
        .connect(tweaker, QLOpFreqTweaker::kOutTweaked, adsr, QLOpAdsrEnvelope::kInSignal)
        .connect(one, QLOpConstantPcm::kOutValue, adsr, QLOpAdsrEnvelope::kInTrigger)
        .connect(adsr, QLOpAdsrEnvelope::kOutScaled, exponential, QLOpExponential::kInSignal)
        .connect(one, QLOpConstantPcm::kOutValue, exponential, QLOpExponential::kInTrigger)
        .connect(adsr, QLOpAdsrEnvelope::kOutScaled, follower, QLOpEnvFollower::kInSignal)
        .connect(exponential, QLOpExponential::kOutModulated, sum, 0)
        .connect(follower, QLOpEnvFollower::kOutFollower, sum, 1)
        .connect(sum, QLOpSum::kOutMix, out, QLOpOutput::kInMono);
    return b.bytes();
}

class QLEndToEnd : public ::testing::Test
{
protected:
    QLEngineHarness h{kRate, kHostBlock, false};

    /** The control id of the renderer's variable 0, the knob the plug-in binds first. */
    std::uint16_t knob()
    {
        std::uint16_t id = 0;
        std::uint8_t active = 0;
        EXPECT_EQ(h.e().getRendererVariableInfo(h.renderer, 0, &id, &active), QLRESULT_OK);
        return id;
    }
};

TEST_F(QLEndToEnd, IsSilentThenRisesOverTheRiseTimeThenHoldsTheTone)
{
    ASSERT_TRUE(h.ok);
    // The host renders from bring-up on; the patch arrives while the renderer already runs.
    std::vector<float> out;
    h.render(4 * kHostBlock, kHostBlock, out);
    h.e().setControllerValue(knob(), 1.0);
    ASSERT_EQ(h.pumpLoad(QLEngineTestPatches::tone(h.settings(), 440.0), kHostBlock, &out), QLRESULT_OK);
    h.render(static_cast<int>(kRate), kHostBlock, out);   // one second more

    const std::size_t blocks = out.size() / kHostBlock;
    std::vector<float> peaks(blocks);
    for (std::size_t b = 0; b < blocks; ++b)
        peaks[b] = peakLevel(out, b * kHostBlock, (b + 1) * kHostBlock);
    const float steady = peakLevel(out, out.size() / 2, out.size());
    ASSERT_GT(steady, 0.1f);

    // Silent: every block before the patch sounds is exactly zero.
    std::size_t onset = 0;
    while (onset < blocks && peaks[onset] == 0.0f)
        ++onset;
    ASSERT_GE(onset, 4u);
    ASSERT_LT(onset, blocks / 2);

    // Rising: from a small first block, block by block, reaching the steady level once the
    // rise time has passed and not before.
    constexpr std::size_t kRiseBlocks = (kRiseFrames + kHostBlock - 1) / kHostBlock;
    EXPECT_LT(peaks[onset], 0.2f * steady);
    for (std::size_t b = onset + 1; b < onset + kRiseBlocks - 1; ++b)
        EXPECT_GT(peaks[b], peaks[b - 1]) << "block " << b - onset;
    std::size_t reached = onset;
    while (reached < blocks && peaks[reached] < 0.98f * steady)
        ++reached;
    EXPECT_GE(reached - onset, kRiseBlocks - 3);   // the output limiter rounds off the top of the rise
    EXPECT_LE(reached - onset, kRiseBlocks + 3);

    // Holding: 440 Hz by upward zero crossings over the last half second, at a steady level.
    EXPECT_NEAR(upwardZeroCrossings(out, out.size() - 24000, out.size()), 220, 2);
    EXPECT_NEAR(peakLevel(out, out.size() - 24000, out.size() - 12000), peakLevel(out, out.size() - 12000, out.size()),
                0.01f * steady);
}

TEST_F(QLEndToEnd, KnobBoundToTheVariableChangesThePitch)
{
    ASSERT_TRUE(h.ok);
    const std::uint16_t id = knob();
    h.e().setControllerValue(id, 1.0);
    ASSERT_EQ(h.pumpLoad(QLEngineTestPatches::tone(h.settings(), 440.0)), QLRESULT_OK);
    std::uint8_t active = 0;
    std::uint16_t same = 0;
    ASSERT_EQ(h.e().getRendererVariableInfo(h.renderer, 0, &same, &active), QLRESULT_OK);
    EXPECT_EQ(same, id);
    EXPECT_EQ(active, 1);   // the loaded patch reads variable 0

    std::vector<float> high;
    h.render(static_cast<int>(kRate), kHostBlock, high);
    h.e().setControllerValue(id, 0.5);   // the frequency input is 440 x the knob
    std::vector<float> low;
    h.render(static_cast<int>(kRate), kHostBlock, low);
    double value = 0.0;
    ASSERT_EQ(h.e().getControllerValue(id, &value), QLRESULT_OK);
    EXPECT_NEAR(value, 0.5, 1e-9);   // controls hold values in fractions of 2147483647
    EXPECT_NEAR(upwardZeroCrossings(high, high.size() / 2, high.size()), 220, 2);
    EXPECT_NEAR(upwardZeroCrossings(low, low.size() / 2, low.size()), 110, 2);
}

TEST_F(QLEndToEnd, NotesReachAMidiKeyPatch)
{
    ASSERT_TRUE(h.ok);
    std::vector<float> before;
    h.render(4 * kHostBlock, kHostBlock, before);
    ASSERT_EQ(h.pumpLoad(QLEngineTestPatches::midiKeyTone(h.settings())), QLRESULT_OK);
    // The renderer's pitch control bends by 2^(2c - 1); a fresh control holds 0, an octave
    // down, so the test centres it as a pitch wheel at rest.
    const std::uint16_t pitch = h.findControl("Pitch");
    ASSERT_NE(pitch, 0);
    h.e().setControllerValue(pitch, 0.5);
    struct Note
    {
        int key;
        int crossingsPerHalfSecond;
    };
    for (const Note note : {Note{69, 220}, Note{57, 110}, Note{81, 440}})   // A4, A3, A5
    {
        SCOPED_TRACE(note.key);
        ASSERT_EQ(h.e().sendAllChanMidiNoteOn(note.key, 1.0), QLRESULT_OK);
        std::vector<float> out;
        h.render(static_cast<int>(kRate), kHostBlock, out);
        EXPECT_GT(peakLevel(out, out.size() / 2, out.size()), 0.1f);
        EXPECT_NEAR(upwardZeroCrossings(out, out.size() / 2, out.size()), note.crossingsPerHalfSecond, 3);
        ASSERT_EQ(h.e().sendAllChanMidiNoteOff(note.key), QLRESULT_OK);
    }
}

// A patch played from the keys alone (the key's pitch into a sine, no use of the velocity) is
// silent before its first note and between notes, and no onset peaks above the held level:
// between notes its oscillator rests at 0 Hz, a DC level that must neither drone nor return
// as a thump at the next onset.
TEST_F(QLEndToEnd, AKeyPatchPlayedNoteAfterNoteIsSilentBetweenNotesAndNeverOvershoots)
{
    ASSERT_TRUE(h.ok);
    std::vector<float> out;
    h.render(4 * kHostBlock, kHostBlock, out);   // the renderer runs before the patch arrives
    ASSERT_EQ(h.pumpLoad(QLEngineTestPatches::midiKeyTone(h.settings())), QLRESULT_OK);
    const std::uint16_t pitch = h.findControl("Pitch");
    ASSERT_NE(pitch, 0);
    h.e().setControllerValue(pitch, 0.5);
    std::vector<float> before;
    h.render(static_cast<int>(kRate / 2), kHostBlock, before);
    EXPECT_LT(peakLevel(before, 0, before.size()), 1e-3f) << "no note yet";

    constexpr std::size_t kOnset = 960;    // 20 ms
    constexpr std::size_t kHalf = 12000;   // 250 ms
    for (const int key : {69, 60, 69, 72, 57})
    {
        SCOPED_TRACE(key);
        ASSERT_EQ(h.e().sendAllChanMidiNoteOn(key, 1.0), QLRESULT_OK);
        std::vector<float> held;
        h.render(2 * static_cast<int>(kHalf), kHostBlock, held);
        const float level = peakLevel(held, kHalf, held.size());
        ASSERT_GT(level, 0.5f);
        EXPECT_LE(peakLevel(held, 0, kOnset), level * 1.001f) << "onset above the held level";
        ASSERT_EQ(h.e().sendAllChanMidiNoteOff(key), QLRESULT_OK);
        std::vector<float> released;
        h.render(2 * static_cast<int>(kHalf), kHostBlock, released);
        EXPECT_LT(peakLevel(released, kHalf, released.size()), 1e-3f) << "sound after the key was released";
    }
}

// The renderer's one part is made by the first render call after startRendererAll; a note that
// comes before it is kept for the part, not dropped, and its note-off still ends it.
TEST_F(QLEndToEnd, ANoteBeforeTheFirstRenderCallIsPlayed)
{
    ASSERT_TRUE(h.ok);
    ASSERT_EQ(h.pumpLoad(QLEngineTestPatches::midiKeyTone(h.settings())), QLRESULT_OK);   // renders nothing
    const std::uint16_t pitch = h.findControl("Pitch");
    ASSERT_NE(pitch, 0);
    h.e().setControllerValue(pitch, 0.5);
    ASSERT_EQ(h.e().sendAllChanMidiNoteOn(69, 1.0), QLRESULT_OK);
    std::vector<float> out;
    h.render(static_cast<int>(kRate), kHostBlock, out);
    EXPECT_GT(peakLevel(out, out.size() / 2, out.size()), 0.1f);
    EXPECT_NEAR(upwardZeroCrossings(out, out.size() / 2, out.size()), 220, 3) << "key 69, 440 Hz";

    ASSERT_EQ(h.e().sendAllChanMidiNoteOff(69), QLRESULT_OK);
    std::vector<float> after;
    h.render(static_cast<int>(kRate / 2), kHostBlock, after);
    EXPECT_LT(peakLevel(after, after.size() / 2, after.size()), 1e-3f) << "the note-off was not ignored";
}

TEST_F(QLEndToEnd, MappedMidiControllerMovesTheKnob)
{
    ASSERT_TRUE(h.ok);
    ASSERT_EQ(h.e().midiPromiscuousMapToRenderer(h.renderer), QLRESULT_OK);
    const std::uint16_t id = knob();
    h.e().setControllerValue(id, 1.0);
    ASSERT_EQ(h.pumpLoad(QLEngineTestPatches::tone(h.settings(), 440.0)), QLRESULT_OK);
    const std::uint8_t controlChange[] = {0xB3, 0x00, 0x40};   // channel 3, controller 0 -> variable 0
    ASSERT_EQ(h.e().processMidi(controlChange, 3), QLRESULT_SUCCESS);
    std::vector<float> out;
    h.render(static_cast<int>(kRate), kHostBlock, out);
    double value = 0.0;
    ASSERT_EQ(h.e().getControllerValue(id, &value), QLRESULT_OK);
    EXPECT_NEAR(value, 64.0 / 127.0, 1e-6);
    EXPECT_NEAR(upwardZeroCrossings(out, out.size() / 2, out.size()), 220.0 * 64.0 / 127.0, 2);
}

/** An oscillator playing hz (table index `waveform` of its enumeration); its node index. */
int addTone(QLPatchBuilder& b, double hz, int waveform = 0)
{
    const int osc = b.add(QLOpOscillator::kClassId);
    b.op(osc).setAttributeEnumValue(QLOpOscillator::kAttrFunctionType, waveform);
    b.connect(addConstant(b, hz), QLOpConstantPcm::kOutValue, osc, QLOpOscillator::kInFrequency);
    return osc;
}

struct ShapingPatchCase
{
    const char* name;
    /** Builds the patch behind the Output (node 0) and answers the node feeding the Output. */
    std::function<int(QLPatchBuilder&)> build;
    double crossingsPerQuarterSecond;   // < 0: not checked
    float minPeak;
    float maxPeak;
};

class QLEndToEndShaping : public ::testing::TestWithParam<ShapingPatchCase>
{
protected:
    QLEngineHarness h{kRate, kHostBlock, false};
};

// Each patch loads through the engine's event work and renders one second; the last quarter
// second is measured.
TEST_P(QLEndToEndShaping, LoadsAndRenders)
{
    const ShapingPatchCase& c = GetParam();
    ASSERT_TRUE(h.ok);
    QLPatchBuilder b(h.settings());
    const int out = b.add(QLOpOutput::kClassId);
    b.connect(c.build(b), 0, out, QLOpOutput::kInMono);
    ASSERT_EQ(h.pumpLoad(b.bytes()), QLRESULT_OK);
    std::vector<float> rendered;
    h.render(static_cast<int>(kRate), kHostBlock, rendered);
    const std::size_t from = rendered.size() - 12000;
    const float peak = peakLevel(rendered, from, rendered.size());
    EXPECT_GE(peak, c.minPeak);
    EXPECT_LE(peak, c.maxPeak);
    if (c.crossingsPerQuarterSecond >= 0.0)
    {
        EXPECT_NEAR(upwardZeroCrossings(rendered, from, rendered.size()), c.crossingsPerQuarterSecond, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patches, QLEndToEndShaping,
    ::testing::Values(
        ShapingPatchCase{"SignalShaperInvertsATone",
                         [](QLPatchBuilder& b) {
                             const int shaper = b.add(QLOpSignalShaper::kClassId);
                             const double inverted[] = {0, 1, 1, 0};
                             b.op(shaper).setAttributeBreakptValues(QLOpSignalShaper::kAttrBreakpoints, 2, inverted);
                             b.connect(addTone(b, 440.0), 0, shaper, QLOpSignalShaper::kInSignal);
                             return shaper;
                         },
                         110.0, 0.1f, 1.0f},
        ShapingPatchCase{"SmootherAtFactorZeroPasses",
                         [](QLPatchBuilder& b) {
                             const int smoother = b.add(QLOpSmoother::kClassId);
                             b.connect(addTone(b, 440.0), 0, smoother, QLOpSmoother::kInSignal);
                             return smoother;
                         },
                         110.0, 0.1f, 1.0f},
        ShapingPatchCase{"SmootherNearOneAlmostHolds",
                         [](QLPatchBuilder& b) {
                             const int smoother = b.add(QLOpSmoother::kClassId);
                             b.connect(addTone(b, 440.0), 0, smoother, QLOpSmoother::kInSignal)
                                 .connect(addConstant(b, 0.9), 0, smoother, QLOpSmoother::kInFactor);
                             return smoother;
                         },
                         -1.0, 0.0f, 0.01f},
        ShapingPatchCase{"PulseWidthModulatorPlaysItsFrequency",
                         [](QLPatchBuilder& b) {
                             const int pwm = b.add(QLOpPulseWidthModulator::kClassId);
                             b.connect(addConstant(b, 440.0), 0, pwm, QLOpPulseWidthModulator::kInFrequency)
                                 .connect(addConstant(b, 0.5), 0, pwm, QLOpPulseWidthModulator::kInWidth);
                             return pwm;
                         },
                         110.0, 0.1f, 1.0f},
        // 1500 Hz is window bin 8 at 48 kHz: the tracker's 1500 scaled by 0.25 tunes a 375 Hz tone.
        ShapingPatchCase{"PitchTrackerTunesATone",
                         [](QLPatchBuilder& b) {
                             const int tracker = b.add(QLOpPitchTracker::kClassId);
                             b.connect(addTone(b, 1500.0), 0, tracker, QLOpPitchTracker::kInSignal);
                             const int follower = b.add(QLOpOscillator::kClassId);
                             b.op(follower).setInputPortScalar(QLOpOscillator::kInFrequency, 0.25);
                             b.connect(tracker, QLOpPitchTracker::kOutPitch, follower, QLOpOscillator::kInFrequency);
                             return follower;
                         },
                         93.75, 0.1f, 1.0f},
        // Vowel 0 at shift 0 (formants 200 to 1750 Hz) in series: the tone keeps its pitch and,
        // through the power match, its level.
        ShapingPatchCase{"FormantFiltersATone",
                         [](QLPatchBuilder& b) {
                             const int formant = b.add(QLOpQuethra::kClassId);
                             b.connect(addTone(b, 440.0), 0, formant, QLOpQuethra::kInSource);
                             return formant;
                         },
                         110.0, 0.5f, 1.2f},
        // No source: the glottal pulse at the shift input's 120 Hz, breathy, through the parallel
        // filters with a quaver.
        ShapingPatchCase{"FormantPlaysItsGlottalPulse",
                         [](QLPatchBuilder& b) {
                             const int formant = b.add(QLOpQuethra::kClassId);
                             b.op(formant).setAttributeEnumValue(QLOpQuethra::kAttrTopology, 1);
                             b.op(formant).setAttributeContinuousValue(QLOpQuethra::kAttrQuaverDepth, 0.5);
                             b.op(formant).setAttributeContinuousValue(QLOpQuethra::kAttrQuaverRate, 5.0);
                             b.op(formant).setAttributeContinuousValue(QLOpQuethra::kAttrBreath, 0.2);
                             b.connect(addConstant(b, 120.0), 0, formant, QLOpQuethra::kInShift)
                                 .connect(addConstant(b, 0.3), 0, formant, QLOpQuethra::kInMapX)
                                 .connect(addConstant(b, 0.6), 0, formant, QLOpQuethra::kInMapY);
                             return formant;
                         },
                         -1.0, 0.05f, 1.0f}),
    [](const ::testing::TestParamInfo<ShapingPatchCase>& info) { return std::string(info.param.name); });

TEST_F(QLEndToEnd, SamplerRecordsWhileTriggeredAndPlaysBackAtItsRate)
{
    // A 1 Hz square triggers: high for the first half of each second (the 440 Hz tone passes
    // and is recorded), low for the second half (the recording plays at half speed: 220 Hz).
    ASSERT_TRUE(h.ok);
    QLPatchBuilder b(h.settings());
    const int out = b.add(QLOpOutput::kClassId);
    const int sampler = b.add(QLOpSampler::kClassId);
    b.connect(addTone(b, 440.0), 0, sampler, QLOpSampler::kInSignal)
        .connect(addTone(b, 1.0, 1), 0, sampler, QLOpSampler::kInTrigger)
        .connect(addConstant(b, 1.0), 0, sampler, QLOpSampler::kInLoopDuration)
        .connect(addConstant(b, 0.5), 0, sampler, QLOpSampler::kInRate)
        .connect(sampler, QLOpSampler::kOutSignal, out, QLOpOutput::kInMono);
    ASSERT_EQ(h.pumpLoad(b.bytes()), QLRESULT_OK);
    std::vector<float> rendered;
    h.render(static_cast<int>(kRate), kHostBlock, rendered);
    // 0.1 to 0.35 s: recording; 0.6 to 0.85 s: playing.
    EXPECT_NEAR(upwardZeroCrossings(rendered, 4800, 16800), 110, 2);
    EXPECT_GT(peakLevel(rendered, 4800, 16800), 0.1f);
    EXPECT_NEAR(upwardZeroCrossings(rendered, 28800, 40800), 55, 2);
    EXPECT_GT(peakLevel(rendered, 28800, 40800), 0.1f);
}

TEST_F(QLEndToEnd, EnvelopeFilterAndSpectralOperatorsLoadAndPlayTheTone)
{
    ASSERT_TRUE(h.ok);
    ASSERT_EQ(h.pumpLoad(envelopeFilterSpectralPatch(h.settings())), QLRESULT_OK);
    std::vector<float> out;
    h.render(static_cast<int>(kRate), kHostBlock, out);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE(std::isfinite(out[i])) << i;
    EXPECT_GT(peakLevel(out, out.size() / 2, out.size()), 0.05f);
    EXPECT_NEAR(upwardZeroCrossings(out, out.size() - 24000, out.size()), 220, 3);
}

//==== a patch for each class of the delay, gate, router and sequencer families ====

/** The sine delayed by half of 0.25 s into the Output. */
std::vector<std::uint8_t> delayedSine(const QLRenderEngineAttributes* engine)
{
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int delay = b.add(QLOpDelay::kClassId);
    b.connect(addTone(b, 440.0), QLOpOscillator::kOutSignal, delay, QLOpDelay::kInSignal)
        .connect(addConstant(b, 0.5), QLOpConstantPcm::kOutValue, delay, QLOpDelay::kInDurationRatio)
        .connect(delay, QLOpDelay::kOutSignal, out, QLOpOutput::kInMono);
    return b.bytes();
}

/** The sine as A of a gate balanced at half, B unrouted: balance 0.5 gives half of A, 0 gives B. */
std::vector<std::uint8_t> gatedSine(const QLRenderEngineAttributes* engine, double balance)
{
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int gate = b.add(QLOpGate::kClassId);
    b.op(gate).setAttributeEnumValue(QLOpGate::kAttrCenterMix, 1);
    b.connect(addTone(b, 440.0), QLOpOscillator::kOutSignal, gate, QLOpGate::kInSignalA)
        .connect(addConstant(b, balance), QLOpConstantPcm::kOutValue, gate, QLOpGate::kInBalance)
        .connect(gate, QLOpGate::kOutMix, out, QLOpOutput::kInMono);
    return b.bytes();
}

/** The sine routed by X = 0.6 to output 4; the Output hears the router's output `heard`. */
std::vector<std::uint8_t> routedSine(const QLRenderEngineAttributes* engine, int heard)
{
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int router = b.add(QLOpRouter::kClassId);
    b.connect(addTone(b, 440.0), QLOpOscillator::kOutSignal, router, QLOpRouter::kInSignal)
        .connect(addConstant(b, 0.6), QLOpConstantPcm::kOutValue, router, QLOpRouter::kInAddressX)
        .connect(router, heard, out, QLOpOutput::kInMono);
    return b.bytes();
}

/** The time sequencer's pulses (64-sample stages: 750 a second at 48 kHz) into the Output. */
std::vector<std::uint8_t> sequencerPulses(const QLRenderEngineAttributes* engine)
{
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int clock = b.add(QLOpTimeSequencer::kClassId);
    b.connect(clock, QLOpTimeSequencer::kOutPulse, out, QLOpOutput::kInMono);
    return b.bytes();
}

/** The sine times the value sequencer's output, stepped by the time sequencer's pulses through
    16 stages of 0.5. */
std::vector<std::uint8_t> sequencedSine(const QLRenderEngineAttributes* engine)
{
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int product = b.add(QLOpProduct::kClassId);
    b.op(product).setPortCount(QLIODIR_INPUT, 2);
    const int values = b.add(QLOpValueSequencer::kClassId);
    const std::vector<double> half(16, 0.5);
    b.op(values).setAttributeFloatArrayValues(QLOpValueSequencer::kAttrStageValues, 16, half.data());
    const int clock = b.add(QLOpTimeSequencer::kClassId);
    b.connect(clock, QLOpTimeSequencer::kOutPulse, values, QLOpValueSequencer::kInTrigger)
        .connect(addConstant(b, 1.0), QLOpConstantPcm::kOutValue, values, QLOpValueSequencer::kInEndOffset)
        .connect(addTone(b, 440.0), QLOpOscillator::kOutSignal, product, QLOpProduct::kInFirst)
        .connect(values, QLOpValueSequencer::kOutValue, product, QLOpProduct::kInFirst + 1)
        .connect(product, QLOpProduct::kOutProduct, out, QLOpOutput::kInMono);
    return b.bytes();
}

/** The sine captured where an 880 Hz sine rises through 0.5: at 15 and 195 degrees of each
    cycle, so the held value is a 440 Hz square wave of about ±0.26. */
std::vector<std::uint8_t> heldSine(const QLRenderEngineAttributes* engine)
{
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int hold = b.add(QLOpSampleHold::kClassId);
    b.connect(addTone(b, 440.0), QLOpOscillator::kOutSignal, hold, QLOpSampleHold::kInCapture)
        .connect(addTone(b, 880.0), QLOpOscillator::kOutSignal, hold, QLOpSampleHold::kInTrigger)
        .connect(hold, QLOpSampleHold::kOutHold, out, QLOpOutput::kInMono);
    return b.bytes();
}

enum class Heard
{
    Tone440,    // a 440 Hz tone
    Silence,    // after a fade or a filter tail
    Pulses750   // 750 rising edges a second
};

struct PatchCase
{
    const char* name;
    std::vector<std::uint8_t> (*build)(const QLRenderEngineAttributes*);
    Heard heard;
};

class QLEndToEndPatch : public QLEndToEnd, public ::testing::WithParamInterface<PatchCase>
{};

TEST_P(QLEndToEndPatch, LoadsAndRenders)
{
    const PatchCase& c = GetParam();
    ASSERT_TRUE(h.ok);
    ASSERT_EQ(h.pumpLoad(c.build(h.settings())), QLRESULT_OK);
    std::vector<float> out;
    h.render(static_cast<int>(kRate), kHostBlock, out);   // one second; the last half is judged
    const std::size_t half = out.size() / 2;
    const float peak = peakLevel(out, half, out.size());
    switch (c.heard)
    {
    case Heard::Tone440:
        EXPECT_GT(peak, 0.1f);
        EXPECT_NEAR(upwardZeroCrossings(out, half, out.size()), 220, 2);
        break;
    case Heard::Silence:
        EXPECT_LT(peak, 1e-6f);   // what reached the output before the change has died away
        break;
    case Heard::Pulses750:
    {
        ASSERT_GT(peak, 0.1f);
        int edges = 0;
        for (std::size_t i = half + 1; i < out.size(); ++i)
            edges += (out[i - 1] < 0.5f * peak && out[i] >= 0.5f * peak) ? 1 : 0;
        EXPECT_NEAR(edges, 375, 1);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, QLEndToEndPatch,
    ::testing::Values(PatchCase{"Delay", delayedSine, Heard::Tone440},
                      PatchCase{"GateHalfOfA", [](const QLRenderEngineAttributes* e) { return gatedSine(e, 0.5); },
                                Heard::Tone440},
                      PatchCase{"GateBalancedAtHalfGivesB",
                                [](const QLRenderEngineAttributes* e) { return gatedSine(e, 0.0); }, Heard::Silence},
                      PatchCase{"RouterOutputFour", [](const QLRenderEngineAttributes* e) { return routedSine(e, 4); },
                                Heard::Tone440},
                      PatchCase{"RouterOutputZeroFadedOut",
                                [](const QLRenderEngineAttributes* e) { return routedSine(e, 0); }, Heard::Silence},
                      PatchCase{"TimeSequencer", sequencerPulses, Heard::Pulses750},
                      PatchCase{"ValueSequencer", sequencedSine, Heard::Tone440},
                      PatchCase{"SampleHold", heldSine, Heard::Tone440}),
    [](const ::testing::TestParamInfo<PatchCase>& info) { return std::string(info.param.name); });

}   // namespace end_to_end_test
}   // namespace quorlane
