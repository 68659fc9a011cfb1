// The host's notes in a host: each edition in each format restores a state block that names
// the demo bank's key patch, and plays the notes of the host's MIDI buffer at their pitch, ends
// them with their note-offs, and starts them in the engine block in which they fall; the
// bank's other patch, not played from the keys, sounds right after the key patch.

#include <cstdio>

#include "LumivaneHostPatchSupport.h"

using namespace quorlane_host_test;

namespace lumivane_host_notes_test {

const char* const kKeyPatch = "Soft Sine Keys";
const char* const kPlainPatch = "Sine Test Tone";

// The key patch at full velocity: a sine shaped by an envelope into the
// Output, whose limiter keeps it below full scale.
constexpr double kKeyLevelLowDb = -20.0;
constexpr double kKeyLevelHighDb = 0.0;
// What is left after a note-off and the release, and what counts as an onset.
constexpr double kSilenceDb = -90.0;
constexpr float kOnsetLevel = 1e-9f;   // -180 dBFS: the first sample the note adds

class HostNotesTest : public PatchHostTest
{
};

TEST_P(HostNotesTest, PlaysTheHostsNotesAtTheirPitchAndEndsThemWithTheirNoteOffs)
{
    prepare(48000.0, 512);
    ASSERT_TRUE(loadAndHear(kKeyPatch, 69)) << "the key patch never played";

    // Key 69 held for a second: 440 Hz, at the patch's level.
    const long on = position + 100;
    const long off = on + (long) rate;
    auto out = play((long) (2.5 * rate), {{on, juce::MidiMessage::noteOn(1, 69, (juce::uint8) 127)},
                                          {off, juce::MidiMessage::noteOff(1, 69)}});
    const std::size_t base = (std::size_t)(on - (position - (long) out.size()));
    const std::size_t heldFrom = base + (std::size_t)(0.5 * rate);
    const std::size_t heldTo = base + (std::size_t) rate;
    EXPECT_NEAR(frequencyOf(out, heldFrom, heldTo, rate), 440.0, 0.5);
    const double level = dbfs(peakOf(out, heldFrom, heldTo));
    EXPECT_GE(level, kKeyLevelLowDb);
    EXPECT_LE(level, kKeyLevelHighDb);
    // After the note-off and the release: silence.
    EXPECT_LT(dbfs(peakOf(out, base + (std::size_t)(2.0 * rate), out.size())), kSilenceDb) << "the note hangs";

    // Keys 60, 64 and 67 one after another.
    for (const int key : {60, 64, 67})
    {
        SCOPED_TRACE(key);
        const long start = position + 37;
        out = play((long) rate, {{start, juce::MidiMessage::noteOn(2, key, (juce::uint8) 100)},
                                 {start + (long) (0.6 * rate), juce::MidiMessage::noteOff(2, key)}});
        const std::size_t from = (std::size_t)(start - (position - (long) out.size()));
        EXPECT_NEAR(frequencyOf(out, from + (std::size_t)(0.2 * rate), from + (std::size_t)(0.55 * rate), rate),
                    keyHz(key), 0.5);
    }
    out = play((long) rate);
    EXPECT_LT(dbfs(peakOf(out, out.size() / 2, out.size())), kSilenceDb);
}

// A host that stops its transport sends all notes off; a block full of MIDI ends with the
// note-off. Neither leaves the note hanging.
TEST_P(HostNotesTest, NoNoteHangsAfterAllNotesOffOrAFullBlockEndingInItsNoteOff)
{
    prepare(44100.0, 256);
    ASSERT_TRUE(loadAndHear(kKeyPatch, 69));

    // A VST3 host hands controller messages on as parameter changes of its own, and JUCE's
    // host passes no all-notes-off that way: the controller is heard through LV2 (and is
    // tested on the engine itself).
    std::vector<float> out;
    if (juce::String(GetParam().format) == "LV2")
    {
        const long on = position + 10;
        out = play((long) (1.5 * rate), {{on, juce::MidiMessage::noteOn(1, 69, (juce::uint8) 100)},
                                         {on + 20000, juce::MidiMessage::allNotesOff(1)}});
        EXPECT_GT(dbfs(peakOf(out, 5000, 19000)), kKeyLevelLowDb);
        EXPECT_LT(dbfs(peakOf(out, out.size() - 8000, out.size())), kSilenceDb) << "all notes off left it";
    }

    // 120 controller messages (360 bytes) in one block, the note-off after them.
    std::vector<TimedMidi> burst{{position + 5, juce::MidiMessage::noteOn(1, 64, (juce::uint8) 100)}};
    const long full = position + 15000;
    for (int i = 0; i < 120; ++i)
        burst.push_back({full, juce::MidiMessage::controllerEvent(1 + i % 16, 20 + i % 10, i)});
    burst.push_back({full, juce::MidiMessage::noteOff(1, 64)});
    out = play((long) (1.5 * rate), burst);
    EXPECT_GT(dbfs(peakOf(out, 5000, 14000)), kKeyLevelLowDb);
    EXPECT_LT(dbfs(peakOf(out, out.size() - 8000, out.size())), kSilenceDb) << "the last note-off was lost";
}

TEST_P(HostNotesTest, ThePatchThatIsNotPlayedFromTheKeysSoundsRightAfterTheKeyPatch)
{
    prepare(48000.0, 480);
    ASSERT_TRUE(loadAndHear(kKeyPatch, 69));
    ASSERT_TRUE(restorePatch(kPlainPatch));
    ASSERT_TRUE(hear(-1)) << "the new patch is silent";
    const auto out = play((long) rate);
    EXPECT_GT(dbfs(peakOf(out, out.size() - (std::size_t) rate / 2, out.size())), kKeyLevelLowDb)
        << "the new patch is silent";
    EXPECT_GT(frequencyOf(out, out.size() - (std::size_t) rate / 2, out.size(), rate), 20.0);
}

// A note starts in the engine block in which it falls (the engine renders blocks of 256
// frames): its onset (the first sample it adds, above -180 dBFS) comes a fixed time after that
// block's start, never before the note's frame, whatever the host's block size.
TEST_P(HostNotesTest, ANoteStartsInTheEngineBlockItFallsIn)
{
    for (const double r : {44100.0, 48000.0})
        for (const int block : {32, 256, 1024})
        {
            SCOPED_TRACE(juce::String(r) + " Hz, " + juce::String(block) + " frames");
            // The first preparation gets the patch restored; each one after it brings the
            // restored patch back by itself (a second restore would swap it in again later).
            const bool first = r == 44100.0 && block == 32;
            prepare(r, block);
            ASSERT_TRUE(first ? loadAndHear(kKeyPatch, 69) : hear(69));
            long least = 1 << 30;
            long most = -1;
            // Notes at frames that fall at every phase of the host's and the engine's blocks.
            for (const int offset : {0, 1, 31, 100, 255, 256, 300, 511, 777, 1023})
            {
                const long on = position + 2048 + offset;
                const auto out = play(2048 + 2048 + (long) (0.8 * rate),
                                      {{on, juce::MidiMessage::noteOn(1, 69, (juce::uint8) 127)},
                                       {on + 2048, juce::MidiMessage::noteOff(1, 69)}});
                const long first = position - (long) out.size();
                long onset = -1;
                for (std::size_t i = 0; i < out.size(); ++i)
                    if (std::abs(out[i]) > kOnsetLevel)
                    {
                        onset = first + (long) i;
                        break;
                    }
                ASSERT_GE(onset, 0) << "offset " << offset << ": never heard";
                const long delay = onset - on;
                least = std::min(least, delay);
                most = std::max(most, delay);
                EXPECT_LT(dbfs(peakOf(out, out.size() - 4096, out.size())), kSilenceDb) << "offset " << offset;
            }
            // The patch answers a key a fixed time after the block that starts it (its key
            // input, envelope and rise), the same for every note; what varies with the note's
            // frame is where in the engine's block it falls: at most one block, whatever the
            // host's block size.
            EXPECT_GE(least, 0) << "a note started before its frame";
            EXPECT_LE(most - least, 256) << "notes start later than the engine block they fall in";
            std::printf("[ onset    ] %s %s: %.1f kHz, host blocks of %4d frames: delay %3ld to %3ld frames "
                        "(%.2f to %.2f ms)\n",
                        GetParam().label, GetParam().format, r / 1000.0, block, least, most, 1000.0 * least / r,
                        1000.0 * most / r);
        }
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostNotesTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });

}   // namespace lumivane_host_notes_test
