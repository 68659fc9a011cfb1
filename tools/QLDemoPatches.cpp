#include "tools/QLDemoPatches.h"

#include <cmath>
#include <cstddef>
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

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

// Enumeration indices of the attributes set below (the interface counts from 0).
constexpr int kSine = 0;
constexpr int kSquare = 1;
constexpr int kTriangle = 2;
constexpr int kSawtooth = 3;
constexpr int kBalancedAtHalf = 1;
constexpr int kSquarePeriod = 1;
constexpr int kGlottalPulse = 7;
constexpr int kPeriodLocked = 1;
constexpr int kParallel = 1;
constexpr int kBlurAlgorithm = 11;

// A key's gate (its velocity while held, 0 once let go) is scaled by this before it triggers an
// envelope, whose threshold lies below the softest key (velocity 1 of 127) so scaled.
constexpr double kGateScale = 4.0;
constexpr double kEnvelopeThreshold = 0.02;
// The softest key's level against the loudest, as a share of it: velocity reaches level
// linearly from here.
constexpr double kSoftestLevel = 0.05;
// The compressor of every patch's Output: the plug-in's own defaults. It acts only on peaks
// above 0.9; the levels below keep peaks under -3 dB full scale without it.
constexpr double kLimiterThreshold = static_cast<double>(0.9f);
constexpr double kLimiterRolloff = 1.0;

/** An operator class the engine could not make: the recipe gives up and answers no patch. */
struct MissingOperator
{
};

/** One output port of a node. */
struct Out
{
    int node;
    int port = 0;
};

/** One term of a mix: src scaled by `scalar` and, when `knob` is 0 or more, by that knob (the
    term then rises from 0 over the first block after a note starts from silence). */
struct Term
{
    Out src;
    double scalar = 1.0;
    int knob = -1;
};

/** The key inputs of a voice: the gate (the key's velocity while it is held, 0 once it is let
    go), and the pitch and velocity of the last key played, both held through the release. */
struct Keys
{
    Out gate;
    Out pitch;
    Out velocity;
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

    void wire(Out src, int dst, int dstPort) { b.connect(src.node, src.port, dst, dstPort); }

    /** Names knob var (variable 0 to 15) for the knob panel and the host. */
    void knob(int var, const char* name, const char* description) { b.variable(var, name, description); }

    Out constant(double value)
    {
        const int node = add(QLOpConstantPcm::kClassId);
        op(node).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, value);
        return {node};
    }

    /** A sum of the terms; each input takes its term's scalar and knob. */
    Out mix(std::initializer_list<Term> terms)
    {
        const int node = add(QLOpSum::kClassId);
        op(node).setPortCount(QLIODIR_INPUT, static_cast<int>(terms.size()));
        int port = 0;
        for (const Term& t : terms)
        {
            wire(t.src, node, port);
            op(node).setInputPortScalar(port, t.scalar);
            if (t.knob >= 0)
                b.mapInput(node, port, t.knob, t.scalar);
            ++port;
        }
        return {node};
    }

    /** The product of the inputs. */
    Out product(std::initializer_list<Out> ins)
    {
        const int node = add(QLOpProduct::kClassId);
        op(node).setPortCount(QLIODIR_INPUT, static_cast<int>(ins.size()));
        int port = 0;
        for (const Out& in : ins)
            wire(in, node, port++);
        return {node};
    }

    Out scaled(Out in, double scalar) { return mix({Term{in, scalar}}); }

    /** A crossfade, sample by sample: a's weight is balance (0 to just below 1), b's the rest. */
    Out blend(Out a, Out bIn, Out balance)
    {
        const int node = add(QLOpGate::kClassId);
        op(node).setAttributeEnumValue(QLOpGate::kAttrCenterMix, kBalancedAtHalf);
        wire(a, node, QLOpGate::kInSignalA);
        wire(bIn, node, QLOpGate::kInSignalB);
        wire(balance, node, QLOpGate::kInBalance);
        return {node};
    }

    /** A value that moves from at0 to at1 as the knob turns from 0 to 1 (both 0 or more). The
        crossfade takes the knob's value as it stands, so a note that starts from silence gets it
        in its first block, as the controls the operators read from their first sample need. */
    Out knobbed(double at0, double at1, int var)
    {
        const Out balance = constant(kKnobSpan);
        const Out node = blend(constant(at0 + (at1 - at0) / kKnobSpan), constant(at0), balance);
        b.mapInput(node.node, QLOpGate::kInBalance, var, 1.0);
        return node;
    }

    Out oscillator(Out frequency, int waveform, double phase = 0.0)
    {
        const int node = add(QLOpOscillator::kClassId);
        op(node).setAttributeEnumValue(QLOpOscillator::kAttrFunctionType, waveform);
        if (phase > 0.0)
            op(node).setAttributeContinuousValue(QLOpOscillator::kAttrPhase, phase);
        wire(frequency, node, QLOpOscillator::kInFrequency);
        return {node};
    }

    /** A biquad of type on signal, its corner from corner and its Q (a bandwidth in octaves for
        band-pass) from q. The filter glides towards a new corner over about a second, so
        movement comes from crossfades (blend) between filters at fixed corners instead. */
    Out filter(Out signal, QLBiquadFilterType type, Out corner, Out q)
    {
        const int node = add(QLOpBiquad::kClassId);
        op(node).setAttributeEnumValue(QLOpBiquad::kAttrFilterType, static_cast<int>(type) - 1);
        wire(corner, node, QLOpBiquad::kInCenterFreq);
        wire(q, node, QLOpBiquad::kInQ);
        wire(signal, node, QLOpBiquad::kInSignal);
        return {node};
    }

    Out filter(Out signal, QLBiquadFilterType type, double corner, double q)
    {
        return filter(signal, type, constant(corner), constant(q));
    }

    /** Two keys: one that follows the key (its gate) and a percussive one that never decays,
        whose pitch and velocity stay those of the last key through the release. */
    Keys keys()
    {
        const int gate = add(QLOpMidiKeyIn::kClassId);
        const int held = add(QLOpMidiKeyIn::kClassId);
        op(held).setAttributeBooleanValue(QLOpMidiKeyIn::kAttrPercussive, 1);
        return {Out{gate, QLOpMidiKeyIn::kOutVelocity}, Out{held, QLOpMidiKeyIn::kOutPitch},
                Out{held, QLOpMidiKeyIn::kOutVelocity}};
    }

    /** The gain a key's velocity gives: kSoftestLevel at the softest, 1 at the loudest. */
    Out level(const Keys& k) { return mix({Term{constant(kSoftestLevel)}, Term{k.velocity, 1.0 - kSoftestLevel}}); }

    /** A crossfade's balance towards a bright filter (blend), opened further as the key rises
        above key 72, nearly all the way at key 96, as an instrument's tone brightens up the
        keyboard. A high note through a dark filter at a fixed corner would leave little but the
        waveform's aliases below its fundamental. */
    Out followKey(Out balance, const Keys& k)
    {
        // The shaper's input -1 to 1 is -4 kHz to 4 kHz: 523 Hz (key 72) opens nothing, 2093 Hz
        // (key 96) 0.9 of the way.
        const Out opening = shape(scaled(k.pitch, 1.0 / 4000.0), {0.0, 0.5, 0.5654, 0.5, 0.7616, 0.95, 1.0, 0.95});
        return blend(constant(0.99), balance, opening);
    }

    /** An ADSR envelope on signal, started by the key's gate and released with it; it answers the
        enveloped signal (the envelope alone is port QLOpAdsrEnvelope::kOutEnvelope). */
    Out envelope(Out signal, const Keys& k, double attack, double decay, double sustain, double release)
    {
        if (!gateTrigger)
            gateTrigger = scaled(k.gate, kGateScale);
        const int node = add(QLOpAdsrEnvelope::kClassId);
        op(node).setAttributeContinuousValue(QLOpAdsrEnvelope::kAttrAttack, attack);
        op(node).setAttributeContinuousValue(QLOpAdsrEnvelope::kAttrDecay, decay);
        op(node).setAttributeContinuousValue(QLOpAdsrEnvelope::kAttrSustain, sustain);
        op(node).setAttributeContinuousValue(QLOpAdsrEnvelope::kAttrRelease, release);
        op(node).setAttributeContinuousValue(QLOpAdsrEnvelope::kAttrThreshold, kEnvelopeThreshold);
        wire(signal, node, QLOpAdsrEnvelope::kInSignal);
        wire(*gateTrigger, node, QLOpAdsrEnvelope::kInTrigger);
        return {node, QLOpAdsrEnvelope::kOutScaled};
    }

    /** A signal that jumps away from 0 for a moment whenever the held pitch changes (a new key,
        also the same key again after silence, when the delay starts empty): the start of every
        note, legato or not. */
    Out onset(const Keys& k)
    {
        if (onsetSignal)
            return *onsetSignal;
        const int node = add(QLOpDelay::kClassId);
        op(node).setAttributeContinuousValue(QLOpDelay::kAttrMaxDelay, 0.0025);
        op(node).setAttributeContinuousValue(QLOpDelay::kAttrPostDelayScalar, kDelayedShare);
        wire(k.pitch, node, QLOpDelay::kInSignal);
        // The whole of the delay line: the ratio the delay starts with, so it is never handed
        // over and the delay stays the same after every reset.
        wire(constant(1.0), node, QLOpDelay::kInDurationRatio);
        // The delayed pitch carries the delay's own scalar: the direct one takes the same, so the
        // difference is exactly 0 while the pitch stays.
        onsetSignal = mix({Term{k.pitch, kDelayedShare}, Term{Out{node}, -1.0}});
        return *onsetSignal;
    }

    /** A struck envelope on signal: it rises over attack seconds (faster at first with a power
        below 1) and falls over release seconds (steeply at first with a curve above 1), from the
        moment trigger moves (an onset) or stays at 1 (a clock), whatever the key does later. */
    Out strike(Out signal, Out trigger, double attack, double release, double curve, double attackPower = 1.0)
    {
        const int node = add(QLOpExponential::kClassId);
        op(node).setAttributeContinuousValue(QLOpExponential::kAttrAttackVelocity, attackPower);
        op(node).setAttributeContinuousValue(QLOpExponential::kAttrDecayVelocity, curve);
        op(node).setAttributeContinuousValue(QLOpExponential::kAttrAttackDuration, attack);
        op(node).setAttributeContinuousValue(QLOpExponential::kAttrReleaseDuration, release);
        wire(signal, node, QLOpExponential::kInSignal);
        wire(trigger, node, QLOpExponential::kInTrigger);
        // An onset of a tenth of a hertz is enough.
        op(node).setInputPortScalar(QLOpExponential::kInTrigger, 10.0);
        return {node, QLOpExponential::kOutModulated};
    }

    /** signal delayed by ratio x maxSeconds and scaled by post. */
    Out delay(Out signal, Out ratio, double maxSeconds, double post)
    {
        const int node = add(QLOpDelay::kClassId);
        op(node).setAttributeContinuousValue(QLOpDelay::kAttrMaxDelay, maxSeconds);
        op(node).setAttributeContinuousValue(QLOpDelay::kAttrPostDelayScalar, post);
        wire(signal, node, QLOpDelay::kInSignal);
        wire(ratio, node, QLOpDelay::kInDurationRatio);
        return {node};
    }

    /** signal through a one-pole smoother whose factor input e (0 to 1) sets the time: about
        (1 - e)^-5 samples. */
    Out smooth(Out signal, Out factor)
    {
        const int node = add(QLOpSmoother::kClassId);
        wire(signal, node, QLOpSmoother::kInSignal);
        wire(factor, node, QLOpSmoother::kInFactor);
        return {node};
    }

    /** A breakpoint curve on signal: points (x, y) in 0 to 1, x running over the input from -1
        to 1 and y over the output from -1 to 1. */
    Out shape(Out signal, const std::vector<double>& points)
    {
        const int node = add(QLOpSignalShaper::kClassId);
        op(node).setAttributeBreakptValues(QLOpSignalShaper::kAttrBreakpoints, static_cast<int>(points.size() / 2),
                                           points.data());
        wire(signal, node, QLOpSignalShaper::kInSignal);
        return {node};
    }

    /** Host input channel (0 left, 1 right). */
    Out input(int channel)
    {
        const int node = add(QLOpInput::kClassId);
        if (channel > 0)
            op(node).setAttributeIntegerValue(QLOpInput::kAttrChannel, channel);
        return {node};
    }

    /** Routes signal, scaled by gain, into the Output (both channels); the Output's own
        release (after the key is let go) outlasts the patch's, so a released note is not cut
        short. The Output's volume stays at 1: a host that restores a session sets the volume and
        compressor of the session instead of the patch's, so the patch's level is its own. */
    void output(Out signal, double gain, double release)
    {
        settle();
        op(out).setAttributeContinuousValue(QLOpOutput::kAttrReleaseTime, release);
        wire(scaled(signal, gain), out, QLOpOutput::kInMono);
    }

    /** Routes left and right, scaled by gain, into the Output's left and right channels. */
    void stereoOutput(Out left, Out right, double gain)
    {
        settle();
        op(out).setPortCount(QLIODIR_INPUT, 2 * QLOpOutput::kPortsPerGroup + 1);
        wire(scaled(left, gain), out, QLOpOutput::kInGroupSignal);
        wire(constant(0.0), out, QLOpOutput::kInGroupPan);
        wire(scaled(right, gain), out, QLOpOutput::kInGroupSignal + QLOpOutput::kPortsPerGroup);
        wire(constant(1.0), out, QLOpOutput::kInGroupPan + QLOpOutput::kPortsPerGroup);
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
    static constexpr double kKnobSpan = 0.999;   // a crossfade's balance stays below 1
    static constexpr double kDelayedShare = 0.99;

    /** The compressor as the plug-in sets it in a fresh session, so a patch sounds the same
        loaded from the librarian (which takes the patch's values) or restored with a session. */
    void settle()
    {
        op(out).setAttributeContinuousValue(QLOpOutput::kAttrThreshold, kLimiterThreshold);
        op(out).setAttributeContinuousValue(QLOpOutput::kAttrRolloff, kLimiterRolloff);
    }

    QLPatchBuilder b;
    std::optional<Out> gateTrigger;
    std::optional<Out> onsetSignal;

public:
    const int out;
};

/** Handle bases: each patch numbers its operators from its own thousand. */
constexpr std::int64_t handles(int slot)
{
    return 0x51000000 + 1000 * static_cast<std::int64_t>(slot);
}

/** Answers the recipe's patch, its knobs named from the bank's recipe of that slot (none for a
    negative slot), or none when the engine lacks one of its operator classes. */
template <typename Recipe>
QLSmartPtr<QLRiffPacker> build(const QLRenderEngineAttributes* engine, int slot, Recipe recipe)
{
    try
    {
        DemoPatch p(engine);
        recipe(p);
        if (slot >= 0)
            for (const QLDemoPatches::Recipe& r : QLDemoPatches::recipes())
                if (r.slot == slot)
                    for (int var = 0; var < r.knobCount(); ++var)
                        p.knob(var, r.knobs[var].name, r.knobs[var].description);
        return p.finish(handles(std::max(slot, 0)));
    }
    catch (const MissingOperator&)
    {
        return {};
    }
}

/** A ratio of frequencies as the given number of semitones. */
double semitones(double n)
{
    return std::pow(2.0, n / 12.0);
}

}   // namespace

QLSmartPtr<QLRiffPacker> QLDemoPatches::oscillator(const QLRenderEngineAttributes* engine)
{
    return build(engine, -1, [](DemoPatch& p) {
        const int osc = p.add(QLOpOscillator::kClassId);
        p.wire(p.constant(kOscillatorHz), osc, QLOpOscillator::kInFrequency);
        p.wire(Out{osc}, p.out, QLOpOutput::kInMono);
    });
}

QLSmartPtr<QLRiffPacker> QLDemoPatches::demoOscillator(const QLRenderEngineAttributes* engine)
{
    return build(engine, 0, [](DemoPatch& p) {
        const Out freq = p.constant(kOscillatorHz);
        const Out sine = p.oscillator(freq, kSine);
        const Out triangle = p.oscillator(freq, kTriangle);
        const Out octave = p.oscillator(p.constant(2 * kOscillatorHz), kSine);
        const Out blend = p.blend(triangle, sine, p.knobbed(0.0, 0.999, 0));
        p.output(p.mix({Term{blend}, Term{octave, 0.35, 1}}), 0.178, 0.05);
    });
}

QLSmartPtr<QLRiffPacker> QLDemoPatches::midiKeyVoice(const QLRenderEngineAttributes* engine)
{
    return build(engine, 1, [](DemoPatch& p) {
        const Keys k = p.keys();
        const Out sine = p.oscillator(k.pitch, kSine);
        const Out saw = p.oscillator(k.pitch, kSawtooth);
        // The brightness knob crossfades towards a sawtooth softened by a low-pass; the sine
        // alone plays with it at 0.
        const Out soft = p.filter(p.scaled(saw, 0.35), kBiquadLowPass, 2500.0, 0.7);
        const Out bright = p.blend(p.scaled(soft, 3.2), sine, p.knobbed(0.0, 0.8, 0));
        const Out tone = p.mix({Term{bright}, Term{saw, 0.2, 1}});
        const Out shaped = p.envelope(tone, k, 0.01, 0.4, 0.6, 0.5);
        p.output(p.product({shaped, p.level(k)}), 0.278, 0.6);
    });
}

namespace {

QLSmartPtr<QLRiffPacker> sawBass(const QLRenderEngineAttributes* engine)
{
    return build(engine, 2, [](DemoPatch& p) {
        const Keys k = p.keys();
        const Out saw = p.oscillator(k.pitch, kSawtooth);
        const Out sub = p.oscillator(p.product({k.pitch, p.constant(0.5)}), kSine);
        const Out source = p.mix({Term{saw, 0.25}, Term{sub, 0.3, 3}});
        const Out q = p.knobbed(0.8, 5.0, 2);
        const Out dark = p.filter(source, kBiquadLowPass, p.constant(220.0), q);
        const Out bright = p.filter(source, kBiquadLowPass, p.constant(2600.0), q);
        // The sweep: each note starts bright and closes over 0.6 s; Env Amount and the key's
        // velocity set how bright it starts, Cutoff how far it stays open.
        const Out sweep = p.envelope(p.constant(1.0), k, 0.003, 0.6, 0.01, 0.2);
        const Out depth = p.product({Out{sweep.node, QLOpAdsrEnvelope::kOutEnvelope}, p.knobbed(0.5, 1.0, 1),
                                     p.mix({Term{p.constant(0.45)}, Term{k.velocity, 0.55}})});
        const Out balance = p.mix({Term{p.knobbed(0.0, 0.6, 0)}, Term{depth, 0.39}});
        const Out filtered = p.blend(bright, dark, p.followKey(balance, k));
        const Out shaped = p.envelope(filtered, k, 0.004, 0.25, 0.75, 0.2);
        p.output(p.product({shaped, p.level(k)}), 2.26, 0.3);
    });
}

QLSmartPtr<QLRiffPacker> vowelVoice(const QLRenderEngineAttributes* engine)
{
    return build(engine, 3, [](DemoPatch& p) {
        const Keys k = p.keys();
        // The vibrato comes in as a singer's does: none for the first half second, full after
        // one and a half.
        const Out lfo = p.oscillator(p.constant(5.2), kSine);
        const Out onsetOfVibrato = p.envelope(p.constant(1.0), k, 1.5, 0.01, 0.999, 0.3);
        const Out delayed = p.shape(Out{onsetOfVibrato.node, QLOpAdsrEnvelope::kOutEnvelope}, {0.0, 0.5, 0.7, 0.5, 1.0, 1.0});
        const Out wobble = p.product({lfo, delayed, p.knobbed(0.005, 0.025, 3)});
        // A legato note slides into its pitch over some 20 ms, as a singer's does (a note after
        // silence starts at its pitch: the envelope, and with it the slide, starts from 0).
        const Out legato = p.envelope(p.constant(1.0), k, 0.005, 0.01, 0.999, 0.05);
        const Out slide = p.product({Out{legato.node, QLOpAdsrEnvelope::kOutEnvelope}, p.constant(0.75 / 0.999)});
        const Out pitch = p.product({p.smooth(k.pitch, slide), p.mix({Term{p.constant(1.0)}, Term{wobble}})});
        const int glottis = p.add(QLOpPulseWidthModulator::kClassId);
        p.op(glottis).setAttributeEnumValue(QLOpPulseWidthModulator::kAttrPulseType, kGlottalPulse);
        p.op(glottis).setAttributeEnumValue(QLOpPulseWidthModulator::kAttrModulationType, kPeriodLocked);
        p.wire(pitch, glottis, QLOpPulseWidthModulator::kInFrequency);
        p.wire(p.constant(0.7), glottis, QLOpPulseWidthModulator::kInWidth);
        p.wire(p.constant(1.0), glottis, QLOpPulseWidthModulator::kInModulator);
        const int vowel = p.add(QLOpQuethra::kClassId);
        p.wire(Out{glottis}, vowel, QLOpQuethra::kInSource);
        p.wire(p.knobbed(0.9, 0.1, 0), vowel, QLOpQuethra::kInMapX);
        p.wire(p.knobbed(0.45, 0.95, 1), vowel, QLOpQuethra::kInMapY);
        // The formants glide from vowel to vowel over about 30 ms.
        p.wire(p.constant(0.35), vowel, QLOpQuethra::kInArticulation);
        // A harder key opens the formants a little.
        p.wire(p.mix({Term{p.knobbed(0.18, 0.38, 2)}, Term{k.velocity, 0.04}}), vowel, QLOpQuethra::kInShift);
        const Out shaped = p.envelope(Out{vowel}, k, 0.06, 0.2, 0.85, 0.35);
        p.output(p.product({shaped, p.level(k)}), 0.41, 0.45);
    });
}

QLSmartPtr<QLRiffPacker> pulseLead(const QLRenderEngineAttributes* engine)
{
    return build(engine, 4, [](DemoPatch& p) {
        const Keys k = p.keys();
        // Glide: the pitch follows the key through a smoother, from the second key of a legato
        // line on; a note after silence starts at its pitch (the envelope starts from 0, and
        // with it the smoothing).
        const Out legato = p.envelope(p.constant(1.0), k, 0.005, 0.01, 0.999, 0.05);
        const Out factor = p.product({Out{legato.node, QLOpAdsrEnvelope::kOutEnvelope}, p.knobbed(0.72, 0.85, 2)});
        const Out glide = p.smooth(k.pitch, factor);
        const Out lfo = p.oscillator(p.constant(0.35), kTriangle);
        const Out width = p.product({p.knobbed(0.5, 0.12, 0),
                                     p.mix({Term{p.constant(1.0)}, Term{p.product({lfo, p.knobbed(0.08, 0.8, 1)})}})});
        const int pulse = p.add(QLOpPulseWidthModulator::kClassId);
        p.op(pulse).setAttributeEnumValue(QLOpPulseWidthModulator::kAttrPulseType, kSquarePeriod);
        p.op(pulse).setAttributeEnumValue(QLOpPulseWidthModulator::kAttrModulationType, kPeriodLocked);
        p.wire(glide, pulse, QLOpPulseWidthModulator::kInFrequency);
        p.wire(width, pulse, QLOpPulseWidthModulator::kInWidth);
        p.wire(p.constant(1.0), pulse, QLOpPulseWidthModulator::kInModulator);
        const Out source = p.scaled(Out{pulse}, 0.25);
        const Out dark = p.filter(source, kBiquadLowPass, 900.0, 1.0);
        const Out bright = p.filter(source, kBiquadLowPass, 5000.0, 1.0);
        const Out tone =
            p.blend(bright, dark, p.mix({Term{p.knobbed(0.25, 0.85, 3)}, Term{k.velocity, 0.14}}));
        const Out shaped = p.envelope(tone, k, 0.008, 0.3, 0.7, 0.25);
        p.output(p.product({shaped, p.level(k)}), 2.04, 0.35);
    });
}

QLSmartPtr<QLRiffPacker> arpeggio(const QLRenderEngineAttributes* engine)
{
    return build(engine, 5, [](DemoPatch& p) {
        const Keys k = p.keys();
        // The clock: steps of 0.125 s at rate 1 (an interval lasts its value squared, in
        // seconds, over the rate).
        const int clock = p.add(QLOpTimeSequencer::kClassId);
        double intervals[QLOpTimeSequencer::kStageCount];
        for (double& v : intervals)
            v = std::sqrt(0.125);
        p.op(clock).setAttributeFloatArrayValues(QLOpTimeSequencer::kAttrStageIntervals, QLOpTimeSequencer::kStageCount,
                                                 intervals);
        p.wire(p.knobbed(1.0, 3.0, 0), clock, QLOpTimeSequencer::kInRate);
        // The notes, in semitones over the key, stored as (ratio - 1) / 2. A note starting from
        // silence plays stage 1 first, then on to the end stage and back to stage 0: with
        // Length at 0 the key, its third, fifth and octave; up to all sixteen.
        const double notes[QLOpValueSequencer::kStageCount] = {12, 0, 4, 7, 12, 16, 19, 16, 12, 7, 4, 0, 7, 12, 16, 12};
        double steps[QLOpValueSequencer::kStageCount];
        for (int i = 0; i < QLOpValueSequencer::kStageCount; ++i)
            steps[i] = (semitones(notes[i]) - 1.0) / 2.0;
        const int sequence = p.add(QLOpValueSequencer::kClassId);
        p.op(sequence).setAttributeFloatArrayValues(QLOpValueSequencer::kAttrStageValues, QLOpValueSequencer::kStageCount,
                                                    steps);
        const Out pulse{clock, QLOpTimeSequencer::kOutPulse};
        p.wire(pulse, sequence, QLOpValueSequencer::kInTrigger);
        p.wire(p.knobbed(0.2, 1.0, 1), sequence, QLOpValueSequencer::kInEndOffset);
        const Out ratio = p.mix({Term{p.constant(1.0)}, Term{Out{sequence}, 2.0}});
        const Out saw = p.scaled(p.oscillator(p.product({k.pitch, ratio}), kSawtooth), 0.2);
        const Out dark = p.filter(saw, kBiquadLowPass, 700.0, 1.0);
        const Out bright = p.filter(saw, kBiquadLowPass, 4000.0, 1.0);
        const Out tone = p.blend(bright, dark, p.mix({Term{p.knobbed(0.2, 0.8, 2)}, Term{k.velocity, 0.19}}));
        const Out plucked = p.strike(tone, pulse, 0.01, 0.2, 2.0, 0.5);
        const Out notesMix = p.mix({Term{plucked}, Term{tone, 0.6, 3}});
        const Out shaped = p.envelope(notesMix, k, 0.003, 0.05, 0.999, 0.25);
        p.output(p.product({shaped, p.level(k)}), 3.79, 0.35);
    });
}

QLSmartPtr<QLRiffPacker> randomMelody(const QLRenderEngineAttributes* engine)
{
    return build(engine, 6, [](DemoPatch& p) {
        const Keys k = p.keys();
        // The clock starts low, so a note after silence plays the key itself for half a tick.
        const Out clock = p.oscillator(p.knobbed(3.0, 10.0, 0), kSquare, 0.5);
        // The notes are drawn from a fast sine that no clock rate divides: the samples it gives
        // never repeat in a pattern the ear follows, yet the melody is the same on every play.
        // Range scales the values drawn, so a held note keeps its pitch when it turns.
        const Out chaos = p.oscillator(p.constant(1234.567), kSine);
        const int held = p.add(QLOpSampleHold::kClassId);
        p.wire(p.product({chaos, p.knobbed(0.45, 1.0, 1)}), held, QLOpSampleHold::kInCapture);
        p.wire(clock, held, QLOpSampleHold::kInTrigger);
        const Out spread{held};
        // Eight notes of a major scale's pentatonic, from an octave below the key to a fifth
        // above, in steps of an eighth of the input; an output y gives the ratio 1.25 + 0.75 y.
        // The middle of the input, where the held value starts, is the key itself.
        const double degrees[] = {-12, -7, -5, -3, 0, 2, 4, 7};
        std::vector<double> steps;
        for (int i = 0; i < 8; ++i)
        {
            const double y = ((semitones(degrees[i]) - 1.25) / 0.75 + 1.0) / 2.0;
            steps.insert(steps.end(), {i / 8.0, y, (i + 1) / 8.0 - 0.002, y});
        }
        const Out scale = p.shape(spread, steps);
        const Out ratio = p.mix({Term{p.constant(1.25)}, Term{scale, 0.75}});
        const Out pitch = p.product({k.pitch, ratio});
        const Out tone = p.mix({Term{p.oscillator(pitch, kTriangle), 0.5},
                                Term{p.filter(p.scaled(p.oscillator(pitch, kSawtooth), 0.1), kBiquadLowPass, 1500.0, 0.7)}});
        // Each note is accented while the clock is high and falls back while it is low.
        const Out accent = p.strike(tone, clock, 0.01, 0.25, 1.5);
        const Out notes = p.mix({Term{accent}, Term{tone, 0.35}});
        const Out shaped = p.product({p.envelope(notes, k, 0.01, 0.2, 0.9, 0.4), p.level(k)});
        // The whole of a 0.375 s delay line: a ratio below 1 would be handed over once, and a
        // note after silence (which resets the delay to its whole line) would echo later.
        const Out echo = p.delay(shaped, p.constant(1.0), 0.375, 0.7);
        p.output(p.mix({Term{shaped}, Term{echo, 0.3}, Term{echo, 0.9, 2}}), 0.58, 1.0);
    });
}

QLSmartPtr<QLRiffPacker> drumKit(const QLRenderEngineAttributes* engine)
{
    return build(engine, 7, [](DemoPatch& p) {
        const Keys k = p.keys();
        // The hit waits one block for the held pitch, and with it the choice of drum, to settle
        // on the new key.
        const Out hit = p.delay(p.onset(k), p.constant(1.0), 0.0065, 0.99);
        // Which drum a key plays, as General MIDI lays them out, from its pitch: the curves' x is
        // the pitch / 300 Hz (keys above 62 all give 1) and their output (y - 0.5) x 2 a drum's
        // weight. 35 and 36 kick; 37 to 40 snares; 42 and 44 closed hats; 46 an open hat; 49, 51
        // and up cymbals; the keys between (41, 43, 45, 47, 48, 50) toms.
        const Out where = p.mix({Term{k.pitch, 1.0 / 150.0}, Term{p.constant(1.0), -1.0}});
        const Out kick = p.shape(where, {0.0, 1.0, 0.222, 1.0, 0.227, 0.5, 1.0, 0.5});
        const Out snare = p.shape(where, {0.0, 0.5, 0.224, 0.5, 0.228, 1.0, 0.281, 1.0, 0.285, 0.5, 1.0, 0.5});
        const Out closedHat = p.shape(where, {0.0, 0.5, 0.300, 0.5, 0.303, 1.0, 0.313, 1.0, 0.317, 0.5, 0.336, 0.5,
                                              0.339, 1.0, 0.353, 1.0, 0.357, 0.5, 1.0, 0.5});
        const Out openHat = p.shape(where, {0.0, 0.5, 0.379, 0.5, 0.382, 1.0, 0.396, 1.0, 0.400, 0.5, 1.0, 0.5});
        const Out cymbal = p.shape(where, {0.0, 0.5, 0.449, 0.5, 0.452, 1.0, 0.473, 1.0, 0.476, 0.5, 0.501, 0.5, 0.504, 1.0,
                                           1.0, 1.0});
        const Out tom = p.mix({Term{p.constant(1.0)}, Term{kick, -1.0}, Term{snare, -1.0}, Term{closedHat, -1.0},
                               Term{openHat, -1.0}, Term{cymbal, -1.0}});
        const Out decay = p.knobbed(0.0, 0.999, 1);
        // The body: a sine that drops into its pitch at the hit: the key's pitch for kicks and
        // toms, two and a half times it for a snare's shell.
        const Out drop = p.strike(p.constant(1.0), hit, 0.01, 0.05, 2.0, 1.0);
        const Out tuning = p.mix({Term{p.constant(1.0)}, Term{snare, 1.5}, Term{drop, 1.5}});
        const Out body = p.oscillator(p.product({k.pitch, tuning}), kSine);
        const Out bodyHit = p.blend(p.strike(body, hit, 0.01, 0.9, 2.5, 1.0), p.strike(body, hit, 0.01, 0.45, 2.5, 1.0), decay);
        const Out shell = p.strike(body, hit, 0.01, 0.15, 2.5, 1.0);
        // The noise: a band for snares (brighter with Tone and harder hits), high bands for hats
        // and cymbals.
        const int noise = p.add(QLOpNoise::kClassId);
        const Out hiss = p.scaled(Out{noise}, 0.25);
        const Out band = p.blend(p.filter(hiss, kBiquadBandPass, 4500.0, 1.2), p.filter(hiss, kBiquadBandPass, 1800.0, 1.2),
                                 p.mix({Term{p.knobbed(0.15, 0.85, 0)}, Term{k.velocity, 0.14}}));
        const Out high = p.filter(hiss, kBiquadHighPass, 7000.0, 0.7);
        const Out shimmer = p.filter(hiss, kBiquadBandPass, 8000.0, 2.0);
        const Out snareHit = p.blend(p.strike(band, hit, 0.01, 0.4, 3.0, 1.0), p.strike(band, hit, 0.01, 0.2, 3.0, 1.0), decay);
        const Out closedHit = p.blend(p.strike(high, hit, 0.01, 0.15, 2.5, 1.0), p.strike(high, hit, 0.01, 0.07, 2.5, 1.0), decay);
        const Out openHit = p.blend(p.strike(high, hit, 0.01, 0.9, 2.0, 1.0), p.strike(high, hit, 0.01, 0.45, 2.0, 1.0), decay);
        const Out cymbalHit = p.blend(p.strike(shimmer, hit, 0.01, 2.5, 2.0, 1.0), p.strike(shimmer, hit, 0.01, 1.3, 2.0, 1.0),
                                      decay);
        const Out snap = p.knobbed(1.0, 2.5, 2);
        const Out noises = p.mix({Term{p.product({snareHit, snare})}, Term{p.product({closedHit, closedHat})},
                                  Term{p.product({openHit, openHat})}, Term{p.product({cymbalHit, cymbal}), 1.5}});
        // The key's gate adds nothing, but makes this a patch played from the keys: every key
        // after a note-off starts its drum afresh (a new hit on the same key).
        const Out kit = p.mix({Term{p.product({bodyHit, p.mix({Term{kick}, Term{tom}})}), 0.85}, Term{p.product({shell, snare}), 0.5},
                               Term{p.product({noises, snap})}, Term{k.gate, 0.0}});
        p.output(p.product({kit, p.level(k)}), 1.0, 2.0);
    });
}

QLSmartPtr<QLRiffPacker> fmBell(const QLRenderEngineAttributes* engine)
{
    return build(engine, 8, [](DemoPatch& p) {
        const Keys k = p.keys();
        const Out hit = p.onset(k);
        // The modulator's depth in Hz: the key's pitch times the index, bright at the strike and
        // fading as the bell rings; a harder strike is brighter.
        const Out brightness = p.strike(p.constant(1.0), hit, 0.01, 1.2, 2.0, 0.5);
        const Out modulator = p.oscillator(p.product({k.pitch, p.knobbed(3.5, 1.0, 1)}), kSine);
        const Out depth = p.product({modulator, k.pitch, brightness, p.knobbed(1.2, 5.0, 0),
                                     p.mix({Term{p.constant(0.6)}, Term{k.velocity, 0.4}})});
        const Out carrier = p.oscillator(p.mix({Term{k.pitch}, Term{depth}}), kSine);
        const Out rung = p.strike(carrier, hit, 0.01, 3.5, 2.0, 0.5);
        const Out lfo = p.oscillator(p.constant(4.0), kSine);
        const Out tremolo = p.product({rung, p.mix({Term{p.constant(1.0)}, Term{lfo, 0.5, 2}})});
        // Letting go damps the bell over 1.2 s.
        const Out damped = p.envelope(tremolo, k, 0.001, 0.01, 0.999, 1.2);
        p.output(p.product({damped, p.level(k)}), 0.29, 1.4);
    });
}

QLSmartPtr<QLRiffPacker> warmPad(const QLRenderEngineAttributes* engine)
{
    return build(engine, 9, [](DemoPatch& p) {
        const Keys k = p.keys();
        // Three sawtooths, one at the key's pitch and two detuned evenly around it, so the chorus
        // stays in tune.
        const Out detune = p.knobbed(0.003, 0.015, 0);
        const Out centre = p.oscillator(k.pitch, kSawtooth);
        const Out upper = p.oscillator(p.product({k.pitch, p.mix({Term{p.constant(1.0)}, Term{detune}})}), kSawtooth);
        const Out lower = p.oscillator(p.product({k.pitch, p.mix({Term{p.constant(1.0)}, Term{detune, -1.0}})}), kSawtooth);
        const Out source = p.mix({Term{centre, 0.08}, Term{upper, 0.06}, Term{lower, 0.06}});
        const Out dark = p.filter(source, kBiquadLowPass, 700.0, 0.7);
        const Out bright = p.filter(source, kBiquadLowPass, 3500.0, 0.7);
        // Motion: a slow wave moves the tone between the two filters.
        const Out wave = p.oscillator(p.constant(0.15), kSine);
        const Out balance = p.mix({Term{p.knobbed(0.25, 0.7, 1)}, Term{k.velocity, 0.1},
                                   Term{p.product({wave, p.knobbed(0.05, 0.18, 2)})}});
        const Out tone = p.blend(bright, dark, p.followKey(balance, k));
        const Out shaped = p.envelope(tone, k, 0.5, 1.0, 0.85, 1.5);
        p.output(p.product({shaped, p.level(k)}), 7.5, 2.0);
    });
}

QLSmartPtr<QLRiffPacker> mandolinTremolo(const QLRenderEngineAttributes* engine)
{
    return build(engine, 10, [](DemoPatch& p) {
        const Keys k = p.keys();
        const Out hit = p.onset(k);
        // The note is struck a moment after its onset, while the sound it takes over from is
        // ducked, so a new key's recording starts without a click.
        const Out late = p.delay(hit, p.constant(1.0), 0.0065, 0.99);
        const Out ducking = p.strike(p.constant(1.0), hit, 0.01, 0.012, 1.0, 0.2);
        const Out duck = p.mix({Term{p.constant(1.0)}, Term{ducking, -1.0}});
        // The plucked string: a sawtooth and a triangle at the key's pitch, softened, struck
        // hard and dying away within the stroke.
        const Out saw = p.oscillator(k.pitch, kSawtooth);
        const Out triangle = p.oscillator(k.pitch, kTriangle);
        const Out string = p.mix({Term{saw, 0.15}, Term{triangle, 0.1}});
        const Out dark = p.filter(string, kBiquadLowPass, 700.0, 0.7);
        const Out bright = p.filter(string, kBiquadLowPass, 6000.0, 0.7);
        const Out tone = p.blend(bright, dark, p.followKey(p.mix({Term{p.knobbed(0.2, 0.95, 1)}, Term{k.velocity, 0.04}}), k));
        const Out pluck = p.strike(tone, late, 0.01, 0.11, 1.2, 1.0);
        // The sampler records one stroke (while this envelope stays above a half, from the very
        // block the stroke starts in) and plays it again and again: the tremolo. Speed shortens
        // the loop over the stroke's silent end.
        const Out recording = p.strike(p.constant(1.0), late, 0.01, 0.3, 1.0, 0.05);
        const int sampler = p.add(QLOpSampler::kClassId);
        p.op(sampler).setAttributeContinuousValue(QLOpSampler::kAttrCapacity, 0.5);
        p.wire(pluck, sampler, QLOpSampler::kInSignal);
        p.wire(Out{recording.node, QLOpExponential::kOutEnvelope}, sampler, QLOpSampler::kInTrigger);
        p.wire(p.knobbed(1.0, 0.76, 0), sampler, QLOpSampler::kInLoopDuration);
        p.wire(p.constant(1.0), sampler, QLOpSampler::kInRate);
        const Out shaped = p.envelope(p.product({Out{sampler}, duck}), k, 0.001, 0.01, 0.999, 0.3);
        p.output(p.product({shaped, p.level(k)}), 5.0, 0.4);
    });
}

/** The stereo effects' shared shape: per channel the same chain, built by chain(p, input,
    shared) with the controls computed once from both inputs. */
template <typename Shared, typename Chain>
void stereo(DemoPatch& p, double volume, Shared shared, Chain chain)
{
    const Out left = p.input(0);
    const Out right = p.input(1);
    const auto controls = shared(p, left, right);
    p.stereoOutput(chain(p, left, controls), chain(p, right, controls), volume);
}

QLSmartPtr<QLRiffPacker> envelopeFilter(const QLRenderEngineAttributes* engine)
{
    return build(engine, 11, [](DemoPatch& p) {
        struct Controls
        {
            Out balance;
            Out q;
            Out low;
            Out high;
        };
        stereo(
            p, 1.49,
            [](DemoPatch& d, Out left, Out right) {
                const int follower = d.add(QLOpEnvFollower::kClassId);
                d.op(follower).setAttributeContinuousValue(QLOpEnvFollower::kAttrDecayRate, 2.5);
                d.wire(d.mix({Term{left, 0.5}, Term{right, 0.5}}), follower, QLOpEnvFollower::kInSignal);
                // The louder the playing, the further the band moves from low to high; kept below
                // the top.
                const Out drive = d.product({Out{follower}, d.knobbed(3.0, 9.0, 0)});
                const Out limited = d.shape(d.mix({Term{drive, 2.0}, Term{d.constant(1.0), -1.0}}),
                                            {0.0, 0.0, 0.5, 0.5, 0.75, 0.85, 1.0, 1.0});
                const Out balance = d.mix({Term{limited, 0.495}, Term{d.constant(0.495)}});
                return Controls{balance, d.knobbed(1.6, 0.5, 1), d.knobbed(300.0, 600.0, 3), d.knobbed(1500.0, 3000.0, 3)};
            },
            [](DemoPatch& d, Out in, const Controls& c) {
                const Out low = d.filter(in, kBiquadBandPass, c.low, c.q);
                const Out high = d.filter(in, kBiquadBandPass, c.high, c.q);
                const Out wah = d.scaled(d.blend(high, low, c.balance), 2.2);
                return d.mix({Term{wah}, Term{in, 0.9, 2}});
            });
    });
}

QLSmartPtr<QLRiffPacker> echo(const QLRenderEngineAttributes* engine)
{
    return build(engine, 12, [](DemoPatch& p) {
        struct Controls
        {
            Out time;
            Out tone;
        };
        stereo(
            p, 1.0,
            [](DemoPatch& d, Out, Out) { return Controls{d.knobbed(0.3, 1.0, 0), d.knobbed(800.0, 9000.0, 2)}; },
            [](DemoPatch& d, Out in, const Controls& c) {
                Out tap = in;
                Out taps[3] = {in, in, in};
                for (Out& t : taps)
                {
                    // Each repeat is darker than the one before it.
                    tap = t = d.filter(d.delay(tap, c.time, 1.0, 0.6), kBiquadLowPass, c.tone, d.constant(0.7));
                }
                const int wet = d.add(QLOpPassThrough::kClassId);
                d.wire(d.mix({Term{taps[0]}, Term{taps[1]}, Term{taps[2]}}), wet, QLOpPassThrough::kInSignal);
                return d.mix({Term{in}, Term{Out{wet}, 0.35}, Term{Out{wet}, 0.55, 1}});
            });
    });
}

QLSmartPtr<QLRiffPacker> noiseGate(const QLRenderEngineAttributes* engine)
{
    return build(engine, 13, [](DemoPatch& p) {
        stereo(
            p, 1.0,
            [](DemoPatch& d, Out left, Out right) {
                const int follower = d.add(QLOpEnvFollower::kClassId);
                d.op(follower).setAttributeContinuousValue(QLOpEnvFollower::kAttrDecayRate, 1.0);
                d.wire(d.mix({Term{left, 0.5}, Term{right, 0.5}}), follower, QLOpEnvFollower::kInSignal);
                // Opens between 0.015 and 0.023 of the level with Threshold at 0 (above hiss and
                // hum), up to between 0.17 and 0.25 at the top (only loud playing passes).
                const Out over = d.product({Out{follower}, d.knobbed(66.0, 6.0, 0)});
                const Out opening =
                    d.shape(d.mix({Term{over, 1.0}, Term{d.constant(1.0), -1.0}}), {0.0, 0.0, 0.5, 0.0, 0.75, 1.0, 1.0, 1.0});
                const Out gain = d.mix({Term{opening, 0.5}, Term{d.constant(0.5)}});
                return d.smooth(gain, d.knobbed(0.55, 0.85, 1));
            },
            [](DemoPatch& d, Out in, Out gain) { return d.product({in, gain}); });
    });
}

QLSmartPtr<QLRiffPacker> formantFollower(const QLRenderEngineAttributes* engine)
{
    return build(engine, 14, [](DemoPatch& p) {
        struct Controls
        {
            Out shift;
            Out x;
            Out mix;
        };
        stereo(
            p, 1.0,
            [](DemoPatch& d, Out left, Out right) {
                // The tracker finds the loudest part of the spectrum above the bass in steps of a
                // 256th of the rate; the smoother glides between its steps.
                const Out highs = d.filter(d.mix({Term{left, 0.5}, Term{right, 0.5}}), kBiquadHighPass, 250.0, 0.7);
                const int tracker = d.add(QLOpPitchTracker::kClassId);
                d.wire(highs, tracker, QLOpPitchTracker::kInSignal);
                const Out glided = d.smooth(Out{tracker}, d.knobbed(0.8, 0.9, 1));
                // The formants' scale follows it: the first formant sits near the tracked
                // frequency, limited to a useful range.
                const Out scale = d.shape(d.mix({Term{glided, 1.0 / 1400.0}, Term{d.constant(1.0), -1.0}}),
                                          {0.0, 0.0, 0.45, 0.45, 0.6, 0.6, 1.0, 0.7});
                const Out shift = d.mix({Term{scale, 0.5}, Term{d.constant(0.5)}});
                return Controls{shift, d.knobbed(0.9, 0.1, 0), d.knobbed(0.5, 0.999, 2)};
            },
            [](DemoPatch& d, Out in, const Controls& c) {
                const int vowel = d.add(QLOpQuethra::kClassId);
                d.op(vowel).setAttributeEnumValue(QLOpQuethra::kAttrTopology, kParallel);
                d.wire(in, vowel, QLOpQuethra::kInSource);
                d.wire(c.x, vowel, QLOpQuethra::kInMapX);
                d.wire(d.constant(0.45), vowel, QLOpQuethra::kInMapY);
                d.wire(d.constant(0.3), vowel, QLOpQuethra::kInArticulation);
                d.wire(c.shift, vowel, QLOpQuethra::kInShift);
                return d.blend(Out{vowel}, in, c.mix);
            });
    });
}

QLSmartPtr<QLRiffPacker> stepFilter(const QLRenderEngineAttributes* engine)
{
    return build(engine, 15, [](DemoPatch& p) {
        struct Controls
        {
            Out address;
            Out interval;
        };
        stereo(
            p, 1.0,
            [](DemoPatch& d, Out, Out) {
                // The address sweeps up and down (a sawtooth's magnitude); the router steps
                // through a path each 1/22 of it, so Spread sets how many paths it reaches.
                const Out lfo = d.oscillator(d.knobbed(1.0, 4.0, 0), kSawtooth);
                return Controls{d.product({lfo, d.knobbed(1.95 / 22.0, 3.95 / 22.0, 2)}), d.knobbed(0.1, 1.0, 1)};
            },
            [](DemoPatch& d, Out in, const Controls& c) {
                const int router = d.add(QLOpRouter::kClassId);
                d.op(router).setAttributeIntegerValue(QLOpRouter::kAttrMaxChangeTime, 250);
                d.op(router).setAttributeContinuousValue(QLOpRouter::kAttrOffset, 0.01);
                d.wire(in, router, QLOpRouter::kInSignal);
                d.wire(c.address, router, QLOpRouter::kInAddressY);
                d.wire(c.interval, router, QLOpRouter::kInInterval);
                // A telephone's band: on any input, even a flat hiss, it sounds apart from the dry path.
                const Out thin = d.filter(Out{router, 1}, kBiquadBandPass, 2500.0, 1.5);
                const Out dark = d.filter(Out{router, 2}, kBiquadLowPass, 500.0, 0.9);
                const Out repeat = d.delay(Out{router, 3}, d.constant(0.5), 0.25, 0.7);
                return d.mix({Term{Out{router, 0}}, Term{dark, 1.4}, Term{thin, 2.5}, Term{repeat}, Term{Out{router, 3}}});
            });
    });
}

QLSmartPtr<QLRiffPacker> spectralBlur(const QLRenderEngineAttributes* engine)
{
    return build(engine, 16, [](DemoPatch& p) {
        struct Controls
        {
            Out smear;
            Out mix;
        };
        stereo(
            p, 1.33,
            [](DemoPatch& d, Out, Out) { return Controls{d.knobbed(0.75, 0.97, 0), d.knobbed(0.5, 0.999, 1)}; },
            [](DemoPatch& d, Out in, const Controls& c) {
                const int smear = d.add(QLOpFreqTweaker::kClassId);
                d.op(smear).setAttributeEnumValue(QLOpFreqTweaker::kAttrAlgorithm, kBlurAlgorithm);
                d.wire(in, smear, QLOpFreqTweaker::kInSignal);
                d.wire(d.constant(0.0), smear, QLOpFreqTweaker::kInSecond);
                d.wire(c.smear, smear, QLOpFreqTweaker::kInParameter);
                // The blur leaves a slow drift below the music: filtered out before the Output,
                // whose limiter would otherwise see peaks the drift has moved.
                const Out clean = d.filter(Out{smear}, kBiquadHighPass, 40.0, 0.7);
                return d.blend(d.scaled(clean, 0.9), in, c.mix);
            });
    });
}

}   // namespace

const std::vector<QLDemoPatches::Recipe>& QLDemoPatches::recipes()
{
    using K = Kind;
    using P = Pitch;
    using F = Phrase;
    using E = KnobEffect;
    static const std::vector<Recipe> all = {
        {0, "Sine Test Tone", "A steady 220 Hz sine that sounds as soon as it is loaded: a quick check that sound comes out. "
                              "Triangle blends in a triangle wave; Octave adds the octave above.",
         "tone, test, sine, simple",
         K::tone,
         P::none,
         0.0,
         57,
         F::held,
         {{"Triangle", "Blends the sine into a triangle: brighter, still 220 Hz", E::brighter}, {"Octave", "Adds the octave above", E::brighter}},
         0x4f9dde,
         &QLDemoPatches::demoOscillator},
        {1, "Soft Sine Keys", "Play it from a keyboard, one note at a time: a soft sine that swells with the key and fades over half a second when you let go; "
                              "play harder for louder. A new key takes over from the one held, and letting go of the last key played ends the note. "
                              "Brightness blends in a mellow sawtooth; Edge adds a raw one.",
         "keys, lead, simple, sine, soft",
         K::keys,
         P::held,
         0.5,
         69,
         F::melody,
         {{"Brightness", "Blends in a mellow, filtered sawtooth", E::brighter}, {"Edge", "Adds a raw sawtooth", E::brighter}},
         0x6fc36b,
         &QLDemoPatches::midiKeyVoice},
        {2, "Saw Bass", "Play low notes, one at a time: a sawtooth bass whose filter snaps open and closes on every new note (harder notes snap brighter). "
                        "Legato notes slide on without a new snap; letting go of the last key played ends the note. "
                        "Cutoff keeps the filter open; Env Amount deepens the snap; Resonance sharpens the filter; Sub adds a sine an octave below.",
         "bass, synth, keys, filter",
         K::keys,
         P::held,
         0.2,
         40,
         F::melody,
         {{"Cutoff", "Keeps the filter open", E::brighter}, {"Env Amount", "How bright each note's snap starts", E::changes}, {"Resonance", "Sharpens the filter's peak", E::changes}, {"Sub", "Adds a sine an octave below", E::darker}},
         0xd9603b,
         &sawBass},
        {3, "Vowel Voice", "Play slow melodies in the middle of the keyboard, one note at a time: a singing voice, a glottal pulse through vowel formants, with a gentle vibrato. "
                           "A new key takes over from the one held; letting go of the last key played ends the note. "
                           "Vowel X and Vowel Y glide through the vowels; Formant makes the throat smaller and brighter; Vibrato deepens the singer's wobble.",
         "vocal, voice, formant, keys, lead",
         K::keys,
         P::held,
         0.35,
         57,
         F::melody,
         {{"Vowel X", "Glides across the vowel map, from 'ah' towards 'ee'", E::changes}, {"Vowel Y", "Glides down the vowel map, towards 'oh' and 'oo'", E::changes}, {"Formant", "Scales the formants up: from a deep throat to a small one", E::brighter}, {"Vibrato", "Depth of the singer's vibrato", E::deeper}},
         0xc46fc9,
         &vowelVoice},
        {4, "Pulse Lead", "Play a melody, one note at a time: a pulse-wave lead that glides from note to note while you play legato; "
                          "a note after silence starts at its own pitch. Letting go of the last key played ends the note. "
                          "Width narrows the pulse; Width LFO sweeps it slowly; Glide slows the slide between notes; Brightness opens the filter.",
         "lead, pulse, pwm, keys, synth, glide",
         K::keys,
         P::held,
         0.25,
         67,
         F::melody,
         {{"Width", "Narrows the pulse: from hollow square to thin and nasal", E::changes}, {"Width LFO", "How far a slow wave sweeps the width", E::changes}, {"Glide", "How slowly legato notes slide into each other", E::slides}, {"Brightness", "Opens the low-pass filter", E::brighter}},
         0xe0b040,
         &pulseLead},
        {5, "Arpeggio", "Hold a key: a sequencer plucks a rising arpeggio over it, starting on the key; a new key moves the arpeggio to it, and letting go of the last key played ends it. "
                        "Rate sets the speed; Length how many steps play, from four to sixteen; Brightness opens the filter; Sustain fills the gaps between the plucks.",
         "arpeggio, sequence, pluck, keys",
         K::keys,
         P::firstNote,
         0.25,
         57,
         F::held,
         {{"Rate", "Speed of the arpeggio", E::faster}, {"Length", "How many of the sixteen steps play, from four to all", E::changes}, {"Brightness", "Opens the low-pass filter", E::brighter}, {"Sustain", "Holds the notes between the plucks", E::louder}},
         0x40c0c0,
         &arpeggio},
        {6, "Random Melody", "Hold a key: random notes around it, drawn by a sample-and-hold and kept to a pentatonic scale, starting on the key itself, with an echo; a new key moves the melody to it. "
                             "Rate sets how often a note is drawn; Range how far they wander; Echo raises the repeats.",
         "random, sequence, melody, keys, generative",
         K::keys,
         P::firstNote,
         0.8,
         60,
         F::held,
         {{"Rate", "How often a new note is drawn", E::faster}, {"Range", "How far the notes wander from the key, up to an octave below", E::changes}, {"Echo", "Level of the echo", E::louder}},
         0x8080e0,
         &randomMelody},
        {7, "Drum Kit", "Tap keys, laid out as General MIDI drums: 35 and 36 kick, 37 to 40 snares, 42 and 44 closed hi-hats, 46 an open one, 49 and 51 up cymbals, the keys between toms tuned to the key; "
                        "every hit decays by itself, harder taps hit harder and brighter, and a new key cuts the hit before it. "
                        "Tone brightens the snares; Decay lets every hit ring longer; Snap raises the noise of snares, hats and cymbals.",
         "drum, drums, percussion, kit, keys, gm",
         K::keys,
         P::none,
         0.0,
         38,
         F::beat,
         {{"Tone", "Brightens the snares' noise", E::brighter}, {"Decay", "Lets every hit ring longer", E::longer}, {"Snap", "Raises the noise of snares, hats and cymbals", E::brighter}},
         0xb0b0b0,
         &drumKit},
        {8, "FM Bell", "Play melodies and let the notes ring, one at a time: one sine modulating another's frequency makes a struck bell, bright at the strike and mellowing as it rings; "
                       "every key strikes anew, harder keys brighter, and letting go of the last key played damps it. "
                       "Index brightens the strike; Ratio moves from a bell's clang to a mellow, even tone; Tremolo adds a shimmer.",
         "bell, fm, keys, mallet",
         K::keys,
         P::held,
         1.2,
         72,
         F::melody,
         {{"Index", "How bright the strike is", E::brighter}, {"Ratio", "From a bell's clang to a mellow, even tone", E::darker}, {"Tremolo", "Depth of a 4 Hz tremolo", E::deeper}},
         0xf08080,
         &fmBell},
        {9, "Warm Pad", "Hold notes, one at a time: three sawtooths, detuned evenly around the key, swell in slowly through a soft filter and fade over one and a half seconds. "
                        "A new key takes over from the one held; letting go of the last key played ends the note. "
                        "Detune widens the chorus; Brightness opens the filter; Motion lets the tone drift slowly.",
         "pad, ambient, strings, keys, warm",
         K::keys,
         P::held,
         1.5,
         57,
         F::melody,
         {{"Detune", "Widens the chorus of the three sawtooths", E::changes}, {"Brightness", "Opens the filter", E::brighter}, {"Motion", "How far the tone drifts with a slow wave", E::changes}},
         0x5060a0,
         &warmPad},
        {10, "Mandolin Tremolo", "Hold a key: a plucked string at the key's pitch, recorded by a sampler as you strike it and played again and again, as a mandolin player's tremolo; "
                                 "a new key records its own stroke. Letting go of the last key played ends the note. "
                                 "Speed shortens the loop for a faster tremolo; Brightness opens the string's tone.",
         "sampler, mandolin, pluck, tremolo, keys",
         K::keys,
         P::held,
         0.3,
         67,
         F::melody,
         {{"Speed", "Shortens the recorded stroke's loop: a faster tremolo", E::faster}, {"Brightness", "Opens the string's tone", E::brighter}},
         0xa0d060,
         &mandolinTremolo},
        {11, "Envelope Filter", "Play a guitar, bass or drum loop through it, in stereo: the louder the playing, the further a band moves from low to high, a wah that follows your touch. "
                                "Sensitivity sets how far it sweeps; Resonance narrows the band; Dry mixes in the input; Base raises the band.",
         "effect, filter, wah, envelope",
         K::effect,
         P::none,
         0.0,
         0,
         F::audio,
         {{"Sensitivity", "How far the playing's loudness moves the band", E::changes}, {"Resonance", "Narrows the band", E::changes}, {"Dry", "Mixes the untouched input back in", E::changes}, {"Base", "Raises the band's low and high ends", E::brighter}},
         0xe07030,
         &envelopeFilter},
        {12, "Echo", "Play anything through it, in stereo: three repeats, each darker than the last. "
                     "Time sets the time between repeats, 0.3 s to 1 s; Echoes raises the repeats; Tone brightens them.",
         "effect, delay, echo",
         K::effect,
         P::none,
         0.9,
         0,
         F::audio,
         {{"Time", "Time between the repeats, 0.3 s to 1 s", E::longer}, {"Echoes", "Level of the three repeats", E::louder}, {"Tone", "Brightness of the repeats, from muffled to clear", E::brighter}},
         0x3090e0,
         &echo},
        {13, "Noise Gate", "Play something with pauses through it, in stereo: quiet parts (hiss, hum, bleed) are shut off, the playing passes. "
                           "Threshold sets how loud the input must be to pass; Release how smoothly the gate moves.",
         "effect, gate, dynamics",
         K::effect,
         P::none,
         0.0,
         0,
         F::audio,
         {{"Threshold", "How loud the input must be to pass", E::quieter}, {"Release", "How slowly the gate closes, letting quiet tails through", E::passes}},
         0x909090,
         &noiseGate},
        {14, "Formant Follower", "Play a melody or chords through it, in stereo: vowel formants follow the brightest part of what you play (a pitch tracker finds it in coarse steps and glides between them), so the sound seems to talk. "
                                 "Vowel chooses the vowel; Glide slows the formants' moves; Mix goes from half to all formants.",
         "effect, formant, vowel, tracker, talk",
         K::effect,
         P::none,
         0.0,
         0,
         F::audio,
         {{"Vowel", "Moves across the vowels, from 'ah' towards 'ee'", E::changes}, {"Glide", "How slowly the formants follow", E::changes}, {"Mix", "From half formants to formants alone", E::changes}},
         0x60b0a0,
         &formantFollower},
        {15, "Step Filter", "Play a loop through it, in stereo: the sound steps between a dry, a thin (as on a telephone), a dark and an echoing path, there and back again. "
                            "Rate sets how fast it steps; Glide how smoothly it fades from one to the next; Spread how many paths it visits, from two to all four.",
         "effect, router, rhythmic, filter, steps",
         K::effect,
         P::none,
         0.0,
         0,
         F::audio,
         {{"Rate", "How fast the sound moves between the paths", E::faster}, {"Glide", "How slowly it fades from one path to the next", E::smoother}, {"Spread", "How many paths it visits: two (dry and thin) up to all four", E::varies}},
         0xd0a060,
         &stepFilter},
        {16, "Spectral Blur", "Play anything through it, in stereo: each moment lingers in the spectrum, blurred into the next, a wash over the playing that follows its level and stops with it. "
                              "Smear lets each moment linger longer; Mix goes from half to all blur.",
         "effect, spectral, blur, ambient",
         K::effect,
         P::none,
         0.0,
         0,
         F::audio,
         {{"Smear", "How long each moment lingers in the spectrum", E::changes}, {"Mix", "From half blur to blur alone", E::changes}},
         0x8060c0,
         &spectralBlur},
    };
    return all;
}

}   // namespace quorlane
