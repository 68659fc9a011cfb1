// The demo bank's key patches, played from MIDI keys, and its test tones.

#include "tools/QLDemoPatches.h"

#include <cmath>
#include <vector>

#include "operators/QLOpNoise.h"
#include "operators/QLOpSampleHold.h"
#include "operators/QLOpSampler.h"
#include "operators/QLOpTimeSequencer.h"
#include "operators/QLOpValueSequencer.h"
#include "tools/QLDemoPatchBuilder.h"

namespace quorlane {

using namespace demo_patches;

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
        // A soft sawtooth and a narrow pulse (clean over the keyboard: nothing folds back from
        // above half the rate). The brightness knob crossfades towards the sawtooth softened by
        // a low-pass; the sine alone plays with it at 0. Edge adds the pulse, reedy and bright.
        const Out saw = p.pulse(k.pitch, kGlottalDerivative, p.constant(1.0));
        const Out soft = p.filter(p.mix({Term{saw, 0.35}, Term{p.pilot(), 0.1}}), kBiquadLowPass, 2500.0, 0.7);
        const Out bright = p.blend(p.scaled(soft, 3.2), sine, p.knobbed(0.0, 0.8, 0));
        const Out tone = p.mix({Term{bright}, Term{p.softPulse(k.pitch, 0.2), 0.6, 1}});
        const Out shaped = p.envelope(tone, k, 0.01, 0.4, 0.6, 0.5);
        p.output(shaped, k, 0.278, 0.6);
    });
}

namespace demo_patches {

QLSmartPtr<QLRiffPacker> sawBass(const QLRenderEngineAttributes* engine)
{
    return build(engine, 2, [](DemoPatch& p) {
        const Keys k = p.keys();
        // A sawtooth and, with Sub, a sine an octave below. Over the bass's keys (E1 to G3) what
        // the sawtooth folds back from above half the rate stays 45 dB under the note.
        const Out saw = p.oscillator(k.pitch, kSawtooth);
        const Out sub = p.oscillator(k.pitch, kSine, 0.0, 0.5);
        // Only the filters hear the source, and they take out the pilot.
        const Out source = p.mix({Term{saw, 0.1}, Term{sub, 0.12, 3}, Term{p.pilot(), 0.1}});
        const Out q = p.knobbed(0.8, 4.0, 2);
        const Out dark = p.filter(source, kBiquadLowPass, p.constant(220.0), q);
        const Out bright = p.filter(source, kBiquadLowPass, p.constant(2600.0), q);
        // The sweep: each note starts bright and closes over 0.8 s; Env Amount and the key's
        // velocity set how bright it starts, Cutoff how far it stays open.
        const Out sweep = p.envelope(p.constant(1.0), k, 0.003, 0.8, 0.01, 0.2);
        const Out depth = p.product({Out{sweep.node, QLOpAdsrEnvelope::kOutEnvelope}, p.knobbed(0.1, 1.0, 1),
                                     p.mix({Term{p.constant(0.45)}, Term{k.velocity, 0.55}})});
        const Out filtered = p.blendInStep(bright, dark, p.mix({Term{p.knobbed(0.05, 0.55, 0)}, Term{depth, 0.45}}));
        const Out shaped = p.envelope(filtered, k, 0.004, 0.25, 0.75, 0.2);
        p.output(shaped, k, 4.95, 0.3);
    });
}

QLSmartPtr<QLRiffPacker> vowelVoice(const QLRenderEngineAttributes* engine)
{
    // The first three formants (Hz) of the vowels at the corners of the knobs' square: Vowel X
    // from the open 'ah' to the closed 'ee', Vowel Y from those to the rounded 'oh' and 'oo'.
    static constexpr double kAh[] = {700.0, 1110.0, 2500.0};
    static constexpr double kEe[] = {290.0, 2150.0, 2800.0};
    static constexpr double kOh[] = {450.0, 800.0, 2300.0};
    static constexpr double kOo[] = {320.0, 870.0, 2250.0};
    // The formants' width (octaves) and each one's level.
    static constexpr double kWidth = 0.35;
    static constexpr double kGain[] = {1.0, 1.5, 1.5};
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
        // The voice: a glottal pulse (its slope, whose harmonics reach the upper formants)
        // through three formant filters side by side, each at a frequency the knobs move
        // continuously across the vowels: from each corner of the square Vowel X and Vowel Y
        // span (a bilinear blend), scaled by Formant and a little by the key's velocity. A
        // formant follows a turn of a knob over about a second, as a singer moves from vowel to
        // vowel; a note after silence starts on its vowel.
        const Out glottis = p.pulse(pitch, kGlottalDerivative, p.constant(0.25));
        // The filters hear it at a tenth (their normaliser compares a block's energy with at
        // most that of an RMS of 0.2), over an offset they take out (a band-pass passes nothing
        // of a constant): a low note's period outlasts a block, and a block the pulse missed
        // would hold less than the formants' ringing, which the normaliser would turn down,
        // block by block. The offset swells and fades with the note, too slowly for the
        // filters to ring, and is 0 between notes, whatever the silence before a note held.
        const Out offset = p.envelope(p.constant(1.0), k, 0.06, 0.01, 0.999, 0.35);
        const Out excited = p.mix({Term{glottis, 0.1}, Term{Out{offset.node, QLOpAdsrEnvelope::kOutEnvelope}, 0.1}});
        const Out x = p.knobbed(0.0, 1.0, 0);
        const Out y = p.knobbed(0.0, 1.0, 1);
        const Out scale = p.mix({Term{p.knobbed(0.86, 1.26, 2)}, Term{k.velocity, 0.08}});
        const Out sx = p.product({scale, x});
        const Out sy = p.product({scale, y});
        const Out sxy = p.product({sx, y});
        const Out width = p.constant(kWidth);
        Out formants[3];
        for (int f = 0; f < 3; ++f)
        {
            const double ah = kAh[f], ee = kEe[f], oh = kOh[f], oo = kOo[f];
            const Out hz = p.mix({Term{scale, ah}, Term{sx, ee - ah}, Term{sy, oh - ah}, Term{sxy, oo - oh - ee + ah}});
            formants[f] = p.filter(excited, kBiquadBandPass, hz, width);
        }
        // The formants sum with alternate signs (in phase between neighbours). The glottal
        // pulse is read first at weight 0, so the three filters all read it a block late, in
        // step.
        const Out vowel = p.mix({Term{excited, 0.0}, Term{formants[0], kGain[0]}, Term{formants[1], -kGain[1]},
                                 Term{formants[2], kGain[2]}});
        const Out shaped = p.envelope(vowel, k, 0.06, 0.2, 0.85, 0.35);
        p.output(shaped, k, 7.4, 0.45);
    });
}

QLSmartPtr<QLRiffPacker> pulseLead(const QLRenderEngineAttributes* engine)
{
    // The pulse's threshold, as a shift of the triangle's middle (the triangle at half level
    // spans -0.5 to 0.5): Width shifts it up to kWidestShift, the slow wave sweeps it by
    // kSlowestSweep, and with Width LFO up to kWidestSweep, so it never reaches the triangle's
    // top. kEdge: half the shaper's slope, as a share of its input's span.
    constexpr double kWidestShift = 0.3;
    constexpr double kSlowestSweep = 0.05;
    constexpr double kWidestSweep = 0.17;
    constexpr double kEdge = 0.02;
    // The pulse's level into the filters: the normaliser compares a block's energy with at most
    // 10 (an input's RMS of 0.2), so the pulse and the pilot stay well under it.
    constexpr double kLevel = 0.1;
    return build(engine, 4, [](DemoPatch& p) {
        const Keys k = p.keys();
        // Glide: the pitch follows the key through a smoother, from the second key of a legato
        // line on; a note after silence starts at its pitch (the envelope starts from 0, and
        // with it the smoothing).
        const Out legato = p.envelope(p.constant(1.0), k, 0.005, 0.01, 0.999, 0.05);
        const Out factor = p.product({Out{legato.node, QLOpAdsrEnvelope::kOutEnvelope}, p.knobbed(0.72, 0.85, 2)});
        const Out glide = p.smooth(k.pitch, factor);
        // The pulse: a triangle compared with a threshold, through a steep but not sheer edge,
        // so the pulse rises and falls over a twenty-fifth of its period. Its harmonics fall as a
        // pulse's do up to the tenth and twice as fast above: nothing folds back from above half
        // the rate within 45 dB of the note up to the top of the keyboard. Width raises the
        // threshold (the pulse narrows from a square to a fifth of the period) and the slow
        // wave moves it; the pulse's own level then moves its middle, which is taken out again.
        const Out lfo = p.oscillator(p.constant(0.35), kTriangle);
        const Out one = p.constant(1.0);
        const Out triangle = p.oscillator(glide, kTriangle);
        const Out compared = p.mix({Term{triangle, 0.5}, Term{one, kWidestShift, 0}, Term{lfo, kSlowestSweep},
                                    Term{lfo, kWidestSweep - kSlowestSweep, 1}});
        const Out edge = p.shape(compared, {0.0, 0.0, 0.5 - kEdge, 0.0, 0.5 + kEdge, 1.0, 1.0, 1.0});
        const Out source = p.mix({Term{edge, kLevel}, Term{one, -2.0 * kLevel * kWidestShift, 0},
                                  Term{lfo, -2.0 * kLevel * kSlowestSweep},
                                  Term{lfo, -2.0 * kLevel * (kWidestSweep - kSlowestSweep), 1}});
        const Out dark = p.lowPass(source, 900.0, 1.0, 0.1);
        const Out tone = p.blendInStep(source, dark, p.mix({Term{p.knobbed(0.25, 0.85, 3)}, Term{k.velocity, 0.14}}));
        const Out shaped = p.envelope(tone, k, 0.008, 0.3, 0.7, 0.25);
        p.output(shaped, k, 2.2, 0.35);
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
        p.wire(p.knobbed(1.0, 2.0, 0), clock, QLOpTimeSequencer::kInRate);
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
        // A narrow pulse (a bright, reedy pluck; clean up to the arpeggio's highest notes). The
        // filters hear it at a low level (their normaliser compares a block's energy with at
        // most that of an RMS of 0.2).
        const Out source = p.softPulse(p.product({k.pitch, ratio}), 0.4, 0.2);
        const Out dark = p.lowPass(source, 700.0, 0.7, 0.1);
        const Out tone = p.blendInStep(source, dark, p.mix({Term{p.knobbed(0.2, 0.8, 2)}, Term{k.velocity, 0.19}}));
        // Each step plucks the tone; Sustain holds it between the plucks (one gain, so the
        // plucks and what Sustain holds are the same sound, in step).
        const Out pluck = p.strike(p.constant(1.0), pulse, 0.01, 0.15, 3.0, 0.5);
        const Out notesMix = p.product({tone, p.mix({Term{pluck}, Term{p.constant(1.0), 0.6, 3}})});
        const Out shaped = p.envelope(notesMix, k, 0.003, 0.05, 0.999, 0.25);
        p.output(shaped, k, 4.37, 0.35);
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
                                Term{p.filter(p.mix({Term{p.oscillator(pitch, kSawtooth), 0.1}, Term{p.pilot(), 0.1}}),
                                              kBiquadLowPass, 1500.0, 0.7)}});
        // Each note is accented while the clock is high and falls back while it is low: one
        // gain on the tone, so the accent and what stays of the note are in step.
        // (The clock swings between -1 and 1, and an envelope is triggered by its input's
        // magnitude: lifted to run from 0 to 1, the clock triggers it only while high.)
        const Out high = p.mix({Term{clock, 0.5}, Term{p.constant(1.0), 0.5}});
        const Out accent = p.strike(p.constant(1.0), high, 0.01, 0.15, 1.5);
        const Out notes = p.product({tone, p.mix({Term{accent}, Term{p.constant(1.0), 0.25}})});
        const Out shaped = p.product({p.envelope(notes, k, 0.01, 0.2, 0.9, 0.4), p.level(k)});
        // The whole of a 0.375 s delay line: a ratio below 1 would be handed over once, and a
        // note after silence (which resets the delay to its whole line) would echo later.
        const Out echo = p.delay(shaped, p.constant(1.0), 0.375, 0.7);
        p.output(p.mix({Term{shaped}, Term{echo, 0.3}, Term{echo, 0.9, 2}}), 0.635, 1.0);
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
        // A key that takes over a sounding hit glides the pitch to its own over a few samples,
        // through the keys between: each drum's weight follows over a millisecond and a half, so
        // a tom after a kick or another tom never flickers through the snares and hats between.
        const Out where = p.mix({Term{k.pitch, 1.0 / 150.0}, Term{p.constant(1.0), -1.0}});
        const auto settled = [&p](Out weight) { return p.smooth(weight, p.constant(0.575)); };
        const Out kick = settled(p.shape(where, {0.0, 1.0, 0.222, 1.0, 0.227, 0.5, 1.0, 0.5}));
        const Out snare = settled(p.shape(where, {0.0, 0.5, 0.224, 0.5, 0.228, 1.0, 0.281, 1.0, 0.285, 0.5, 1.0, 0.5}));
        const Out closedHat = settled(p.shape(where, {0.0, 0.5, 0.300, 0.5, 0.303, 1.0, 0.313, 1.0, 0.317, 0.5, 0.336, 0.5,
                                                      0.339, 1.0, 0.353, 1.0, 0.357, 0.5, 1.0, 0.5}));
        const Out openHat = settled(p.shape(where, {0.0, 0.5, 0.379, 0.5, 0.382, 1.0, 0.396, 1.0, 0.400, 0.5, 1.0, 0.5}));
        const Out cymbal = settled(p.shape(where, {0.0, 0.5, 0.449, 0.5, 0.452, 1.0, 0.473, 1.0, 0.476, 0.5, 0.501, 0.5,
                                                   0.504, 1.0, 1.0, 1.0}));
        const Out tom = p.mix({Term{p.constant(1.0)}, Term{kick, -1.0}, Term{snare, -1.0}, Term{closedHat, -1.0},
                               Term{openHat, -1.0}, Term{cymbal, -1.0}});
        const Out decay = p.knobbed(0.0, 0.999, 1);
        // The body: a sine that drops into its pitch at the hit: the key's pitch for kicks and
        // toms, two and a half times it for a snare's shell.
        const Out drop = p.strike(p.constant(1.0), hit, 0.01, 0.05, 2.0, 1.0);
        const Out tuning = p.mix({Term{p.constant(1.0)}, Term{snare, 1.5}, Term{drop, 1.5}});
        const Out body = p.oscillator(p.product({k.pitch, tuning}), kSine);
        // Only a kick or a tom strikes the body's ring, so one played after another drum starts
        // from what is left of the last kick or tom, not from a hit it never made.
        const Out drums = p.mix({Term{kick}, Term{tom}});
        const Out bodyStrike = p.product({hit, drums});
        const Out bodyHit = p.blend(p.strike(body, bodyStrike, 0.01, 0.9, 2.5, 1.0), p.strike(body, bodyStrike, 0.01, 0.45, 2.5, 1.0), decay);
        const Out shell = p.strike(body, hit, 0.01, 0.15, 2.5, 1.0);
        // The noise: a band for snares, brighter with Tone and harder hits, and over it the closed
        // hat's hiss (the snare's wires), more of it as Snap and Tone rise and on harder hits;
        // high bands for hats and cymbals.
        const int noise = p.add(QLOpNoise::kClassId);
        const Out hiss = p.scaled(Out{noise}, 0.25);
        const Out tone = p.mix({Term{p.knobbed(0.05, 0.55, 0)}, Term{k.velocity, 0.45}});
        const Out band = p.blendInStep(p.filter(hiss, kBiquadBandPass, 4500.0, 1.2), p.filter(hiss, kBiquadBandPass, 1800.0, 1.2), tone);
        const Out high = p.filter(hiss, kBiquadHighPass, 7000.0, 0.7);
        const Out shimmer = p.filter(hiss, kBiquadBandPass, 8000.0, 2.0);
        const Out snareHit = p.blend(p.strike(band, hit, 0.01, 0.4, 3.0, 1.0), p.strike(band, hit, 0.01, 0.2, 3.0, 1.0), decay);
        const Out closedHit = p.blend(p.strike(high, hit, 0.01, 0.15, 2.5, 1.0), p.strike(high, hit, 0.01, 0.07, 2.5, 1.0), decay);
        const Out openHit = p.blend(p.strike(high, hit, 0.01, 0.9, 2.0, 1.0), p.strike(high, hit, 0.01, 0.45, 2.0, 1.0), decay);
        const Out cymbalHit = p.blend(p.strike(shimmer, hit, 0.01, 2.5, 2.0, 1.0), p.strike(shimmer, hit, 0.01, 1.3, 2.0, 1.0),
                                      decay);
        const Out snap = p.knobbed(1.0, 2.5, 2);
        const Out noises = p.mix({Term{p.product({snareHit, snare}), 1.2}, Term{p.product({closedHit, snare, snap, tone}), 0.8}, Term{p.product({closedHit, closedHat}), 1.8},
                                  Term{p.product({openHit, openHat}), 1.3}, Term{p.product({cymbalHit, cymbal}), 1.5}});
        // The key's gate adds nothing, but makes this a patch played from the keys: every key
        // after a note-off starts its drum afresh (a new hit on the same key).
        // The kit's rare tall peaks (a noise's, or two hits meeting) are rounded off: linear to
        // 0.45, none over 0.6, so they stay under -4 dB full scale at the hardest touch without
        // taking the kit's loudness down with them.
        const Out kit = p.shape(p.mix({Term{p.product({bodyHit, drums}), 0.7}, Term{p.product({shell, snare}), 0.55},
                                       Term{p.product({noises, snap})}, Term{k.gate, 0.0}}),
                                {0.0, 0.2, 0.15, 0.21, 0.275, 0.275, 0.725, 0.725, 0.85, 0.79, 1.0, 0.8});
        p.output(kit, k, 1.1, 2.0);
    });
}

QLSmartPtr<QLRiffPacker> fmBell(const QLRenderEngineAttributes* engine)
{
    return build(engine, 8, [](DemoPatch& p) {
        const Keys k = p.keys();
        const Out hit = p.onset(k);
        // The modulator's depth in Hz: the key's pitch times the index, bright at the strike and
        // fading as the bell rings; a harder strike is brighter. The depth stays under the
        // carrier's own frequency, which therefore never runs through 0: an oscillator cannot
        // run backwards past the start of its wave, and one pushed there rings off its
        // harmonics, out of tune with the bell.
        const Out brightness = p.strike(p.constant(1.0), hit, 0.01, 1.8, 1.5, 0.5);
        const Out modulator = p.oscillator(p.product({k.pitch, p.knobbed(3.5, 1.0, 1)}), kSine);
        // Ratio also lowers the depth a little, towards the mellow, even tone.
        const Out depth = p.product({modulator, k.pitch, brightness, p.knobbed(0.3, 0.95, 0), p.knobbed(1.0, 0.65, 1),
                                     p.mix({Term{p.constant(0.6)}, Term{k.velocity, 0.4}})});
        const Out carrier = p.oscillator(p.mix({Term{k.pitch}, Term{depth}}), kSine);
        const Out rung = p.strike(carrier, hit, 0.01, 3.5, 2.0, 0.5);
        const Out lfo = p.oscillator(p.constant(4.0), kSine);
        const Out tremolo = p.product({rung, p.mix({Term{p.constant(1.0)}, Term{lfo, 0.5, 2}})});
        // Letting go damps the bell over 1.2 s.
        const Out damped = p.envelope(tremolo, k, 0.001, 0.01, 0.999, 1.2);
        p.output(damped, k, 0.29, 1.4);
    });
}

QLSmartPtr<QLRiffPacker> warmPad(const QLRenderEngineAttributes* engine)
{
    return build(engine, 9, [](DemoPatch& p) {
        const Keys k = p.keys();
        // Three soft sawtooths, one at the key's pitch and two detuned evenly around it, so the
        // chorus stays in tune.
        const Out detune = p.knobbed(0.003, 0.015, 0);
        const Out whole = p.constant(1.0);
        const Out centre = p.pulse(k.pitch, kGlottalDerivative, whole);
        const Out upper = p.pulse(p.product({k.pitch, p.mix({Term{whole}, Term{detune}})}), kGlottalDerivative, whole);
        const Out lower = p.pulse(p.product({k.pitch, p.mix({Term{whole}, Term{detune, -1.0}})}), kGlottalDerivative, whole);
        // The sum reads the pitch first (at weight 0), so the three oscillators all take a new
        // key's pitch a block late, in the same block: they keep their phases to one another
        // from key to key, as the chorus they make rather than a new one at every legato key.
        const Out source = p.mix({Term{k.pitch, 0.0}, Term{centre, 0.08}, Term{upper, 0.06}, Term{lower, 0.06}});
        const Out dark = p.lowPass(source, 700.0, 0.7, 0.1);
        // Motion: a slow wave moves the tone between the filtered and the open sound.
        const Out wave = p.oscillator(p.constant(0.15), kSine);
        const Out balance = p.mix({Term{p.knobbed(0.15, 0.65, 1)}, Term{k.velocity, 0.1},
                                   Term{p.product({wave, p.knobbed(0.0, 0.2, 2)})}});
        const Out tone = p.blendInStep(source, dark, balance);
        // The upper notes, whose harmonics lie where the ear is keenest, are held back: 2 dB at
        // C5 against C3 and below (the shaper's input is the pitch over 2 kHz).
        const Out highKeys = p.shape(p.scaled(k.pitch, 1.0 / 2000.0), {0.0, 1.0, 0.53, 1.0, 0.63, 0.9, 1.0, 0.9});
        const Out shaped = p.envelope(p.product({tone, highKeys}), k, 0.5, 1.0, 0.85, 1.5);
        p.output(shaped, k, 4.0, 2.0);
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
        // The plucked string: a pulse about a third of the period long (a string plucked a third
        // of the way along: every third harmonic faint), clean up to the mandolin's top,
        // softened, struck hard and dying away within the stroke.
        const Out string = p.mix({Term{p.softPulse(k.pitch, 0.35), 0.2}, Term{p.pilot(), 0.1}});
        const Out dark = p.filter(string, kBiquadLowPass, 700.0, 0.7);
        const Out bright = p.filter(string, kBiquadLowPass, 8000.0, 0.7);
        const Out tone = p.blendInStep(bright, dark, p.followKey(p.mix({Term{p.knobbed(0.0, 0.95, 1)}, Term{k.velocity, 0.04}}), k));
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
        p.output(shaped, k, 4.7, 0.4);
    });
}

}   // namespace demo_patches

}   // namespace quorlane
