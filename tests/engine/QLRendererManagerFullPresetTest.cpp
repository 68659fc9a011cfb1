// The full preset 'rndm': its layout, its round trip through every persistent renderer and
// its patches, the stored control ids (bound only where this engine allows), and damaged trees.

#include "engine/QLRendererManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/QLVersionInfo.h"
#include "engine/QLPatchRenderer.h"
#include "network/QLControlValue.h"
#include "tests/engine/QLRendererManagerTestSupport.h"

namespace quorlane {
namespace renderer_manager_full_preset_test {

using Chunk = QLSmartPtr<QLRiffPacker>;

// Spells a chunk's four-character tag, most significant byte first, so written ids compare as
// strings such as "rndr". A null chunk gives four NUL characters, which match no tag.
std::string idOf(const Chunk& chunk)
{
    const std::uint32_t id = chunk ? chunk->getId() : 0;
    return {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
}

// Copies the first sizeof(T) bytes of a leaf into a T with memcpy, which does not depend on how
// the leaf's data is aligned. A null leaf, or one shorter than T, gives a zero-initialised T; for
// example, a 4-byte leaf read as an int64 gives 0.
template <class T>
T leafValue(const Chunk& leaf)
{
    T value{};
    if (leaf && leaf->getDataByteCount() >= static_cast<std::int32_t>(sizeof value))
        std::memcpy(&value, leaf->getData(), sizeof value);
    return value;
}

// Reads a leaf as 16-bit ids, two bytes each. An odd last byte is dropped, so a 7-byte leaf gives
// 3 ids; a null leaf gives none.
std::vector<std::uint16_t> leafIds(const Chunk& leaf)
{
    std::vector<std::uint16_t> ids(leaf ? static_cast<std::size_t>(leaf->getDataByteCount()) / 2 : 0);
    if (!ids.empty())
        std::memcpy(ids.data(), leaf->getData(), ids.size() * 2);
    return ids;
}

// The array reference takes only a four-letter literal plus its terminator. The leaf holds the ids
// as raw 16-bit values, two bytes each, which is the layout leafIds reads back.
Chunk leaf(const char (&id)[5], const std::vector<std::uint16_t>& values)
{
    return Chunk(new QLRiffPacker(ql_fourcc(id), values.data(), static_cast<std::uint32_t>(values.size() * 2)));
}

/** A copy of tree (its children shared) with the first child of child's id replaced by child,
    or child appended when there is none. */
Chunk replaced(const Chunk& tree, const Chunk& child)
{
    // The copy keeps the tree's tag but shares the child chunks. Once done is set, later children
    // with the same tag stay as they were: [ver, vrid, vrid] with a new vrid gives [ver, new, old
    // vrid].
    Chunk copy(new QLRiffPacker(tree->getId()));
    bool done = false;
    for (std::int32_t k = 0; k < tree->getChildCount(); ++k)
    {
        const Chunk c = tree->getChildAt(static_cast<std::uint32_t>(k));
        const bool match = !done && c->getId() == child->getId();
        copy->addChild(match ? child : c);
        done = done || match;
    }
    // With no match, the child goes last, after the children the writer put there.
    if (!done)
        copy->addChild(child);
    return copy;
}

/** A copy of the preset with its n-th 'rndr' list replaced. */
Chunk withList(const Chunk& preset, int n, const Chunk& list)
{
    // Only 'rndr' children are counted, so n = 0 means the first list even though 'ver ' comes
    // before it. An n past the last list gives an unchanged copy.
    Chunk copy(new QLRiffPacker(preset->getId()));
    int lists = 0;
    for (std::int32_t k = 0; k < preset->getChildCount(); ++k)
    {
        const Chunk c = preset->getChildAt(static_cast<std::uint32_t>(k));
        // The post-increment runs only when the tag is 'rndr', because of the short-circuit. Each
        // list is numbered before the count moves on.
        copy->addChild(c->getId() == ql_fourcc("rndr") && lists++ == n ? list : c);
    }
    return copy;
}

/** Every control a renderer holds, as the preset stores them (variables, volume, fades) plus
    its activation control. */
struct RendererIds
{
    // One id per variable, in variable order, as read from the renderer.
    std::vector<std::uint16_t> variables;
    std::uint16_t volume = 0;
    // Every layer fade the renderer has; the 'xfid' leaf stores only the first three.
    std::vector<std::uint16_t> fades;
    std::uint16_t activation = 0;

    // Reads ids from a live renderer, so the tests can compare values as written with values after
    // a reload.
    static RendererIds of(const QLPatchRenderer& r)
    {
        RendererIds ids;
        for (int v = 0; v < QLPatchRenderer::kVariableCount; ++v)
            ids.variables.push_back(r.getVariableControl(v));
        ids.volume = r.getVolumeControlId();
        for (int f = 0; f < QLPatchRenderer::kLayerFadeCount; ++f)
            ids.fades.push_back(r.getPatchCrossfadeControl(f));
        ids.activation = r.getActivationControl();
        return ids;
    }
    // Flattens the ids in a fixed order: variables, volume, fades, activation. Whole sets can then
    // be compared in one step, and duplicates counted across renderers.
    std::vector<std::uint16_t> all() const
    {
        std::vector<std::uint16_t> list = variables;
        list.push_back(volume);
        list.insert(list.end(), fades.begin(), fades.end());
        list.push_back(activation);
        return list;
    }
};

class QLRendererManagerFullPreset : public ::testing::Test
{
protected:
    // Adds under the engine lock, as clear and removal below also do.
    std::int64_t add(int voices, bool persistent)
    {
        std::lock_guard<QLLocker> hold(h.engine()->engineLock);
        return h.manager.addRenderer(0, voices, persistent, 0, false);
    }
    // The patch chunk loads straight into the slot, with no event thread. An ASSERT in a void
    // helper ends only the helper, so the calling test goes on after a failed load.
    void load(std::int64_t handle, int slot, const Chunk& patch)
    {
        ASSERT_EQ(h.manager.loadPatchData(handle, slot, QLSmartPtr<QLObject>(patch)), QLRESULT_OK);
    }
    // Empties the manager between writing a preset and reading it back, so the reload starts with
    // no renderers.
    void clear()
    {
        std::lock_guard<QLLocker> hold(h.engine()->engineLock);
        h.manager.clearAll(false);
    }
    QLPatchRenderer& renderer(std::int64_t handle) { return *h.manager.getRenderer(handle); }

    /** Every id held by the manager's renderers, each counted once per holding control. */
    std::vector<std::uint16_t> everyHeldId()
    {
        // Walks the renderers by index. It gathers each one's ids, its activation id included, in
        // the order all() gives.
        std::vector<std::uint16_t> ids;
        for (int i = 0; i < h.manager.getRendererCount(); ++i)
        {
            const std::vector<std::uint16_t> one = RendererIds::of(renderer(h.manager.getRendererHandleAtIndex(i))).all();
            ids.insert(ids.end(), one.begin(), one.end());
        }
        return ids;
    }
    /** No id is 0, none is held twice, and the control table agrees that each is held. */
    void expectDistinctHeldIds()
    {
        // A repeated id shrinks the set: ids [5, 6, 5] give a set of 2 against a list of 3, and
        // the check fails.
        const std::vector<std::uint16_t> ids = everyHeldId();
        const std::set<std::uint16_t> distinct(ids.begin(), ids.end());
        EXPECT_EQ(distinct.size(), ids.size()) << "two controls share an id";
        for (std::uint16_t id : ids)
        {
            EXPECT_NE(id, 0);
            EXPECT_TRUE(h.controls.getIsControlUsed(id)) << id;
        }
    }

    QLRendererManagerHarness h;
};

// Only persistent renderers are written, in the order they were added. Two of the three here give
// 'ver ' plus two 'rndr' lists.
TEST_F(QLRendererManagerFullPreset, WriterStoresEveryPersistentRendererInOrder)
{
    const std::int64_t first = add(2, true);
    add(1, false);   // not persistent: not written
    const std::int64_t second = add(3, true);
    load(first, 0, QLRendererTestPatches::tone(h.engine()));
    load(second, 2, QLRendererTestPatches::wide(h.engine()));
    h.manager.setRendererMode(second, QLRENDERMODE_POLY);

    // Written after the patches are loaded and the mode is set, so the lists reflect both.
    const Chunk preset = h.manager.getAllRiff();
    EXPECT_EQ(idOf(preset), "rndm");
    ASSERT_EQ(preset->getChildCount(), 3);
    const Chunk ver = preset->getChildAt(0);
    EXPECT_EQ(idOf(ver), "ver ");
    // The version leaf is 16 bytes. Each of its fields must equal the running program's version.
    ASSERT_EQ(ver->getDataByteCount(), 16);
    const QLVersion version = leafValue<QLVersion>(ver);
    EXPECT_EQ(version.major, QLVER_getVersion().major);
    EXPECT_EQ(version.minor, QLVER_getVersion().minor);
    EXPECT_EQ(version.patch, QLVER_getVersion().patch);
    EXPECT_EQ(version.build, QLVER_getVersion().build);

    // The lists follow the persistent renderers' order: list n + 1 belongs to handles[n].
    const std::int64_t handles[2] = {first, second};
    for (int n = 0; n < 2; ++n)
    {
        SCOPED_TRACE(n);
        const Chunk list = preset->getChildAt(static_cast<std::uint32_t>(n + 1));
        EXPECT_EQ(idOf(list), "rndr");
        std::string order;
        for (std::int32_t k = 0; k < list->getChildCount(); ++k)
            order += idOf(list->getChildAt(static_cast<std::uint32_t>(k))) + ",";
        // The child order is fixed, with one 'ptch' per patch slot whatever the voice count.
        EXPECT_EQ(order, "id  ,subc,maxp,ptch,ptch,ptch,xfid,vrid,vmid,mode,");
        QLPatchRenderer& r = renderer(handles[n]);
        // The 'id  ' leaf holds the renderer's full 64-bit handle in 8 bytes.
        EXPECT_EQ(leafValue<std::int64_t>(list->getChildAt(0)), handles[n]);
        EXPECT_EQ(list->getChildAt(0)->getDataByteCount(), 8);
        EXPECT_EQ(leafValue<std::int32_t>(list->getChildAt(1)), 3);
        // 'maxp' holds the voice count each renderer was added with: 2 for the first, 3 for the
        // second.
        EXPECT_EQ(leafValue<std::int32_t>(list->getChildAt(2)), n == 0 ? 2 : 3);
        for (int slot = 0; slot < 3; ++slot)
        {
            const Chunk patch = list->getChildAt(static_cast<std::uint32_t>(3 + slot));
            // The first renderer was loaded in slot 0 and the second in slot 2. A loaded patch
            // writes at least two children.
            const bool filled = (n == 0 && slot == 0) || (n == 1 && slot == 2);
            EXPECT_EQ(idOf(patch), "ptch");
            EXPECT_EQ(patch->getChildCount() >= 2, filled) << slot;
            if (!filled)
            {
                EXPECT_EQ(patch->getChildCount(), 0) << "an empty slot is an empty list";
            }
        }
        const RendererIds ids = RendererIds::of(r);
        // 'xfid' holds only the first three fade ids, one per patch slot.
        EXPECT_EQ(leafIds(list->getChildAt(6)), std::vector<std::uint16_t>(ids.fades.begin(), ids.fades.begin() + 3));
        EXPECT_EQ(leafIds(list->getChildAt(7)), ids.variables);
        EXPECT_EQ(leafIds(list->getChildAt(8)), std::vector<std::uint16_t>{ids.volume});
        EXPECT_EQ(leafValue<std::int32_t>(list->getChildAt(9)), n == 0 ? QLRENDERMODE_SINGLE_PART : QLRENDERMODE_POLY);
    }
}

// Mixes loaded and empty slots and a non-default mode, so the reload must restore each kind of
// state.
TEST_F(QLRendererManagerFullPreset, RoundTripRebuildsRenderersPatchesAndIds)
{
    // A renderer made first and then removed shifts the ids of the ones after it, so the
    // stored ids differ from those fresh renderers would be given.
    const std::int64_t early = add(1, false);
    // Removing 'early' below leaves these two holding ids a fresh pair of renderers would not get.
    // Matching ids after the reload can then come only from the preset.
    const std::int64_t a = add(2, true);
    const std::int64_t b = add(1, true);
    {
        std::lock_guard<QLLocker> hold(h.engine()->engineLock);
        h.manager.removeRenderer(early, false);
    }
    load(a, 0, QLRendererTestPatches::tone(h.engine()));
    load(a, 1, QLRendererTestPatches::constant(h.engine()));
    load(b, 2, QLRendererTestPatches::wide(h.engine()));
    h.manager.setRendererMode(b, QLRENDERMODE_POLY);
    const RendererIds idsA = RendererIds::of(renderer(a));
    const RendererIds idsB = RendererIds::of(renderer(b));
    const Chunk preset = h.manager.getAllRiff();

    clear();
    ASSERT_EQ(h.manager.loadFullPresetRiff(preset), QLRESULT_OK);
    ASSERT_EQ(h.manager.getRendererCount(), 2);
    // The reload keeps the stored handles, in order.
    EXPECT_EQ(h.manager.getRendererHandleAtIndex(0), a);
    EXPECT_EQ(h.manager.getRendererHandleAtIndex(1), b);
    EXPECT_EQ(h.manager.getRendererMaxPartCount(a), 2);
    EXPECT_EQ(h.manager.getRendererMode(a), QLRENDERMODE_SINGLE_PART);
    EXPECT_EQ(h.manager.getRendererMode(b), QLRENDERMODE_POLY);
    // Operator counts tell the patches apart: the tone has 3, the constant 2, the wide patch 5. An
    // empty slot counts 0.
    EXPECT_EQ(renderer(a).getPatchOperatorCount(0), 3);
    EXPECT_EQ(renderer(a).getPatchOperatorCount(1), 2);
    EXPECT_EQ(renderer(a).getPatchOperatorCount(2), 0);
    EXPECT_EQ(renderer(b).getPatchOperatorCount(0), 0);
    EXPECT_EQ(renderer(b).getPatchOperatorCount(2), 5);
    EXPECT_TRUE(renderer(a).getPersistent());

    const RendererIds backA = RendererIds::of(renderer(a));
    const RendererIds backB = RendererIds::of(renderer(b));
    EXPECT_EQ(backA.variables, idsA.variables);
    EXPECT_EQ(backA.volume, idsA.volume);
    EXPECT_EQ(backB.variables, idsB.variables);
    EXPECT_EQ(backB.volume, idsB.volume);
    // Slot fades are stored for the three patch slots; the fourth layer keeps its own.
    EXPECT_EQ(std::vector<std::uint16_t>(backA.fades.begin(), backA.fades.begin() + 3),
              std::vector<std::uint16_t>(idsA.fades.begin(), idsA.fades.begin() + 3));
    expectDistinctHeldIds();

    // The rebuilt manager writes the same shape again.
    const Chunk again = h.manager.getAllRiff();
    // Child counts are compared from index 1, since the 'ver ' leaf at index 0 has no children.
    ASSERT_EQ(again->getChildCount(), preset->getChildCount());
    for (std::int32_t k = 1; k < again->getChildCount(); ++k)
        EXPECT_EQ(again->getChildAt(static_cast<std::uint32_t>(k))->getChildCount(),
                  preset->getChildAt(static_cast<std::uint32_t>(k))->getChildCount());
}

TEST_F(QLRendererManagerFullPreset, APresetFromANewerProgramBindsNoStoredIds)
{
    const std::int64_t early = add(1, false);
    const std::int64_t kept = add(1, true);
    {
        std::lock_guard<QLLocker> hold(h.engine()->engineLock);
        h.manager.removeRenderer(early, false);
    }
    load(kept, 0, QLRendererTestPatches::tone(h.engine()));
    h.manager.setRendererMode(kept, QLRENDERMODE_POLY);
    const RendererIds stored = RendererIds::of(renderer(kept));
    // One minor step above the running version marks the preset as written by a newer program. The
    // replaced leaf keeps the 16-byte layout.
    const QLVersion newer{QLVER_getVersion().major, QLVER_getVersion().minor + 1, 0, 0};
    const Chunk preset = replaced(h.manager.getAllRiff(), Chunk(new QLRiffPacker(ql_fourcc("ver "), &newer, sizeof newer)));

    clear();
    // The patches and the mode still load from a newer preset; only the stored control ids are set
    // aside.
    ASSERT_EQ(h.manager.loadFullPresetRiff(preset), QLRESULT_OK);
    EXPECT_EQ(renderer(kept).getPatchOperatorCount(0), 3);
    EXPECT_EQ(h.manager.getRendererMode(kept), QLRENDERMODE_POLY);
    const RendererIds fresh = RendererIds::of(renderer(kept));
    // The removed renderer made the stored ids differ from fresh ones. An inequality here
    // therefore shows the stored ids were not bound.
    EXPECT_NE(fresh.variables, stored.variables);
    EXPECT_NE(fresh.volume, stored.volume);
    expectDistinctHeldIds();
}

/** One renderer's stored ids changed by a case, loaded after a first renderer whose ids it may
    try to take. */
struct StoredIdCase
{
    // The name becomes the test's suffix through the generator given to the instantiation.
    const char* name;
    /** Edits the second list's 'vrid' entries, given both renderers' ids as first written and
        a control the engine holds. */
    std::function<void(std::vector<std::uint16_t>& vrid, const RendererIds& first, const RendererIds& second,
                       std::uint16_t engineId)>
        edit;
    /** Checks the second renderer's ids after the load. */
    std::function<void(const RendererIds& back, const RendererIds& first, const RendererIds& second)> check;
};

// Reuses the full-preset fixture's helpers for each edited-id case.
class QLRendererManagerStoredIds : public QLRendererManagerFullPreset,
                                   public ::testing::WithParamInterface<StoredIdCase>
{
};

TEST_P(QLRendererManagerStoredIds, AreBoundOnlyWhereTheEngineAllows)
{
    // A control the engine holds for itself (as it holds the main gain) across the load.
    std::uint16_t engineId = 0;
    {
        // The control is taken before any renderer exists, so no renderer holds it. getControl
        // keeps it held through the whole test, since nothing releases it.
        std::lock_guard<QLLocker> hold(h.engine()->engineLock);
        engineId = h.controls.getNextFreeControl();
        ASSERT_NE(h.controls.getControl(engineId), nullptr);
    }
    const std::int64_t first = add(1, true);
    const std::int64_t second = add(1, true);
    load(first, 0, QLRendererTestPatches::tone(h.engine()));
    const RendererIds idsFirst = RendererIds::of(renderer(first));
    const RendererIds idsSecond = RendererIds::of(renderer(second));
    Chunk preset = h.manager.getAllRiff();
    // Index 1 picks the second renderer's list. Only its 'vrid' leaf is edited, and the edited
    // list goes back in place through withList.
    const Chunk list = preset->getTaggedChild(ql_fourcc("rndr"), 1);
    std::vector<std::uint16_t> vrid = leafIds(list->getTaggedChild(ql_fourcc("vrid"), 0));
    GetParam().edit(vrid, idsFirst, idsSecond, engineId);
    preset = withList(preset, 1, replaced(list, leaf("vrid", vrid)));

    clear();
    ASSERT_EQ(h.manager.loadFullPresetRiff(preset), QLRESULT_OK);
    ASSERT_EQ(h.manager.getRendererCount(), 2);
    // The first renderer loads before the edited one, so its stored ids must all come back
    // unchanged.
    EXPECT_EQ(RendererIds::of(renderer(first)).all(), idsFirst.all());
    GetParam().check(RendererIds::of(renderer(second)), idsFirst, idsSecond);
    const std::vector<std::uint16_t> held = everyHeldId();
    // The id the engine holds must end up in no renderer, whichever case put it in the preset.
    EXPECT_EQ(std::count(held.begin(), held.end(), engineId), 0) << "the engine's control was taken";
    expectDistinctHeldIds();
}

// Each case edits the second renderer's stored variable ids and states which stored ids are bound
// and which are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLRendererManagerStoredIds,
    ::testing::Values(
        StoredIdCase{"AsWritten", [](auto&, const auto&, const auto&, auto) {},
                     [](const RendererIds& back, const RendererIds&, const RendererIds& second) {
                         // Untouched ids are all bound as written.
                         EXPECT_EQ(back.variables, second.variables);
                     }},
        StoredIdCase{"ZeroIsRefused", [](auto& vrid, const auto&, const auto&, auto) { vrid[3] = 0; },
                     [](const RendererIds& back, const RendererIds&, const RendererIds&) {
                         // A refused zero is replaced; the variable still gets a nonzero id.
                         EXPECT_NE(back.variables[3], 0);
                     }},
        StoredIdCase{"BeyondTheTableIsRefused", [](auto& vrid, const auto&, const auto&, auto) { vrid[3] = 40000; },
                     [](const RendererIds& back, const RendererIds&, const RendererIds&) {
                         // 40000 lies beyond the control table, so it is not bound.
                         EXPECT_NE(back.variables[3], 40000);
                     }},
        StoredIdCase{"AnotherRenderersIdIsRefused",
                     [](auto& vrid, const RendererIds& first, const auto&, auto) { vrid[0] = first.variables[0]; },
                     [](const RendererIds& back, const RendererIds& first, const RendererIds&) {
                         // An id the first renderer already claimed is refused for the second.
                         EXPECT_NE(back.variables[0], first.variables[0]);
                     }},
        StoredIdCase{"TheEnginesControlIsRefused",
                     [](auto& vrid, const auto&, const auto&, std::uint16_t engineId) { vrid[6] = engineId; },
                     [](const RendererIds& back, const RendererIds&, const RendererIds& second) {
                         // Refusing the engine's control leaves variable 6 with its own written
                         // id, not a fresh one.
                         EXPECT_EQ(back.variables[6], second.variables[6]);
                     }},
        StoredIdCase{"ItsOwnActivationIsRefused",
                     [](auto& vrid, const auto&, const RendererIds& second, auto) { vrid[5] = second.activation; },
                     [](const RendererIds& back, const RendererIds&, const RendererIds&) {
                         // The renderer's activation control keeps its id, so no variable may
                         // share it.
                         EXPECT_NE(back.variables[5], back.activation);
                     }},
        StoredIdCase{"ADuplicateIsRefused",
                     [](auto& vrid, const auto&, const auto&, auto) { vrid[7] = vrid[2]; },
                     [](const RendererIds& back, const RendererIds&, const RendererIds& second) {
                         // The first claim wins: variable 2 keeps its id, and variable 7 gets
                         // another.
                         EXPECT_EQ(back.variables[2], second.variables[2]);
                     }},
        StoredIdCase{"TwoVariablesSwapTheirIds",
                     [](auto& vrid, const auto&, const auto&, auto) { std::swap(vrid[0], vrid[1]); },
                     [](const RendererIds& back, const RendererIds&, const RendererIds& second) {
                         // Ids swapped within one renderer are both accepted, since each was that
                         // renderer's own.
                         EXPECT_EQ(back.variables[0], second.variables[1]);
                         EXPECT_EQ(back.variables[1], second.variables[0]);
                     }},
        StoredIdCase{"AVariableTakesTheVolumesIdAndTheVolumeMoves",
                     [](auto& vrid, const auto&, const RendererIds& second, auto) { vrid[4] = second.volume; },
                     [](const RendererIds& back, const RendererIds&, const RendererIds& second) {
                         // A variable may take the renderer's own volume id; the volume then gets
                         // a different id.
                         EXPECT_EQ(back.variables[4], second.volume);
                         EXPECT_NE(back.volume, second.volume);
                     }}),
    [](const ::testing::TestParamInfo<StoredIdCase>& info) { return std::string(info.param.name); });

// The stored ids count for this engine only when a free control or the renderer's own lies
// there: ids from a preset written by a larger engine, or held by the engine, are not taken.
TEST_F(QLRendererManagerFullPreset, StoredVolumeAndFadeIdsFollowTheSameRules)
{
    // No patch is loaded, so only the control ids are under test.
    const std::int64_t first = add(1, true);
    const std::int64_t second = add(1, true);
    const RendererIds idsFirst = RendererIds::of(renderer(first));
    Chunk preset = h.manager.getAllRiff();
    Chunk list = preset->getTaggedChild(ql_fourcc("rndr"), 1);
    // The second renderer's 'vmid' is given the first renderer's volume id.
    list = replaced(list, leaf("vmid", {idsFirst.volume}));
    // Fade ids: 65535 is past the table, the next was already claimed by the first renderer, and 0
    // is refused.
    list = replaced(list, leaf("xfid", {65535, idsFirst.fades[1], 0}));
    preset = withList(preset, 1, list);
    clear();
    ASSERT_EQ(h.manager.loadFullPresetRiff(preset), QLRESULT_OK);
    const RendererIds back = RendererIds::of(renderer(second));
    EXPECT_NE(back.volume, idsFirst.volume);
    EXPECT_NE(back.fades[0], 65535);
    EXPECT_NE(back.fades[1], idsFirst.fades[1]);
    EXPECT_NE(back.fades[2], 0);
    expectDistinctHeldIds();
}

// A control whose own id the preset gives to another of the renderer's controls is allocated
// afresh, under its own label: one of each kind (a variable, the volume, a layer fade).
TEST_F(QLRendererManagerFullPreset, AControlThatLosesItsIdIsAllocatedAfreshUnderItsLabel)
{
    // Variable 3 is refused here, yet fade 1 claims its old id. Three controls therefore lose
    // their own ids: the volume, variable 3 and fade 2.
    const std::int64_t handle = add(1, true);
    const RendererIds ids = RendererIds::of(renderer(handle));
    std::vector<std::uint16_t> vrid = ids.variables;
    vrid[0] = ids.volume;     // the volume's stored id is then claimed already
    vrid[3] = 0;              // refused: variable 3 keeps its id unless another takes it
    vrid[5] = ids.fades[2];   // layer fade 2's stored id is then claimed already
    Chunk preset = h.manager.getAllRiff();
    Chunk list = preset->getTaggedChild(ql_fourcc("rndr"), 0);
    list = replaced(list, leaf("vrid", vrid));
    // Fade 1 takes variable 3's old id, which the refused zero left unclaimed.
    list = replaced(list, leaf("xfid", {ids.fades[0], ids.variables[3], ids.fades[2]}));
    preset = withList(preset, 0, list);
    clear();
    ASSERT_EQ(h.manager.loadFullPresetRiff(preset), QLRESULT_OK);

    const RendererIds back = RendererIds::of(renderer(h.manager.getRendererHandleAtIndex(0)));
    // The claimed ids must hold before the labels of the displaced controls are checked.
    ASSERT_EQ(back.variables[0], ids.volume);
    ASSERT_EQ(back.fades[1], ids.variables[3]);
    ASSERT_EQ(back.variables[5], ids.fades[2]);
    // Holds the control under the engine lock and copies its label before releasing it. A missing
    // control or empty storage gives an empty string.
    const auto labelOf = [&](std::uint16_t id) {
        std::lock_guard<QLLocker> hold(h.engine()->engineLock);
        QLControlValue* value = h.controls.getControl(id);
        const std::string label = value != nullptr && value->getLabel().getStorage() != nullptr ? value->getLabel().getStorage() : "";
        h.controls.releaseControl(id);
        return label;
    };
    // Each control allocated afresh carries its own kind's label and index, not the label of the
    // control that took its old id.
    EXPECT_EQ(labelOf(back.volume), "Volume");
    EXPECT_EQ(labelOf(back.variables[3]), "Parameter 3");
    EXPECT_EQ(labelOf(back.fades[2]), "Layer Fade 2");
    expectDistinctHeldIds();
}

// One bad patch in the second renderer must undo the whole load, including the first renderer,
// whose list is intact.
TEST_F(QLRendererManagerFullPreset, ARefusedPatchRemovesEveryRenderer)
{
    const std::int64_t first = add(1, true);
    const std::int64_t second = add(1, true);
    load(first, 0, QLRendererTestPatches::tone(h.engine()));
    load(second, 0, QLRendererTestPatches::tone(h.engine()));
    const Chunk preset = h.manager.getAllRiff();
    const Chunk list = preset->getTaggedChild(ql_fourcc("rndr"), 1);
    // The second renderer's slot 1 holds a patch whose first operator is of no known class.
    const Chunk tone = QLRendererTestPatches::tone(h.engine());
    // Rebuilds the tone patch with its first 'op  ' child replaced by a chunk that carries only a
    // class id. Every other child is kept.
    Chunk bad(new QLRiffPacker(ql_fourcc("ptch")));
    bool swapped = false;
    for (std::int32_t k = 0; k < tone->getChildCount(); ++k)
    {
        const Chunk c = tone->getChildAt(static_cast<std::uint32_t>(k));
        const bool op = !swapped && c->getId() == ql_fourcc("op  ");
        bad->addChild(op ? QLPatchBuilder::classOnlyChunk(0x7B000A) : c);
        swapped = swapped || op;
    }
    Chunk rebuilt(new QLRiffPacker(ql_fourcc("rndr")));
    int patches = 0;
    for (std::int32_t k = 0; k < list->getChildCount(); ++k)
    {
        const Chunk c = list->getChildAt(static_cast<std::uint32_t>(k));
        // The post-increment counts only 'ptch' children, so the second of them, slot 1, is the
        // one replaced.
        rebuilt->addChild(c->getId() == ql_fourcc("ptch") && patches++ == 1 ? bad : c);
    }
    // The damaged preset keeps the version and the first list as written; only the second list is
    // rebuilt.
    Chunk damaged(new QLRiffPacker(ql_fourcc("rndm")));
    damaged->addChild(preset->getChildAt(0));
    damaged->addChild(preset->getChildAt(1));
    damaged->addChild(rebuilt);

    clear();
    const QLRESULT answer = h.manager.loadFullPresetRiff(damaged);
    EXPECT_NE(answer, QLRESULT_OK);
    EXPECT_EQ(h.manager.getRendererCount(), 0);
    // Every control in the table must be released, so no renderer from the failed load still holds
    // one.
    for (std::uint16_t id = 1; id <= QLRendererHarness::kControls; ++id)
        ASSERT_FALSE(h.controls.getIsControlUsed(id)) << "control " << id << " is still held";
}

// Damaged and hostile trees: whatever the answer, nothing faults (run under the sanitizers),
// a failed load leaves no renderer, and a successful one leaves no shared control.
TEST_F(QLRendererManagerFullPreset, DamagedTreesNeverFault)
{
    // Two persistent renderers with patches in different slots give the random edits varied lists
    // to work on.
    const std::int64_t a = add(2, true);
    const std::int64_t b = add(1, true);
    load(a, 0, QLRendererTestPatches::tone(h.engine()));
    load(b, 1, QLRendererTestPatches::constant(h.engine()));
    const Chunk preset = h.manager.getAllRiff();
    // The whole tree is packed once; each byte-flip case starts from a fresh copy of these bytes.
    std::string packed(preset->getPackedByteCount(), '\0');
    preset->packToAddress(packed.data(), 0);
    clear();

    // The fixed seed makes a failing iteration repeat from run to run; SCOPED_TRACE reports which
    // iteration failed.
    std::mt19937 rng(110);
    auto randomLeaf = [&rng](std::uint32_t id) {
        // A random leaf holds 0 to 39 bytes. About one byte in four is 0xFF, and the rest are
        // random.
        std::vector<std::uint8_t> bytes(rng() % 40);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0xFF : rng());
        return Chunk(new QLRiffPacker(id, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    };
    for (int iteration = 0; iteration < 1500; ++iteration)
    {
        SCOPED_TRACE(iteration);
        Chunk tree;
        // One iteration in three flips 1 to 4 bytes of the packed tree; the other two edit the
        // parsed lists.
        if (iteration % 3 == 0)
        {
            // Flipped bytes of the packed tree, read without its checksum.
            std::string bytes = packed;
            for (int f = 0; f < 1 + static_cast<int>(rng() % 4); ++f)
                bytes[rng() % bytes.size()] = static_cast<char>(rng());
            tree = Chunk(new QLRiffPacker(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          static_cast<std::int32_t>(bytes.size()), 0));
        }
        else
        {
            // The written lists with leaves replaced, dropped or repeated at random.
            tree = Chunk(new QLRiffPacker(ql_fourcc("rndm")));
            // The version leaf is kept in three trees of four, and one time in three it is
            // replaced with random bytes.
            if (rng() % 4 != 0)
                tree->addChild(rng() % 3 == 0 ? randomLeaf(ql_fourcc("ver ")) : preset->getChildAt(0));
            for (std::int32_t k = 1; k < preset->getChildCount(); ++k)
            {
                const Chunk list = preset->getChildAt(static_cast<std::uint32_t>(k));
                Chunk mutated(new QLRiffPacker(ql_fourcc("rndr")));
                for (std::int32_t c = 0; c < list->getChildCount(); ++c)
                {
                    const Chunk child = list->getChildAt(static_cast<std::uint32_t>(c));
                    // Out of ten: 0 drops the child, 1 swaps a non-'ptch' child for random bytes
                    // under the same tag, and 2 adds the child twice. Any other roll keeps it
                    // once.
                    const unsigned roll = rng() % 10;
                    if (roll == 0)
                        continue;
                    mutated->addChild(roll == 1 && child->getId() != ql_fourcc("ptch") ? randomLeaf(child->getId()) : child);
                    if (roll == 2)
                        mutated->addChild(child);
                }
                tree->addChild(mutated);
            }
        }
        // A successful load must leave distinct, held ids; a failed one must leave no renderer.
        const QLRESULT answer = h.manager.loadFullPresetRiff(tree);
        if (answer == QLRESULT_OK)
            expectDistinctHeldIds();
        else
            EXPECT_EQ(h.manager.getRendererCount(), 0);
        // Clearing after each try means every iteration starts with an empty manager.
        clear();
        // Stops at the first failure, so one fault is not reported for each of the remaining
        // iterations.
        if (HasFailure())
            break;
    }
}

}   // namespace renderer_manager_full_preset_test
}   // namespace quorlane
