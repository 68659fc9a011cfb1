#include "tools/QLDemoPatches.h"

#include <cstddef>
#include <initializer_list>

#include "core/QLTypes.h"
#include "dsp/QLBiquadFilter.h"
#include "operators/QLOpAdsrEnvelope.h"
#include "operators/QLOpBiquad.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpDelay.h"
#include "operators/QLOpEnvFollower.h"
#include "operators/QLOpExponential.h"
#include "operators/QLOpFreqTweaker.h"
#include "operators/QLOpGate.h"
#include "operators/QLOpInput.h"
#include "operators/QLOpMidiKeyIn.h"
#include "operators/QLOpNoise.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"
#include "operators/QLOpPassThrough.h"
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
#include "tools/QLPatchBuilder.h"

namespace quorlane {

namespace {

constexpr double kVoiceFilterQ = 0.7;
// Below the softest velocity a key gives, so every key starts a note; the envelope releases
// when the velocity falls to 0 at note off.
constexpr double kVoiceTriggerThreshold = 0.05;

// Enumeration indices of the attributes set below (the interface counts from 0).
constexpr int kSine = 0;
constexpr int kSquare = 1;
constexpr int kTriangle = 2;
constexpr int kSawtooth = 3;
constexpr int kBalancedAtHalf = 1;
constexpr int kSquarePeriod = 1;
constexpr int kGlottalPulse = 7;
constexpr int kPeriodLocked = 1;
constexpr int kBlurAlgorithm = 11;

/** An operator class the engine could not make: the recipe gives up and answers no patch. */
struct MissingOperator
{
};

/** One term of a mix: output port `port` of `node`, scaled by `scalar` and, when `variable`
    is 0 or more, by that knob. */
struct Term
{
    int node;
    double scalar = 1.0;
    int variable = -1;
    int port = 0;
};

/** The builder with the wiring every recipe repeats. The Output is always node 0. */
class DemoPatch
{
public:
    explicit DemoPatch(const QLRenderEngineAttributes* engine) : b(engine), out(add(QLOpOutput::kClassId)) {}

    int add(std::int32_t classId)
    {
        const int node = b.add(classId);
        if (node < 0)
            throw MissingOperator{};
        return node;
    }

    QLOperator& op(int node) { return b.op(node); }

    DemoPatch& connect(int src, int srcPort, int dst, int dstPort)
    {
        b.connect(src, srcPort, dst, dstPort);
        return *this;
    }

    /** Names knob var (variable 0 to 15) for the knob panel and the host. */
    DemoPatch& knob(int var, const char* name, const char* description)
    {
        b.variable(var, name, description);
        return *this;
    }

    int constant(double value)
    {
        const int node = add(QLOpConstantPcm::kClassId);
        op(node).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, value);
        return node;
    }

    /** A sum of the terms; each input takes its term's scalar and knob. */
    int mix(std::initializer_list<Term> terms)
    {
        const int node = add(QLOpSum::kClassId);
        op(node).setPortCount(QLIODIR_INPUT, static_cast<int>(terms.size()));
        int port = 0;
        for (const Term& t : terms)
        {
            connect(t.node, t.port, node, port);
            op(node).setInputPortScalar(port, t.scalar);
            if (t.variable >= 0)
                b.mapInput(node, port, t.variable, t.scalar);
            ++port;
        }
        return node;
    }

    /** offset + range x the knob's value: a control that stays useful with the knob at 0. */
    int knobbed(double offset, double range, int var)
    {
        return mix({Term{constant(offset)}, Term{constant(1.0), range, var}});
    }

    /** The product of the nodes' first outputs. */
    int product(std::initializer_list<int> nodes)
    {
        const int node = add(QLOpProduct::kClassId);
        op(node).setPortCount(QLIODIR_INPUT, static_cast<int>(nodes.size()));
        int port = 0;
        for (int source : nodes)
            connect(source, 0, node, port++);
        return node;
    }

    int oscillator(int frequency, int waveform, int frequencyPort = 0)
    {
        const int node = add(QLOpOscillator::kClassId);
        op(node).setAttributeEnumValue(QLOpOscillator::kAttrFunctionType, waveform);
        connect(frequency, frequencyPort, node, QLOpOscillator::kInFrequency);
        return node;
    }

    /** A biquad of type (the filter's own numbering, from 1) on signal, its corner from the
        node corner and its Q (a bandwidth in octaves for band-pass) from the node q. */
    int filter(int signal, QLBiquadFilterType type, int corner, int q)
    {
        const int node = add(QLOpBiquad::kClassId);
        op(node).setAttributeEnumValue(QLOpBiquad::kAttrFilterType, static_cast<int>(type) - 1);
        connect(corner, 0, node, QLOpBiquad::kInCenterFreq)
            .connect(q, 0, node, QLOpBiquad::kInQ)
            .connect(signal, 0, node, QLOpBiquad::kInSignal);
        return node;
    }

    /** A key input; with percussive, its velocity falls away after the note starts. */
    int key(bool percussive = false, double decayRate = 0.0)
    {
        const int node = add(QLOpMidiKeyIn::kClassId);
        if (percussive)
        {
            op(node).setAttributeBooleanValue(QLOpMidiKeyIn::kAttrPercussive, 1);
            op(node).setAttributeContinuousValue(QLOpMidiKeyIn::kAttrDecayRate, decayRate);
        }
        return node;
    }

    /** An ADSR envelope on signal, started by the key's velocity and released with the key. */
    int envelope(int signal, int key, double attack, double decay, double sustain, double release)
    {
        const int node = add(QLOpAdsrEnvelope::kClassId);
        op(node).setAttributeContinuousValue(QLOpAdsrEnvelope::kAttrAttack, attack);
        op(node).setAttributeContinuousValue(QLOpAdsrEnvelope::kAttrDecay, decay);
        op(node).setAttributeContinuousValue(QLOpAdsrEnvelope::kAttrSustain, sustain);
        op(node).setAttributeContinuousValue(QLOpAdsrEnvelope::kAttrRelease, release);
        op(node).setAttributeContinuousValue(QLOpAdsrEnvelope::kAttrThreshold, kVoiceTriggerThreshold);
        connect(signal, 0, node, QLOpAdsrEnvelope::kInSignal)
            .connect(key, QLOpMidiKeyIn::kOutVelocity, node, QLOpAdsrEnvelope::kInTrigger);
        return node;
    }

    /** A pulse on signal, started whenever the trigger reaches threshold (again in every
        block it stays there) and then falling away over release seconds. */
    int pulse(int signal, int trigger, int triggerPort, double threshold, double attack, double release)
    {
        const int node = add(QLOpExponential::kClassId);
        op(node).setAttributeContinuousValue(QLOpExponential::kAttrThreshold, threshold);
        op(node).setAttributeContinuousValue(QLOpExponential::kAttrAttackDuration, attack);
        op(node).setAttributeContinuousValue(QLOpExponential::kAttrReleaseDuration, release);
        connect(signal, 0, node, QLOpExponential::kInSignal).connect(trigger, triggerPort, node, QLOpExponential::kInTrigger);
        return node;
    }

    /** Host input channel 0. */
    int input() { return add(QLOpInput::kClassId); }

    /** Routes signal into the Output at volume; the Output's own release follows the
        patch's, so a released note is not cut short. */
    DemoPatch& output(int signal, double volume, double release = 0.05)
    {
        op(out).setAttributeContinuousValue(QLOpOutput::kAttrPreVolume, volume);
        op(out).setAttributeContinuousValue(QLOpOutput::kAttrReleaseTime, release);
        return connect(signal, 0, out, QLOpOutput::kInMono);
    }

    /** The written patch. Handles are numbered from handleBase rather than drawn, so the
        same recipe writes the same bytes in every run. */
    QLSmartPtr<QLRiffPacker> finish(std::int64_t handleBase)
    {
        for (int i = 0; i < b.voice().getNodeCount(0); ++i)
            op(i).setHandle(handleBase + i);
        return b.tree();
    }

private:
    QLPatchBuilder b;

public:
    const int out;
};

/** Answers the recipe's patch, or none when the engine lacks one of its operator classes. */
template <typename Recipe>
QLSmartPtr<QLRiffPacker> build(const QLRenderEngineAttributes* engine, std::int64_t handleBase, Recipe recipe)
{
    try
    {
        DemoPatch p(engine);
        recipe(p);
        return p.finish(handleBase);
    }
    catch (const MissingOperator&)
    {
        return {};
    }
}

/** Handle bases: each patch numbers its operators from its own thousand. */
constexpr std::int64_t handles(int slot)
{
    return 0x51000000 + 1000 * static_cast<std::int64_t>(slot);
}

}   // namespace

QLSmartPtr<QLRiffPacker> QLDemoPatches::oscillator(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(0), [](DemoPatch& p) {
        const int osc = p.add(QLOpOscillator::kClassId);
        p.connect(p.constant(kOscillatorHz), QLOpConstantPcm::kOutValue, osc, QLOpOscillator::kInFrequency).output(osc, 1.0);
    });
}

QLSmartPtr<QLRiffPacker> QLDemoPatches::demoOscillator(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(0), [](DemoPatch& p) {
        const int freq = p.constant(kOscillatorHz);
        const int sine = p.oscillator(freq, kSine);
        const int triangle = p.oscillator(freq, kTriangle);
        const int octave = p.oscillator(p.constant(2 * kOscillatorHz), kSine);
        // Balanced at half: the triangle's weight is the knob (just below 1 at the top, as
        // only the fractional part counts); at 0 the sine plays alone.
        const int blend = p.add(QLOpGate::kClassId);
        p.op(blend).setAttributeEnumValue(QLOpGate::kAttrCenterMix, kBalancedAtHalf);
        p.connect(triangle, 0, blend, QLOpGate::kInSignalA)
            .connect(sine, 0, blend, QLOpGate::kInSignalB)
            .connect(p.constant(0.999), 0, blend, QLOpGate::kInBalance);
        p.op(blend).setInputPortParamNum(QLOpGate::kInBalance, 0);
        p.output(p.mix({Term{blend}, Term{octave, 0.35, 1}}), 0.5)
            .knob(0, "Triangle", "Blends the sine into a triangle: brighter, still 220 Hz")
            .knob(1, "Octave", "Adds the octave above");
    });
}

QLSmartPtr<QLRiffPacker> QLDemoPatches::midiKeyVoice(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(1), [](DemoPatch& p) {
        const int key = p.key();
        const int sine = p.oscillator(key, kSine, QLOpMidiKeyIn::kOutPitch);
        const int saw = p.oscillator(key, kSawtooth, QLOpMidiKeyIn::kOutPitch);
        const int source = p.mix({Term{sine}, Term{saw, 0.5, 1}});
        const int filtered = p.filter(source, kBiquadLowPass, p.knobbed(kVoiceFilterHz, 6000.0, 0), p.constant(kVoiceFilterQ));
        p.output(p.envelope(filtered, key, 0.02, 0.1, 0.5, 0.5), 1.0, 0.5)
            .knob(0, "Brightness", "Opens the low-pass filter from 2 kHz to 8 kHz")
            .knob(1, "Edge", "Mixes a sawtooth into the sine");
    });
}

namespace {

QLSmartPtr<QLRiffPacker> sawBass(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(2), [](DemoPatch& p) {
        const int key = p.key();
        const int saw = p.oscillator(key, kSawtooth, QLOpMidiKeyIn::kOutPitch);
        const int sub = p.oscillator(p.product({key, p.constant(0.5)}), kSine);
        const int source = p.mix({Term{saw, 0.7}, Term{sub, 0.6, 3}});
        // The filter's own envelope: a quick sweep down to a quarter while the key is held.
        const int sweep = p.envelope(p.constant(1.0), key, 0.005, 0.35, 0.25, 0.3);
        const int corner = p.mix({Term{p.constant(250.0)}, Term{p.constant(1.0), 2500.0, 0},
                                  Term{sweep, 3000.0, 1, QLOpAdsrEnvelope::kOutEnvelope}});
        const int filtered = p.filter(source, kBiquadLowPass, corner, p.knobbed(0.8, 5.0, 2));
        p.output(p.envelope(filtered, key, 0.005, 0.2, 0.8, 0.15), 0.8, 0.2)
            .knob(0, "Cutoff", "Opens the low-pass filter")
            .knob(1, "Env Amount", "How far each note's filter sweep opens")
            .knob(2, "Resonance", "Sharpens the filter's peak")
            .knob(3, "Sub", "Adds a sine an octave below");
    });
}

QLSmartPtr<QLRiffPacker> vowelVoice(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(3), [](DemoPatch& p) {
        const int key = p.key();
        const int lfo = p.oscillator(p.constant(5.5), kSine);
        const int pitch = p.product({key, p.mix({Term{p.constant(1.0)}, Term{lfo, 0.03, 3}})});
        const int glottis = p.add(QLOpPulseWidthModulator::kClassId);
        p.op(glottis).setAttributeEnumValue(QLOpPulseWidthModulator::kAttrPulseType, kGlottalPulse);
        p.op(glottis).setAttributeEnumValue(QLOpPulseWidthModulator::kAttrModulationType, kPeriodLocked);
        p.connect(pitch, 0, glottis, QLOpPulseWidthModulator::kInFrequency)
            .connect(p.constant(0.7), 0, glottis, QLOpPulseWidthModulator::kInWidth)
            .connect(p.constant(1.0), 0, glottis, QLOpPulseWidthModulator::kInModulator);
        const int vowel = p.add(QLOpQuethra::kClassId);
        p.op(vowel).setAttributeContinuousValue(QLOpQuethra::kAttrBreath, 0.05);
        p.connect(glottis, 0, vowel, QLOpQuethra::kInSource)
            .connect(p.constant(1.0), 0, vowel, QLOpQuethra::kInMapX)
            .connect(p.constant(1.0), 0, vowel, QLOpQuethra::kInMapY)
            .connect(p.knobbed(0.15, 0.25, 2), 0, vowel, QLOpQuethra::kInShift)
            .connect(p.constant(0.8), 0, vowel, QLOpQuethra::kInArticulation);   // glides between vowels
        p.op(vowel).setInputPortParamNum(QLOpQuethra::kInMapX, 0);
        p.op(vowel).setInputPortParamNum(QLOpQuethra::kInMapY, 1);
        p.output(p.envelope(vowel, key, 0.08, 0.2, 0.8, 0.4), 0.5, 0.4)
            .knob(0, "Vowel X", "Moves across the vowel map: the vowel changes as you turn it")
            .knob(1, "Vowel Y", "Moves down the vowel map")
            .knob(2, "Formant", "Scales the formants: from a deep throat to a small one")
            .knob(3, "Vibrato", "Depth of the singer's vibrato");
    });
}

QLSmartPtr<QLRiffPacker> pulseLead(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(4), [](DemoPatch& p) {
        const int key = p.key();
        // Glide: the pitch follows the key through a smoother; 0 follows at once.
        const int glide = p.add(QLOpSmoother::kClassId);
        p.connect(key, QLOpMidiKeyIn::kOutPitch, glide, QLOpSmoother::kInSignal)
            .connect(p.constant(0.85), 0, glide, QLOpSmoother::kInFactor);
        p.op(glide).setInputPortParamNum(QLOpSmoother::kInFactor, 2);
        const int lfo = p.oscillator(p.constant(0.4), kTriangle);
        const int width = p.mix({Term{p.constant(1.0)}, Term{p.constant(1.0), -0.85, 0}, Term{lfo, 0.3, 1}});
        const int pulse = p.add(QLOpPulseWidthModulator::kClassId);
        p.op(pulse).setAttributeEnumValue(QLOpPulseWidthModulator::kAttrPulseType, kSquarePeriod);
        p.op(pulse).setAttributeEnumValue(QLOpPulseWidthModulator::kAttrModulationType, kPeriodLocked);
        p.connect(glide, 0, pulse, QLOpPulseWidthModulator::kInFrequency)
            .connect(width, 0, pulse, QLOpPulseWidthModulator::kInWidth)
            .connect(p.constant(1.0), 0, pulse, QLOpPulseWidthModulator::kInModulator);
        const int filtered = p.filter(pulse, kBiquadLowPass, p.knobbed(1500.0, 6000.0, 3), p.constant(1.2));
        p.output(p.envelope(filtered, key, 0.01, 0.3, 0.7, 0.25), 0.5, 0.3)
            .knob(0, "Width", "Narrows the pulse: from hollow square to thin and nasal")
            .knob(1, "Width LFO", "Slowly sweeps the width")
            .knob(2, "Glide", "Slides from one note to the next")
            .knob(3, "Brightness", "Opens the low-pass filter");
    });
}

QLSmartPtr<QLRiffPacker> arpeggio(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(5), [](DemoPatch& p) {
        const int key = p.key();
        // The clock: sixteen steps of 0.125 s at rate 1.
        const int clock = p.add(QLOpTimeSequencer::kClassId);
        double intervals[QLOpTimeSequencer::kStageCount];
        for (double& v : intervals)
            v = 0.35355;   // sqrt(0.125): an interval lasts its value squared, in seconds
        p.op(clock).setAttributeFloatArrayValues(QLOpTimeSequencer::kAttrStageIntervals, QLOpTimeSequencer::kStageCount, intervals);
        p.connect(p.knobbed(0.5, 2.5, 0), 0, clock, QLOpTimeSequencer::kInRate);
        // The notes: (ratio to the key - 1) / 2, so a major arpeggio over an octave and a half.
        const double steps[QLOpValueSequencer::kStageCount] = {0.0, 0.12996, 0.24915, 0.5, 0.75992, 0.99831,
                                                               0.75992, 0.5, 0.24915, 0.12996, 0.0, 0.24915,
                                                               0.5, 0.24915, 0.12996, 0.5};
        const int notes = p.add(QLOpValueSequencer::kClassId);
        p.op(notes).setAttributeFloatArrayValues(QLOpValueSequencer::kAttrStageValues, QLOpValueSequencer::kStageCount, steps);
        p.connect(clock, QLOpTimeSequencer::kOutPulse, notes, QLOpValueSequencer::kInTrigger)
            .connect(p.knobbed(0.2, 0.8, 1), 0, notes, QLOpValueSequencer::kInEndOffset);
        const int ratio = p.mix({Term{p.constant(1.0)}, Term{notes, 2.0}});
        const int saw = p.oscillator(p.product({key, ratio}), kSawtooth);
        const int filtered = p.filter(saw, kBiquadLowPass, p.knobbed(800.0, 5000.0, 2), p.constant(1.0));
        const int plucked = p.pulse(filtered, clock, QLOpTimeSequencer::kOutPulse, 0.9, 0.01, 0.2);
        const int notesMix = p.mix({Term{plucked}, Term{filtered, 0.5, 3}});
        p.output(p.envelope(notesMix, key, 0.005, 0.1, 1.0, 0.3), 0.6, 0.3)
            .knob(0, "Rate", "Speed of the arpeggio")
            .knob(1, "Length", "How many of the sixteen steps play, from four to all")
            .knob(2, "Brightness", "Opens the low-pass filter")
            .knob(3, "Sustain", "Holds the notes between the plucks");
    });
}

QLSmartPtr<QLRiffPacker> randomMelody(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(6), [](DemoPatch& p) {
        const int key = p.key();
        const int clock = p.oscillator(p.knobbed(2.0, 8.0, 0), kSquare);
        // The notes are drawn from a fast sine that no clock rate divides: the samples it gives
        // never repeat in a pattern the ear follows, yet the melody is the same on every play.
        const int chaos = p.oscillator(p.constant(1234.567), kSine);
        const int held = p.add(QLOpSampleHold::kClassId);
        p.connect(chaos, 0, held, QLOpSampleHold::kInCapture).connect(clock, 0, held, QLOpSampleHold::kInTrigger);
        // Quantises the held value to seven notes, from an octave below the key to a fifth
        // above; its input is scaled by the Range knob, so at 0 only the key itself plays.
        const double curve[] = {0.0, 0.25, 0.142, 0.25, 0.144, 0.3333, 0.285, 0.3333, 0.287, 0.375,
                                0.428, 0.375, 0.430, 0.5, 0.571, 0.5, 0.573, 0.5625, 0.714, 0.5625,
                                0.716, 0.625, 0.857, 0.625, 0.859, 0.75, 1.0, 0.75};
        const int scale = p.add(QLOpSignalShaper::kClassId);
        p.op(scale).setAttributeBreakptValues(QLOpSignalShaper::kAttrBreakpoints, 14, curve);
        p.connect(held, 0, scale, QLOpSignalShaper::kInSignal);
        p.op(scale).setInputPortParamNum(QLOpSignalShaper::kInSignal, 1);
        const int ratio = p.mix({Term{p.constant(1.0)}, Term{scale, 0.5}});
        const int tone = p.oscillator(p.product({key, ratio}), kTriangle);
        const int echo = p.add(QLOpDelay::kClassId);
        p.op(echo).setAttributeContinuousValue(QLOpDelay::kAttrMaxDelay, 0.75);
        p.op(echo).setAttributeContinuousValue(QLOpDelay::kAttrPostDelayScalar, 0.5);
        p.connect(tone, 0, echo, QLOpDelay::kInSignal).connect(p.constant(0.5), 0, echo, QLOpDelay::kInDurationRatio);
        p.output(p.envelope(p.mix({Term{tone}, Term{echo, 1.0, 2}}), key, 0.01, 0.2, 0.8, 0.5), 0.5, 0.5)
            .knob(0, "Rate", "How often a new note is drawn")
            .knob(1, "Range", "How far the notes wander from the key")
            .knob(2, "Echo", "Level of the echo");
    });
}

QLSmartPtr<QLRiffPacker> noiseDrum(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(7), [](DemoPatch& p) {
        const int key = p.key(true, 3.9);
        const int noise = p.add(QLOpNoise::kClassId);
        const int corner = p.product({key, p.knobbed(1.0, 7.0, 0)});
        const int band = p.filter(noise, kBiquadBandPass, corner, p.knobbed(2.0, -1.7, 1));
        const int body = p.oscillator(p.product({key, p.constant(0.5)}), kSine);
        const int hit = p.mix({Term{band, 3.0}, Term{body, 0.6, 2}});
        p.output(p.pulse(hit, key, QLOpMidiKeyIn::kOutVelocity, 0.5, 0.01, 0.3), 0.5, 0.3)
            .knob(0, "Tone", "Raises the noise band above the key")
            .knob(1, "Ring", "Narrows the noise band into a ringing tone")
            .knob(2, "Body", "Adds a sine thump an octave below the key");
    });
}

QLSmartPtr<QLRiffPacker> fmBell(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(8), [](DemoPatch& p) {
        const int key = p.key();
        const int swell = p.envelope(p.constant(1.0), key, 0.005, 1.5, 0.15, 1.0);
        const int modulator = p.oscillator(p.product({key, p.knobbed(1.0, 4.0, 1)}), kSine);
        // The modulator's depth in Hz: the key's pitch times the index, fading with the note.
        const int depth = p.add(QLOpProduct::kClassId);
        p.op(depth).setPortCount(QLIODIR_INPUT, 4);
        p.connect(modulator, 0, depth, 0)
            .connect(key, QLOpMidiKeyIn::kOutPitch, depth, 1)
            .connect(p.constant(3.0), 0, depth, 2)
            .connect(swell, QLOpAdsrEnvelope::kOutEnvelope, depth, 3);
        p.op(depth).setInputPortParamNum(2, 0);
        const int carrier = p.oscillator(p.mix({Term{key, 1.0, -1, QLOpMidiKeyIn::kOutPitch}, Term{depth}}), kSine);
        const int lfo = p.oscillator(p.constant(4.0), kSine);
        const int tremolo = p.product({carrier, p.mix({Term{p.constant(1.0)}, Term{lfo, 0.5, 2}})});
        p.output(p.envelope(tremolo, key, 0.005, 1.5, 0.3, 1.0), 0.4, 1.0)
            .knob(0, "Index", "Depth of the frequency modulation: from a pure tone to a bright bell")
            .knob(1, "Ratio", "The modulator's pitch against the key: harmonic at the ends, clangy between")
            .knob(2, "Tremolo", "Depth of a 4 Hz tremolo");
    });
}

QLSmartPtr<QLRiffPacker> spectralPad(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(9), [](DemoPatch& p) {
        const int key = p.key();
        const int saw = p.oscillator(key, kSawtooth, QLOpMidiKeyIn::kOutPitch);
        const int detuned = p.oscillator(p.product({key, p.knobbed(1.0, 0.02, 1)}), kSawtooth);
        const int smear = p.add(QLOpFreqTweaker::kClassId);
        p.op(smear).setAttributeEnumValue(QLOpFreqTweaker::kAttrAlgorithm, kBlurAlgorithm);
        p.connect(p.mix({Term{saw, 0.5}, Term{detuned, 0.5}}), 0, smear, QLOpFreqTweaker::kInSignal)
            .connect(p.constant(0.95), 0, smear, QLOpFreqTweaker::kInParameter);
        p.op(smear).setInputPortParamNum(QLOpFreqTweaker::kInParameter, 0);
        const int filtered = p.filter(smear, kBiquadLowPass, p.knobbed(600.0, 5000.0, 2), p.constant(0.7));
        p.output(p.envelope(filtered, key, 0.8, 1.0, 0.8, 1.5), 0.5, 1.5)
            .knob(0, "Smear", "Lets each moment of the sound linger in the spectrum, blurred")
            .knob(1, "Detune", "Detunes the second sawtooth for a slow chorus")
            .knob(2, "Brightness", "Opens the low-pass filter");
    });
}

QLSmartPtr<QLRiffPacker> samplerLoop(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(10), [](DemoPatch& p) {
        const int key = p.key();
        // A second key input whose velocity falls away: it records the start of each note.
        const int recordKey = p.key(true, 3.9);
        const int saw = p.oscillator(key, kSawtooth, QLOpMidiKeyIn::kOutPitch);
        const int fifth = p.oscillator(p.product({key, p.constant(1.5)}), kTriangle);
        const int noise = p.add(QLOpNoise::kClassId);
        const int sweep = p.envelope(p.constant(1.0), key, 0.005, 0.3, 0.1, 0.3);
        const int corner = p.mix({Term{p.constant(300.0)}, Term{sweep, 4000.0, -1, QLOpAdsrEnvelope::kOutEnvelope}});
        const int source = p.filter(p.mix({Term{saw, 0.5}, Term{fifth, 0.4}, Term{noise, 0.05}}), kBiquadLowPass, corner,
                                    p.constant(2.0));
        const int sampler = p.add(QLOpSampler::kClassId);
        p.connect(source, 0, sampler, QLOpSampler::kInSignal)
            .connect(recordKey, QLOpMidiKeyIn::kOutVelocity, sampler, QLOpSampler::kInTrigger)
            .connect(p.constant(0.9), 0, sampler, QLOpSampler::kInLoopStart)
            .connect(p.knobbed(0.05, 0.95, 1), 0, sampler, QLOpSampler::kInLoopDuration)
            .connect(p.knobbed(1.0, 1.0, 2), 0, sampler, QLOpSampler::kInRate);
        p.op(sampler).setInputPortParamNum(QLOpSampler::kInLoopStart, 0);
        p.output(p.envelope(sampler, key, 0.005, 0.2, 0.9, 0.3), 0.5, 0.3)
            .knob(0, "Loop Start", "Where in the recording the loop begins")
            .knob(1, "Loop Length", "How much of the recording the loop plays")
            .knob(2, "Rate", "Playback speed: up to an octave higher");
    });
}

QLSmartPtr<QLRiffPacker> envelopeFilter(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(11), [](DemoPatch& p) {
        const int in = p.input();
        const int follower = p.add(QLOpEnvFollower::kClassId);
        p.op(follower).setAttributeContinuousValue(QLOpEnvFollower::kAttrDecayRate, 2.0);
        p.connect(in, 0, follower, QLOpEnvFollower::kInSignal);
        const int centre = p.mix({Term{p.constant(150.0)}, Term{p.constant(1.0), 1000.0, 3}, Term{follower, 6000.0, 0}});
        const int wah = p.filter(in, kBiquadBandPass, centre, p.knobbed(2.0, -1.7, 1));
        // Balanced at half: the dry signal's weight is the knob; at 0 only the filter plays.
        const int blend = p.add(QLOpGate::kClassId);
        p.op(blend).setAttributeEnumValue(QLOpGate::kAttrCenterMix, kBalancedAtHalf);
        p.connect(in, 0, blend, QLOpGate::kInSignalA)
            .connect(wah, 0, blend, QLOpGate::kInSignalB)
            .connect(p.constant(0.999), 0, blend, QLOpGate::kInBalance);
        p.op(blend).setInputPortParamNum(QLOpGate::kInBalance, 2);
        p.output(blend, 1.0)
            .knob(0, "Sensitivity", "How far the playing's loudness sweeps the filter up")
            .knob(1, "Resonance", "Narrows the filter's band")
            .knob(2, "Dry", "Mixes the untouched input back in")
            .knob(3, "Base", "The filter's resting frequency");
    });
}

QLSmartPtr<QLRiffPacker> echo(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(12), [](DemoPatch& p) {
        const int in = p.input();
        const int time = p.knobbed(0.15, 0.85, 0);   // of one second
        const int tone = p.knobbed(300.0, 7700.0, 2);
        int tap = in;
        int taps[3] = {};
        for (int& t : taps)
        {
            const int delay = p.add(QLOpDelay::kClassId);
            p.op(delay).setAttributeContinuousValue(QLOpDelay::kAttrMaxDelay, 1.0);
            p.op(delay).setAttributeContinuousValue(QLOpDelay::kAttrPostDelayScalar, 0.6);
            p.connect(tap, 0, delay, QLOpDelay::kInSignal).connect(time, 0, delay, QLOpDelay::kInDurationRatio);
            // Each repeat is darker than the one before it.
            tap = t = p.filter(delay, kBiquadLowPass, tone, p.constant(0.7));
        }
        const int wet = p.add(QLOpPassThrough::kClassId);
        p.connect(p.mix({Term{taps[0]}, Term{taps[1]}, Term{taps[2]}}), 0, wet, QLOpPassThrough::kInSignal);
        p.op(wet).setInputPortParamNum(QLOpPassThrough::kInSignal, 1);
        p.output(p.mix({Term{in}, Term{wet}}), 0.8)
            .knob(0, "Time", "Time between the repeats, 0.15 s to 1 s")
            .knob(1, "Echoes", "Level of the three repeats")
            .knob(2, "Tone", "Brightness of the repeats, from muffled to clear");
    });
}

QLSmartPtr<QLRiffPacker> noiseGate(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(13), [](DemoPatch& p) {
        const int in = p.input();
        const int follower = p.add(QLOpEnvFollower::kClassId);
        p.op(follower).setAttributeContinuousValue(QLOpEnvFollower::kAttrDecayRate, 1.0);
        p.connect(in, 0, follower, QLOpEnvFollower::kInSignal);
        // The gate opens between 0.05 and 0.15 of this level (inputs -1 to 1 across the keys).
        const int level = p.mix({Term{follower, 4.0}, Term{p.constant(1.0), -1.6, 0}});
        const double curve[] = {0.0, 0.5, 0.525, 0.5, 0.575, 1.0, 1.0, 1.0};
        const int opening = p.add(QLOpSignalShaper::kClassId);
        p.op(opening).setAttributeBreakptValues(QLOpSignalShaper::kAttrBreakpoints, 4, curve);
        p.connect(level, 0, opening, QLOpSignalShaper::kInSignal);
        const int smooth = p.add(QLOpSmoother::kClassId);
        p.connect(opening, 0, smooth, QLOpSmoother::kInSignal).connect(p.knobbed(0.5, 0.35, 1), 0, smooth, QLOpSmoother::kInFactor);
        p.output(p.product({in, smooth}), 1.0)
            .knob(0, "Threshold", "How loud the input must be to pass")
            .knob(1, "Release", "How slowly the gate opens and closes");
    });
}

QLSmartPtr<QLRiffPacker> octaveTracker(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(14), [](DemoPatch& p) {
        const int in = p.input();
        const int clean = p.filter(in, kBiquadLowPass, p.constant(1000.0), p.constant(0.7));
        const int tracker = p.add(QLOpPitchTracker::kClassId);
        p.connect(clean, 0, tracker, QLOpPitchTracker::kInSignal);
        const int glide = p.add(QLOpSmoother::kClassId);
        p.connect(tracker, 0, glide, QLOpSmoother::kInSignal).connect(p.knobbed(0.5, 0.35, 2), 0, glide, QLOpSmoother::kInFactor);
        // An octave up with the knob at 0, down to an octave below at the top.
        const int voice = p.oscillator(p.product({glide, p.knobbed(2.0, -1.5, 1)}), kTriangle);
        const int follower = p.add(QLOpEnvFollower::kClassId);
        p.connect(in, 0, follower, QLOpEnvFollower::kInSignal);
        const int shadow = p.product({voice, follower});
        const int blend = p.add(QLOpGate::kClassId);
        p.op(blend).setAttributeEnumValue(QLOpGate::kAttrCenterMix, kBalancedAtHalf);
        p.connect(in, 0, blend, QLOpGate::kInSignalA)
            .connect(shadow, 0, blend, QLOpGate::kInSignalB)
            .connect(p.constant(0.999), 0, blend, QLOpGate::kInBalance);
        p.op(blend).setInputPortParamNum(QLOpGate::kInBalance, 0);
        p.output(blend, 1.0)
            .knob(0, "Dry", "Mixes the input back in")
            .knob(1, "Interval", "The voice's interval: an octave up at 0, an octave down at the top")
            .knob(2, "Glide", "How smoothly the voice follows the tracked pitch");
    });
}

QLSmartPtr<QLRiffPacker> steppingRouter(const QLRenderEngineAttributes* engine)
{
    return build(engine, handles(15), [](DemoPatch& p) {
        const int in = p.input();
        const int lfo = p.oscillator(p.knobbed(0.25, 4.0, 0), kSawtooth);
        const int router = p.add(QLOpRouter::kClassId);
        p.op(router).setAttributeIntegerValue(QLOpRouter::kAttrMaxChangeTime, 400);
        p.op(router).setAttributeContinuousValue(QLOpRouter::kAttrOffset, 0.25);
        p.connect(in, 0, router, QLOpRouter::kInSignal)
            .connect(p.product({lfo, p.knobbed(0.3, 0.7, 2)}), 0, router, QLOpRouter::kInAddressY)
            .connect(p.constant(1.0), 0, router, QLOpRouter::kInInterval);
        p.op(router).setInputPortParamNum(QLOpRouter::kInInterval, 1);
        const int low = p.filter(in, kBiquadLowPass, p.constant(400.0), p.constant(0.7));
        p.connect(router, 1, low, QLOpBiquad::kInSignal);
        const int high = p.filter(in, kBiquadHighPass, p.constant(2500.0), p.constant(0.7));
        p.connect(router, 2, high, QLOpBiquad::kInSignal);
        const int repeat = p.add(QLOpDelay::kClassId);
        p.op(repeat).setAttributeContinuousValue(QLOpDelay::kAttrMaxDelay, 0.3);
        p.op(repeat).setAttributeContinuousValue(QLOpDelay::kAttrPostDelayScalar, 0.7);
        p.connect(router, 3, repeat, QLOpDelay::kInSignal).connect(p.constant(1.0), 0, repeat, QLOpDelay::kInDurationRatio);
        p.output(p.mix({Term{router}, Term{low, 1.5}, Term{high, 1.5}, Term{repeat}}), 0.8)
            .knob(0, "Rate", "How fast the input moves between the four paths")
            .knob(1, "Glide", "How slowly it fades from one path to the next")
            .knob(2, "Spread", "How many paths it visits: dry and dark only, up to all four");
    });
}

}   // namespace

const std::vector<QLDemoPatches::Recipe>& QLDemoPatches::recipes()
{
    using K = Kind;
    static const std::vector<Recipe> all = {
        {0, "Oscillator", "A steady 220 Hz sine that sounds as soon as it is loaded: a quick check that sound comes out. "
                          "Triangle blends in a triangle wave; Octave adds the octave above.",
         "tone, test, sine, simple", K::tone, false, 0x4f9dde, &QLDemoPatches::demoOscillator},
        {1, "MIDI Key Voice", "Play it from a keyboard: a soft sine through a low-pass filter, with an envelope that starts with the key and releases with it. "
                              "Brightness opens the filter; Edge mixes in a sawtooth.",
         "keys, lead, simple, sine", K::keys, true, 0x6fc36b, &QLDemoPatches::midiKeyVoice},
        {2, "Saw Bass", "Play low notes: a sawtooth bass with a filter that sweeps down on every note. "
                        "Cutoff and Env Amount set how bright it is and how much each note sweeps; Resonance sharpens the filter; Sub adds an octave below.",
         "bass, synth, keys, filter", K::keys, true, 0xd9603b, &sawBass},
        {3, "Vowel Voice", "Play slow melodies in the middle of the keyboard: a singing voice made from a glottal pulse through vowel formants. "
                           "Vowel X and Vowel Y move through the vowels; Formant makes the throat larger or smaller; Vibrato adds a singer's wobble.",
         "vocal, voice, formant, keys, lead", K::keys, true, 0xc46fc9, &vowelVoice},
        {4, "Pulse Lead", "Play a melody: a pulse-wave lead. "
                          "Width narrows the pulse; Width LFO sweeps it slowly; Glide slides between notes; Brightness opens the filter.",
         "lead, pulse, pwm, keys, synth", K::keys, true, 0xe0b040, &pulseLead},
        {5, "Arpeggio", "Hold one key: a sequencer plays a rising and falling arpeggio over it, following the key you hold. "
                        "Rate sets the speed; Length how many steps play; Brightness opens the filter; Sustain fills the gaps between the plucks.",
         "arpeggio, sequence, pluck, keys", K::keys, false, 0x40c0c0, &arpeggio},
        {6, "Random Melody", "Hold a key: random notes around it, drawn by a sample-and-hold and kept to a scale. "
                             "Rate sets how often a note is drawn; Range how far they wander; Echo adds repeats.",
         "random, sequence, melody, keys, generative", K::keys, true, 0x8080e0, &randomMelody},
        {7, "Noise Drum", "Tap keys: a noise hit whose band follows the key, for snares and hats high up and toms low down. "
                          "Tone raises the band; Ring narrows it into a pitch; Body adds a sine thump.",
         "drum, percussion, noise, keys", K::keys, false, 0xb0b0b0, &noiseDrum},
        {8, "FM Bell", "Play chords and let them ring: one sine modulating another's frequency makes a bell. "
                       "Index sets how bright the strike is; Ratio moves from harmonic to clangy; Tremolo adds a shimmer.",
         "bell, fm, keys, mallet", K::keys, true, 0xf08080, &fmBell},
        {9, "Spectral Pad", "Hold chords: two detuned sawtooths that swell in slowly, blurred in the spectrum. "
                            "Smear lets each moment linger; Detune widens the chorus; Brightness opens the filter.",
         "pad, ambient, spectral, keys", K::keys, false, 0x5060a0, &spectralPad},
        {10, "Sampler Loop", "Hold a key: the patch records the start of its own note and loops it. "
                             "Loop Start and Loop Length choose the part that loops; Rate plays it faster, up to an octave higher.",
         "sampler, loop, texture, keys", K::keys, false, 0xa0d060, &samplerLoop},
        {11, "Envelope Filter", "Play a guitar, bass or drum loop through it: the louder the playing, the higher the filter opens. "
                                "Sensitivity sets how far it sweeps; Resonance narrows the band; Dry mixes in the input; Base sets the resting frequency.",
         "effect, filter, wah, envelope", K::effect, false, 0xe07030, &envelopeFilter},
        {12, "Echo", "Play anything through it: three repeats, each darker than the last. "
                     "Time sets the time between repeats; Echoes their level; Tone their brightness.",
         "effect, delay, echo", K::effect, false, 0x3090e0, &echo},
        {13, "Noise Gate", "Play something with pauses through it: quiet parts are shut off. "
                           "Threshold sets how loud the input must be to pass; Release how smoothly the gate moves.",
         "effect, gate, dynamics", K::effect, false, 0x909090, &noiseGate},
        {14, "Octave Tracker", "Play a single-note line (voice, bass, lead) through it: a triangle follows the pitch it hears, an octave up. "
                               "Dry mixes the input in; Interval moves the voice down to an octave below; Glide smooths its steps.",
         "effect, pitch, octave, tracker", K::effect, false, 0x60b0a0, &octaveTracker},
        {15, "Stepping Router", "Play a loop through it: the sound hops between a dry, a dark, a thin and an echoing path in time. "
                                "Rate sets how fast it hops; Glide how smoothly; Spread how many paths it visits.",
         "effect, router, rhythmic, filter", K::effect, false, 0xd0a060, &steppingRouter},
    };
    return all;
}

}   // namespace quorlane
