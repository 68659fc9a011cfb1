/*
 * Tests the bank writer end to end: banks it builds, from the demo recipes or by hand, are written
 * to a scratch folder and read back through QLBankFile, so slot bytes, names, metadata and the
 * bank id are checked as a loader sees them. Command-line tests go through run() and check the
 * exit code, the output streams and which files the scratch folder holds afterwards. Rendering
 * tests unpack a slot's patch description and play it in the engine harness at 48000 Hz. A
 * parameterised suite writes two banks per row and checks that the bank id changes exactly when
 * their content does.
 */
#include "tools/QLBankWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/QLRiffPacker.h"
#include "core/QLString.h"
#include "core/QLUniqueId.h"
#include "storage/QLBankFile.h"
#include "tests/engine/QLRenderEngineTestSupport.h"
#include "tests/storage/QLStorageTestSupport.h"
#include "tests/tools/QLBankWriterTestSupport.h"
#include "tools/QLDemoPatches.h"
#include "tools/QLPatchBuilder.h"

namespace quorlane {
namespace bank_writer_test {

// Returns the string's stored characters, or an empty string when it stores none.
std::string text(const QLSmartPtr<QLString>& s)
{
    return s->getStorage() != nullptr ? s->getStorage() : "";
}

// Copies the block's raw bytes into a string, so two blocks compare with == byte for byte, zero
// bytes included.
std::string bytesOf(const juce::MemoryBlock& block)
{
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

class QLBankWriterTest : public ::testing::Test
{
protected:
    // Prepends the program name as the first argument, so callers pass only the user's arguments,
    // and empties both streams first so each call sees only its own output; returns the exit code.
    int run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "ql_bank_writer");
        out.str("");
        err.str("");
        return QLBankWriter::runCommandLine(args, out, err);
    }

    // Holds every file a test writes; fileNames() lets tests check that nothing stray is left
    // behind.
    QLScratchFolder scratch;
    juce::File path = scratch.file("demo.ql_bnbank");
    std::ostringstream out;
    std::ostringstream err;
    QLScriptedPrompter prompter;   // a bank that asked to be repaired would fail the test
    // Engine settings handed to the demo patch builders.
    QLPatchBuilderSettings settings;
};

// Each demo slot must load back with the same bytes slotData() produces for its patch, and its
// patch description must equal what QLPatchBuilder::pack gives.
TEST_F(QLBankWriterTest, TheDemoBankLoadsBackWithTheSameBytes)
{
    const QLBankWriter demo = QLBankWriter::demoBank(settings.get());
    ASSERT_EQ(demo.getSlots().size(), QLDemoPatches::recipes().size());
    std::string error;
    ASSERT_TRUE(demo.write(path, error)) << error;
    QLBankFile bank;
    ASSERT_EQ(bank.loadFile(path, 1), QLRESULT_OK);
    for (const QLBankWriter::Slot& slot : demo.getSlots())
    {
        // Tags any failure inside the loop with the slot it came from.
        SCOPED_TRACE(slot.index);
        const std::string stored = bytesOf(bank.getPatchData(slot.index));
        EXPECT_TRUE(stored == bytesOf(QLBankWriter::slotData(slot.patch)));
        // The engine gets the patch tree exactly as its writer packed it.
        EXPECT_EQ(test::patchDescription(bank.getPatchData(slot.index)), QLPatchBuilder::pack(slot.patch));
    }
}

// The second argument names the bank, and stdout reports how many patches were written, for
// example "(N patches)" with N recipes.
TEST_F(QLBankWriterTest, TheCommandLineWritesTheDemoBankWithItsNames)
{
    ASSERT_EQ(run({path.getFullPathName().toStdString(), "Starter"}), 0) << err.str();
    const std::size_t patches = QLDemoPatches::recipes().size();
    EXPECT_NE(out.str().find("(" + std::to_string(patches) + " patches)"), std::string::npos) << out.str();
    QLBankFile bank;
    ASSERT_EQ(bank.loadFile(path, 1), QLRESULT_OK);
    EXPECT_EQ(text(bank.getBankMetadata()->getName()), "Starter");
    EXPECT_EQ(text(bank.getBankMetadata()->getAuthor()), "quorlane");
    EXPECT_EQ(text(bank.getPatchMetadata(0)->getName()), "Sine Test Tone");
    EXPECT_EQ(text(bank.getPatchMetadata(1)->getName()), "Soft Sine Keys");
    EXPECT_FALSE(text(bank.getPatchMetadata(1)->getLastModDate()).empty());
    // Slots past the demo recipes, up to the last slot 63, are empty and stored as a single byte
    // each.
    for (int i = static_cast<int>(patches); i < 64; ++i)
        EXPECT_EQ(bank.getPatchData(i).getSize(), 1u) << i;
    // Only the finished bank may remain in the scratch folder.
    EXPECT_EQ(scratch.fileNames(), std::vector<std::string>{"demo.ql_bnbank"});
}

// Slot 0 is the plain oscillator: loud enough and at its pitch.
TEST_F(QLBankWriterTest, TheOscillatorSlotRendersThroughTheEngine)
{
    ASSERT_EQ(run({path.getFullPathName().toStdString()}), 0) << err.str();
    QLBankFile bank;
    ASSERT_EQ(bank.loadFile(path, 1), QLRESULT_OK);
    const std::vector<std::uint8_t> description = test::patchDescription(bank.getPatchData(0));
    ASSERT_FALSE(description.empty());

    QLEngineHarness h(48000.0, 256, false);
    ASSERT_TRUE(h.ok);
    ASSERT_EQ(h.pumpLoad(description), QLRESULT_OK);
    std::vector<float> rendered;
    h.render(48000, 256, rendered);
    EXPECT_GT(peakLevel(rendered, 24000, 48000), 0.1f);
    // Upward zero crossings over half a second (samples 24000 to 48000) are half the frequency; a
    // 440 Hz tone gives 220, within 2.
    EXPECT_NEAR(upwardZeroCrossings(rendered, 24000, 48000), QLDemoPatches::kOscillatorHz / 2, 2);
}

// Slot 1 needs a held key: it sounds while the key is down and fades, rather than stopping, once
// the key is released.
TEST_F(QLBankWriterTest, TheMidiKeyVoiceSlotPlaysWhileTheKeyIsHeldAndReleasesAfter)
{
    ASSERT_EQ(run({path.getFullPathName().toStdString()}), 0) << err.str();
    QLBankFile bank;
    ASSERT_EQ(bank.loadFile(path, 1), QLRESULT_OK);
    const std::vector<std::uint8_t> description = test::patchDescription(bank.getPatchData(1));
    ASSERT_FALSE(description.empty());

    QLEngineHarness h(48000.0, 256, false);
    ASSERT_TRUE(h.ok);
    ASSERT_EQ(h.pumpLoad(description), QLRESULT_OK);
    // findControl gives 0 when the patch has no control of that name.
    const std::uint16_t pitch = h.findControl("Pitch");
    ASSERT_NE(pitch, 0);
    h.e().setControllerValue(pitch, 0.5);   // the pitch wheel at rest
    // The renderer's start, queued at bring-up, plays its one part on the lowest key at the
    // first render call; the key is played after that, as in a host that renders all along.
    std::vector<float> started;
    // 4800 samples, a tenth of a second, so the queued start has been played before the key
    // arrives.
    h.render(4800, 256, started);

    ASSERT_EQ(h.e().sendAllChanMidiNoteOn(69, 1.0), QLRESULT_OK);   // A4
    std::vector<float> held;
    h.render(48000, 256, held);
    const float level = peakLevel(held, 24000, 48000);
    EXPECT_GT(level, 0.05f);
    // Key 69 is 440 Hz, so half a second holds about 220 upward crossings, within 3.
    EXPECT_NEAR(upwardZeroCrossings(held, 24000, 48000), 220, 3);

    ASSERT_EQ(h.e().sendAllChanMidiNoteOff(69), QLRESULT_OK);
    std::vector<float> released;
    h.render(48000, 256, released);
    // The first tenth of a second after the release still has over half the held level, while the
    // last quarter second (36000 to 48000) is under 1% of it.
    EXPECT_GT(peakLevel(released, 0, 4800), 0.5f * level) << "cut off instead of released";
    EXPECT_LT(peakLevel(released, 36000, 48000), 0.01f * level) << "still sounding after the release";
}

TEST_F(QLBankWriterTest, WrongArgumentsPrintTheUsage)
{
    // No arguments, "--help" and three arguments are each rejected with exit code 1 and the usage
    // line on stderr.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--help"},
                                                 std::vector<std::string>{"a", "b", "c"}})
    {
        EXPECT_EQ(run(args), 1);
        EXPECT_NE(err.str().find("usage: ql_bank_writer BANK_FILE [BANK_NAME]"), std::string::npos);
    }
    // A rejected call writes nothing.
    EXPECT_EQ(scratch.fileNames(), std::vector<std::string>{});
}

TEST_F(QLBankWriterTest, AFailedWriteLeavesWhatWasThere)
{
    // A folder where the bank should go: the bank is built but cannot be renamed over it.
    const juce::File folder = scratch.file("taken.ql_bnbank");
    ASSERT_TRUE(folder.createDirectory());
    // Exit code 2 marks a failed write, as opposed to 1 for bad arguments.
    EXPECT_EQ(run({folder.getFullPathName().toStdString()}), 2);
    EXPECT_NE(err.str().find("could not write"), std::string::npos) << err.str();
    EXPECT_TRUE(folder.isDirectory());
    // The directory is still there and no file is left in the scratch folder.
    EXPECT_EQ(scratch.fileNames(), std::vector<std::string>{});
}

TEST_F(QLBankWriterTest, SlotsAreTakenOnlyOnceAndOnlyInTheBank)
{
    QLBankWriter writer("b", "a");
    const QLSmartPtr<QLRiffPacker> patch = QLDemoPatches::oscillator(settings.get());
    // Slot 63 is the last valid slot; a second addSlot to it is refused and does not replace the
    // name "last".
    EXPECT_TRUE(writer.addSlot(63, "last", "", patch));
    EXPECT_FALSE(writer.addSlot(63, "again", "", patch));
    EXPECT_FALSE(writer.addSlot(64, "outside", "", patch));
    // Indices 64 and -1 lie outside the 64 slots, and a null patch is refused, so slot 0 stays
    // empty at one byte.
    EXPECT_FALSE(writer.addSlot(-1, "outside", "", patch));
    EXPECT_FALSE(writer.addSlot(0, "nothing", "", QLSmartPtr<QLRiffPacker>()));
    std::string error;
    ASSERT_TRUE(writer.write(path, error)) << error;
    QLBankFile bank;
    ASSERT_EQ(bank.loadFile(path, 1), QLRESULT_OK);
    EXPECT_EQ(text(bank.getPatchMetadata(63)->getName()), "last");
    EXPECT_EQ(bank.getPatchData(0).getSize(), 1u);
}

/** The recipe of the id tests: a tone in slot 0 and a key voice in slot 1, the bank's own
    text set. */
QLBankWriter idRecipe(const QLRenderEngineAttributes* engine, const std::string& name = "Demo")
{
    // Returned by value, so each call gives an independent writer that the rows may change or
    // assign over.
    QLBankWriter writer(name, "quorlane");
    writer.setBankInfo("patches to start with", "demo", {});
    writer.addSlot(0, "Tone", "a sine", QLDemoPatches::oscillator(engine), "tone");
    writer.addSlot(1, "Keys", "a voice", QLDemoPatches::midiKeyVoice(engine), "keys");
    return writer;
}

/** Two banks as the writer makes them from recipes: idRecipe, and the same with one change. */
struct IdRow
{
    // Test name suffix, printed through PrintTo and the name generator below.
    const char* name;
    // Applied to the second writer; left empty when the two banks must match.
    std::function<void(QLBankWriter&, const QLRenderEngineAttributes*)> change;
    // Whether both banks must carry the same id, and then the same bytes too.
    bool sameId;
};

// Lets gtest print a row by its name instead of its raw bytes.
void PrintTo(const IdRow& row, std::ostream* out)
{
    *out << row.name;
}

class QLBankWriterIdTest : public QLBankWriterTest, public ::testing::WithParamInterface<IdRow>
{
protected:
    // Loads the file and returns its bank id; a failed load is reported without stopping the test.
    static QLUniqueId idOf(const juce::File& file)
    {
        QLBankFile bank;
        EXPECT_EQ(bank.loadFile(file, 1), QLRESULT_OK);
        return bank.getBankMetadata()->getId();
    }
};

// A bank's id names it in hosts' sessions: a bank whose content differs in anything a slot or
// the bank holds has another id, and the same recipe written again (by another writer, with
// other engine settings) the same id and the same bytes.
TEST_P(QLBankWriterIdTest, TheBanksIdFollowsItsContent)
{
    std::string error;
    // The first bank uses the fixture's settings and the second uses `other`, so a matching id
    // shows the engine settings do not enter it.
    ASSERT_TRUE(idRecipe(settings.get()).write(path, error)) << error;
    QLPatchBuilderSettings other;
    QLBankWriter changed = idRecipe(other.get());
    // An empty std::function means the second bank is the unchanged recipe.
    if (GetParam().change)
        GetParam().change(changed, other.get());
    const juce::File second = scratch.file("second.ql_bnbank");
    ASSERT_TRUE(changed.write(second, error)) << error;
    const QLUniqueId first = idOf(path);
    // A nullified id serves as the reference: a written bank must never carry it.
    QLUniqueId none;
    none.nullify();
    EXPECT_FALSE(first.isEqualTo(none));
    EXPECT_EQ(idOf(second).isEqualTo(first), GetParam().sameId);
    if (GetParam().sameId)
    {
        juce::MemoryBlock a, b;
        path.loadFileAsData(a);
        second.loadFileAsData(b);
        EXPECT_TRUE(a == b) << "the same recipe writes the same bytes";
    }
}

// Each row differs from idRecipe in one thing only: the patch in slot 0, an extra slot 9, the keys
// moved to slot 2, a slot's description, the bank's description or the bank's name.
INSTANTIATE_TEST_SUITE_P(
    Rows, QLBankWriterIdTest,
    ::testing::Values(
        IdRow{"TheSameRecipe", {}, true},
        IdRow{"AnotherPatchUnderTheSameName",
              [](QLBankWriter& w, const QLRenderEngineAttributes* e) {
                  // The writer is rebuilt instead of changed because addSlot refuses a slot
                  // already taken, so slot 0 cannot be given another patch in place.
                  w = QLBankWriter("Demo", "quorlane");
                  w.setBankInfo("patches to start with", "demo", {});
                  w.addSlot(0, "Tone", "a sine", QLDemoPatches::demoOscillator(e), "tone");
                  w.addSlot(1, "Keys", "a voice", QLDemoPatches::midiKeyVoice(e), "keys");
              },
              false},
        IdRow{"ASlotAdded",
              [](QLBankWriter& w, const QLRenderEngineAttributes* e) {
                  // Slot 9 is free in idRecipe, so this addSlot is accepted on top of the recipe.
                  w.addSlot(9, "Pad", "", QLDemoPatches::oscillator(e));
              },
              false},
        IdRow{"APatchInAnotherSlot",
              [](QLBankWriter& w, const QLRenderEngineAttributes* e) {
                  w = QLBankWriter("Demo", "quorlane");
                  w.setBankInfo("patches to start with", "demo", {});
                  w.addSlot(0, "Tone", "a sine", QLDemoPatches::oscillator(e), "tone");
                  w.addSlot(2, "Keys", "a voice", QLDemoPatches::midiKeyVoice(e), "keys");
              },
              false},
        IdRow{"ASlotsDescription",
              [](QLBankWriter& w, const QLRenderEngineAttributes* e) {
                  w = QLBankWriter("Demo", "quorlane");
                  w.setBankInfo("patches to start with", "demo", {});
                  w.addSlot(0, "Tone", "a sine wave", QLDemoPatches::oscillator(e), "tone");
                  w.addSlot(1, "Keys", "a voice", QLDemoPatches::midiKeyVoice(e), "keys");
              },
              false},
        IdRow{"TheBanksDescription",
              [](QLBankWriter& w, const QLRenderEngineAttributes*) { w.setBankInfo("other patches", "demo", {}); },
              false},
        IdRow{"TheBanksName",
              [](QLBankWriter& w, const QLRenderEngineAttributes* e) {
                  // Only the bank's name differs; every slot is the same.
                  w = idRecipe(e, "Starter");
              },
              false}),
    [](const ::testing::TestParamInfo<IdRow>& info) { return std::string(info.param.name); });

}   // namespace bank_writer_test
}   // namespace quorlane
