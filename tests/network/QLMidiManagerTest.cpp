/*
 * Tests the MIDI manager over a real control manager whose first eight controls are held, one
 * fresh manager per test. Host bytes go through processMidiDataBuffer, which tokenizes them and
 * then either updates per-channel note counts, hands notes to a note receiver by key map, or
 * writes mapped controls by controller map. The fixture's write counts and values show which
 * controls were reached. The helpers build input bytes and 'midm' chunks and read tokens back, so
 * the mapping calls, the chunk save and load, and the event handler can each be checked against
 * exact expected results.
 */
#include "network/QLMidiManager.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/QLDataBlock.h"
#include "core/QLEvent.h"
#include "core/QLRiffPacker.h"
#include "network/QLControlManager.h"
#include "tests/network/QLChunkTestSupport.h"
#include "tests/network/QLControlTestSupport.h"

namespace quorlane {
namespace midi_manager_test {

using testing::Bytes;
using testing::Chunk;
using testing::leaf;
using testing::ownVersion;
using testing::pack;
using testing::parse;
using testing::pickedUp;

// The control manager gets 64 controls, so ids such as 40, 41 and 50 exist but are not held; the
// prune, chunk and event tests use them as controls not in use.
constexpr int kControls = 64;
constexpr int kHeldControls = 8;   // controls 1..8 are held; the others are free

/** A token as the tests compare it. */
struct Token
{
    std::int32_t type;
    std::int32_t channel;
    std::int32_t data1;
    std::int32_t data2;
    // The defaulted equality lets EXPECT_EQ compare whole vectors of tokens field by field, in
    // order.
    bool operator==(const Token&) const = default;
};

// Google Test prints tokens through this operator when a vector comparison fails, so a failure
// names each field.
std::ostream& operator<<(std::ostream& out, const Token& t)
{
    return out << "{type " << t.type << " chan " << t.channel << " d1 " << t.data1 << " d2 " << t.data2 << "}";
}

// Empties the list, returning the tokens in the order the list hands them out, so a test compares
// both the set and the order of the tokenizer's output.
std::vector<Token> drain(QLList<QLMidiEvent>& list)
{
    std::vector<Token> tokens;
    QLMidiEvent event;
    // pop_front answers nonzero while it removed an event; the loop ends on the first zero, which
    // leaves the list empty for the caller.
    while (list.pop_front(event) != 0)
    {
        // Every token these cases expect is a three-byte note or controller message with no extra
        // data, so any other size or a nonzero extra fails here.
        EXPECT_EQ(event.byteSize, 3);
        EXPECT_EQ(event.extra, 0);
        tokens.push_back(Token{event.type, event.channel, event.data1, event.data2});
    }
    return tokens;
}

/** The value a control change of value v writes: v / 127 in single precision. */
double ccValue(int v)
{
    // Divides in single precision and then widens. The tests compare with EXPECT_EQ, so they only
    // pass when the manager's written value matches this float quotient exactly; 64 gives about
    // 0.503937, as the test of the mapped control change also checks.
    return static_cast<double>(static_cast<float>(v) / 127.0f);
}

/** A 'keyh' or 'cnth' record of 24 bytes. */
Bytes record(std::int32_t channel, std::int32_t number, std::int64_t renderer, std::uint16_t id)
{
    // The layout is channel at byte 0, number at 4, renderer as 8 bytes at 8, and id as 2 bytes at
    // 16, with bytes 18 to 23 left zero. Key records pass id 0 and controller records pass
    // renderer 0, which is the layout the record-layout test expects from getAllRiff.
    Bytes bytes(24, 0);
    std::memcpy(bytes.data(), &channel, 4);
    std::memcpy(bytes.data() + 4, &number, 4);
    if (renderer != 0)
        std::memcpy(bytes.data() + 8, &renderer, 8);
    std::memcpy(bytes.data() + 16, &id, 2);
    return bytes;
}

/** A 'midm' chunk from parts: id, 'ver ' numbers (none when empty), key and controller records. */
Chunk midmChunk(std::uint32_t id, const std::vector<std::int32_t>& version, const std::vector<Bytes>& keys,
                const std::vector<Bytes>& controllers)
{
    // The children go in the order 'ver ', 'kmap', 'cmap', the same order getAllRiff writes. An
    // empty version vector leaves out 'ver ', which is how the NoVersion case is built.
    Chunk root(new QLRiffPacker(id));
    if (!version.empty())
        root->addChild(leaf(ql_fourcc("ver "), version.data(), version.size() * sizeof(std::int32_t)));
    Chunk kmap(new QLRiffPacker(ql_fourcc("kmap")));
    for (const Bytes& k : keys)
        kmap->addChild(leaf(ql_fourcc("keyh"), k.data(), k.size()));
    Chunk cmap(new QLRiffPacker(ql_fourcc("cmap")));
    for (const Bytes& c : controllers)
        cmap->addChild(leaf(ql_fourcc("cnth"), c.data(), c.size()));
    root->addChild(kmap);
    root->addChild(cmap);
    return root;
}

/** A MIDI manager over a real control manager whose controls 1..8 are held. */
class QLMidiManagerTest : public testing::HeldControlsTest
{
protected:
    // The base class takes the held count and the total control count; the writes, value and
    // totalWrites helpers used below come from it.
    QLMidiManagerTest() : HeldControlsTest(kHeldControls, kControls) {}

    // Hands the whole vector to the manager and returns its answer. Coalescing is on by default,
    // as the engine applies host MIDI.
    bool process(const Bytes& bytes, std::uint8_t coalesce = 1)
    {
        return midi->processMidiDataBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), coalesce);
    }
    // The counts are signed and unclamped: a velocity-zero note-on with no earlier note-on leaves
    // a key at -1.
    std::int32_t noteCount(int channel, int key) const { return midi->getChannel(channel)->noteCounts[key].load(); }
    std::int32_t activeCount(int channel) const { return midi->getChannel(channel)->activeNoteCount.load(); }

    // The first argument is null here as in the allocation and concurrency tests; the manager's
    // controls are the fixture's, so its writes show in the fixture's counts.
    std::unique_ptr<QLMidiManager> midi = std::make_unique<QLMidiManager>(nullptr, &controls);
};

//==== tokenizer ====

struct TokenizeCase
{
    const char* name;
    Bytes bytes;
    std::vector<Token> tokens;
    bool known;
};

class QLMidiManagerTokenize : public QLMidiManagerTest, public ::testing::WithParamInterface<TokenizeCase>
{
};

// Checks both the answer and the exact tokens. The cases show the answer is true once a complete
// channel message is read, whether tokenized or skipped, and false when none is.
TEST_P(QLMidiManagerTokenize, YieldsTheTokensOfCompleteMessages)
{
    const TokenizeCase& c = GetParam();
    QLList<QLMidiEvent> list;
    // An exact-size heap copy: AddressSanitizer flags any read past the bytes.
    const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[c.bytes.size()]);
    std::memcpy(bytes.get(), c.bytes.data(), c.bytes.size());
    // A coalescing flag of 0 keeps every token, so the expected lists can hold repeats.
    EXPECT_EQ(midi->tokenizeMidiData(bytes.get(), static_cast<std::int32_t>(c.bytes.size()), 0, &list), c.known);
    EXPECT_EQ(drain(list), c.tokens);
}

// A token's type is the status byte's high nibble and its channel the low nibble: 0x9F 0x7F 0x7F
// gives {0x90, 15, 127, 127}. Only note-on, note-off and controller messages become tokens;
// program change, pressure and pitch bend are read and skipped. Data bytes without a status of
// their own are dropped, so running status is not followed. Real-time bytes are skipped even
// inside a message. A status byte where data is due starts over, a sysex start abandons the open
// message, and a message cut short is not read.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLMidiManagerTokenize,
    ::testing::Values(
        TokenizeCase{"NoteOnThenNoteOff", {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00}, {{0x90, 0, 60, 100}, {0x80, 0, 60, 0}}, true},
        TokenizeCase{"NoteOnVelocityZeroStaysANoteOn", {0x90, 0x3C, 0x00}, {{0x90, 0, 60, 0}}, true},
        TokenizeCase{"ChannelFromLowNibble", {0x9F, 0x7F, 0x7F, 0xB9, 0x01, 0x02}, {{0x90, 15, 127, 127}, {0xB0, 9, 1, 2}}, true},
        TokenizeCase{"RunningStatusTailIsSkipped", {0x3C, 0x64, 0xB0, 0x07, 0x7F}, {{0xB0, 0, 7, 127}}, true},
        TokenizeCase{"NoRunningStatusAfterAMessage", {0xB0, 0x07, 0x10, 0x07, 0x20}, {{0xB0, 0, 7, 16}}, true},
        TokenizeCase{"ProgramChangeSkippedAsTwoBytes", {0xC0, 0x05, 0xB0, 0x07, 0x40}, {{0xB0, 0, 7, 64}}, true},
        TokenizeCase{"ChannelPressureAloneIsKnown", {0xD3, 0x05}, {}, true},
        TokenizeCase{"PitchBendAndPolyPressureAreKnown", {0xE1, 0x00, 0x40, 0xA2, 0x3C, 0x10}, {}, true},
        TokenizeCase{"Controller123IsTokenized", {0xB0, 0x7B, 0x00}, {{0xB0, 0, 123, 0}}, true},
        TokenizeCase{"ClockBetweenStatusAndData", {0xB0, 0xF8, 0x07, 0xF8, 0x40}, {{0xB0, 0, 7, 64}}, true},
        TokenizeCase{"RealTimeBytesAroundANote", {0xF8, 0xFE, 0x92, 0x40, 0xFF, 0x7F, 0xFC}, {{0x90, 2, 64, 127}}, true},
        TokenizeCase{"RealTimeInsideProgramChange", {0xC0, 0xFA, 0x05, 0x90, 0x01, 0x02}, {{0x90, 0, 1, 2}}, true},
        TokenizeCase{"StatusWhereKeyExpectedStartsANewMessage", {0x90, 0x80, 0x3C, 0x00}, {{0x80, 0, 60, 0}}, true},
        TokenizeCase{"StatusWhereVelocityExpectedStartsANewMessage", {0xB3, 0x07, 0xB3, 0x08, 0x20}, {{0xB0, 3, 8, 32}}, true},
        TokenizeCase{"SystemExclusiveStartAbandonsANote", {0x90, 0xF0, 0x3C, 0x64}, {}, false},
        TokenizeCase{"SystemExclusiveBodySkipped", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7, 0xB0, 0x01, 0x02}, {{0xB0, 0, 1, 2}}, true},
        TokenizeCase{"TruncatedMessageIsNotRead", {0xB0, 0x07}, {}, false},
        TokenizeCase{"TruncatedAfterACompleteMessage", {0x90, 0x3C, 0x64, 0x90, 0x3D}, {{0x90, 0, 60, 100}}, true},
        TokenizeCase{"TruncatedBehindARealTimeByte", {0x90, 0x3C, 0xF8}, {}, false},
        TokenizeCase{"OnlyDataBytes", {0x01, 0x02, 0x7F}, {}, false},
        TokenizeCase{"OnlySystemBytes", {0xF8, 0xF1, 0xF6, 0xFF}, {}, false}),
    [](const ::testing::TestParamInfo<TokenizeCase>& info) { return std::string(info.param.name); });

// A null buffer, a zero or negative length, or a null list all answer false and put nothing in the
// list; processMidiDataBuffer refuses a null buffer too.
TEST_F(QLMidiManagerTest, TokenizerRefusesNullAndEmptyInput)
{
    QLList<QLMidiEvent> list;
    const Bytes bytes{0xB0, 0x07, 0x40};
    EXPECT_FALSE(midi->tokenizeMidiData(nullptr, 3, 0, &list));
    EXPECT_FALSE(midi->tokenizeMidiData(bytes.data(), 0, 0, &list));
    EXPECT_FALSE(midi->tokenizeMidiData(bytes.data(), -5, 0, &list));
    EXPECT_FALSE(midi->tokenizeMidiData(bytes.data(), 3, 0, nullptr));
    EXPECT_FALSE(midi->processMidiDataBuffer(nullptr, 3, 1));
    EXPECT_EQ(list.getCount(), 0);
}

TEST_F(QLMidiManagerTest, OwnListIsNotCoalesced)
{
    // Coalescing looks only at tokens waiting in the manager's queue, so a list of the
    // caller's own (MIDI learn) keeps every change.
    QLList<QLMidiEvent> list;
    const Bytes bytes{0xB0, 0x07, 0x40, 0xB0, 0x07, 0x41, 0xB1, 0x07, 0x00};
    EXPECT_TRUE(midi->tokenizeMidiData(bytes.data(), static_cast<std::int32_t>(bytes.size()), 1, &list));
    // Two changes of channel 0 controller 7 both stay even though coalescing was asked for,
    // followed by the change on channel 1.
    EXPECT_EQ(drain(list), (std::vector<Token>{{0xB0, 0, 7, 64}, {0xB0, 0, 7, 65}, {0xB0, 1, 7, 0}}));
}

//==== note counts ====

TEST_F(QLMidiManagerTest, NoteOnAndOffCountPerKeyAndChannel)
{
    // A note-on adds one to its key's count and to its channel's active count; the matching
    // note-off takes one from both.
    EXPECT_TRUE(process({0x90, 0x3C, 0x64}));
    EXPECT_EQ(noteCount(0, 60), 1);
    EXPECT_EQ(activeCount(0), 1);
    EXPECT_TRUE(process({0x80, 0x3C, 0x00}));
    EXPECT_EQ(noteCount(0, 60), 0);
    EXPECT_EQ(activeCount(0), 0);
    EXPECT_EQ(totalWrites(), 0) << "notes never reach the controls";
    EXPECT_EQ(midi->getQueuedTokenCount(), 0);
}

TEST_F(QLMidiManagerTest, NoteOnWithVelocityZeroCountsAsAnOff)
{
    // Velocity zero counts as an off although the tokenizer keeps it as a 0x90 token; with no
    // earlier note-on both counts go to -1 rather than stopping at zero.
    process({0x90, 0x3C, 0x00});
    EXPECT_EQ(noteCount(0, 60), -1);
    EXPECT_EQ(activeCount(0), -1);
}

TEST_F(QLMidiManagerTest, ResetClearsEveryCount)
{
    // Three notes: key 1 on channel 0, key 127 on channel 15, and a velocity-zero note on channel
    // 5 key 64 that leaves -1. The reset must clear the negative count too.
    process({0x90, 0x01, 0x10, 0x9F, 0x7F, 0x10, 0x95, 0x40, 0x00});
    ASSERT_EQ(noteCount(15, 127), 1);
    midi->reset();
    // Walks every channel and every key, so no slot that a stray note could have touched is
    // skipped.
    for (int channel = 0; channel < QLMidiManager::kChannelCount; ++channel)
    {
        EXPECT_EQ(activeCount(channel), 0);
        for (int key = 0; key < QLMidiChannel::kKeyCount; ++key)
            ASSERT_EQ(noteCount(channel, key), 0) << channel << " " << key;
    }
}

struct NoteRangeCase
{
    const char* name;
    Bytes bytes;
    std::int32_t channel;
    std::int64_t start;
    std::int64_t span;
};

class QLMidiManagerNoteRange : public QLMidiManagerTest, public ::testing::WithParamInterface<NoteRangeCase>
{
};

// The range starts at the lowest key with a positive count, and its length is the highest such key
// minus the lowest; with no key held it is start -1 and length 0.
TEST_P(QLMidiManagerNoteRange, SpansTheHeldKeys)
{
    const NoteRangeCase& c = GetParam();
    process(c.bytes);
    const QLIRange range = midi->getActiveNoteRange(c.channel);
    EXPECT_EQ(range.start, c.start);
    EXPECT_EQ(range.length, c.span);
}

// Keys 3 and 7 give start 3 and length 4. Key 0 alone gives {0, 0}, which differs from the empty
// {-1, 0}. Releasing key 7 shrinks the range to key 3 alone. A key whose count went to -1 counts
// as not held. Channel 16 or -1 answers the empty range instead of indexing a table.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLMidiManagerNoteRange,
    ::testing::Values(NoteRangeCase{"TwoKeys", {0x90, 3, 1, 0x90, 7, 1}, 0, 3, 4},
                      NoteRangeCase{"OnlyKeyZero", {0x91, 0, 1}, 1, 0, 0},
                      NoteRangeCase{"None", {}, 0, -1, 0},
                      NoteRangeCase{"ReleasedKeyLeavesTheRange", {0x90, 3, 1, 0x90, 7, 1, 0x80, 7, 0}, 0, 3, 0},
                      NoteRangeCase{"OtherChannelHeld", {0x91, 5, 1}, 0, -1, 0},
                      NoteRangeCase{"NegativeChannelCount", {0x90, 5, 0}, 0, -1, 0},
                      NoteRangeCase{"ChannelOutOfRange", {0x90, 5, 1}, 16, -1, 0},
                      NoteRangeCase{"NegativeChannel", {0x90, 5, 1}, -1, -1, 0}),
    [](const ::testing::TestParamInfo<NoteRangeCase>& info) { return std::string(info.param.name); });

//==== control changes ====

TEST_F(QLMidiManagerTest, MappedControlChangeWritesValueOverOneTwentySeven)
{
    // Channel 0 and controller 7 are in range, so the map is accepted; the change of value 64 then
    // writes 64/127 to control 1 and nothing to any other control.
    ASSERT_TRUE(midi->setMidiControlToValueId(0, 7, 1));
    EXPECT_TRUE(process({0xB0, 0x07, 0x40}));
    EXPECT_EQ(writes(1), 1);
    EXPECT_EQ(value(1), pickedUp(ccValue(64)));
    EXPECT_NEAR(ccValue(64), 0.503937, 1e-6);
    EXPECT_EQ(totalWrites(), 0);
}

TEST_F(QLMidiManagerTest, CoalescingKeepsOnlyTheLastValueOfAController)
{
    midi->setMidiControlToValueId(0, 7, 1);
    // Two changes of one controller in one buffer with coalescing on make a single write, and the
    // write carries the later value, 32.
    process({0xB0, 0x07, 0x10, 0xB0, 0x07, 0x20}, 1);
    EXPECT_EQ(writes(1), 1);
    EXPECT_EQ(value(1), pickedUp(ccValue(32)));

    process({0xB0, 0x07, 0x10, 0xB0, 0x07, 0x20}, 0);
    EXPECT_EQ(writes(1), 2) << "without coalescing every change is written";
    EXPECT_EQ(value(1), pickedUp(ccValue(32)));
}

TEST_F(QLMidiManagerTest, EveryEnabledMapOfTheControllerIsWrittenAndNoOther)
{
    midi->setMidiControlToValueId(0, 7, 1);
    midi->addMidiControlToValueId(0, 7, 2);
    midi->addMidiControlToValueId(0, 7, 0);   // a map of id 0 drives nothing
    midi->setMidiControlToValueId(1, 7, 3);   // another channel
    midi->setMidiControlToValueId(0, 8, 4);   // another controller
    // Value 127 gives exactly 1.0, since 127/127 is exact in float. Controls 1 and 2 are each
    // written once; the maps of channel 1 and of controller 8 stay untouched.
    process({0xB0, 0x07, 0x7F});
    EXPECT_EQ(writes(1), 1);
    EXPECT_EQ(writes(2), 1);
    EXPECT_EQ(value(2), pickedUp(1.0));
    EXPECT_EQ(totalWrites(), 0);
}

TEST_F(QLMidiManagerTest, AllNotesOffControllerDrivesNothing)
{
    // Even with controller 123 mapped to control 1, the change writes nothing and leaves the queue
    // empty. The host-note cases show it ends notes instead.
    midi->setMidiControlToValueId(0, 123, 1);
    EXPECT_TRUE(process({0xB0, 0x7B, 0x00}));
    EXPECT_EQ(totalWrites(), 0);
    EXPECT_EQ(midi->getQueuedTokenCount(), 0);
}

TEST_F(QLMidiManagerTest, DisabledMapReceivesNothingUntilEnabled)
{
    midi->setMidiControlToValueId(0, 7, 1);
    midi->setMidiControlToValueId(2, 9, 1);
    // The flag belongs to the control id, not to one map: disabling id 1 silences both of its
    // maps, and after enabling, the same two messages give two writes.
    midi->enableMappedControlValueId(1, 0);
    process({0xB0, 0x07, 0x40, 0xB2, 0x09, 0x40});
    EXPECT_EQ(writes(1), 0);
    midi->enableMappedControlValueId(1, 1);
    process({0xB0, 0x07, 0x40, 0xB2, 0x09, 0x40});
    EXPECT_EQ(writes(1), 2);
}

TEST_F(QLMidiManagerTest, MoreTokensThanQueueLinksAreAllApplied)
{
    // 100 note-ons on distinct channel and key pairs, then a mapped control change: twice
    // the queue's links, so the buffer is applied in slices without growing the queue.
    midi->setMidiControlToValueId(3, 7, 1);
    Bytes bytes;
    for (int i = 0; i < 100; ++i)
    {
        // The status alternates 0x90 and 0x91 while the key is i, so every channel and key pair is
        // distinct: i = 0 is channel 0 key 0 and i = 1 is channel 1 key 1. The 100 notes split
        // between the two channels' active counts, with each of the 100 pair counts at 1.
        bytes.push_back(static_cast<std::uint8_t>(0x90 | (i % 2)));
        bytes.push_back(static_cast<std::uint8_t>(i));
        bytes.push_back(0x40);
    }
    bytes.insert(bytes.end(), {0xB3, 0x07, 0x30});
    EXPECT_TRUE(process(bytes));
    EXPECT_EQ(activeCount(0) + activeCount(1), 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(noteCount(i % 2, i), 1) << i;
    // The control change comes after all 300 note bytes, so it is applied only if every slice
    // before it was applied; 0x30 is 48, written as 48/127.
    EXPECT_EQ(writes(1), 1);
    EXPECT_EQ(value(1), pickedUp(ccValue(0x30)));
    EXPECT_EQ(midi->getQueuedTokenCount(), 0);
}

//==== host notes ====

/** What reached the note receiver, in order. */
struct NoteCall
{
    std::int64_t renderer;   // 0 for all notes off
    std::int32_t key;        // the channel for all notes off
    double velocity;         // -1 all notes off, -2 all sound off
    bool operator==(const NoteCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const NoteCall& c)
{
    return out << "{renderer " << c.renderer << " key " << c.key << " velocity " << c.velocity << "}";
}

class RecordingNoteReceiver : public QLMidiNoteReceiver
{
public:
    // Room for 512 calls, more than the 111 the longest test records, so the vector does not
    // reallocate while the manager calls it.
    RecordingNoteReceiver() { calls.reserve(512); }
    void receiveMidiKey(std::int64_t renderer, std::int32_t key, double velocity) noexcept override
    {
        calls.push_back(NoteCall{renderer, key, velocity});
    }
    void receiveMidiAllNotesOff(std::int32_t channel, bool soundOff) noexcept override
    {
        // A renderer of 0 and a velocity of -1 or -2 mark the all-notes-off calls, with the key
        // field carrying the channel, so one ordered vector records both kinds of call.
        calls.push_back(NoteCall{0, channel, soundOff ? -2.0 : -1.0});
    }
    std::vector<NoteCall> calls;
};

/** A key map: keys low to high of channel to renderer (added, so maps of a key accumulate). */
struct KeyMapSpec
{
    std::int32_t channel;
    std::int32_t low;
    std::int32_t high;
    std::int64_t renderer;
};

struct HostNoteCase
{
    const char* name;
    std::vector<KeyMapSpec> maps;
    Bytes bytes;
    std::vector<NoteCall> calls;
};

class QLMidiManagerHostNotes : public QLMidiManagerTest, public ::testing::WithParamInterface<HostNoteCase>
{
};

TEST_P(QLMidiManagerHostNotes, ReachTheRenderersTheirKeysMapTo)
{
    const HostNoteCase& c = GetParam();
    for (const KeyMapSpec& m : c.maps)
        ASSERT_TRUE(midi->addMidiKeyRangeToRenderer(m.channel, QLIRange{m.low, m.high - m.low}, m.renderer));
    RecordingNoteReceiver receiver;
    midi->setNoteReceiver(&receiver);
    process(c.bytes, 1);   // coalescing on, as the engine applies host MIDI
    EXPECT_EQ(receiver.calls, c.calls);
    EXPECT_EQ(totalWrites(), 0) << "notes drive no control";
    EXPECT_EQ(midi->getQueuedTokenCount(), 0);
}

// The receiver gets velocity as the data byte over 127 in double precision and compares it
// exactly; 100 gives about 0.7874. Controller values go through float instead, as ccValue shows.
constexpr double kV100 = 100.0 / 127.0;
constexpr double kV64 = 64.0 / 127.0;

// A note-off passes velocity 0.0 whatever its data byte, so 0x80 69 0x40 gives 0.0, and a
// velocity-zero note-on does the same. Keys 59 and 73 fall outside 60..72 and play nothing, while
// 72, the top end, plays. A key mapped to renderer 7 twice plays on it once. Controller 123 sends
// all notes off and 120 all sound off, each with its channel; controllers 121 and 7 end nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLMidiManagerHostNotes,
    ::testing::Values(
        HostNoteCase{"NoteOnThenNoteOff", {{0, 0, 127, 7}}, {0x90, 69, 100, 0x80, 69, 0x40}, {{7, 69, kV100}, {7, 69, 0.0}}},
        HostNoteCase{"VelocityZeroIsANoteOff", {{0, 0, 127, 7}}, {0x90, 69, 100, 0x90, 69, 0}, {{7, 69, kV100}, {7, 69, 0.0}}},
        HostNoteCase{"FullVelocityIsOne", {{5, 0, 127, 7}}, {0x95, 0, 127}, {{7, 0, 1.0}}},
        HostNoteCase{"NoKeyMapsPlayNothing", {}, {0x90, 69, 100, 0x80, 69, 0}, {}},
        HostNoteCase{"AnotherChannelPlaysNothing", {{2, 60, 72, 7}}, {0x90, 69, 100, 0x93, 69, 100}, {}},
        HostNoteCase{"KeysOutsideTheRangePlayNothing", {{2, 60, 72, 7}}, {0x92, 59, 64, 0x92, 73, 64, 0x92, 72, 64}, {{7, 72, kV64}}},
        HostNoteCase{"EachChannelKeepsItsRenderer", {{0, 60, 60, 7}, {1, 60, 60, 8}}, {0x90, 60, 64, 0x91, 60, 64, 0x81, 60, 0}, {{7, 60, kV64}, {8, 60, kV64}, {8, 60, 0.0}}},
        HostNoteCase{"AKeyMappedToTwoRenderersPlaysOnBothOnce", {{0, 60, 60, 7}, {0, 60, 60, 8}, {0, 60, 60, 7}}, {0x90, 60, 64}, {{7, 60, kV64}, {8, 60, kV64}}},
        // Coalescing is for controllers: every note is played, in order.
        HostNoteCase{"ARepeatedNoteIsNotCoalesced", {{0, 0, 127, 7}}, {0x90, 60, 64, 0x80, 60, 0, 0x90, 60, 100, 0x90, 60, 0}, {{7, 60, kV64}, {7, 60, 0.0}, {7, 60, kV100}, {7, 60, 0.0}}},
        HostNoteCase{"AllNotesOffAndAllSoundOff", {{0, 0, 127, 7}}, {0xB3, 123, 0, 0xBF, 120, 0}, {{0, 3, -1.0}, {0, 15, -2.0}}},
        HostNoteCase{"OtherControllersEndNothing", {{0, 0, 127, 7}}, {0xB0, 121, 0, 0xB0, 7, 0}, {}}),
    [](const ::testing::TestParamInfo<HostNoteCase>& info) { return std::string(info.param.name); });

// 110 note-ons and one note-off make 333 bytes. The note-off must arrive last, after every
// note-on, although the bytes are applied in slices.
TEST_F(QLMidiManagerTest, MoreNotesThanQueueLinksReachTheReceiverInOrderWithTheNoteOffLast)
{
    ASSERT_TRUE(midi->addMidiKeyRangeToRenderer(0, QLIRange{0, 127}, 7));
    RecordingNoteReceiver receiver;
    midi->setNoteReceiver(&receiver);
    // 110 notes and a note-off: 333 bytes, more than twice the queue's links.
    Bytes bytes;
    std::vector<NoteCall> expected;
    for (int i = 0; i < 110; ++i)
    {
        bytes.insert(bytes.end(), {0x90, static_cast<std::uint8_t>(i), 0x40});
        expected.push_back(NoteCall{7, i, kV64});
    }
    bytes.insert(bytes.end(), {0x80, 109, 0});
    expected.push_back(NoteCall{7, 109, 0.0});
    process(bytes, 1);
    EXPECT_EQ(receiver.calls, expected);

    // With the receiver set to null the same notes call nothing, so a receiver can be taken away
    // between buffers.
    midi->setNoteReceiver(nullptr);
    receiver.calls.clear();
    process({0x90, 60, 64});
    EXPECT_TRUE(receiver.calls.empty()) << "a receiver taken away is not called";
}

TEST_F(QLMidiManagerTest, LearningStillCountsHostNotes)
{
    // Both notes reach the receiver, and the note counts still track them: keys 3 and 7 held give
    // the range {3, 4}.
    ASSERT_TRUE(midi->addMidiKeyRangeToRenderer(0, QLIRange{0, 127}, 7));
    RecordingNoteReceiver receiver;
    midi->setNoteReceiver(&receiver);
    process({0x90, 3, 100, 0x90, 7, 100});
    EXPECT_EQ(receiver.calls.size(), 2u);
    const QLIRange held = midi->getActiveNoteRange(0);
    EXPECT_EQ(held.start, 3);
    EXPECT_EQ(held.length, 4);
}

//==== mapping operations ====

TEST_F(QLMidiManagerTest, SetReplacesAndAddAppendsControllerMaps)
{
    // Add appends a second control to the same channel and controller; set then drops both and
    // leaves control 3 alone.
    midi->addMidiControlToValueId(0, 7, 1);
    midi->addMidiControlToValueId(0, 7, 2);
    EXPECT_TRUE(midi->getIsCCMappedTo(1, 0, 7));
    EXPECT_TRUE(midi->getIsCCMappedTo(2, 0, 7));
    midi->setMidiControlToValueId(0, 7, 3);
    EXPECT_FALSE(midi->getIsCCMappedTo(1, 0, 7));
    EXPECT_FALSE(midi->getIsCCMappedTo(2, 0, 7));
    EXPECT_TRUE(midi->getIsCCMappedTo(3, 0, 7));
}

TEST_F(QLMidiManagerTest, MappedControllerLookupReportsTheLastInScanOrder)
{
    // The 99s show whether the lookup wrote its outputs; with nothing mapped it must leave them as
    // they were.
    std::int32_t channel = 99;
    std::int32_t controller = 99;
    EXPECT_FALSE(midi->getCCMappedTo(5, channel, controller));
    EXPECT_EQ(channel, 99) << "outputs untouched when nothing is mapped";
    midi->addMidiControlToValueId(0, 200, 5);
    midi->addMidiControlToValueId(4, 3, 5);
    midi->addMidiControlToValueId(2, 9, 5);
    // The maps sit on channels 0, 4 and 2, and the answer is channel 4 controller 3. Channels are
    // scanned in ascending order with the last match kept, so channel 4, the highest, wins over
    // the later-added channel 2. Controller 200 is in range, since controller numbers go up to
    // 255.
    EXPECT_TRUE(midi->getCCMappedTo(5, channel, controller));
    EXPECT_EQ(channel, 4);
    EXPECT_EQ(controller, 3);
}

TEST_F(QLMidiManagerTest, UnmapRemovesOnlyThatControl)
{
    // Control 1 is mapped twice to the same pair and once on channel 9 controller 255; the unmap
    // must remove all three while keeping control 2.
    midi->addMidiControlToValueId(0, 7, 1);
    midi->addMidiControlToValueId(0, 7, 2);
    midi->addMidiControlToValueId(0, 7, 1);
    midi->addMidiControlToValueId(9, 255, 1);
    midi->unmapControlValueId(1);
    EXPECT_FALSE(midi->getIsCCMappedTo(1, 0, 7));
    EXPECT_FALSE(midi->getIsCCMappedTo(1, 9, 255));
    EXPECT_TRUE(midi->getIsCCMappedTo(2, 0, 7));
    // The audio thread's routing follows, also after an unmap of a control without maps.
    midi->unmapControlValueId(3);
    process({0xB0, 0x07, 0x40});
    EXPECT_EQ(writes(1), 0);
    EXPECT_EQ(writes(2), 1);
}

// A control's maps become exactly the ones given: its others go, the wanted ones it has stay
// (a duplicate of the id on a pair collapses to one), other controls' maps are untouched, and the
// audio thread's routing follows; given what it has, nothing changes.
TEST_F(QLMidiManagerTest, ReplacingAControlsMapsLeavesExactlyThoseMaps)
{
    midi->addMidiControlToValueId(0, 7, 1);
    midi->addMidiControlToValueId(0, 7, 2);
    midi->addMidiControlToValueId(0, 7, 1);
    midi->addMidiControlToValueId(9, 255, 1);
    // The wanted list holds a duplicate pair, channel 16 and controller 256. The duplicate
    // collapses to one map and the two out-of-range pairs are skipped, yet the call still answers
    // true because the maps changed.
    const QLMidiManager::ControllerMap wanted[] = {{0, 7}, {3, 20}, {3, 20}, {16, 1}, {0, 256}};
    EXPECT_TRUE(midi->replaceControlMaps(1, wanted, 5));
    for (int channel = 0; channel < QLMidiManager::kChannelCount; ++channel)
        for (int controller = 0; controller < QLMidiChannel::kControllerCount; ++controller)
            EXPECT_EQ(midi->getIsCCMappedTo(1, channel, controller),
                      (channel == 0 && controller == 7) || (channel == 3 && controller == 20))
                << channel << " " << controller;
    EXPECT_TRUE(midi->getIsCCMappedTo(2, 0, 7));
    process({0xB0, 0x07, 0x40, 0xB3, 0x14, 0x40, 0xB9, 0x7F, 0x40});
    EXPECT_EQ(writes(1), 2) << "one write per map: channel 1 controller 7 once, channel 4 controller 20";
    EXPECT_EQ(writes(2), 1);

    // The first two entries are exactly the maps control 1 now has, so nothing changes and the
    // answer is false.
    EXPECT_FALSE(midi->replaceControlMaps(1, wanted, 2)) << "the maps it has";
    // A null list with count 0 clears control 1's maps and answers true because it had some;
    // control 2's map on the same pair stays.
    EXPECT_TRUE(midi->replaceControlMaps(1, nullptr, 0));
    EXPECT_FALSE(midi->getIsCCMappedTo(1, 0, 7));
    EXPECT_TRUE(midi->getIsCCMappedTo(2, 0, 7));
}

TEST_F(QLMidiManagerTest, KeyRangesIncludeBothEnds)
{
    // The length is the distance to the last key, so {60, 2} covers 60, 61 and 62, and the
    // neighbours 59 and 63 stay unmapped.
    EXPECT_TRUE(midi->setMidiKeyRangeToRenderer(0, QLIRange{60, 2}, 77));
    for (int key : {60, 61, 62})
        EXPECT_TRUE(midi->getIsKeyMappedTo(77, 0, key)) << key;
    EXPECT_FALSE(midi->getIsKeyMappedTo(77, 0, 59));
    EXPECT_FALSE(midi->getIsKeyMappedTo(77, 0, 63));

    EXPECT_TRUE(midi->addMidiKeyRangeToRenderer(0, QLIRange{62, 0}, 88));
    EXPECT_TRUE(midi->getIsKeyMappedTo(88, 0, 62));
    EXPECT_TRUE(midi->getIsKeyMappedTo(77, 0, 62)) << "add keeps the maps a key has";
    EXPECT_TRUE(midi->setMidiKeyRangeToRenderer(0, QLIRange{62, 0}, 99));
    EXPECT_FALSE(midi->getIsKeyMappedTo(77, 0, 62)) << "set replaces them";

    // A negative length maps no key, not even the start, and the call still answers true.
    EXPECT_TRUE(midi->addMidiKeyRangeToRenderer(0, QLIRange{10, -1}, 55)) << "an empty range maps nothing";
    EXPECT_FALSE(midi->getIsKeyMappedTo(55, 0, 10));
    EXPECT_FALSE(midi->getIsKeyMappedTo(55, 0, 9));
}

TEST_F(QLMidiManagerTest, ControllerRangeExcludesItsEnd)
{
    const std::uint16_t ids[] = {3, 4};
    // Unlike key ranges, the length counts controllers: {20, 2} maps controller 20 to ids[0] and
    // 21 to ids[1] and stops before 22. Here ids holds one id per controller of the range.
    EXPECT_TRUE(midi->addMidiCCtoControlValueRange(5, QLIRange{20, 2}, ids));
    EXPECT_TRUE(midi->getIsCCMappedTo(3, 5, 20));
    EXPECT_TRUE(midi->getIsCCMappedTo(4, 5, 21));
    EXPECT_FALSE(midi->getIsCCMappedTo(4, 5, 22));
    // A controller range of length 0 maps nothing and answers true.
    EXPECT_TRUE(midi->addMidiCCtoControlValueRange(5, QLIRange{30, 0}, ids));
    EXPECT_FALSE(midi->getIsCCMappedTo(3, 5, 30));
}

TEST_F(QLMidiManagerTest, UnmapRendererKeysLeavesOtherRenderers)
{
    // Renderer 10 gets every key of channel 0 and key 64 of channel 15; the unmap must clear it on
    // both channels while renderer 20 keeps key 64.
    midi->addMidiKeyRangeToRenderer(0, QLIRange{0, 127}, 10);
    midi->addMidiKeyToRenderer(15, 64, 10);
    midi->addMidiKeyToRenderer(15, 64, 20);
    midi->unmapRendererKeys(10);
    EXPECT_FALSE(midi->getIsKeyMappedTo(10, 0, 0));
    EXPECT_FALSE(midi->getIsKeyMappedTo(10, 15, 64));
    EXPECT_TRUE(midi->getIsKeyMappedTo(20, 15, 64));
}

TEST_F(QLMidiManagerTest, RemoveAllMappingsEmptiesEveryList)
{
    midi->addMidiKeyRangeToRenderer(3, QLIRange{0, 127}, 10);
    midi->addMidiControlToValueId(3, 7, 1);
    // Both kinds of map go, and the control change that follows writes nothing, so the audio
    // thread's routing is cleared as well.
    midi->removeAllMappings();
    EXPECT_FALSE(midi->getIsKeyMappedTo(10, 3, 5));
    EXPECT_FALSE(midi->getIsCCMappedTo(1, 3, 7));
    process({0xB3, 0x07, 0x40});
    EXPECT_EQ(writes(1), 0);
}

TEST_F(QLMidiManagerTest, PruneRemovesMapsOfControlsNotInUse)
{
    // Only controls 1 to 8 are held; 40 and 41 exist among the 64 controls but are not in use, so
    // pruning drops their maps and keeps control 1's.
    midi->addMidiControlToValueId(0, 7, 1);
    midi->addMidiControlToValueId(0, 7, 40);   // not held
    midi->addMidiControlToValueId(6, 100, 41);
    midi->pruneInvalidMappings();
    EXPECT_TRUE(midi->getIsCCMappedTo(1, 0, 7));
    EXPECT_FALSE(midi->getIsCCMappedTo(40, 0, 7));
    EXPECT_FALSE(midi->getIsCCMappedTo(41, 6, 100));
}

/** A mapping call with numbers that must never index a table. */
struct OutOfRangeCase
{
    const char* name;
    std::int32_t channel;
    std::int32_t number;
};

class QLMidiManagerOutOfRange : public QLMidiManagerTest, public ::testing::WithParamInterface<OutOfRangeCase>
{
};

// Channels 16 and -1, and controller numbers 256, -1 and the int32 maximum must all be refused
// without mapping anything; the controller table takes numbers 0 to 255.
TEST_P(QLMidiManagerOutOfRange, ControllerMapsAreRefused)
{
    const OutOfRangeCase& c = GetParam();
    EXPECT_FALSE(midi->setMidiControlToValueId(c.channel, c.number, 1));
    EXPECT_FALSE(midi->addMidiControlToValueId(c.channel, c.number, 1));
    EXPECT_FALSE(midi->getIsCCMappedTo(1, c.channel, c.number));
    std::int32_t channel = 0;
    std::int32_t controller = 0;
    EXPECT_FALSE(midi->getCCMappedTo(1, channel, controller));
}

TEST_P(QLMidiManagerOutOfRange, KeyMapsAreRefused)
{
    const OutOfRangeCase& c = GetParam();
    // The key table has 128 keys, so the case of number 256 tests key 128 instead; every other
    // number is tested as it stands.
    const std::int32_t key = c.number == 256 ? 128 : c.number;   // the first key past the table
    EXPECT_FALSE(midi->setMidiKeyToRenderer(c.channel, key, 5));
    EXPECT_FALSE(midi->addMidiKeyToRenderer(c.channel, key, 5));
    EXPECT_FALSE(midi->getIsKeyMappedTo(5, c.channel, key));
    EXPECT_FALSE(midi->setMidiKeyRangeToRenderer(c.channel, QLIRange{key, 0}, 5));
    const std::uint16_t ids[] = {1};
    // A one-controller range that starts at a refused channel or number is refused as well.
    EXPECT_FALSE(midi->addMidiCCtoControlValueRange(c.channel, QLIRange{c.number, 1}, ids));
    std::int32_t channel = 0;
    std::int32_t controller = 0;
    EXPECT_FALSE(midi->getCCMappedTo(1, channel, controller));
}

INSTANTIATE_TEST_SUITE_P(Cases, QLMidiManagerOutOfRange,
                         ::testing::Values(OutOfRangeCase{"ChannelSixteen", 16, 7},
                                           OutOfRangeCase{"NegativeChannel", -1, 7},
                                           OutOfRangeCase{"NumberPastTheTable", 0, 256},
                                           OutOfRangeCase{"NegativeNumber", 0, -1},
                                           OutOfRangeCase{"HugeNumber", 0, 0x7FFFFFFF}),
                         [](const ::testing::TestParamInfo<OutOfRangeCase>& info) { return std::string(info.param.name); });

TEST_F(QLMidiManagerTest, RangesReachingPastTheTableMapOnlyTheKeysInside)
{
    // A range reaching past key 127 answers false but still maps the keys inside the table, here
    // 126 and 127.
    EXPECT_FALSE(midi->addMidiKeyRangeToRenderer(0, QLIRange{126, 5}, 7));
    EXPECT_TRUE(midi->getIsKeyMappedTo(7, 0, 126));
    EXPECT_TRUE(midi->getIsKeyMappedTo(7, 0, 127));
    // {-3, 4} covers -3 to 1; the call answers false and maps only keys 0 and 1.
    EXPECT_FALSE(midi->setMidiKeyRangeToRenderer(0, QLIRange{-3, 4}, 8));
    EXPECT_TRUE(midi->getIsKeyMappedTo(8, 0, 0));
    EXPECT_TRUE(midi->getIsKeyMappedTo(8, 0, 1));
    // A range as wide as int64 allows visits only the table.
    EXPECT_FALSE(midi->addMidiKeyRangeToRenderer(1, QLIRange{0, INT64_MAX}, 9));
    EXPECT_TRUE(midi->getIsKeyMappedTo(9, 1, 127));
}

//==== 'midm' chunk ====

TEST_F(QLMidiManagerTest, MapChunkRoundTripsThroughThePackedForm)
{
    midi->addMidiControlToValueId(0, 7, 1);
    midi->addMidiControlToValueId(0, 7, 2);
    midi->addMidiControlToValueId(15, 255, 8);
    midi->addMidiControlToValueId(3, 3, 40);   // control not in use: not stored
    midi->addMidiKeyToRenderer(0, 60, 0x123456789ALL);
    midi->addMidiKeyToRenderer(15, 127, -4);
    midi->enableMappedControlValueId(2, 0);   // the flag is not stored: read back enabled

    // The maps are packed to bytes and parsed back, so the round trip goes through the stored byte
    // form rather than the in-memory chunk.
    const Bytes bytes = pack(midi->getAllRiff());
    const Chunk parsed = parse(bytes, 1);
    ASSERT_TRUE(parsed->getValid());

    QLMidiManager other(nullptr, &controls);
    other.addMidiKeyToRenderer(2, 2, 2);   // replaced by the load
    ASSERT_EQ(other.setAllFromRiff(parsed), QLRESULT_OK);
    EXPECT_TRUE(other.getIsCCMappedTo(1, 0, 7));
    EXPECT_TRUE(other.getIsCCMappedTo(2, 0, 7));
    EXPECT_TRUE(other.getIsCCMappedTo(8, 15, 255));
    EXPECT_FALSE(other.getIsCCMappedTo(40, 3, 3));
    EXPECT_TRUE(other.getIsKeyMappedTo(0x123456789ALL, 0, 60));
    EXPECT_TRUE(other.getIsKeyMappedTo(-4, 15, 127));
    EXPECT_FALSE(other.getIsKeyMappedTo(2, 2, 2));
    // With the first manager's maps cleared, the write to control 2 can only come from the loaded
    // copy; control 2 was disabled in the first manager, so the write also shows the loaded map is
    // enabled.
    midi->removeAllMappings();
    other.processMidiDataBuffer(Bytes{0xB0, 0x07, 0x40}.data(), 3, 1);
    EXPECT_EQ(writes(2), 1);

    // Writing the loaded maps must give the same bytes, so the written order of records depends
    // only on the maps.
    Bytes again = pack(other.getAllRiff());
    EXPECT_EQ(again, bytes) << "the maps read back write the same chunk";
}

TEST_F(QLMidiManagerTest, MapChunkRecordLayoutIsFixed)
{
    midi->addMidiControlToValueId(2, 9, 5);
    midi->addMidiKeyToRenderer(1, 64, 0x0102030405060708LL);
    const Chunk chunk = midi->getAllRiff();
    EXPECT_EQ(chunk->getId(), ql_fourcc("midm"));
    // The 'ver ' child holds 16 bytes, four int32 numbers, and comes before 'kmap' and 'cmap'.
    ASSERT_EQ(chunk->getChildCount(), 3);
    EXPECT_EQ(chunk->getChildAt(0)->getId(), ql_fourcc("ver "));
    EXPECT_EQ(chunk->getChildAt(0)->getDataByteCount(), 16);
    EXPECT_EQ(chunk->getChildAt(1)->getId(), ql_fourcc("kmap"));
    EXPECT_EQ(chunk->getChildAt(2)->getId(), ql_fourcc("cmap"));
    const Chunk key = chunk->getChildAt(1)->getChildAt(0);
    const Chunk cc = chunk->getChildAt(2)->getChildAt(0);
    ASSERT_EQ(key->getDataByteCount(), 24);
    ASSERT_EQ(cc->getDataByteCount(), 24);
    // The key record stores id 0 and the controller record stores renderer 0, each in the fixed
    // 24-byte layout that record builds.
    EXPECT_EQ(Bytes(key->getData(), key->getData() + 24), record(1, 64, 0x0102030405060708LL, 0));
    EXPECT_EQ(Bytes(cc->getData(), cc->getData() + 24), record(2, 9, 0, 5));
}

TEST_F(QLMidiManagerTest, MapChunkSkipsShortAndOutOfRangeRecords)
{
    Bytes shortRecord = record(0, 1, 0, 1);
    shortRecord.resize(23);
    // Of the six key records only channel 0 key 60 is valid; the others have channel 16, key 128,
    // channel -1, key -1, or are 23 bytes long. Of the five controller records only channel 1
    // controller 7 is valid. The rewritten chunk holding one child in each list shows all the
    // others were skipped.
    const Chunk chunk = midmChunk(ql_fourcc("midm"), ownVersion(),
                                  {record(0, 60, 5, 0), record(16, 60, 5, 0), record(0, 128, 5, 0),
                                   record(-1, 0, 5, 0), record(0, -1, 5, 0), shortRecord},
                                  {record(1, 7, 0, 2), record(1, 256, 0, 2), record(16, 7, 0, 2),
                                   record(1, -1, 0, 2), shortRecord});
    ASSERT_EQ(midi->setAllFromRiff(chunk), QLRESULT_OK);
    EXPECT_TRUE(midi->getIsKeyMappedTo(5, 0, 60));
    EXPECT_TRUE(midi->getIsCCMappedTo(2, 1, 7));
    // The short record would have mapped key 1 of channel 0 to renderer 0; it must not be read.
    EXPECT_FALSE(midi->getIsKeyMappedTo(0, 0, 1));
    const Chunk written = midi->getAllRiff();
    EXPECT_EQ(written->getChildAt(1)->getChildCount(), 1);
    EXPECT_EQ(written->getChildAt(2)->getChildCount(), 1);
}

TEST_F(QLMidiManagerTest, MapChunkFromAnOlderVersionIsRead)
{
    // Version {1, 3, 9, 0} is older than the manager's own and is read as usual.
    ASSERT_EQ(midi->setAllFromRiff(midmChunk(ql_fourcc("midm"), {1, 3, 9, 0}, {}, {record(0, 7, 0, 3)})), QLRESULT_OK);
    EXPECT_TRUE(midi->getIsCCMappedTo(3, 0, 7));
}

struct RefusedMapChunkCase
{
    const char* name;
    std::uint32_t id;
    std::vector<std::int32_t> version;   // empty: no 'ver ' child
    QLRESULT expected;
};

class QLMidiManagerRefusedChunk : public QLMidiManagerTest, public ::testing::WithParamInterface<RefusedMapChunkCase>
{
};

// A refused chunk answers its code and changes nothing: the maps from before stay, and none of the
// chunk's records are added.
TEST_P(QLMidiManagerRefusedChunk, AnswersTheCodeAndKeepsEveryMap)
{
    const RefusedMapChunkCase& c = GetParam();
    midi->addMidiControlToValueId(0, 7, 1);
    midi->addMidiKeyToRenderer(0, 60, 9);
    EXPECT_EQ(midi->setAllFromRiff(midmChunk(c.id, c.version, {record(1, 1, 1, 0)}, {record(1, 1, 0, 2)})), c.expected);
    EXPECT_TRUE(midi->getIsCCMappedTo(1, 0, 7));
    EXPECT_TRUE(midi->getIsKeyMappedTo(9, 0, 60));
    EXPECT_FALSE(midi->getIsCCMappedTo(2, 1, 1));
    EXPECT_FALSE(midi->getIsKeyMappedTo(1, 1, 1));
}

// A wrong chunk id, a missing 'ver ' or one with only two numbers is the wrong form. A higher
// patch or major number is too new, and the int32 maxima must also compare as too new without
// overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLMidiManagerRefusedChunk,
    ::testing::Values(RefusedMapChunkCase{"OtherChunkId", ql_fourcc("pmgr"), {1, 4, 0, 1}, QLRESULT_WRONG_FORM},
                      RefusedMapChunkCase{"NoVersion", ql_fourcc("midm"), {}, QLRESULT_WRONG_FORM},
                      RefusedMapChunkCase{"ShortVersion", ql_fourcc("midm"), {1, 4}, QLRESULT_WRONG_FORM},
                      RefusedMapChunkCase{"NewerPatch", ql_fourcc("midm"), {1, 4, 1, 0}, QLRESULT_TOO_NEW},
                      RefusedMapChunkCase{"NewerMajor", ql_fourcc("midm"), {2, 0, 0, 0}, QLRESULT_TOO_NEW},
                      RefusedMapChunkCase{"HugeVersionDoesNotOverflow", ql_fourcc("midm"), {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0}, QLRESULT_TOO_NEW}),
    [](const ::testing::TestParamInfo<RefusedMapChunkCase>& info) { return std::string(info.param.name); });

TEST_F(QLMidiManagerTest, NullOrDamagedChunkIsTheWrongForm)
{
    midi->addMidiControlToValueId(0, 7, 1);
    // An empty chunk pointer and 40 bytes of garbage both answer the wrong form and keep the
    // existing map.
    EXPECT_EQ(midi->setAllFromRiff(Chunk()), QLRESULT_WRONG_FORM);
    const Bytes garbage(40, 0x5A);
    EXPECT_EQ(midi->setAllFromRiff(parse(garbage, 0)), QLRESULT_WRONG_FORM);
    EXPECT_TRUE(midi->getIsCCMappedTo(1, 0, 7));
}

/** Every truncation and every single-byte change of a packed 'midm' chunk is either read or
    refused with a code; nothing reads outside the bytes (run under AddressSanitizer). */
TEST_F(QLMidiManagerTest, TruncatedAndMutatedChunksNeverReadPastTheirBytes)
{
    midi->addMidiControlToValueId(0, 7, 1);
    midi->addMidiControlToValueId(5, 200, 2);
    midi->addMidiKeyToRenderer(3, 64, 77);
    const Bytes whole = pack(midi->getAllRiff());
    QLMidiManager target(nullptr, &controls);
    const auto answerIsACode = [](QLRESULT r) {
        return r == QLRESULT_OK || r == QLRESULT_WRONG_FORM || r == QLRESULT_TOO_NEW;
    };
    // Every proper prefix of the packed chunk must be refused as the wrong form.
    for (std::size_t len = 0; len < whole.size(); ++len)
    {
        SCOPED_TRACE(len);
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(len));
        EXPECT_EQ(target.setAllFromRiff(parse(cut, 0)), QLRESULT_WRONG_FORM);
    }
    // Each byte is changed three ways: the low bit, the high bit, and all bits. Every result must
    // be read or refused with one of the three codes.
    for (std::size_t at = 0; at < whole.size(); ++at)
        for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xFF}})
        {
            SCOPED_TRACE(at);
            Bytes mutated = whole;
            mutated[at] ^= flip;
            ASSERT_TRUE(answerIsACode(target.setAllFromRiff(parse(mutated, 0))));
            // After each load a control change is applied, so routing built from whatever maps the
            // changed bytes produced is exercised too.
            target.processMidiDataBuffer(Bytes{0xB0, 0x07, 0x40}.data(), 3, 1);
        }
}

//==== events ====

TEST_F(QLMidiManagerTest, EventsAnswerByTypeAndObjectWithoutThrowing)
{
    QLEvent event;
    // A null event answers OK.
    EXPECT_EQ(midi->handleEvent(nullptr), QLRESULT_OK);

    // A load-preset event with no object answers OK. An object that is not a chunk tree answers
    // bad data, and a chunk with a newer version answers too new.
    event.setEventType(QLMidiManager::kEventLoadPreset);
    EXPECT_EQ(midi->handleEvent(&event), QLRESULT_OK) << "no object";
    event.setObject(QLSmartPtr<QLObject>(new QLDataBlock()));
    EXPECT_EQ(midi->handleEvent(&event), QLRESULT_BAD_DATA) << "not a chunk tree";
    event.setObject(QLSmartPtr<QLObject>(midmChunk(ql_fourcc("midm"), {9, 0, 0, 0}, {}, {})));
    EXPECT_EQ(midi->handleEvent(&event), QLRESULT_TOO_NEW);
    // A valid chunk in the event is loaded like setAllFromRiff, mapping control 3 to channel 0
    // controller 1.
    event.setObject(QLSmartPtr<QLObject>(midmChunk(ql_fourcc("midm"), ownVersion(), {}, {record(0, 1, 0, 3)})));
    EXPECT_EQ(midi->handleEvent(&event), QLRESULT_OK);
    EXPECT_TRUE(midi->getIsCCMappedTo(3, 0, 1));

    midi->addMidiControlToValueId(0, 2, 50);
    // The prune event drops the map of control 50, which is not held, and keeps control 3's.
    event.setEventType(QLMidiManager::kEventPruneMappings);
    EXPECT_EQ(midi->handleEvent(&event), QLRESULT_OK);
    EXPECT_FALSE(midi->getIsCCMappedTo(50, 0, 2));
    EXPECT_TRUE(midi->getIsCCMappedTo(3, 0, 1));

    // An unknown event type is ignored and answers OK.
    event.setEventType(99);
    EXPECT_EQ(midi->handleEvent(&event), QLRESULT_OK);
    EXPECT_STREQ(midi->getClassName(), "QLMidiManager");
}

TEST_F(QLMidiManagerTest, UnprovidedLookupsAnswerZeroAndWriteNothing)
{
    std::int32_t a = 7;
    std::int32_t b = 8;
    // Each of these lookups answers 0 and leaves both outputs as they were, so the 7 and 8 must
    // survive.
    EXPECT_EQ(midi->getMappedToControlCount(1), 0);
    EXPECT_EQ(midi->getMappedToControlByIndex(1, 0, a, b), 0);
    EXPECT_EQ(midi->getMappedToRendererCount(1), 0);
    EXPECT_EQ(midi->getMappedRendererByIndex(1, 0, a, b), 0);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 8);
}

}   // namespace midi_manager_test
}   // namespace quorlane
