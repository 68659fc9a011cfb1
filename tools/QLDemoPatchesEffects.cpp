// The demo bank's effects: the patches that process the host's audio input.

#include "tools/QLDemoPatchBuilder.h"

#include "operators/QLOpEnvFollower.h"
#include "operators/QLOpFreqTweaker.h"
#include "operators/QLOpPassThrough.h"
#include "operators/QLOpPitchTracker.h"
#include "operators/QLOpQuethra.h"
#include "operators/QLOpRouter.h"

namespace quorlane::demo_patches {

namespace {

/** The stereo effects' shared shape: per channel the same chain, built by chain(p, input,
    controls) with the controls built by shared(p, left, right) from both inputs. Each channel
    has inputs and controls of its own: an operator that feeds two others feeds the one the run
    order reaches second with its block before (as a feedback route is read), so a shared input
    or control would put one channel a block behind the other. For the same reason a chain that
    also uses its input unprocessed takes a fresh one (DemoPatch::again). */
template <typename Shared, typename Chain>
void stereo(DemoPatch& p, double volume, Shared shared, Chain chain)
{
    const auto side = [&](int channel) {
        const auto controls = shared(p, p.input(0), p.input(1));
        return chain(p, p.input(channel), controls);
    };
    const Out left = side(0);
    const Out right = side(1);
    p.stereoOutput(left, right, volume);
}

}   // namespace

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
        // The volume (2) is in the terms of each channel's last sum.
        stereo(
            p, 1.0,
            [](DemoPatch& d, Out left, Out right) {
                const int follower = d.add(QLOpEnvFollower::kClassId);
                d.op(follower).setAttributeContinuousValue(QLOpEnvFollower::kAttrDecayRate, 2.5);
                d.wire(d.mix({Term{left, 0.5}, Term{right, 0.5}}), follower, QLOpEnvFollower::kInSignal);
                // The louder the playing, the further the band moves from low to high; kept below
                // the top. At Sensitivity 0 playing that peaks at full scale takes it to the top;
                // each step of the knob adds as many decibels of drive.
                const Out drive = d.product({Out{follower}, d.knobbedRatio(1.0, 4.0, 0)});
                const Out limited = d.shape(d.mix({Term{drive, 2.0}, Term{d.constant(1.0), -1.0}}),
                                            {0.0, 0.0, 0.5, 0.5, 0.75, 0.85, 1.0, 1.0});
                const Out balance = d.mix({Term{limited, 0.495}, Term{d.constant(0.495)}});
                return Controls{balance, d.knobbed(2.5, 0.6, 1), d.knobbed(250.0, 700.0, 3), d.knobbed(1200.0, 3400.0, 3)};
            },
            [](DemoPatch& d, Out in, const Controls& c) {
                const Out low = d.filter(in, kBiquadBandPass, c.low, c.q);
                const Out high = d.filter(in, kBiquadBandPass, c.high, c.q);
                // The band over a steady share of the input: a band alone, made up to the input's
                // loudness, would stand 15 dB over its peaks on a plucked bass and 6 dB under its
                // loudness on drums, whose weight lies outside it.
                const Out wah = d.blend(high, low, c.balance);
                return d.mix({Term{wah}, Term{d.again(in)}, Term{d.again(in), 1.0, 2}});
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
                // Wide open from 0.023 of the level with Threshold at 0 (above hiss and hum), up
                // to 0.33 at the top (only loud playing passes: the gate opens with the playing's
                // attack, which it lets through), the knob moving it by as many decibels for each
                // step. Below that level the gate closes by degrees: 6 dB down at 0.84 of it, 34 dB
                // at a half, shut under 0.43, so a steady sound fades as the threshold passes it
                // instead of dropping out within a hundredth of the knob's turn.
                const Out over = d.product({Out{follower}, d.knobbedRatio(66.0, 4.5, 0)});
                const Out opening = d.shape(d.mix({Term{over, 1.0}, Term{d.constant(1.0), -1.0}}),
                                            {0.0, 0.0, 0.325, 0.0, 0.375, 0.02, 0.45, 0.07, 0.53, 0.2, 0.63, 0.5, 0.75, 1.0, 1.0, 1.0});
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
            p, 1.75,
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
                return Controls{shift, d.knobbed(0.0, 1.0, 0), d.knobbed(0.5, 0.999, 2)};
            },
            [](DemoPatch& d, Out in, const Controls& c) {
                const int vowel = d.add(QLOpQuethra::kClassId);
                d.op(vowel).setAttributeEnumValue(QLOpQuethra::kAttrTopology, kParallel);
                // The formants take the input above the bass: the operator matches its output's
                // power to its input's, a block late, and a bass its formants cannot pass would
                // drive that gain up between notes and throw the next onset far over the input.
                d.wire(d.filter(in, kBiquadHighPass, 250.0, 0.7), vowel, QLOpQuethra::kInSource);
                // The vowel map picks a vowel by steps; Vowel pulls the formants together instead,
                // by degrees, from an open 'ah' to a closed, muffled one.
                d.wire(d.constant(0.9), vowel, QLOpQuethra::kInMapX);
                d.wire(c.x, vowel, QLOpQuethra::kInReduction);
                d.wire(d.constant(0.45), vowel, QLOpQuethra::kInMapY);
                d.wire(d.constant(0.3), vowel, QLOpQuethra::kInArticulation);
                d.wire(c.shift, vowel, QLOpQuethra::kInShift);
                // Soft limits on the formants (linear to 0.15, none over 0.3): the operator's
                // power match, a block late, still throws the odd onset far over its input.
                const Out formants = d.shape(Out{vowel}, {0.0, 0.35, 0.2, 0.355, 0.35, 0.38, 0.425, 0.425, 0.575, 0.575, 0.65, 0.62, 0.8, 0.645, 1.0, 0.65});
                return d.blend(formants, d.again(in), c.mix);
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
        // The volume (1.15) is in the terms of each channel's last sum.
        constexpr double kVolume = 1.15;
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
                // The two paths Spread 0 reaches, the dry and the dark one, are about as loud as
                // each other on music (the dark one keeps a kick's or a bass's weight), so a
                // loop's loudness holds wherever its beats fall among the steps. The thin one, a
                // telephone's band, sounds apart from the dry path on any input, even a flat hiss.
                const Out dark = d.filter(Out{router, 1}, kBiquadLowPass, 500.0, 0.9);
                const Out thin = d.filter(Out{router, 2}, kBiquadBandPass, 2500.0, 1.5);
                const Out repeat = d.delay(Out{router, 3}, d.constant(0.5), 0.25, 0.7);
                return d.mix({Term{Out{router, 0}, kVolume}, Term{dark, kVolume}, Term{thin, 1.8 * kVolume}, Term{repeat, kVolume},
                              Term{Out{router, 3}, kVolume}});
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
            p, 1.0,
            [](DemoPatch& d, Out, Out) {
                // Smear: the share of the spectra before that each step of 256 samples keeps,
                // so a sound lingers on with a time constant of 40 to 350 ms.
                return Controls{d.knobbed(0.866, 0.985, 0), d.knobbed(0.5, 0.999, 1)};
            },
            [](DemoPatch& d, Out in, const Controls& c) {
                const int smear = d.add(QLOpFreqTweaker::kClassId);
                d.op(smear).setAttributeEnumValue(QLOpFreqTweaker::kAttrAlgorithm, kBlurAlgorithm);
                d.wire(in, smear, QLOpFreqTweaker::kInSignal);
                d.wire(d.constant(0.0), smear, QLOpFreqTweaker::kInSecond);
                d.wire(c.smear, smear, QLOpFreqTweaker::kInParameter);
                // The blur leaves a slow drift below the music: filtered out before the Output,
                // whose limiter would otherwise see peaks the drift has moved.
                const Out clean = d.filter(Out{smear}, kBiquadHighPass, 40.0, 0.7);
                // The input unprocessed is read a block late (the blur reaches it first): the
                // blur's own delay, so the two stay together. The plug-in reports the block.
                // The blur comes in at 0.6 of the input's level: on a held tone it sounds as the
                // tone does and adds to the input, on a beat it smears the onsets and adds less;
                // the less it weighs beside the input, the closer the two come out.
                const Out mixed = d.scaled(d.blend(d.scaled(clean, 0.6), in, c.mix), 1.78);
                // The blur's frames add up to bursts far over its input's peaks (its level is
                // matched to the input's by the block, not by the peak): up to 9 dB over a bass
                // line's. Whatever stands over -8 dB full scale is bent over to at most -5 dB
                // (the Output's DC filter, which reshapes a low bass, lifts that by up to 2 dB),
                // so playing under that passes untouched.
                return d.shape(mixed, {0.0, 0.225, 0.125, 0.23, 0.2, 0.2425, 0.25, 0.265, 0.3, 0.3, 0.7, 0.7, 0.75, 0.735, 0.8, 0.7575,
                                       0.875, 0.77, 1.0, 0.775});
            });
    });
}

}   // namespace quorlane::demo_patches
