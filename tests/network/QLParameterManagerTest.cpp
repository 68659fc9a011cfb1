/*
 * Drives a parameter manager, with no parent, over a real control manager whose controls 1..12 are
 * held, and checks two things. The first is how values reach controls: a new value is written once
 * per entry of the parameter's map list, an equal value is skipped, and map edits, reset, init and
 * prune change the lists as shown. The second is the 'pmgr' chunk, a 'ver ' child then a 'cmap'
 * holding one 'parm' per parameter, each with 'pval' and 'pmap' children; pmgrChunk builds such
 * chunks by hand to feed short, malformed, older and newer forms, and packed chunks are cut and
 * mutated byte by byte. Last come the event paths to loading and pruning.
 */
#include "network/QLParameterManager.h"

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
#include "network/QLControlManager.h"
#include "tests/network/QLChunkTestSupport.h"
#include "tests/network/QLControlTestSupport.h"

namespace quorlane {
namespace parameter_manager_test {

using testing::Bytes;
using testing::Chunk;
using testing::leaf;
using testing::ownVersion;
using testing::pack;
using testing::parse;
using testing::pickedUp;

// Size of the fixture's control manager; ids such as 40 lie inside it but outside the held 1..12.
constexpr int kControls = 64;
constexpr int kHeldControls = 12;   // controls 1..12 are held

/** One stored parameter: value bytes (none when empty) and 'pmap' payloads. */
struct StoredParameter
{
    // Empty means pmgrChunk writes no 'pval' child at all.
    Bytes value;
    std::vector<Bytes> maps;
};

// The double's eight raw bytes in host order, the form ChunkLayoutIsFixed finds in a real 'pval'
// payload.
Bytes valueBytes(double v)
{
    Bytes b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
}

// Eight bytes with the 16-bit id in the first two and zeros after, matching a real 'pmap' payload.
Bytes mapBytes(std::uint16_t id)
{
    Bytes b(8, 0);
    std::memcpy(b.data(), &id, 2);
    return b;
}

/** A 'pmgr' chunk from parts; withMaps false leaves out the 'cmap' child. */
Chunk pmgrChunk(std::uint32_t id, const std::vector<std::int32_t>& version, const std::vector<StoredParameter>& params,
                bool withMaps = true)
{
    // The root takes the given id so that a refused case can pass one other than 'pmgr'.
    Chunk root(new QLRiffPacker(id));
    // An empty version writes no 'ver ' child (the NoVersion case); each element takes four bytes.
    if (!version.empty())
        root->addChild(leaf(ql_fourcc("ver "), version.data(), version.size() * sizeof(std::int32_t)));
    // Returning before 'cmap' gives the NoMaps case, which must be refused.
    if (!withMaps)
        return root;
    Chunk cmap(new QLRiffPacker(ql_fourcc("cmap")));
    for (const StoredParameter& p : params)
    {
        Chunk parm(new QLRiffPacker(ql_fourcc("parm")));
        // parts[1] in ShortChildrenAndExtraParametersAreSkipped uses this to make a 'parm' with no
        // value and no maps.
        if (!p.value.empty())
            parm->addChild(leaf(ql_fourcc("pval"), p.value.data(), p.value.size()));
        for (const Bytes& m : p.maps)
            parm->addChild(leaf(ql_fourcc("pmap"), m.data(), m.size()));
        cmap->addChild(parm);
    }
    root->addChild(cmap);
    return root;
}

/** A parameter manager over a real control manager whose controls 1..12 are held. */
class QLParameterManagerTest : public testing::HeldControlsTest
{
protected:
    QLParameterManagerTest() : HeldControlsTest(kHeldControls, kControls) {}

    // v starts at -99 so that a call which fails and leaves it untouched cannot pass for a stored
    // 0.0.
    double stored(int index)
    {
        double v = -99.0;
        EXPECT_EQ(params.getParameterValue(index, v), QLRESULT_OK);
        return v;
    }

    // Built after the base, so the fixture's controls exist when it takes their address.
    QLParameterManager params{nullptr, &controls};
};

//==== values onto controls ====

TEST_F(QLParameterManagerTest, NewValueReachesEveryMappedControlOnce)
{
    // Two different controls on one parameter: a single set reaches each of them once.
    params.addExternalParameterToValue(4, 3);
    params.addExternalParameterToValue(4, 5);
    EXPECT_EQ(params.setParameterValue(4, 0.7), QLRESULT_OK);
    EXPECT_EQ(writes(3), 1);
    EXPECT_EQ(writes(5), 1);
    EXPECT_EQ(value(3), pickedUp(0.7));
    EXPECT_EQ(value(5), pickedUp(0.7));
    EXPECT_EQ(stored(4), 0.7);

    // The stored value is already 0.7, so this call must cause no write at all.
    EXPECT_EQ(params.setParameterValue(4, 0.7), QLRESULT_OK);
    EXPECT_EQ(totalWrites(), 0) << "an equal value is skipped";
}

TEST_F(QLParameterManagerTest, ControlMappedTwiceReceivesEachValueTwice)
{
    // The same id twice in one list is kept twice, so each new value is written to control 3
    // twice.
    params.addExternalParameterToValue(0, 3);
    params.addExternalParameterToValue(0, 3);
    params.setParameterValue(0, 0.25);
    EXPECT_EQ(writes(3), 2);
    params.setParameterValue(0, -0.5);
    EXPECT_EQ(writes(3), 2);
    EXPECT_EQ(value(3), pickedUp(-0.5));
}

TEST_F(QLParameterManagerTest, FirstZeroIsSkippedButNaNIsAlwaysPassedOn)
{
    params.addExternalParameterToValue(1, 2);
    // Every parameter starts at 0.0, so a first 0.0 counts as unchanged and writes nothing.
    params.setParameterValue(1, 0.0);
    EXPECT_EQ(writes(2), 0) << "values start at 0.0";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN never compares equal to itself, so the second NaN is new too: two writes in all.
    params.setParameterValue(1, nan);
    params.setParameterValue(1, nan);
    EXPECT_EQ(writes(2), 2);
    EXPECT_TRUE(std::isnan(stored(1)));
}

TEST_F(QLParameterManagerTest, SetReplacesTheListAndUnmapRemovesEveryOccurrence)
{
    params.addExternalParameterToValue(0, 3);
    params.addExternalParameterToValue(0, 5);
    // Set drops 3 and 5 and leaves a list holding only 9.
    EXPECT_EQ(params.setExternalParameterToValue(0, 9), QLRESULT_OK);
    EXPECT_EQ(params.getMappedCount(0), 1);
    EXPECT_TRUE(params.getIsParameterMappedTo(9, 0));
    EXPECT_FALSE(params.getIsParameterMappedTo(3, 0));
    params.setParameterValue(0, 0.5);
    EXPECT_EQ(writes(9), 1);
    EXPECT_EQ(totalWrites(), 0);

    params.addExternalParameterToValue(0, 7);
    // Id 9 now sits in the lists of parameters 0 and 31; unmapping it empties 31 and leaves 7
    // alone in 0.
    params.addExternalParameterToValue(0, 9);
    params.addExternalParameterToValue(31, 9);
    params.unmapControlValueId(9);
    EXPECT_EQ(params.getMappedCount(0), 1);
    EXPECT_EQ(params.getMappedCount(31), 0);
    EXPECT_TRUE(params.getIsParameterMappedTo(7, 0));
}

TEST_F(QLParameterManagerTest, LookupAnswersTheLowestMappedParameter)
{
    // Parameter 10 is mapped first, yet the lookup answers 4: the lowest index wins, not the
    // earliest map.
    params.addExternalParameterToValue(10, 5);
    params.addExternalParameterToValue(4, 5);
    std::int32_t index = 99;
    EXPECT_TRUE(params.getParameterMappedTo(5, index));
    EXPECT_EQ(index, 4);
    // A miss answers false and sets the index to -1.
    EXPECT_FALSE(params.getParameterMappedTo(6, index));
    EXPECT_EQ(index, -1);
}

TEST_F(QLParameterManagerTest, ResetAndInitClearValuesButKeepMaps)
{
    params.addExternalParameterToValue(2, 1);
    params.setParameterValue(2, 0.3);
    params.reset();
    EXPECT_EQ(stored(2), 0.0);
    EXPECT_TRUE(params.getIsParameterMappedTo(1, 2));
    params.setParameterValue(2, 0.3);
    // init(0) zeros the values as reset did, so setting 0.3 again after it is a change and writes.
    params.init(0);
    EXPECT_EQ(stored(2), 0.0);
    EXPECT_EQ(writes(1), 2) << "after a reset the same value is new again";
}

TEST_F(QLParameterManagerTest, PruneRemovesControlsNotInUse)
{
    params.addExternalParameterToValue(0, 1);
    params.addExternalParameterToValue(0, 40);
    // Id 0 is mapped too; prune removes it along with 40, leaving parameter 3 empty.
    params.addExternalParameterToValue(3, 0);
    params.pruneInvalidMappings();
    EXPECT_TRUE(params.getIsParameterMappedTo(1, 0));
    EXPECT_FALSE(params.getIsParameterMappedTo(40, 0));
    EXPECT_EQ(params.getMappedCount(3), 0);
}

// Runs the same refusals for each bad index in the list below.
class QLParameterManagerBadIndex : public QLParameterManagerTest, public ::testing::WithParamInterface<std::int32_t>
{
};

TEST_P(QLParameterManagerBadIndex, IsRefusedAndIndexesNothing)
{
    const std::int32_t index = GetParam();
    double v = 42.0;
    EXPECT_EQ(params.setParameterValue(index, 0.5), QLRESULT_OUT_OF_RANGE);
    EXPECT_EQ(params.getParameterValue(index, v), QLRESULT_OUT_OF_RANGE);
    // A refused read leaves the caller's variable as it was.
    EXPECT_EQ(v, 42.0);
    EXPECT_EQ(params.setExternalParameterToValue(index, 1), QLRESULT_OUT_OF_RANGE);
    EXPECT_EQ(params.addExternalParameterToValue(index, 1), QLRESULT_OUT_OF_RANGE);
    EXPECT_FALSE(params.getIsParameterMappedTo(1, index));
    EXPECT_EQ(params.getMappedCount(index), 0);
    std::int32_t found = 0;
    EXPECT_FALSE(params.getParameterMappedTo(1, found));
    EXPECT_EQ(totalWrites(), 0);
}

// -1 and 32 lie just outside the valid 0..31; INT32_MIN and INT32_MAX are the extremes of the
// index type.
INSTANTIATE_TEST_SUITE_P(Cases, QLParameterManagerBadIndex, ::testing::Values(-1, 32, 1000, INT32_MIN, INT32_MAX));

//==== 'pmgr' chunk ====

TEST_F(QLParameterManagerTest, ChunkRoundTripRestoresAllValuesAndListsWithoutWriting)
{
    // Parameter i maps to i + 1, every third also to i + 100, and holds (i - 16) / 17, from -16/17
    // ≈ -0.94 at 0 up to 15/17 ≈ 0.88 at 31.
    for (int i = 0; i < QLParameterManager::kParameterCount; ++i)
    {
        params.addExternalParameterToValue(i, static_cast<std::uint16_t>(i + 1));
        if (i % 3 == 0)
            params.addExternalParameterToValue(i, static_cast<std::uint16_t>(i + 100));
        params.setParameterValue(i, (i - 16) / 17.0);
    }
    // Parameter 7 already maps to id 8 (7 + 1), so 8 now appears twice in its list.
    params.addExternalParameterToValue(7, 8);   // a repeated id stays repeated
    // Called here only to drain the writes made so far, so that the count after loading shows
    // writes made by loading alone.
    totalWrites();

    const Bytes bytes = pack(params.getAllRiff());
    QLParameterManager other(nullptr, &controls);
    other.addExternalParameterToValue(0, 12);
    ASSERT_EQ(other.setAllFromRiff(parse(bytes)), QLRESULT_OK);
    EXPECT_EQ(totalWrites(), 0) << "loaded values are not sent to the controls";
    for (int i = 0; i < QLParameterManager::kParameterCount; ++i)
    {
        SCOPED_TRACE(i);
        double v = 0.0;
        other.getParameterValue(i, v);
        EXPECT_EQ(v, (i - 16) / 17.0);
        EXPECT_EQ(other.getMappedCount(i), params.getMappedCount(i));
        EXPECT_TRUE(other.getIsParameterMappedTo(static_cast<std::uint16_t>(i + 1), i));
    }
    EXPECT_FALSE(other.getIsParameterMappedTo(12, 0));
    // Packing the loaded manager gives back the same bytes, repeated id and order included.
    EXPECT_EQ(pack(other.getAllRiff()), bytes);
}

TEST_F(QLParameterManagerTest, ChunkLayoutIsFixed)
{
    // An id whose two bytes differ, so the payload check below also checks their order.
    params.addExternalParameterToValue(1, 0x0203);
    params.setParameterValue(1, 0.5);
    const Chunk chunk = params.getAllRiff();
    EXPECT_EQ(chunk->getId(), ql_fourcc("pmgr"));
    ASSERT_EQ(chunk->getChildCount(), 2);
    EXPECT_EQ(chunk->getChildAt(0)->getId(), ql_fourcc("ver "));
    const Chunk cmap = chunk->getChildAt(1);
    EXPECT_EQ(cmap->getId(), ql_fourcc("cmap"));
    // One 'parm' for each of the 32 parameters, even though only parameter 1 holds data.
    ASSERT_EQ(cmap->getChildCount(), 32);
    const Chunk parm = cmap->getChildAt(1);
    ASSERT_EQ(parm->getChildCount(), 2);
    EXPECT_EQ(parm->getChildAt(0)->getId(), ql_fourcc("pval"));
    EXPECT_EQ(Bytes(parm->getChildAt(0)->getData(), parm->getChildAt(0)->getData() + 8), valueBytes(0.5));
    EXPECT_EQ(parm->getChildAt(1)->getId(), ql_fourcc("pmap"));
    EXPECT_EQ(Bytes(parm->getChildAt(1)->getData(), parm->getChildAt(1)->getData() + 8), mapBytes(0x0203));
    EXPECT_EQ(cmap->getChildAt(0)->getChildCount(), 1) << "a parameter without maps holds its value only";
}

TEST_F(QLParameterManagerTest, ShortChildrenAndExtraParametersAreSkipped)
{
    // Thirty-four parts, two more than there are parameters; those past parameter 31 are skipped.
    std::vector<StoredParameter> parts(34, StoredParameter{valueBytes(0.25), {mapBytes(2)}});
    // A three-byte value, which is skipped, a one-byte map, also skipped, a full map for id 3, and
    // a two-byte {4, 0} that is read as id 4.
    parts[0] = StoredParameter{Bytes{1, 2, 3}, {Bytes{9}, mapBytes(3), Bytes{4, 0}}};
    parts[1] = StoredParameter{{}, {}};
    ASSERT_EQ(params.setAllFromRiff(pmgrChunk(ql_fourcc("pmgr"), ownVersion(), parts)), QLRESULT_OK);
    EXPECT_EQ(stored(0), 0.0) << "a short value is skipped";
    EXPECT_EQ(params.getMappedCount(0), 2) << "one-byte map skipped; a two-byte map is enough";
    EXPECT_TRUE(params.getIsParameterMappedTo(3, 0));
    EXPECT_TRUE(params.getIsParameterMappedTo(4, 0));
    EXPECT_EQ(params.getMappedCount(1), 0);
    EXPECT_EQ(stored(31), 0.25);
    EXPECT_TRUE(params.getIsParameterMappedTo(2, 31));
}

struct RefusedChunkCase
{
    const char* name;
    std::uint32_t id;
    std::vector<std::int32_t> version;
    bool withMaps;
    QLRESULT expected;
};

class QLParameterManagerRefusedChunk : public QLParameterManagerTest,
                                       public ::testing::WithParamInterface<RefusedChunkCase>
{
};

TEST_P(QLParameterManagerRefusedChunk, AnswersTheCodeAndChangesNothing)
{
    const RefusedChunkCase& c = GetParam();
    // State set before the refused load; the checks afterwards show it unchanged.
    params.addExternalParameterToValue(0, 3);
    params.setParameterValue(0, 0.5);
    EXPECT_EQ(params.setAllFromRiff(pmgrChunk(c.id, c.version, {{valueBytes(0.9), {mapBytes(7)}}}, c.withMaps)),
              c.expected);
    EXPECT_TRUE(params.getIsParameterMappedTo(3, 0));
    EXPECT_FALSE(params.getIsParameterMappedTo(7, 0));
    EXPECT_EQ(stored(0), 0.5);
}

// {1, 4, 0, 1} is a version that passes, so each refused case fails only by its named fault; a
// newer minor or a major of 0x7FFFFFFF answers TOO_NEW.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLParameterManagerRefusedChunk,
    ::testing::Values(RefusedChunkCase{"OtherChunkId", ql_fourcc("midm"), {1, 4, 0, 1}, true, QLRESULT_WRONG_FORM},
                      RefusedChunkCase{"NoVersion", ql_fourcc("pmgr"), {}, true, QLRESULT_WRONG_FORM},
                      RefusedChunkCase{"ShortVersion", ql_fourcc("pmgr"), {1, 4}, true, QLRESULT_WRONG_FORM},
                      RefusedChunkCase{"NoMaps", ql_fourcc("pmgr"), {1, 4, 0, 1}, false, QLRESULT_WRONG_FORM},
                      RefusedChunkCase{"NewerMinor", ql_fourcc("pmgr"), {1, 5, 0, 0}, true, QLRESULT_TOO_NEW},
                      RefusedChunkCase{"HugeVersionDoesNotOverflow", ql_fourcc("pmgr"), {0x7FFFFFFF, 0, 0, 0}, true, QLRESULT_TOO_NEW}),
    [](const ::testing::TestParamInfo<RefusedChunkCase>& info) { return std::string(info.param.name); });

// An older version is still read.
TEST_F(QLParameterManagerTest, ChunkFromAnOlderVersionIsRead)
{
    ASSERT_EQ(params.setAllFromRiff(pmgrChunk(ql_fourcc("pmgr"), {1, 0, 0, 0}, {{valueBytes(0.1), {mapBytes(6)}}})),
              QLRESULT_OK);
    EXPECT_TRUE(params.getIsParameterMappedTo(6, 0));
    EXPECT_EQ(stored(0), 0.1);
}

/** Every truncation and every single-byte change of a packed 'pmgr' chunk is read or refused
    with a code; nothing reads outside the bytes (run under AddressSanitizer). */
TEST_F(QLParameterManagerTest, TruncatedAndMutatedChunksNeverReadPastTheirBytes)
{
    // Maps at both ends of the parameter range and a value in the middle, so every part of the
    // chunk has bytes to cut.
    params.addExternalParameterToValue(0, 1);
    params.addExternalParameterToValue(31, 2);
    params.setParameterValue(5, 0.125);
    const Bytes whole = pack(params.getAllRiff());
    QLParameterManager target(nullptr, &controls);
    // Every strict prefix, the empty one included, is refused as WRONG_FORM.
    for (std::size_t len = 0; len < whole.size(); ++len)
    {
        SCOPED_TRACE(len);
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(len));
        EXPECT_EQ(target.setAllFromRiff(parse(cut)), QLRESULT_WRONG_FORM);
    }
    for (std::size_t at = 0; at < whole.size(); ++at)
    {
        SCOPED_TRACE(at);
        Bytes mutated = whole;
        // Flips all eight bits of one byte at a time; the only answers allowed are OK, WRONG_FORM
        // and TOO_NEW.
        mutated[at] ^= 0xFF;
        const QLRESULT r = target.setAllFromRiff(parse(mutated));
        ASSERT_TRUE(r == QLRESULT_OK || r == QLRESULT_WRONG_FORM || r == QLRESULT_TOO_NEW) << r;
        // Sets every parameter so that values travel through whatever maps the mutated chunk
        // loaded.
        for (int i = 0; i < QLParameterManager::kParameterCount; ++i)
            target.setParameterValue(i, 0.75);
    }
}

//==== events ====

TEST_F(QLParameterManagerTest, EventsAnswerByTypeAndObjectWithoutThrowing)
{
    QLEvent event;
    // A null event and a load event with no object both answer OK.
    EXPECT_EQ(params.handleEvent(nullptr), QLRESULT_OK);
    event.setEventType(QLParameterManager::kEventLoadPreset);
    EXPECT_EQ(params.handleEvent(&event), QLRESULT_OK);
    // An object that is not a chunk answers BAD_DATA.
    event.setObject(QLSmartPtr<QLObject>(new QLDataBlock()));
    EXPECT_EQ(params.handleEvent(&event), QLRESULT_BAD_DATA);
    event.setObject(QLSmartPtr<QLObject>(pmgrChunk(ql_fourcc("pmgr"), ownVersion(), {{valueBytes(0.2), {mapBytes(4)}}})));
    EXPECT_EQ(params.handleEvent(&event), QLRESULT_OK);
    EXPECT_TRUE(params.getIsParameterMappedTo(4, 0));

    params.addExternalParameterToValue(1, 60);
    // The prune event drops 60, which is not held, and keeps the 4 just loaded.
    event.setEventType(QLParameterManager::kEventPruneMappings);
    EXPECT_EQ(params.handleEvent(&event), QLRESULT_OK);
    EXPECT_FALSE(params.getIsParameterMappedTo(60, 1));
    EXPECT_TRUE(params.getIsParameterMappedTo(4, 0));
    EXPECT_STREQ(params.getClassName(), "QLParameterManager");
}

TEST(QLParameterManagerUnderEventManager, JoinsTheMailWalksOfItsParent)
{
    QLEventManager events;
    QLControlManager controls(&events, nullptr);
    controls.init(1, 4);
    {
        QLParameterManager params(&events, &controls);
        EXPECT_EQ(params.getParent(), &events);
        double v = 1.0;
        EXPECT_EQ(params.getParameterValue(0, v), QLRESULT_OK);
        EXPECT_EQ(v, 0.0);
    }
    events.handleAllMessages(QLTHREAD_EVENT);   // the destroyed manager left its parent's children
}

}   // namespace parameter_manager_test
}   // namespace quorlane
