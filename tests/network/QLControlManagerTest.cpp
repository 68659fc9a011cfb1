/*
 * Tests the control manager's table of control values under a root that counts audio-mail posts
 * and delivers mail only when the test pumps it, so each test decides when the audio thread's
 * pick-up happens. Writes from the non-audio side gather into one batch per pick-up and post a
 * single mail. Lock-free writes post nothing and wait for processLockFreeWrites or any mail
 * pick-up, and completeTransitions then closes the ramps the pick-ups opened. Further tests cover
 * holder counts and the reset on last release, callbacks while online, event handling, and loading
 * a 'cmgr' RIFF table with its version, index and range rules.
 */
#include "network/QLControlManager.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/QLDataBlock.h"
#include "core/QLEvent.h"
#include "core/QLEventManager.h"
#include "core/QLRiffPacker.h"
#include "core/QLVersionInfo.h"
#include "network/QLRenderEngineAttributes.h"
#include "tests/network/QLControlTestSupport.h"

namespace quorlane {
namespace control_manager_test {

using testing::CallbackRecorder;
using testing::MailCountingRoot;
using testing::pickedUp;

// Valid ids run 1 to 353, so id 0 and id 354 fall outside the table.
constexpr int kEngineControls = 353;   // (4 layers + 16 variables) × 16 + 33

/** A manager under a root that counts mail posts, with the engine's table size. */
class QLControlManagerTest : public ::testing::Test
{
protected:
    // Each test starts from a table of kEngineControls controls, all unheld and offline.
    QLControlManagerTest() { manager.init(1, kEngineControls); }

    MailCountingRoot root;
    QLRenderEngineAttributes attributes;
    // Declared after root and attributes, so both exist when the manager is built from their
    // addresses.
    QLControlManager manager{&root, &attributes};
};

//==== batching and the mail ====

TEST_F(QLControlManagerTest, FirstWriteOfABatchPostsTheOnlyMail)
{
    // Holding both controls makes getControlValue answer their values; an unheld control answers
    // 0.
    manager.getControl(1);
    manager.getControl(2);
    for (int i = 0; i < 10; ++i)
    {
        // Twenty writes across two controls each answer 1, as writes to ids outside the table do
        // too, so the answer says nothing about the mail.
        EXPECT_EQ(manager.setControlValue(1, 0.1 * i), 1);
        EXPECT_EQ(manager.setControlValue(2, 0.05 * i), 1);
    }
    // Only the first write of the batch activates the audio mail service; the other nineteen join
    // the open batch.
    EXPECT_EQ(root.audioPosts.load(), 1);
    EXPECT_EQ(manager.getQueuedMailCount(), 1);
    EXPECT_EQ(manager.getControlValue(1), 0.0) << "nothing takes effect before the audio thread's pass";

    root.pumpAudioMail();
    EXPECT_EQ(manager.getQueuedMailCount(), 0);
    // The pick-up applies only the newest write per control: the last pass, i = 9, wrote 0.1 × 9
    // and 0.05 × 9, each truncated to the fixed scale.
    EXPECT_EQ(manager.getControlValue(1), pickedUp(0.9));
    EXPECT_EQ(manager.getControlValue(2), pickedUp(0.45));

    manager.setControlValue(1, 0.3);
    manager.setControlValue(1, 0.4);
    EXPECT_EQ(root.audioPosts.load(), 2) << "the first write after a pick-up opens a new batch";
    root.pumpAudioMail();
    EXPECT_EQ(manager.getControlValue(1), pickedUp(0.4));
}

// The audio thread's writes (host MIDI, host parameters) post no mail: the render call picks
// them up where it handles the mail, and a pick-up for any reason takes them along.
TEST_F(QLControlManagerTest, LockFreeWritesPostNothingAndArePickedUpByTheRenderCall)
{
    manager.getControl(1);
    manager.getControl(2);
    // With no lock-free writes pending, this call leaves the value at 0.
    manager.processLockFreeWrites();
    EXPECT_EQ(manager.getControlValue(1), 0.0) << "nothing to pick up";
    for (int i = 0; i < 10; ++i)
    {
        manager.setControlValueLockFree(1, 0.1 * i);
        // Ids 0 and kEngineControls + 1 lie outside the table; they must be ignored without
        // leaving a counted write behind, as the check after the pick-up confirms.
        manager.setControlValueLockFree(0, 0.5);
        manager.setControlValueLockFree(kEngineControls + 1, 0.5);
    }
    EXPECT_EQ(root.audioPosts.load(), 0);
    EXPECT_EQ(manager.getQueuedMailCount(), 0);
    root.pumpAudioMail();
    EXPECT_EQ(manager.getControlValue(1), 0.0) << "no mail carries them";
    // The explicit pick-up takes the newest lock-free value, 0.1 × 9.
    manager.processLockFreeWrites();
    EXPECT_EQ(manager.getControlValue(1), pickedUp(0.9));
    EXPECT_TRUE(manager.processControlChanges()) << "every counted write was consumed";

    // Mixed with a posted batch: the mail's pick-up takes both, and the flag with them.
    manager.setControlValueLockFree(1, 0.2);
    // This posted write opens a batch, and the mail's pick-up also applies the pending lock-free
    // write to control 1.
    manager.setControlValue(2, 0.6);
    root.pumpAudioMail();
    EXPECT_EQ(manager.getControlValue(1), pickedUp(0.2));
    EXPECT_EQ(manager.getControlValue(2), pickedUp(0.6));
    // After the mail's pick-up, a new lock-free write still needs its own processLockFreeWrites.
    manager.setControlValueLockFree(1, 0.7);
    manager.processLockFreeWrites();
    EXPECT_EQ(manager.getControlValue(1), pickedUp(0.7));
}

TEST_F(QLControlManagerTest, IdsOutsideTheTableChangeNothing)
{
    // The ids just below and just above the valid range, and the largest 16-bit id.
    for (std::uint16_t id : {std::uint16_t{0}, std::uint16_t{kEngineControls + 1}, std::uint16_t{65535}})
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(manager.setControlValue(id, 0.5), 1);
        EXPECT_EQ(manager.getControl(id), nullptr);
        EXPECT_FALSE(manager.getIsControlUsed(id));
        EXPECT_EQ(manager.getControlValue(id), 0.0);
        // Registering or removing a callback on a missing control answers false.
        EXPECT_FALSE(manager.registerControlCallback(id, &CallbackRecorder::record, nullptr));
        EXPECT_FALSE(manager.unregisterControlCallback(id, &CallbackRecorder::record, nullptr));
        // Releasing a missing control must change nothing.
        manager.releaseControl(id);
    }
    EXPECT_EQ(root.audioPosts.load(), 0);
    // processControlChanges answers true, so none of the refused writes left a count pending.
    EXPECT_TRUE(manager.processControlChanges());
}

// The real post office: category-4 mail waits until the render call pumps category 4.
TEST(QLControlManagerUnderEventManager, ValuesArriveWithTheAudioThreadsPass)
{
    QLEventManager events;
    // The event and audio categories each get their own mail walk in processEvents.
    events.addConsumerThread(QLTHREAD_EVENT);
    events.addConsumerThread(QLTHREAD_AUDIO);
    events.init(1);
    QLRenderEngineAttributes attributes;
    QLControlManager manager(&events, &attributes);
    // The manager is registered so its posts reach the post office; it is removed again at the
    // end, before it is destroyed ahead of events.
    events.addEventHandler(&manager);
    manager.init(1, kEngineControls);
    manager.getControl(5);

    manager.setControlValue(5, 0.75);
    events.processEvents(QLTHREAD_EVENT, 0);
    EXPECT_EQ(manager.getControlValue(5), 0.0) << "the event thread does not pick up control values";

    events.processEvents(QLTHREAD_AUDIO, 0);
    EXPECT_EQ(manager.getControlValue(5), pickedUp(0.75));
    events.removeEventHandler(manager.getHandle());
}

//==== ramps across a block ====

TEST_F(QLControlManagerTest, RampsCloseAtTheEndOfTheRenderCall)
{
    // Both controls first reach flat values: one pick-up, then completeTransitions so last and
    // current value agree.
    QLControlValue* a = manager.getControl(1);
    QLControlValue* b = manager.getControl(2);
    manager.setControlValue(1, 0.2);
    manager.setControlValue(2, 0.4);
    root.pumpAudioMail();
    manager.completeTransitions();

    // The new write opens a ramp on control 1 only: its last value keeps the previous block's end,
    // its current value takes the new write.
    manager.setControlValue(1, 0.8);
    root.pumpAudioMail();
    EXPECT_EQ(a->getLastValue(), pickedUp(0.2));
    EXPECT_EQ(a->getCurrValue(), pickedUp(0.8));
    EXPECT_EQ(b->getLastValue(), pickedUp(0.4)) << "an untouched control stays flat";
    EXPECT_EQ(b->getCurrValue(), pickedUp(0.4));

    // Closing the ramp copies the current value into the last value.
    manager.completeTransitions();
    EXPECT_EQ(a->getLastValue(), pickedUp(0.8));
    EXPECT_EQ(a->getCurrValue(), pickedUp(0.8));
}

// Every control picked up once or twice within one render call, and a table grown by init
// while a ramp is open: each ramp closes at the next completeTransitions, and none stays open.
TEST_F(QLControlManagerTest, EveryPickedUpRampClosesIncludingRepeatsAndRampsKeptByInit)
{
    // n equals kEngineControls here.
    const int n = manager.getControlCount();
    for (int id = 1; id <= n; ++id)
        manager.setControlValue(static_cast<std::uint16_t>(id), 0.25);
    root.pumpAudioMail();
    manager.completeTransitions();
    // Odd ids get 0.5 in one pick-up, then every third id from 1 gets 0.75 in a second pick-up of
    // the same render call, so ids such as 1 and 7 are picked up twice before a single
    // completeTransitions.
    for (int id = 1; id <= n; id += 2)
        manager.setControlValue(static_cast<std::uint16_t>(id), 0.5);
    root.pumpAudioMail();
    for (int id = 1; id <= n; id += 3)
        manager.setControlValue(static_cast<std::uint16_t>(id), 0.75);
    root.pumpAudioMail();
    manager.completeTransitions();
    for (int id = 1; id <= n; ++id)
    {
        const QLControlValue* control = manager.getControl(static_cast<std::uint16_t>(id));
        ASSERT_EQ(control->getLastValue(), control->getCurrValue()) << id;
    }

    manager.setControlValue(1, -0.5);
    root.pumpAudioMail();   // control 1's ramp is open while the table grows
    // Growing the table to n + 8 controls must keep control 1's open ramp, so the next
    // completeTransitions still closes it at -0.5.
    manager.init(1, n + 8);
    manager.completeTransitions();
    EXPECT_EQ(manager.getControl(1)->getLastValue(), pickedUp(-0.5));
}

//==== callbacks ====

TEST_F(QLControlManagerTest, CallbacksRunAtPickUpOnlyWhileOnline)
{
    manager.getControl(3);
    CallbackRecorder recorder;
    // The recorder collects each call's id and the value read through the passed address.
    ASSERT_TRUE(manager.registerControlCallback(3, &CallbackRecorder::record, &recorder));

    manager.setControlValue(3, 0.5);
    root.pumpAudioMail();
    EXPECT_TRUE(recorder.calls.empty()) << "controls start offline";

    // setOnline(1) turns callbacks on; the earlier write of 0.5 was picked up without calling
    // anyone.
    manager.setOnline(1);
    manager.setControlValue(3, 0.7);
    root.pumpAudioMail();
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].id, 3);
    EXPECT_EQ(recorder.calls[0].value, pickedUp(0.7));

    // The second removal answers false because the pair is already gone, and a later pick-up no
    // longer reaches the recorder.
    EXPECT_TRUE(manager.unregisterControlCallback(3, &CallbackRecorder::record, &recorder));
    EXPECT_FALSE(manager.unregisterControlCallback(3, &CallbackRecorder::record, &recorder));
    manager.setControlValue(3, 0.1);
    root.pumpAudioMail();
    EXPECT_EQ(recorder.calls.size(), 1u);
}

// A callback that writes a control already passed in this pick-up leaves a counted write
// pending: the controls-changed event then asks to be offered again.
TEST_F(QLControlManagerTest, ControlsChangedEventRetriesWhileWritesArePending)
{
    manager.setOnline(1);
    // Only a captureless lambda converts to the callback's function pointer, so the manager is
    // reached through a static.
    static QLControlManager* target = nullptr;
    target = &manager;
    manager.registerControlCallback(
        2, [](void*, std::uint16_t, std::uint64_t, std::uint64_t) { target->setControlValue(1, 0.9); }, nullptr);
    // This write is picked up inside handleEvent, where control 2's callback then writes control
    // 1.
    manager.setControlValue(2, 0.5);

    QLEvent event;
    event.setEventType(1);
    // Control 1 was passed before control 2's callback wrote it, so that write stays counted as
    // pending: the event answers RETRY and 0.9 is not yet applied.
    EXPECT_EQ(manager.handleEvent(&event), QLRESULT_RETRY);
    EXPECT_EQ(manager.getControl(1)->getCurrValue(), 0.0);
    // The second offer picks up the pending write and finds nothing left.
    EXPECT_EQ(manager.handleEvent(&event), QLRESULT_OK);
    EXPECT_EQ(manager.getControl(1)->getCurrValue(), pickedUp(0.9));
}

//==== holders ====

TEST_F(QLControlManagerTest, NextFreeControlIsTheLowestUnheld)
{
    EXPECT_EQ(manager.getNextFreeControl(), 1);
    EXPECT_EQ(manager.getNextFreeControl(), 1) << "asking does not take the control";
    manager.getControl(1);
    manager.getControl(2);
    EXPECT_EQ(manager.getNextFreeControl(), 3);
    // Releasing the only holder of control 1 makes it the lowest free id again.
    manager.releaseControl(1);
    EXPECT_EQ(manager.getNextFreeControl(), 1);

    // A manager with no root and no attributes is enough here, since only holders are taken.
    QLControlManager small(nullptr, nullptr);
    small.init(1, 2);
    small.getControl(1);
    small.getControl(2);
    EXPECT_EQ(small.getNextFreeControl(), 0) << "all in use";
}

TEST_F(QLControlManagerTest, LastReleaseResetsTheControlForItsNextHolder)
{
    // Two getControl calls give control 4 two holders.
    QLControlValue* control = manager.getControl(4);
    manager.getControl(4);
    control->setLabel(QLString("Volume"));
    manager.setOnline(1);
    CallbackRecorder recorder;
    manager.registerControlCallback(4, &CallbackRecorder::record, &recorder);
    // One write and one pick-up confirm the callback is registered before any release.
    manager.setControlValue(4, 0.9);
    root.pumpAudioMail();
    ASSERT_EQ(recorder.calls.size(), 1u);

    // The first release only drops a holder: label, callbacks and values stay.
    manager.releaseControl(4);
    EXPECT_TRUE(manager.getIsControlUsed(4)) << "one holder is left";
    EXPECT_EQ(control->getLabel().compareTo("Volume"), 1);
    EXPECT_EQ(control->handleChange(), 0) << "no reset value yet";

    // The last release resets the control: the label is cleared, callbacks are removed and a reset
    // value is written, yet no mail is posted for it.
    manager.releaseControl(4);
    EXPECT_FALSE(manager.getIsControlUsed(4));
    EXPECT_EQ(control->getLabel().getLength(), 0);
    EXPECT_EQ(root.audioPosts.load(), 1) << "the release posts no mail";

    manager.releaseControl(4);          // nobody holds it: nothing
    // Control 10 is written only to post a batch; its pick-up also applies control 4's pending
    // reset value, 0.5.
    manager.setControlValue(10, 0.1);   // the next batch carries the reset value along
    root.pumpAudioMail();
    EXPECT_EQ(control->getCurrValue(), pickedUp(0.5));
    EXPECT_EQ(recorder.calls.size(), 1u) << "its callbacks were removed";
    EXPECT_TRUE(manager.processControlChanges()) << "the reset write is accounted for";
}

// A release back to no holder makes the control fresh: its next holder's first pick-up starts
// a new ramp at the reset value (not from the old holder's value) and always calls back, even
// when the value is within the notification threshold of the last one notified.
TEST_F(QLControlManagerTest, ReleasedControlIsFreshForItsNextHolder)
{
    manager.setOnline(1);
    manager.getControl(5);
    manager.setControlValue(5, 0.9);
    root.pumpAudioMail();   // the first holder's fresh pick-up
    manager.setControlValue(5, 0.495);
    root.pumpAudioMail();   // notified at 0.495
    manager.completeTransitions();
    // Releasing the only holder leaves a pending reset value of 0.5, which is 0.005 from the
    // notified 0.495, inside the 0.01 threshold.
    manager.releaseControl(5);

    QLControlValue* control = manager.getControl(5);   // the next holder
    CallbackRecorder recorder;
    manager.registerControlCallback(5, &CallbackRecorder::record, &recorder);
    manager.setControlValue(10, 0.1);   // any batch carries the reset value along
    root.pumpAudioMail();
    EXPECT_EQ(control->getLastValue(), pickedUp(0.5)) << "no ramp from the old holder's value";
    EXPECT_EQ(control->getCurrValue(), pickedUp(0.5));
    ASSERT_EQ(recorder.calls.size(), 1u) << "the first change of a fresh control always notifies";
    EXPECT_EQ(recorder.calls[0].value, pickedUp(0.5));
}

TEST_F(QLControlManagerTest, OnlyHeldControlsAnswerTheirValue)
{
    // Control 6 is written and picked up while nobody holds it; the value is kept but only
    // answered once a holder exists.
    manager.setControlValue(6, 0.6);
    root.pumpAudioMail();
    EXPECT_FALSE(manager.getIsControlUsed(6));
    EXPECT_EQ(manager.getControlValue(6), 0.0);
    QLControlValue* control = manager.getControl(6);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->getId(), 6);
    EXPECT_EQ(manager.getControlValue(6), pickedUp(0.6));
}

TEST_F(QLControlManagerTest, InitZeroEmptiesTheTable)
{
    // init(0, 0) drops every control, so every id lookup misses and writes post no mail.
    manager.init(0, 0);
    EXPECT_EQ(manager.getControlCount(), 0);
    EXPECT_EQ(manager.getControl(1), nullptr);
    EXPECT_EQ(manager.getNextFreeControl(), 0);
    EXPECT_EQ(manager.setControlValue(1, 0.5), 1);
    EXPECT_EQ(root.audioPosts.load(), 0);
}

//==== events ====

TEST_F(QLControlManagerTest, EventsAnswerByTypeAndObject)
{
    // A null event is accepted and answers OK.
    EXPECT_EQ(manager.handleEvent(nullptr), QLRESULT_OK);

    QLEvent other;
    other.setEventType(5);
    // An event of type 5 answers OK.
    EXPECT_EQ(manager.handleEvent(&other), QLRESULT_OK);

    QLEvent preset;
    preset.setEventType(7);
    EXPECT_EQ(manager.handleEvent(&preset), QLRESULT_OK) << "without an object";
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    // Type 7 with a data block as its object, rather than a RIFF tree, answers BAD_DATA.
    preset.setObject(QLSmartPtr<QLObject>(new QLDataBlock(bytes, 4, 1)));
    EXPECT_EQ(manager.handleEvent(&preset), QLRESULT_BAD_DATA);
}

//==== the 'cmgr' chunk ====

using Chunk = QLSmartPtr<QLRiffPacker>;

// Builds a leaf chunk holding size bytes at data under the four-character id; size may be shorter
// than the data, which lets tests build damaged leaves.
Chunk leaf(const char (&id)[5], const void* data, std::uint32_t size)
{
    return Chunk(new QLRiffPacker(ql_fourcc(id), data, size));
}

Chunk versionChunk(std::int32_t major, std::int32_t minor, std::int32_t patch)
{
    const QLVersion version{major, minor, patch, 1};
    return leaf("ver ", &version, sizeof(version));
}

// One table entry: a 'cval' node with the int32 index in 'cvid' and the double in 'valu'; index i
// lands on control i + 1.
Chunk valueEntry(std::int32_t index, double value)
{
    Chunk entry(new QLRiffPacker(ql_fourcc("cval")));
    entry->addChild(leaf("cvid", &index, sizeof(index)));
    entry->addChild(leaf("valu", &value, sizeof(value)));
    return entry;
}

/** A 'cmgr' tree as the engine format lays it out: the version, then the values in order. */
Chunk controlTable(const std::vector<std::pair<std::int32_t, double>>& entries, Chunk version)
{
    Chunk table(new QLRiffPacker(ql_fourcc("cmgr")));
    table->addChild(version);
    for (const auto& [index, value] : entries)
        table->addChild(valueEntry(index, value));
    return table;
}

Chunk ownVersion()
{
    // The running library's own version, which the tests expect setAllFromRiff to accept.
    const QLVersion own = QLVER_getVersion();
    return versionChunk(own.major, own.minor, own.patch);
}

/** Packs the tree and parses it back, as it would travel through a file. */
Chunk packAndParse(const Chunk& tree)
{
    // Packs at the size the tree reports, then parses the bytes into a new tree, so the reader
    // sees what a file would hand it.
    std::vector<std::uint8_t> bytes(tree->getPackedByteCount());
    tree->packToAddress(bytes.data(), 1);
    return Chunk(new QLRiffPacker(bytes.data(), static_cast<std::int32_t>(bytes.size()), 1));
}

TEST_F(QLControlManagerTest, ControlTableRoundTripsThroughThePackedForm)
{
    // Control 2 is held before the load so the test can see the load release it.
    manager.getControl(2);
    const Chunk stored = packAndParse(controlTable({{0, 0.25}, {1, -0.5}, {2, 1.0}}, ownVersion()));
    ASSERT_TRUE(stored->getValid());

    EXPECT_EQ(manager.setAllFromRiff(stored), QLRESULT_OK);
    EXPECT_FALSE(manager.getIsControlUsed(2)) << "the load frees every control";
    EXPECT_EQ(manager.getQueuedMailCount(), 1) << "one mail carries the whole table";

    root.pumpAudioMail();
    // Control 3 gets exactly 1.0 because 1 survives the scaling unchanged: 1 × 2147483647
    // truncates to itself and divides back to 1.
    EXPECT_EQ(manager.getControl(1)->getCurrValue(), pickedUp(0.25));
    EXPECT_EQ(manager.getControl(2)->getCurrValue(), pickedUp(-0.5));
    EXPECT_EQ(manager.getControl(3)->getCurrValue(), 1.0);
    // The load's writes are all consumed by the single pick-up.
    EXPECT_TRUE(manager.processControlChanges());
}

TEST_F(QLControlManagerTest, ControlTableIndexOutsideEntryCountFallsBackToPosition)
{
    // Three entries: index 7 is outside [0, 3), so the second entry goes to position 1.
    ASSERT_EQ(manager.setAllFromRiff(controlTable({{2, 0.3}, {7, 0.2}, {0, 0.1}}, ownVersion())), QLRESULT_OK);
    root.pumpAudioMail();
    // Entries with indices 2 and 0 keep them and land on controls 3 and 1; control 8, which index
    // 7 would name, stays 0.
    EXPECT_EQ(manager.getControl(3)->getCurrValue(), pickedUp(0.3));
    EXPECT_EQ(manager.getControl(2)->getCurrValue(), pickedUp(0.2));
    EXPECT_EQ(manager.getControl(1)->getCurrValue(), pickedUp(0.1));
    EXPECT_EQ(manager.getControl(8)->getCurrValue(), 0.0);
}

TEST_F(QLControlManagerTest, ControlTableValuesOutsideTheRangeAreClamped)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    ASSERT_EQ(manager.setAllFromRiff(controlTable({{0, nan}, {1, 5.0}, {2, -inf}}, ownVersion())), QLRESULT_OK);
    root.pumpAudioMail();
    // NaN is read as 0 and values beyond [-1, 1] clamp to the nearer end, so these expectations
    // are exact rather than pickedUp.
    EXPECT_EQ(manager.getControl(1)->getCurrValue(), 0.0);
    EXPECT_EQ(manager.getControl(2)->getCurrValue(), 1.0);
    EXPECT_EQ(manager.getControl(3)->getCurrValue(), -1.0);
}

TEST_F(QLControlManagerTest, ControlTableEntriesWithShortOrMissingChildrenAreSkipped)
{
    Chunk table(new QLRiffPacker(ql_fourcc("cmgr")));
    table->addChild(ownVersion());
    const std::int32_t index = 0;
    const double value = 0.5;
    Chunk shortIndex(new QLRiffPacker(ql_fourcc("cval")));
    // An index leaf of 2 bytes, shorter than the int32 it must hold.
    shortIndex->addChild(leaf("cvid", &index, 2));
    shortIndex->addChild(leaf("valu", &value, sizeof(value)));
    Chunk shortValue(new QLRiffPacker(ql_fourcc("cval")));
    shortValue->addChild(leaf("cvid", &index, sizeof(index)));
    // A value leaf of 4 bytes, shorter than a double.
    shortValue->addChild(leaf("valu", &value, 4));
    // An entry with an index but no value leaf.
    Chunk noValue(new QLRiffPacker(ql_fourcc("cval")));
    noValue->addChild(leaf("cvid", &index, sizeof(index)));
    table->addChild(shortIndex);
    table->addChild(shortValue);
    table->addChild(noValue);
    table->addChild(valueEntry(3, 0.75));

    ASSERT_EQ(manager.setAllFromRiff(packAndParse(table)), QLRESULT_OK);
    root.pumpAudioMail();
    EXPECT_EQ(manager.getControl(1)->getCurrValue(), 0.0) << "no damaged entry was written";
    // The intact entry after the damaged ones is still read; its index 3 lands on control 4.
    EXPECT_EQ(manager.getControl(4)->getCurrValue(), pickedUp(0.75));
}

TEST_F(QLControlManagerTest, ControlTableUsesAtMostOneEntryPerControl)
{
    QLControlManager small(&root, &attributes);
    // Two controls only, so the manager reads no more than two entries.
    small.init(1, 2);
    ASSERT_EQ(small.setAllFromRiff(controlTable({{0, 0.1}, {1, 0.2}, {1, 0.3}}, ownVersion())), QLRESULT_OK);
    root.pumpAudioMail();
    EXPECT_EQ(small.getControl(2)->getCurrValue(), pickedUp(0.2)) << "the third entry is beyond the table";
}

// Refused tables answer their code and leave everything as it was.
struct RefusedTableCase
{
    const char* name;
    std::uint32_t id;
    // When false, the table has no 'ver ' leaf at all.
    bool withVersion;
    // Raw bytes of the version leaf, which may be shorter than a QLVersion.
    std::vector<std::uint8_t> versionBytes;
    // The code setAllFromRiff must answer.
    QLRESULT expected;
};

std::vector<std::uint8_t> versionBytes(std::int32_t major, std::int32_t minor, std::int32_t patch)
{
    const QLVersion version{major, minor, patch, 1};
    std::vector<std::uint8_t> bytes(sizeof(version));
    std::memcpy(bytes.data(), &version, sizeof(version));
    return bytes;
}

class QLControlManagerRefusedTable : public ::testing::TestWithParam<RefusedTableCase>
{};

TEST_P(QLControlManagerRefusedTable, AnswersCodeAndChangesNothing)
{
    const RefusedTableCase& c = GetParam();
    MailCountingRoot root;
    QLRenderEngineAttributes attributes;
    QLControlManager manager(&root, &attributes);
    manager.init(1, kEngineControls);
    // Held before the call so the test can check that a refused table leaves the holder count
    // alone.
    manager.getControl(1);

    Chunk table(new QLRiffPacker(c.id));
    if (c.withVersion)
        table->addChild(leaf("ver ", c.versionBytes.data(), static_cast<std::uint32_t>(c.versionBytes.size())));
    table->addChild(valueEntry(0, 0.5));

    EXPECT_EQ(manager.setAllFromRiff(packAndParse(table)), c.expected);
    EXPECT_TRUE(manager.getIsControlUsed(1)) << "use counts untouched";
    EXPECT_EQ(root.audioPosts.load(), 0);
    // handleChange answering 0 shows that no write reached control 1.
    EXPECT_EQ(manager.getControl(1)->handleChange(), 0) << "no value written";
}

// A table without a readable version that is not newer answers TOO_NEW even when its id is wrong
// too, so the version is judged before the id; only a readable version with a wrong id gives
// WRONG_FORM. A major of the largest int32 must compare as newer without overflowing.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLControlManagerRefusedTable,
    ::testing::Values(
        RefusedTableCase{"NoVersion", ql_fourcc("cmgr"), false, {}, QLRESULT_TOO_NEW},
        RefusedTableCase{"NewerPatch", ql_fourcc("cmgr"), true, versionBytes(1, 4, 1), QLRESULT_TOO_NEW},
        RefusedTableCase{"NewerMajor", ql_fourcc("cmgr"), true, versionBytes(2, 0, 0), QLRESULT_TOO_NEW},
        RefusedTableCase{"HugeVersionDoesNotOverflow", ql_fourcc("cmgr"), true,
                         versionBytes(std::numeric_limits<std::int32_t>::max(), 0, 0), QLRESULT_TOO_NEW},
        RefusedTableCase{"VersionTooShort", ql_fourcc("cmgr"), true, {1, 0, 0, 0, 4, 0, 0, 0}, QLRESULT_TOO_NEW},
        RefusedTableCase{"WrongId", ql_fourcc("midm"), true, versionBytes(1, 4, 0), QLRESULT_WRONG_FORM},
        RefusedTableCase{"WrongIdWithoutVersion", ql_fourcc("midm"), false, {}, QLRESULT_TOO_NEW}),
    [](const ::testing::TestParamInfo<RefusedTableCase>& info) { return std::string(info.param.name); });

TEST_F(QLControlManagerTest, ControlTableFromAnOlderVersionIsRead)
{
    // 1.3.9 has a higher patch than the refused 1.4.1, yet it is read, so a higher patch alone
    // does not make a table too new.
    EXPECT_EQ(manager.setAllFromRiff(controlTable({{0, 0.5}}, versionChunk(1, 3, 9))), QLRESULT_OK);
}

TEST_F(QLControlManagerTest, NullOrDamagedChunkIsTheWrongForm)
{
    // A null chunk answers WRONG_FORM.
    EXPECT_EQ(manager.setAllFromRiff(Chunk()), QLRESULT_WRONG_FORM);
    const std::uint8_t damaged[32] = {'F', 'R', 'L', 'Q', 1, 4, 0, 0, 'r', 'g', 'm', 'c', 200};
    // A tree parsed from damaged bytes answers WRONG_FORM as well, and neither case posts mail.
    EXPECT_EQ(manager.setAllFromRiff(Chunk(new QLRiffPacker(damaged, sizeof(damaged), 0))), QLRESULT_WRONG_FORM);
    EXPECT_EQ(root.audioPosts.load(), 0);
}

TEST_F(QLControlManagerTest, LoadPresetEventLoadsAControlTable)
{
    QLEvent preset;
    preset.setEventType(7);
    // The RIFF tree is passed directly as the event's object, without a pack round trip.
    preset.setObject(QLSmartPtr<QLObject>(controlTable({{0, 0.5}, {1, 0.25}}, ownVersion())));
    EXPECT_EQ(manager.handleEvent(&preset), QLRESULT_OK);
    root.pumpAudioMail();
    EXPECT_EQ(manager.getControl(1)->getCurrValue(), pickedUp(0.5));
    EXPECT_EQ(manager.getControl(2)->getCurrValue(), pickedUp(0.25));
}

}   // namespace control_manager_test
}   // namespace quorlane
