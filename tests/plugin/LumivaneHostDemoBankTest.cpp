// The demo bank as a musician plays it, through a built bundle in the project's host: every key
// patch at its key's pitch across the keyboard, dying away over its designed release without a
// click or thump, taken over cleanly by a second key, louder with velocity and at the bank's
// loudness; every effect at its input's loudness and in stereo; every knob doing over its whole
// range what its description says, without steps. The patches' designs (kind, pitch, release,
// what each knob does) come from the bank's own recipes (ql_bank_slots --demo-recipes).

#include "LumivaneHostDemoBankSupport.h"

namespace lumivane_host_demo_bank_test {

// ---- key patches ----

/** The held note's pitch at keys 36 to 84 that lie within the notes the recipe names, within 5
    cents (a pattern's first note, which starts on the key after silence: a key while the last
    note still sounds takes the sound over, its echo included). Below the notes it names a patch
    promises nothing, and the reading would not hold there for a tremolo: across the silences
    between its strokes the reading runs sharp (a steady C2 gated as the mandolin's strokes are
    reads 1 to 9 cents high, by where the strokes fall in the window). */
void HostDemoBankTest::checkPitch(const Recipe& r)
{
    std::vector<int> keys;
    for (int key : {36, 48, 60, 72, 84})
        if (r.highestNote == 0 || (key >= r.lowestNote && key <= r.highestNote))
            keys.push_back(key);
    const bool first = r.pitch == "firstNote";
    const double each = first ? 0.6 + tail(r) : 0.75;
    std::vector<std::pair<double, juce::MidiMessage>> events;
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        events.push_back({(double) i * each, on(keys[i])});
        events.push_back({(double) i * each + 0.6, off(keys[i])});
    }
    const Take n = take((double) keys.size() * each, events);
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        SCOPED_TRACE("key " + std::to_string(keys[i]));
        const double hz = keyHz(keys[i]);
        const double start = (double) i * each;
        const am::Pitch p = am::pitchNear(n.left, at(start + (first ? 0.02 : 0.25)), at(start + (first ? 0.115 : 0.55)), kRate, hz);
        EXPECT_LE(std::fabs(am::cents(p.hz, hz)), kPitchToleranceCents) << p.hz << " Hz, wanted " << hz;
        EXPECT_GT(p.clarity, 0.3) << "no clear pitch";
        std::printf("[ pitch    ] %-18s key %d: %+.2f cents (clarity %.2f)\n", r.name.c_str(), keys[i], am::cents(p.hz, hz),
                    p.clarity);
    }
}

/** At the top of the notes the recipe names (key 96 when it names none) the note is heard, not
    its aliases: nothing off the note's harmonics (and those of its octave below, which a patch
    may add) comes within 10 dB of the strongest on them. */
void HostDemoBankTest::checkHighKey(const Recipe& r)
{
    const int key = r.highestNote > 0 ? r.highestNote : 96;
    const Take n = note(r, key, 0.6);
    const double off = am::offSeriesPeak(n.left, at(0.15), at(0.55), kRate, keyHz(key) / 2.0);
    EXPECT_LE(off, -kStrayToneDb) << "at key " << key << " an alias or stray tone comes near the note";
    std::printf("[ key %-3d  ] %-18s strongest component off the note's harmonics %.1f dB\n", key, r.name.c_str(), off);
}

/** Let go after two seconds: the note dies away 40 dB within 30 % of its designed release, with
    no step larger than the held note's own and no thump below 80 Hz. The note is held through
    a whole beat of a chorus's detuned voices (1.5 s for a pad at its key), whose low partials
    swell and fade with it: the held note's own low level is their loudest. A drum's hit decays
    by itself, whatever the key does. */
void HostDemoBankTest::checkRelease(const Recipe& r)
{
    const double hold = r.release > 0.0 ? 2.0 : 0.3;
    const Take n = note(r, r.homeKey, hold);
    const std::size_t offAt = at(hold);
    if (r.release > 0.0)
    {
        const double held = am::rms(n.left, offAt - at(0.3), offAt);
        const double release = am::timeToFall(n.left, offAt, n.left.size(), kRate, held, kFallDb);
        EXPECT_NEAR(release, r.release, kReleaseTolerance * r.release) << "the release is not as designed";
        std::printf("[ release  ] %-18s %.3f s (designed %.3f s)\n", r.name.c_str(), release, r.release);
    }
    else
    {
        const double hit = am::peak(n.left, 0, at(0.1));
        const double decay = am::timeToFall(n.left, 0, n.left.size(), kRate, hit, kFallDb);
        EXPECT_LT(decay, 1.2) << "the hit does not decay";
        std::printf("[ release  ] %-18s the hit decays 40 dB in %.3f s\n", r.name.c_str(), decay);
    }
    const double ownStep = am::largestStep(n.left, 0, offAt);
    const double offStep = am::largestStep(n.left, offAt, offAt + at(0.05));
    EXPECT_LE(offStep, kStepAllowance * ownStep + 1e-5) << "a click at note-off";
    const double ownLow = am::lowBandPeak(n.left, 0, offAt, kRate, 80.0);
    const double afterLow = am::lowBandPeak(n.left, offAt, offAt + at(0.3), kRate, 80.0);
    const double notePeak = am::peak(n.left, 0, offAt);
    EXPECT_LE(afterLow, std::max(kStepAllowance * ownLow, 0.01 * notePeak) + 1e-5) << "a thump at note-off";
    std::printf("[ note-off ] %-18s largest step %.2f of the held note's; below 80 Hz %.1f dB re its peak, %.1f dB before\n",
                r.name.c_str(), offStep / std::max(ownStep, 1e-9), am::db(afterLow / notePeak), am::db(ownLow / notePeak));
}

/** Key 67 played while 60 is held takes over without a click and at its pitch; letting 60 go
    then changes nothing. Key 64 played over 60 and let go ends the note while 60 is still held,
    as the descriptions say (one note at a time: the last key played). */
void HostDemoBankTest::checkTakeOver(const Recipe& r)
{
    const Take own = note(r, 67, 0.6);
    const double ownStep = am::largestStep(own.left, 0, at(0.6));
    const Take overlap = take(1.8 + tail(r), {{0.0, on(60)}, {0.6, on(67)}, {1.2, off(60)}, {1.8, off(67)}});
    const double heldStep = am::largestStep(overlap.left, at(0.25), at(0.6));
    const double takeOver = am::largestStep(overlap.left, at(0.6) - kBlock, at(0.7));
    EXPECT_LE(takeOver, kStepAllowance * std::max(ownStep, heldStep) + 1e-5) << "a click as the second key takes over";
    const double letGo = am::largestStep(overlap.left, at(1.2) - kBlock, at(1.3));
    const double steady = am::largestStep(overlap.left, at(0.9), at(1.2));
    EXPECT_LE(letGo, kStepAllowance * std::max(steady, ownStep) + 1e-5) << "letting go of the first key clicks";
    std::printf("[ takeover ] %-18s largest step as key 67 takes over %.2f, as key 60 is let go %.2f of the notes' own\n",
                r.name.c_str(), takeOver / std::max(std::max(ownStep, heldStep), 1e-9),
                letGo / std::max(std::max(steady, ownStep), 1e-9));
    if (r.pitch == "held")
    {
        const am::Pitch p = am::pitchNear(overlap.left, at(0.9), at(1.18), kRate, keyHz(67));
        EXPECT_LE(std::fabs(am::cents(p.hz, keyHz(67))), kPitchToleranceCents) << "the second key does not take over";
        const am::Pitch after = am::pitchNear(overlap.left, at(1.3), at(1.7), kRate, keyHz(67));
        EXPECT_LE(std::fabs(am::cents(after.hz, keyHz(67))), kPitchToleranceCents)
            << "letting go of the first key moved the pitch";
    }
    if (r.release > 0.0)
    {
        const double letGoAt = 1.2, end = letGoAt + 1.6 * r.release + 0.3;
        const Take newer = take(end, {{0.0, on(60)}, {0.6, on(64)}, {letGoAt, off(64)}, {end, off(60)}});
        const double held = am::rms(newer.left, at(letGoAt - 0.3), at(letGoAt));
        const double ends = am::timeToFall(newer.left, at(letGoAt), at(end), kRate, held, kFallDb);
        EXPECT_LE(ends, (1.0 + kReleaseTolerance) * r.release) << "letting go of the last key played does not end the note";
    }
}

/** Velocities 1, 40 and 127: each clearly louder than the one before, and the softest heard. */
void HostDemoBankTest::checkVelocity(const Recipe& r)
{
    const int velocities[] = {1, 40, 127};
    const double each = 0.8;
    std::vector<std::pair<double, juce::MidiMessage>> events;
    for (int i = 0; i < 3; ++i)
    {
        events.push_back({i * each, on(r.homeKey, velocities[i])});
        events.push_back({i * each + 0.5, off(r.homeKey)});
    }
    const Take n = take(3 * each, events);
    double levels[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        const auto from = (long) at(i * each), to = (long) at((i + 1) * each);
        levels[i] = am::loudness(std::vector<float>(n.left.begin() + from, n.left.begin() + to),
                                 std::vector<float>(n.right.begin() + from, n.right.begin() + to), kRate);
    }
    EXPECT_GT(levels[0], -70.0) << "velocity 1 is silent";
    EXPECT_GT(levels[1], levels[0] + 3.0);
    EXPECT_GT(levels[2], levels[1] + 3.0);
    std::printf("[ velocity ] %-18s 1: %.1f LUFS, 40: %.1f LUFS, 127: %.1f LUFS\n", r.name.c_str(), levels[0], levels[1],
                levels[2]);
}

void HostDemoBankTest::checkPhrase(const Recipe& r)
{
    const Take p = phrase(r);
    const double lufs = am::loudness(p.left, p.right, kRate);
    const double peak = am::db(std::max(am::peak(p.left, 0, p.left.size()), am::peak(p.right, 0, p.right.size())));
    EXPECT_NEAR(lufs, kLoudnessLufs, kLoudnessToleranceLu) << "the phrase's loudness";
    EXPECT_LE(peak, kPeakLimitDbfs) << "the phrase's peak";
    std::printf("[ loudness ] %-18s %.1f LUFS, peak %.1f dBFS\n", r.name.c_str(), lufs, peak);
}

// ---- knobs ----

/** How long a legato note takes to slide into its pitch: from `from`, the time until the pitch
    (40 ms windows) stays within 20 cents of hz. */
double slideTime(const std::vector<float>& x, std::size_t from, std::size_t until, double hz)
{
    const std::size_t window = (std::size_t)(0.04 * kRate), hop = (std::size_t)(0.01 * kRate);
    double settled = -1.0;
    for (std::size_t start = from; start + window <= until; start += hop)
    {
        const am::Pitch p = am::pitchNear(x, start, start + window, kRate, hz);
        const bool near = p.clarity > 0.3 && std::fabs(am::cents(p.hz, hz)) < 20.0;
        if (!near)
            settled = -1.0;
        else if (settled < 0.0)
            settled = (double) (start - from) / kRate;
    }
    return settled < 0.0 ? std::numeric_limits<double>::infinity() : settled;
}

/** What a knob's effect is measured by. Key patches: a note starts at `from` and is let go at
    `until` (a legato key comes in at the middle when the knob slides); effects: the input plays
    from `from` to `until` and then stops. */
double HostDemoBankTest::measure(const Recipe& r, const std::string& effect, const Take& s, std::size_t from,
                                 std::size_t until)
{
    const std::vector<float>& x = s.left;
    if (effect == "brighter" || effect == "darker")
        return am::centroid(x, from, until, kRate);
    if (effect == "louder" || effect == "quieter")
        return am::loudness(std::vector<float>(x.begin() + (long) from, x.begin() + (long) until),
                            std::vector<float>(s.right.begin() + (long) from, s.right.begin() + (long) until), kRate);
    if (effect == "faster")
        return r.kind == "effect" ? am::timbreChangesPerSecond(x, from, until, kRate)
                                  : std::max(am::onsetsPerSecond(x, from, until, kRate), am::pitchChangesPerSecond(x, from, until, kRate));
    if (effect == "smoother")
        return am::largestBrightnessJump(x, from, until, kRate);
    if (effect == "varies")
        return am::timbreCount(x, from, until, kRate);
    if (effect == "passes")
        return am::rms(x, at(1.6), at(2.0));   // the input's quiet part (see music)
    if (effect == "deeper")
        return am::wobble(x, from + (until - from) / 3, until, kRate, keyHz(r.homeKey));
    if (effect == "slides")
        return slideTime(x, (from + until) / 2, until, keyHz(r.homeKey + 7));
    if (effect == "longer" && r.kind == "keys" && r.release <= 0.0)
        return am::timeToFall(x, from, x.size(), kRate, am::peak(x, from, from + at(0.1)), kFallDb);
    if (effect == "longer")
        return am::timeToFall(x, until, x.size(), kRate, am::rms(x, until - at(0.3), until),
                              r.kind == "effect" ? kEffectFallDb : kFallDb);
    return 0.0;
}

/** Each knob at 0, a half and 1 does what its recipe says (monotonically, and clearly from 0 to
    1), and swept over its range while the patch plays makes no step that stands out from the
    sound around it more than the patch's own do at the three settings. */
void HostDemoBankTest::checkKnobs(const Recipe& r)
{
    const bool effect = r.kind == "effect";
    const double settle = effect ? 0.8 : 0.05;   // an effect's filters glide over about a second
    for (std::size_t k = 0; k < r.knobs.size(); ++k)
    {
        const std::string& what = r.knobs[k];
        SCOPED_TRACE("knob " + std::to_string(k) + " (" + what + ")");
        const bool tailed = what == "longer";
        // Changes in time (steps between filters, their speed, their range) show best on a steady
        // input, over a longer stretch; so does a pattern (a held key's arpeggio or melody).
        const bool steady = effect && (what == "faster" || what == "smoother" || what == "varies");
        const double hold = steady ? 2.5 : effect           ? 1.8
                                       : what == "slides"   ? 2.0
                                       : r.phrase == "held" ? 1.5
                                                            : 0.9;
        // Each note starts once the one before has died away: a key over a sounding release
        // takes the voice over where it stands (a pad's slow wave included), which is not what
        // a knob is judged by.
        const double gap = effect ? (tailed ? 4.0 : 0.6) : tail(r);
        double values[3] = {};
        std::vector<double> bands[3];
        double ownStep = 0.0;
        for (int i = 0; i < 3; ++i)
        {
            setKnob((int) k, 0.5 * i);
            std::vector<std::pair<double, juce::MidiMessage>> events;
            if (!effect)
            {
                events = {{0.0, on(r.homeKey)}, {hold, off(r.homeKey)}};
                if (what == "slides")
                    events = {{0.0, on(r.homeKey)}, {hold / 2, on(r.homeKey + 7)}, {hold, off(r.homeKey + 7)}, {hold, off(r.homeKey)}};
            }
            const Take s = take(hold + gap, events, effect ? hold : 0.0, steady);
            // An effect's knob may act on what follows its input (repeats, a gate closing): its
            // measures take in what the effect makes for a while after the input stops. Not
            // so a change in time on the steady input: the input's end is no change of the
            // effect's.
            const std::size_t from = at(settle), until = at(hold);
            const std::size_t through = effect && !tailed && !steady ? at(hold + gap) : until;
            // An effect that adds repeats is judged by them: what follows its input.
            values[i] = measure(r, what, s, effect && r.release > 0.0 && !tailed ? until : from, tailed ? until : through);
            bands[i] = am::bandLevels(s.left, from, through, kRate);
            ownStep = std::max(ownStep, am::sharpestStep(s.left, from, until, kRate));
        }
        const double d1 = am::spectralDistance(bands[0], bands[1]), d2 = am::spectralDistance(bands[0], bands[2]);
        std::printf("[ knob     ] %-18s knob %zu %-8s at 0, 0.5, 1: %.3g, %.3g, %.3g; spectrum moves %.2f, %.2f dB\n",
                    r.name.c_str(), k, what.c_str(), values[0], values[1], values[2], d1, d2);
        const double sign = what == "darker" || what == "quieter" || what == "smoother" ? -1.0 : 1.0;
        if (what == "changes")
        {
            EXPECT_GT(d2, 0.5) << "the knob changes nothing audible";
            EXPECT_GE(d2, 0.8 * d1) << "the knob does not move the sound further as it turns";
        }
        else if (what == "louder" || what == "quieter")
        {
            EXPECT_GT(sign * (values[2] - values[0]), 1.0) << "not as described";
            EXPECT_GE(sign * (values[1] - values[0]), -0.5) << "not as described";
            EXPECT_GE(sign * (values[2] - values[1]), -0.5) << "not as described";
        }
        else
        {
            EXPECT_TRUE(std::isfinite(values[0]) && std::isfinite(values[1]) && std::isfinite(values[2]));
            EXPECT_GT(sign * (values[2] - values[0]), 0.05 * std::fabs(values[0]) + 1e-9) << "not as described";
            EXPECT_GE(sign * (values[1] - values[0]), -0.1 * std::fabs(values[0])) << "not as described";
            EXPECT_GE(sign * (values[2] - values[1]), -0.1 * std::fabs(values[1])) << "not as described";
        }
        // The sweep: 0 to 1 while the patch plays, as long as each setting played.
        const long sweepStart = position;
        beforeBlock = [this, k, sweepStart, hold](long frame) {
            setKnob((int) k, std::clamp((double) (frame - sweepStart) / (hold * kRate), 0.0, 1.0));
        };
        const Take s = effect ? take(hold + 0.3, {}, hold + 0.3, steady)
                              : take(hold + std::min(r.release + 0.05, 0.85), {{0.0, on(r.homeKey)}, {hold, off(r.homeKey)}});
        beforeBlock = {};
        setKnob((int) k, 0.0);
        const double sweepStep = am::sharpestStep(s.left, at(settle), at(hold), kRate);
        EXPECT_LE(sweepStep, kSweepAllowance * ownStep) << "a step while the knob turns";
        if (tailed)
            play((long) (gap * kRate));
    }
}

// ---- effects ----

/** At its knobs' 0 the effect keeps its input's loudness within 2 dB and adds the tail it is
    designed to; with stereo, each input comes out on its own side. */
void HostDemoBankTest::checkEffect(const Recipe& r, bool stereo)
{
    const double length = 5.5, after = std::max(1.0, 1.6 * r.release + 0.3);   // the input ends on music
    const Take e = take(length + after, {}, length);
    std::vector<float> inL, inR;
    for (long f = 0; f < (long) at(length); ++f)
    {
        inL.push_back(music(0, f, length));
        inR.push_back(music(1, f, length));
    }
    const std::vector<float> outL(e.left.begin(), e.left.begin() + (long) at(length));
    const std::vector<float> outR(e.right.begin(), e.right.begin() + (long) at(length));
    const double in = am::loudness(inL, inR, kRate), out = am::loudness(outL, outR, kRate);
    EXPECT_NEAR(out, in, kEffectToleranceLu) << "the effect changes its input's loudness";
    const double peak = am::db(std::max(am::peak(outL, 0, outL.size()), am::peak(outR, 0, outR.size())));
    // What follows the input: the repeats of an effect that adds them, nothing of one that does not.
    const std::size_t stop = at(length);
    const double tailTime = am::timeToFall(e.left, stop, e.left.size(), kRate, am::rms(e.left, stop - at(0.3), stop), kEffectFallDb);
    if (r.release > 0.0)
        EXPECT_NEAR(tailTime, r.release, kReleaseTolerance * r.release) << "the tail is not as designed";
    else
        EXPECT_LT(tailTime, 0.3) << "a tail where none is designed";
    std::printf("[ loudness ] %-18s %.1f LUFS from %.1f LUFS input, peak %.1f dBFS; tail %.2f s\n", r.name.c_str(), out, in,
                peak, tailTime);
    play((long) (1.5 * kRate));
    for (int side = 0; stereo && side < 2; ++side)
    {
        SCOPED_TRACE(side == 0 ? "left input only" : "right input only");
        const long start = position;
        inputSignal = [start, side](int c, long f) { return c == side ? music(c, f - start, 2.5) : 0.0f; };
        Take s;
        s.left = play((long) (2.5 * kRate));
        s.right = right;
        inputSignal = {};
        const double same = am::db(am::rms(side == 0 ? s.left : s.right, 0, s.left.size()));
        const double other = am::db(am::rms(side == 0 ? s.right : s.left, 0, s.left.size()));
        EXPECT_GT(same, -40.0) << "the input is not processed";
        EXPECT_LT(other, same - kStereoSeparationDb) << "the input leaks to the other side";
        play((long) (1.5 * kRate));   // the tail dies away before the other side plays
    }
    play((long) (2.0 * kRate));
}

TEST_P(HostDemoBankTest, EveryPatchPlaysAsItsRecipeSays)
{
    forEachPlayedPatch([this](const Recipe& r) {
        if (r.kind == "keys")
        {
            if (r.pitch != "none")
                checkPitch(r);
            if (r.pitch == "held")
                checkHighKey(r);
            checkRelease(r);
            checkTakeOver(r);
            checkVelocity(r);
            checkPhrase(r);
        }
        else
            checkEffect(r);
        checkKnobs(r);
    });
}

// The same bundles in the other format: every patch loads and sounds at its level (the whole
// table above runs in VST3).
class HostDemoBankOtherFormatTest : public HostDemoBankTest
{
};

TEST_P(HostDemoBankOtherFormatTest, EveryPatchKeepsItsLevelInTheOtherFormat)
{
    forEachPlayedPatch([this](const Recipe& r) {
        if (r.kind == "keys")
            checkPhrase(r);
        else
            checkEffect(r, false);
    });
}

const Bundle kVst3Bundles[] = {kBundles[0], kBundles[1]};
const Bundle kLv2Bundles[] = {kBundles[2], kBundles[3]};

INSTANTIATE_TEST_SUITE_P(Bundles, HostDemoBankTest, ::testing::ValuesIn(kVst3Bundles),
                         [](const auto& info) { return std::string(info.param.label); });
INSTANTIATE_TEST_SUITE_P(Bundles, HostDemoBankOtherFormatTest, ::testing::ValuesIn(kLv2Bundles),
                         [](const auto& info) { return std::string(info.param.label); });

}   // namespace lumivane_host_demo_bank_test
