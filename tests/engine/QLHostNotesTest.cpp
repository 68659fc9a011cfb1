// The host's MIDI notes, headless: an engine brought up as the plug-in brings it up plays the
// notes of processMidi on the renderers their keys map to, ends them with their note-offs, with
// all notes off and all sound off, and a patch swap leaves the new patch as a fresh load does.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/QLRenderEngine.h"
#include "engine/QLRendererManager.h"
#include "tests/engine/QLRenderEngineTestSupport.h"

namespace quorlane {
namespace host_notes_test {

constexpr double kRate = 48000.0;
constexpr int kHostBlock = 256;
constexpr int kHalfSecond = 24000;

using Bytes = std::vector<std::uint8_t>;

Bytes noteOn(int channel, int key, int velocity)
{
    return {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key),
            static_cast<std::uint8_t>(velocity)};
}

Bytes noteOff(int channel, int key)
{
    return {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0x40};
}

Bytes controlChange(int channel, int controller, int value)
{
    return {static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(controller),
            static_cast<std::uint8_t>(value)};
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/** Upward zero crossings in half a second of a key's pitch (A4 = key 69 = 440 Hz). */
int crossingsOfKey(int key)
{
    return static_cast<int>(std::lround(0.5 * 440.0 * std::pow(2.0, (key - 69) / 12.0)));
}

class QLHostNotes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(h.ok);
        std::vector<float> out;
        h.render(4 * kHostBlock, kHostBlock, out);   // the renderer runs before the patch arrives
        // The renderer's pitch control bends by 2^(2c - 1): centred, a key plays its own pitch.
        pitch = h.findControl("Pitch");
        ASSERT_NE(pitch, 0);
        h.e().setControllerValue(pitch, 0.5);
    }

    void play(const Bytes& bytes)
    {
        ASSERT_EQ(h.e().processMidi(bytes.data(), static_cast<std::int32_t>(bytes.size())), QLRESULT_SUCCESS);
    }

    /** Renders `frames` and answers channel 0. */
    std::vector<float> listen(int frames)
    {
        std::vector<float> out;
        h.render(frames, kHostBlock, out);
        return out;
    }

    /** The variable 0 control of the renderer, which the tone patch's frequency reads. */
    void loadTone()
    {
        std::uint16_t knob = 0;
        std::uint8_t active = 0;
        ASSERT_EQ(h.e().getRendererVariableInfo(h.renderer, 0, &knob, &active), QLRESULT_OK);
        h.e().setControllerValue(knob, 1.0);
        ASSERT_EQ(h.pumpLoad(QLEngineTestPatches::tone(h.settings(), 440.0), kHostBlock), QLRESULT_OK);
    }

    void loadKeyPatch()
    {
        ASSERT_EQ(h.pumpLoad(QLEngineTestPatches::midiKeyTone(h.settings()), kHostBlock), QLRESULT_OK);
    }

    QLEngineHarness h{kRate, kHostBlock, false};
    std::uint16_t pitch = 0;
};

//==== notes through the key maps ====

enum class KeyMaps
{
    None,       // no key map at all
    EveryKey,   // the plug-in's bring-up: every key of every channel
    Channel2Keys60To72
};

struct NoteCase
{
    const char* name;
    KeyMaps maps;
    int channel;
    int key;
    bool offIsVelocityZero;   // the note ends with a note-on of velocity 0, not a note-off
    bool heard;
};

class QLHostNotesThroughMaps : public QLHostNotes, public ::testing::WithParamInterface<NoteCase>
{
};

TEST_P(QLHostNotesThroughMaps, PlayTheKeyOnTheMappedRendererAndEndWithItsNoteOff)
{
    const NoteCase& c = GetParam();
    if (c.maps == KeyMaps::EveryKey)
    {
        ASSERT_EQ(h.e().midiPromiscuousMapToRenderer(h.renderer), QLRESULT_OK);
    }
    else if (c.maps == KeyMaps::Channel2Keys60To72)
    {
        ASSERT_EQ(h.e().midiMapAddKeysToRenderer(2, 60, 72, h.renderer), QLRESULT_OK);
    }
    loadKeyPatch();

    play(noteOn(c.channel, c.key, 127));
    const std::vector<float> held = listen(2 * kHalfSecond);
    if (!c.heard)
    {
        EXPECT_LT(peakLevel(held, 0, held.size()), 1e-6f) << "an unmapped note was played";
        return;
    }
    EXPECT_GT(peakLevel(held, kHalfSecond, held.size()), 0.5f);
    EXPECT_NEAR(upwardZeroCrossings(held, kHalfSecond, held.size()), crossingsOfKey(c.key), 2);

    play(c.offIsVelocityZero ? noteOn(c.channel, c.key, 0) : noteOff(c.channel, c.key));
    const std::vector<float> released = listen(2 * kHalfSecond);
    EXPECT_LT(peakLevel(released, kHalfSecond, released.size()), 1e-4f) << "the note hangs";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLHostNotesThroughMaps,
    ::testing::Values(NoteCase{"EveryKeyChannel0A4", KeyMaps::EveryKey, 0, 69, false, true},
                      NoteCase{"EveryKeyChannel15A3VelocityZeroOff", KeyMaps::EveryKey, 15, 57, true, true},
                      NoteCase{"EveryKeyChannel9C5", KeyMaps::EveryKey, 9, 72, false, true},
                      NoteCase{"NoKeyMaps", KeyMaps::None, 0, 69, false, false},
                      NoteCase{"MappedChannelInsideTheRange", KeyMaps::Channel2Keys60To72, 2, 69, true, true},
                      NoteCase{"MappedChannelOutsideTheRange", KeyMaps::Channel2Keys60To72, 2, 57, false, false},
                      NoteCase{"AnotherChannel", KeyMaps::Channel2Keys60To72, 0, 69, false, false}),
    [](const ::testing::TestParamInfo<NoteCase>& info) { return std::string(info.param.name); });

TEST_F(QLHostNotes, KeysPlayedOneAfterAnotherGiveTheirPitchesAndOnlyTheHeldKeysNoteOffEndsIt)
{
    ASSERT_EQ(h.e().midiPromiscuousMapToRenderer(h.renderer), QLRESULT_OK);
    loadKeyPatch();
    for (const int key : {60, 64, 67})
    {
        SCOPED_TRACE(key);
        play(noteOn(0, key, 100));
        const std::vector<float> held = listen(2 * kHalfSecond);
        EXPECT_NEAR(upwardZeroCrossings(held, kHalfSecond, held.size()), crossingsOfKey(key), 2);
        play(noteOff(0, key));
    }
    // Legato: the next key comes before the last one's note-off, which then ends nothing.
    play(noteOn(0, 60, 100) + noteOn(0, 67, 100) + noteOff(0, 60));
    const std::vector<float> legato = listen(2 * kHalfSecond);
    EXPECT_GT(peakLevel(legato, kHalfSecond, legato.size()), 0.5f);
    EXPECT_NEAR(upwardZeroCrossings(legato, kHalfSecond, legato.size()), crossingsOfKey(67), 2);
}

// A key while the last note's release still sounds takes the sound over where it stands: the
// tone goes on from its phase at the new pitch, no step larger than the steady tone's own, no
// dip into silence, as a key over a held one does. Only once the release has died away does a
// key start the voice afresh.
TEST_F(QLHostNotes, AKeyDuringTheReleaseTakesTheSoundOverWithoutACut)
{
    ASSERT_EQ(h.e().midiPromiscuousMapToRenderer(h.renderer), QLRESULT_OK);
    loadKeyPatch();
    play(noteOn(0, 60, 100));
    listen(kHalfSecond / 2);
    play(noteOff(0, 60));
    std::vector<float> sound = listen(2 * kHostBlock);   // some 10 ms of the 50 ms release
    const std::size_t takeOver = sound.size();
    play(noteOn(0, 67, 100));
    const std::vector<float> after = listen(kHalfSecond / 2);
    sound.insert(sound.end(), after.begin(), after.end());

    const auto largestStep = [&sound](std::size_t from, std::size_t to) {
        double largest = 0.0;
        for (std::size_t i = from + 1; i < to; ++i)
            largest = std::max(largest, static_cast<double>(std::fabs(sound[i] - sound[i - 1])));
        return largest;
    };
    const auto rms = [&sound](std::size_t from, std::size_t to) {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i)
            sum += static_cast<double>(sound[i]) * sound[i];
        return std::sqrt(sum / static_cast<double>(to - from));
    };
    const double steadyStep = largestStep(sound.size() - 4 * kHostBlock, sound.size());
    EXPECT_LE(largestStep(takeOver - kHostBlock, takeOver + 4 * kHostBlock), 1.25 * steadyStep) << "a cut";
    const double before = rms(takeOver - kHostBlock, takeOver);
    ASSERT_GT(before, 0.1);   // the release still sounds
    for (std::size_t window = takeOver; window < takeOver + 4 * kHostBlock; window += 48)
        EXPECT_GT(rms(window, window + 96), 0.5 * before) << "a gap " << window - takeOver << " frames in";
    EXPECT_NEAR(upwardZeroCrossings(after, 0, after.size()), crossingsOfKey(67) / 2, 2);
}

// One call carries more than a host piece of MIDI (256 bytes): every message is applied, in
// order, the last one included.
TEST_F(QLHostNotes, MoreThanTwoHundredFiftySixBytesAreAllAppliedInOrder)
{
    ASSERT_EQ(h.e().midiPromiscuousMapToRenderer(h.renderer), QLRESULT_OK);
    loadKeyPatch();
    Bytes filler;
    for (int i = 0; i < 100; ++i)
        filler = filler + controlChange(i % 16, 20 + i % 10, i);   // controllers no control listens to

    play(noteOn(0, 69, 100) + filler + noteOff(0, 69));
    const std::vector<float> ended = listen(2 * kHalfSecond);
    EXPECT_LT(peakLevel(ended, kHalfSecond, ended.size()), 1e-4f) << "the note-off at the end was lost";

    play(noteOn(0, 69, 100) + filler + noteOn(0, 60, 100));
    const std::vector<float> last = listen(2 * kHalfSecond);
    EXPECT_GT(peakLevel(last, kHalfSecond, last.size()), 0.5f);
    EXPECT_NEAR(upwardZeroCrossings(last, kHalfSecond, last.size()), crossingsOfKey(60), 2);
}

// A host stops its transport with all notes off (123) or all sound off (120): the held key
// ends, the part stays, and the next key plays again. All notes off lets the key's release be
// heard; all sound off cuts it at once, from the next block.
struct AllOffCase
{
    int controller;
    bool cuts;
};

void PrintTo(const AllOffCase& c, std::ostream* out)
{
    *out << "controller " << c.controller;
}

class QLHostNotesAllOff : public QLHostNotes, public ::testing::WithParamInterface<AllOffCase>
{
};

TEST_P(QLHostNotesAllOff, EndsTheHeldKeyAndTheNextKeyPlays)
{
    ASSERT_EQ(h.e().midiPromiscuousMapToRenderer(h.renderer), QLRESULT_OK);
    loadKeyPatch();
    play(noteOn(4, 69, 100));
    const std::vector<float> held = listen(kHalfSecond);
    ASSERT_GT(peakLevel(held, held.size() / 2, held.size()), 0.5f);

    play(controlChange(4, GetParam().controller, 0));
    const std::vector<float> stopped = listen(2 * kHalfSecond);
    const float nextBlock = peakLevel(stopped, 0, kHostBlock);
    if (GetParam().cuts)
        EXPECT_LT(nextBlock, 1e-6f) << "all sound off left the release sounding";
    else
        EXPECT_GT(nextBlock, 0.01f) << "all notes off cut the release";
    EXPECT_LT(peakLevel(stopped, kHalfSecond, stopped.size()), 1e-4f) << "the note hangs";

    play(noteOn(4, 64, 100));
    const std::vector<float> again = listen(2 * kHalfSecond);
    EXPECT_NEAR(upwardZeroCrossings(again, kHalfSecond, again.size()), crossingsOfKey(64), 2);
}

INSTANTIATE_TEST_SUITE_P(Controllers, QLHostNotesAllOff,
                         ::testing::Values(AllOffCase{123, false}, AllOffCase{120, true}),
                         [](const ::testing::TestParamInfo<AllOffCase>& info) {
                             return info.param.cuts ? std::string("AllSoundOff") : std::string("AllNotesOff");
                         });

TEST_F(QLHostNotes, AllNotesOffLeavesAPatchThatIsNotPlayedFromTheKeysSounding)
{
    ASSERT_EQ(h.e().midiPromiscuousMapToRenderer(h.renderer), QLRESULT_OK);
    loadTone();
    play(noteOn(0, 60, 100) + controlChange(0, 123, 0) + controlChange(0, 120, 0));
    const std::vector<float> out = listen(2 * kHalfSecond);
    EXPECT_GT(peakLevel(out, kHalfSecond, out.size()), 0.5f);
    EXPECT_NEAR(upwardZeroCrossings(out, kHalfSecond, out.size()), 220, 2);
}

// The poly modes: each host note takes a voice of its own, a chord holds three parts, and all
// notes off sends them into their tails, so the voices come back.
TEST(QLHostNotesPoly, AChordTakesAVoicePerNoteAndAllNotesOffHandsThemBack)
{
    QLEngineHarness h(kRate, kHostBlock, false, 4);
    ASSERT_TRUE(h.ok);
    h.e().getRendererManager()->setRendererMode(h.renderer, QLRENDERMODE_POLY);
    ASSERT_EQ(h.e().midiPromiscuousMapToRenderer(h.renderer), QLRESULT_OK);
    ASSERT_EQ(h.pumpLoad(QLEngineTestPatches::midiKeyTone(h.settings()), kHostBlock), QLRESULT_OK);
    const Bytes chord = noteOn(0, 60, 100) + noteOn(1, 64, 100) + noteOn(2, 67, 100);
    ASSERT_EQ(h.e().processMidi(chord.data(), static_cast<std::int32_t>(chord.size())), QLRESULT_SUCCESS);
    std::vector<float> out;
    h.render(kHalfSecond, kHostBlock, out);
    EXPECT_EQ(h.e().getRendererManager()->getActivePatchCount(h.renderer), 3);
    EXPECT_GT(peakLevel(out, out.size() / 2, out.size()), 0.5f);

    const Bytes off = noteOff(1, 64);
    ASSERT_EQ(h.e().processMidi(off.data(), 3), QLRESULT_SUCCESS);
    out.clear();
    h.render(kHalfSecond, kHostBlock, out);
    EXPECT_EQ(h.e().getRendererManager()->getActivePatchCount(h.renderer), 2);

    const Bytes allOff = controlChange(0, 123, 0);
    ASSERT_EQ(h.e().processMidi(allOff.data(), 3), QLRESULT_SUCCESS);
    out.clear();
    h.render(kHalfSecond, kHostBlock, out);
    EXPECT_EQ(h.e().getRendererManager()->getActivePatchCount(h.renderer), 0);
    EXPECT_LT(peakLevel(out, out.size() / 2, out.size()), 1e-4f);
}

//==== patch swaps ====

// Loading a patch that is not played from the keys right after a key patch: the new patch
// sounds as after a fresh load, whether a key was held across the swap or not, and a note-off
// that comes after the swap does not touch it.
class QLHostNotesSwap : public QLHostNotes, public ::testing::WithParamInterface<bool>
{
};

TEST_P(QLHostNotesSwap, APatchLoadedAfterAKeyPatchSoundsAsAfterAFreshLoad)
{
    const bool keyHeld = GetParam();
    ASSERT_EQ(h.e().midiPromiscuousMapToRenderer(h.renderer), QLRESULT_OK);
    loadKeyPatch();
    if (keyHeld)
        play(noteOn(0, 69, 100));
    const std::vector<float> before = listen(kHalfSecond);
    loadTone();
    const std::vector<float> after = listen(2 * kHalfSecond);
    EXPECT_GT(peakLevel(after, kHalfSecond, after.size()), 0.5f) << "the new patch is silent";
    EXPECT_NEAR(upwardZeroCrossings(after, kHalfSecond, after.size()), 220, 2);

    play(noteOff(0, 69));
    const std::vector<float> later = listen(kHalfSecond);
    EXPECT_GT(peakLevel(later, 0, later.size()), 0.5f);
}

INSTANTIATE_TEST_SUITE_P(KeyHeld, QLHostNotesSwap, ::testing::Bool());

// A key held while a key patch replaces another patch has no note-off left that the new
// patch would hear: the swap ends it, the new patch waits in silence, and the next key plays.
TEST_F(QLHostNotes, AKeyHeldAcrossASwapEndsWithTheOldPatch)
{
    ASSERT_EQ(h.e().midiPromiscuousMapToRenderer(h.renderer), QLRESULT_OK);
    loadKeyPatch();
    play(noteOn(0, 69, 100));
    listen(kHalfSecond);
    loadKeyPatch();
    const std::vector<float> after = listen(2 * kHalfSecond);
    EXPECT_LT(peakLevel(after, kHalfSecond, after.size()), 1e-4f) << "a note hangs across the swap";

    play(noteOn(0, 64, 100));
    const std::vector<float> next = listen(2 * kHalfSecond);
    EXPECT_NEAR(upwardZeroCrossings(next, kHalfSecond, next.size()), crossingsOfKey(64), 2);
}

// Re-preparing the engine with a key held ends the key: its note-off, which would come to the
// prepared engine, has nothing left to end.
TEST_F(QLHostNotes, AKeyHeldAcrossAReInitialisationEnds)
{
    ASSERT_EQ(h.e().midiPromiscuousMapToRenderer(h.renderer), QLRESULT_OK);
    loadKeyPatch();
    play(noteOn(0, 69, 100));
    listen(kHalfSecond);
    int code = -1;
    double intensity = -1.0;
    QLPatchRenderer* renderer = h.e().getRendererManager()->getRenderer(h.renderer);
    ASSERT_NE(renderer, nullptr);
    renderer->getVoiceInfo(0, &code, &intensity);
    ASSERT_EQ(code, 69);
    h.e().init(1);
    renderer->getVoiceInfo(0, &code, &intensity);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(intensity, 0.0);
}

//==== a fresh stream ====

// A host switches between real time and offline in mid-stream: what the engine renders after it
// restarts its stream does not depend on what it rendered before (a note and its note-off, which
// the patch may not even have seen, the patch's running state and smoothing, the limiter, where
// its 256-frame blocks fell among the host's).
struct RestartCase
{
    const char* name;
    bool keyPatch;   // the key patch, played; else the 220 Hz tone, which is not
};

void PrintTo(const RestartCase& c, std::ostream* out)
{
    *out << c.name;
}

class QLHostNotesRestart : public ::testing::TestWithParam<RestartCase>
{
};

TEST_P(QLHostNotesRestart, WhatFollowsARestartIsTheSameWhateverCameBefore)
{
    constexpr int kOddBlock = 300;
    const auto afterRestart = [&](int before) {
        QLEngineHarness h(kRate, kOddBlock, false);
        EXPECT_TRUE(h.ok);
        EXPECT_EQ(h.e().midiPromiscuousMapToRenderer(h.renderer), QLRESULT_OK);
        std::uint16_t knob = 0;
        std::uint8_t active = 0;
        h.e().getRendererVariableInfo(h.renderer, 0, &knob, &active);
        h.e().setControllerValue(knob, 1.0);
        const auto patch = GetParam().keyPatch ? QLEngineTestPatches::midiKeyTone(h.settings())
                                               : QLEngineTestPatches::tone(h.settings(), 440.0);
        EXPECT_EQ(h.pumpLoad(patch, kOddBlock), QLRESULT_OK);
        h.e().setControllerValue(h.findControl("Pitch"), 0.5);
        const Bytes on = noteOn(0, 60, 127);
        h.e().processMidi(on.data(), 3);
        std::vector<float> ignored;
        h.render(before - before % kOddBlock, kOddBlock, ignored);
        const Bytes off = noteOff(0, 60);
        h.e().processMidi(off.data(), 3);
        h.render(before % kOddBlock, before % kOddBlock, ignored);   // a short block, as a split cycle

        h.e().restartStream();
        const Bytes next = noteOn(0, 69, 100);
        h.e().processMidi(next.data(), 3);
        std::vector<float> out;
        h.render(kHalfSecond, kOddBlock, out);
        return out;
    };
    const std::vector<float> first = afterRestart(3 * kOddBlock + 17);
    EXPECT_GT(peakLevel(first, first.size() / 2, first.size()), 0.5f);
    for (const int before : {7 * kOddBlock + 211, kHalfSecond + 1})
    {
        const std::vector<float> again = afterRestart(before);
        ASSERT_EQ(again.size(), first.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < first.size(); ++i)
            differ += again[i] != first[i] ? 1 : 0;
        EXPECT_EQ(differ, 0u) << before << " frames before the restart";
    }
}

INSTANTIATE_TEST_SUITE_P(Patches, QLHostNotesRestart,
                         ::testing::Values(RestartCase{"KeyPatch", true}, RestartCase{"Tone", false}),
                         [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

}   // namespace host_notes_test
}   // namespace quorlane
