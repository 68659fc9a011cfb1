#pragma once
// The builder the demo bank's recipes share, with the wiring every recipe repeats, and the
// recipes' patches the table in QLDemoPatches.cpp names. For the demo patches' own files only:
// key patches in QLDemoPatchesKeys.cpp, effects in QLDemoPatchesEffects.cpp.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "core/QLTypes.h"
#include "dsp/QLBiquadFilter.h"
#include "network/QLRenderEngineAttributes.h"
#include "operators/QLOpAdsrEnvelope.h"
#include "operators/QLOpBiquad.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpDelay.h"
#include "operators/QLOpExponential.h"
#include "operators/QLOpGate.h"
#include "operators/QLOpInput.h"
#include "operators/QLOpMidiKeyIn.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"
#include "operators/QLOpProduct.h"
#include "operators/QLOpPulseWidthModulator.h"
#include "operators/QLOpSignalShaper.h"
#include "operators/QLOpSmoother.h"
#include "operators/QLOpSum.h"
#include "tools/QLDemoPatches.h"
#include "tools/QLPatchBuilder.h"

namespace quorlane::demo_patches {

// Enumeration indices of the attributes set below (the interface counts from 0).
constexpr int kSine = 0;
constexpr int kSquare = 1;
constexpr int kTriangle = 2;
constexpr int kSawtooth = 3;
constexpr int kBalancedAtHalf = 1;
constexpr int kGlottalDerivative = 10;
constexpr int kPeriodLocked = 1;
constexpr int kParallel = 1;
constexpr int kBlurAlgorithm = 11;
// Half the width of a soft pulse's edge, as a share of its shaper's input span (softPulse).
constexpr double kPulseEdge = 0.03;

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

    /** A constant value; every use of the same value shares one operator (a constant costs a
        block's work each block, however many inputs read it). */
    Out constant(double value)
    {
        for (const auto& [held, node] : constants)
            if (held == value)
                return node;
        const int node = add(QLOpConstantPcm::kClassId);
        op(node).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, value);
        constants.emplace_back(value, Out{node});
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

    /** blend(a, b, balance) for a and b that come from one source (a filtered and a plain
        version of it, or two filters of it). The engine runs every reader of a node but the
        first it reaches (in the order of their inputs) on the block the node made before, so b
        would lag a by a block (5.3 ms) and the crossfade would comb-filter the note: notes
        whose period fits the block's length unevenly would come out weaker by up to 10 dB.
        Here a reaches the crossfade through a sum that first reads b (at weight 0), so a and b
        both come a block late, in step. */
    Out blendInStep(Out a, Out bIn, Out balance)
    {
        return blend(mix({Term{bIn, 0.0}, Term{a}}), bIn, balance);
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

    /** A value that moves from at0 to at1 (both above 0) by equal ratios as the knob turns, so
        each step of the knob moves it by as many decibels: a threshold's or a sensitivity's
        turn is heard in decibels, and a straight crossfade would spend most of its travel on a
        few of them. A curve through nine points of the ratio (within 0.15 dB between them for
        a range of 24 dB). */
    Out knobbedRatio(double at0, double at1, int var)
    {
        const double top = std::max(at0, at1);
        std::vector<double> points;
        for (int i = 0; i <= 8; ++i)
        {
            const double turned = i / 8.0;
            points.push_back(0.5 + turned / 2.0);
            points.push_back(0.5 + at0 * std::pow(at1 / at0, turned) / top / 2.0);
        }
        return scaled(shape(knobbed(0.0, 1.0, var), points), top);
    }

    /** An oscillator at frequency times ratio (its input's own scalar), starting at phase (a
        share of the period). */
    Out oscillator(Out frequency, int waveform, double phase = 0.0, double ratio = 1.0)
    {
        const int node = add(QLOpOscillator::kClassId);
        op(node).setAttributeEnumValue(QLOpOscillator::kAttrFunctionType, waveform);
        if (phase > 0.0)
            op(node).setAttributeContinuousValue(QLOpOscillator::kAttrPhase, phase);
        wire(frequency, node, QLOpOscillator::kInFrequency);
        if (ratio != 1.0)
            op(node).setInputPortScalar(QLOpOscillator::kInFrequency, ratio);
        return {node};
    }

    /** A periodic pulse at frequency: the shape (a pulse type of the pulse-width modulator)
        played over the first `width` of each period, silence for the rest. The Glottal
        Derivative over the whole period is a soft sawtooth: its harmonics fall as a sawtooth's
        up to the sixth, then twice as fast, so nothing folds back from above half the rate
        within 50 dB of the note, as a sawtooth's do at any key above the middle. */
    Out pulse(Out frequency, int shape, Out width)
    {
        const int node = add(QLOpPulseWidthModulator::kClassId);
        op(node).setAttributeEnumValue(QLOpPulseWidthModulator::kAttrPulseType, shape);
        op(node).setAttributeEnumValue(QLOpPulseWidthModulator::kAttrModulationType, kPeriodLocked);
        wire(frequency, node, QLOpPulseWidthModulator::kInFrequency);
        wire(width, node, QLOpPulseWidthModulator::kInWidth);
        wire(constant(1.0), node, QLOpPulseWidthModulator::kInModulator);
        return {node};
    }

    /** A pulse wave at frequency, high for `duty` of each period (a half: a square), between
        1 - duty and -duty so that it has no DC: a triangle compared with a threshold through
        a steep but not sheer edge (each edge takes about a sixteenth of the period). Its
        harmonics fall as a pulse's up to about the fifth and twice as fast above, so nothing
        folds back from above half the rate within 45 dB of the note up to the top of the
        keyboard. At `level` of that height (the shaper's curve scaled, not a sum). */
    Out softPulse(Out frequency, double duty, double level = 1.0)
    {
        // The threshold lies in the shaper's curve: the triangle t compared is t / 2 + duty - 1/2,
        // whose edge at 1/2 -+ kPulseEdge of the shaper's span lies at 1 - duty -+ 2 kPulseEdge
        // of the triangle's (the curve is straight between its points, so it is the same wave
        // without a sum to offset the triangle).
        const double high = 0.5 + level * (0.5 - duty / 2.0), low = 0.5 - level * duty / 2.0;
        const double edge = 1.0 - duty;
        return shape(oscillator(frequency, kTriangle),
                     {0.0, low, edge - 2.0 * kPulseEdge, low, edge + 2.0 * kPulseEdge, high, 1.0, high});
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

    /** signal through a low-pass filter with pilot() at pilotLevel in its input, so the filter's
        normaliser never acts. */
    Out lowPass(Out signal, Out corner, Out q, double pilotLevel)
    {
        return filter(mix({Term{signal}, Term{pilot(), pilotLevel}}), kBiquadLowPass, corner, q);
    }

    Out lowPass(Out signal, double corner, double q, double pilotLevel)
    {
        return lowPass(signal, constant(corner), constant(q), pilotLevel);
    }

    /** A sine at 24 kHz that alternates between +1 and -1 from sample to sample at 48 kHz,
        for low-pass filters' inputs. A filter's output normaliser turns a block down whenever
        its output holds more energy than its input: a resonant peak does, and so does a filter
        that passes nearly all of a note when the wave's louder part falls at a block's end. The
        block's gain then changes from block to block, which imprints the block rate (187.5 Hz
        at 48 kHz) and its sidebands on the note, 35 to 45 dB under it. The pilot's steady energy
        keeps every block's input fuller than its output, so the normaliser never acts, and the
        filter takes the pilot out entirely (a low-pass filter's response is zero at half the
        rate). At 44.1 kHz it lies at 20.1 kHz instead, far in the filters' stop band. */
    Out pilot()
    {
        if (!pilotSignal)
            pilotSignal = oscillator(constant(24000.0), kSine, 0.25);
        return *pilotSignal;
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
        also the same key again after silence, when the delay starts empty) or the key's gate
        rises (the same key struck again while the last note's release still sounds, which the
        voice takes over as it sounds): the start of every note, legato or not. */
    Out onset(const Keys& k)
    {
        if (onsetSignal)
            return *onsetSignal;
        const Out delayedPitch = recent(k.pitch);
        // The gate's rise alone (its fall, a note-off, strikes nothing), at full height from the
        // softest key's.
        const Out rise = shape(mix({Term{k.gate, kDelayedShare * kRiseGain}, Term{recent(k.gate), -kRiseGain}}),
                               {0.0, 0.5, 0.5, 0.5, 1.0, 1.0});
        // The delayed signals carry the delay's own scalar: the direct ones take the same, so the
        // differences are exactly 0 while pitch and gate stay.
        onsetSignal = mix({Term{k.pitch, kDelayedShare}, Term{delayedPitch, -1.0}, Term{rise}});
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

    /** Another input of the host channel that `in` (an input) reads: for a second use of the
        same input in the same block (a second route from one input is read a block late). */
    Out again(Out in) { return input(op(in.node).getAttributeIntegerValue(QLOpInput::kAttrChannel)); }

    /** Routes signal, scaled by gain, into the Output (both channels); the Output's own
        release (after the key is let go) outlasts the patch's, so a released note is not cut
        short. The Output's volume stays at 1: a host that restores a session sets the volume and
        compressor of the session instead of the patch's, so the patch's level is its own. */
    void output(Out signal, double gain, double release)
    {
        settle();
        op(out).setAttributeContinuousValue(QLOpOutput::kAttrReleaseTime, release);
        wire(gain == 1.0 ? signal : scaled(signal, gain), out, QLOpOutput::kInMono);
    }

    /** A key patch's voice into the Output as output() routes it: shaped at the level the key's
        velocity gives (level), times gain. */
    void output(Out shaped, const Keys& k, double gain, double release)
    {
        const Out voice = product({shaped, level(k)});
        op(voice.node).setInputPortScalar(0, gain);
        output(voice, 1.0, release);
    }

    /** Routes left and right, scaled by gain, into the Output's left and right channels (a
        chain that ends in a sum takes its gain in its terms instead, at no cost: gain 1). */
    void stereoOutput(Out left, Out right, double gain)
    {
        settle();
        op(out).setPortCount(QLIODIR_INPUT, 2 * QLOpOutput::kPortsPerGroup + 1);
        wire(gain == 1.0 ? left : scaled(left, gain), out, QLOpOutput::kInGroupSignal);
        wire(constant(0.0), out, QLOpOutput::kInGroupPan);
        wire(gain == 1.0 ? right : scaled(right, gain), out, QLOpOutput::kInGroupSignal + QLOpOutput::kPortsPerGroup);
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
    static constexpr double kRiseGain = 200.0;   // the softest key's gate (1/127) rises past 1

    /** signal as it was 2.5 ms ago, scaled by kDelayedShare. */
    Out recent(Out signal)
    {
        const int node = add(QLOpDelay::kClassId);
        op(node).setAttributeContinuousValue(QLOpDelay::kAttrMaxDelay, 0.0025);
        op(node).setAttributeContinuousValue(QLOpDelay::kAttrPostDelayScalar, kDelayedShare);
        wire(signal, node, QLOpDelay::kInSignal);
        // The whole of the delay line: the ratio the delay starts with, so it is never handed
        // over and the delay stays the same after every reset.
        wire(constant(1.0), node, QLOpDelay::kInDurationRatio);
        return {node};
    }

    /** The compressor as the plug-in sets it in a fresh session, so a patch sounds the same
        loaded from the librarian (which takes the patch's values) or restored with a session. */
    void settle()
    {
        op(out).setAttributeContinuousValue(QLOpOutput::kAttrThreshold, kLimiterThreshold);
        op(out).setAttributeContinuousValue(QLOpOutput::kAttrRolloff, kLimiterRolloff);
    }

    QLPatchBuilder b;
    std::vector<std::pair<double, Out>> constants;
    std::optional<Out> gateTrigger;
    std::optional<Out> onsetSignal;
    std::optional<Out> pilotSignal;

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
inline double semitones(double n)
{
    return std::pow(2.0, n / 12.0);
}

// The patches of the bank's other slots, each from its recipe as QLDemoPatches describes them
// (slots 0 and 1 are QLDemoPatches' own).

// Key patches (QLDemoPatchesKeys.cpp).
QLSmartPtr<QLRiffPacker> sawBass(const QLRenderEngineAttributes* engine);
QLSmartPtr<QLRiffPacker> vowelVoice(const QLRenderEngineAttributes* engine);
QLSmartPtr<QLRiffPacker> pulseLead(const QLRenderEngineAttributes* engine);
QLSmartPtr<QLRiffPacker> arpeggio(const QLRenderEngineAttributes* engine);
QLSmartPtr<QLRiffPacker> randomMelody(const QLRenderEngineAttributes* engine);
QLSmartPtr<QLRiffPacker> drumKit(const QLRenderEngineAttributes* engine);
QLSmartPtr<QLRiffPacker> fmBell(const QLRenderEngineAttributes* engine);
QLSmartPtr<QLRiffPacker> warmPad(const QLRenderEngineAttributes* engine);
QLSmartPtr<QLRiffPacker> mandolinTremolo(const QLRenderEngineAttributes* engine);

// Effects (QLDemoPatchesEffects.cpp).
QLSmartPtr<QLRiffPacker> envelopeFilter(const QLRenderEngineAttributes* engine);
QLSmartPtr<QLRiffPacker> echo(const QLRenderEngineAttributes* engine);
QLSmartPtr<QLRiffPacker> noiseGate(const QLRenderEngineAttributes* engine);
QLSmartPtr<QLRiffPacker> formantFollower(const QLRenderEngineAttributes* engine);
QLSmartPtr<QLRiffPacker> stepFilter(const QLRenderEngineAttributes* engine);
QLSmartPtr<QLRiffPacker> spectralBlur(const QLRenderEngineAttributes* engine);

}   // namespace quorlane::demo_patches
