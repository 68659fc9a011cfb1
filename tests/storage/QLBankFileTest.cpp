/*
 * Tests a bank file: a compartment file holding one bank metadata record followed by 64 patch
 * slots, each a metadata record and a data block. A fixture creates a fresh bank before every
 * test, and alter() edits it through a plain QLFilePacker to stand in for a damaged file. The
 * tests check the new file's exact bytes, reads and writes per slot, refused and failed writes,
 * and load failures. Damaged banks are covered by a parameterised suite that drives the repair
 * question through a scripted prompter and checks each answer's effect on the file.
 */
#include "storage/QLBankFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/QLException.h"
#include "core/QLMetaData.h"
#include "core/QLString.h"
#include "tests/storage/QLFilePackerTestSupport.h"
#include "tests/storage/QLStorageTestSupport.h"

namespace quorlane {
namespace bank_file_test {

// Short aliases for the three compartment keys a bank holds, in the order counts() reports them.
constexpr std::uint32_t kMeta = QLBankFile::kKeyBankMetadata;
constexpr std::uint32_t kPatchMeta = QLBankFile::kKeyPatchMetadata;
constexpr std::uint32_t kPatchData = QLBankFile::kKeyPatchData;

// Returns "" when the name has no storage, so unnamed and empty-named metadata compare alike.
std::string nameOf(const QLSmartPtr<QLMetaData>& metadata)
{
    const QLSmartPtr<QLString> name = metadata->getName();
    return name->getStorage() != nullptr ? name->getStorage() : "";
}

// Builds fresh metadata with only its name set, for use as a write argument.
QLSmartPtr<QLMetaData> named(const char* name)
{
    QLSmartPtr<QLMetaData> metadata(new QLMetaData());
    metadata->setName(QLString(name));
    return metadata;
}

class QLBankFileTest : public ::testing::Test
{
protected:
    // A failed assertion here aborts the test, so every test body starts from a newly created
    // bank.
    void SetUp() override { ASSERT_EQ(QLBankFile().createFile(path), QLRESULT_OK); }

    /** Changes the bank through the plain compartment file, as a damaged or foreign file would
        have it. */
    void alter(const std::function<void(QLFilePacker&)>& change)
    {
        // Loading through the base packer skips the bank's own checks and repair, so the damage
        // lands exactly as written; later tests read it back from the file.
        QLFilePacker raw;
        ASSERT_EQ(raw.loadFile(path, 1), QLRESULT_OK);
        change(raw);
    }

    // Takes the base packer so it works for QLBankFile and plain packers alike; the array starts
    // at zero, so a count the packer does not set reads 0.
    std::array<int, 3> counts(QLFilePacker& packer)
    {
        std::array<int, 3> n{};
        packer.getCompartmentCount(kMeta, n[0]);
        packer.getCompartmentCount(kPatchMeta, n[1]);
        packer.getCompartmentCount(kPatchData, n[2]);
        return n;
    }

    // Declared before path because path's initialiser asks scratch for the file.
    QLScratchFolder scratch;
    juce::File path = scratch.file("test.ql_bnbank");
    QLScriptedPrompter prompter;   // no answers: any question fails the test unless it scripts one
};

TEST_F(QLBankFileTest, NewBankHasItsLayoutSizeAndChecksum)
{
    const std::string bytes = fileBytes(path);
    const std::size_t metaBytes = QLMetaData().getRiff()->getPackedByteCount();
    // 65 counts the bank record plus 64 slot records, 64 * 1 is each slot's one-byte block, and
    // 129 is the table size checked below, on top of a fixed 40 bytes.
    EXPECT_EQ(bytes.size(), 40 + 65 * metaBytes + 64 * 1 + 129 * 24);
    EXPECT_EQ(bytes.substr(kAtMagic, 4), "knbc");
    // The checksum covers every byte after the first four.
    EXPECT_EQ(rawAt<std::uint32_t>(bytes, kAtChecksum),
              QLFilePacker::computeChecksum(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4, bytes.size() - 4));

    const auto table = rawTable(bytes);
    ASSERT_EQ(table.size(), 129u);
    EXPECT_EQ(table[0].key, kMeta);
    EXPECT_EQ(table[0].type, static_cast<std::uint32_t>(QL_COMPARTMENT_RIFF));
    for (int i = 0; i < 64; ++i)
    {
        SCOPED_TRACE(i);
        // Slot i has its metadata at entry 1 + 2i and its data right after, so slot 0 uses entries
        // 1 and 2 and slot 63 entries 127 and 128.
        const auto& meta = table[static_cast<std::size_t>(1 + 2 * i)];
        const auto& data = table[static_cast<std::size_t>(2 + 2 * i)];
        EXPECT_EQ(meta.key, kPatchMeta);
        EXPECT_EQ(meta.type, static_cast<std::uint32_t>(QL_COMPARTMENT_RIFF));
        EXPECT_EQ(data.key, kPatchData);
        EXPECT_EQ(data.type, static_cast<std::uint32_t>(QL_COMPARTMENT_MEMORY_BLOCK));
        EXPECT_EQ(data.size, 1u);
        EXPECT_EQ(bytes[static_cast<std::size_t>(data.offset)], '\0');
    }
}

TEST_F(QLBankFileTest, NewBankOpensWithoutAQuestionWithEmptySlotsAndDefaultMetadataOfItsOwn)
{
    QLBankFile bank;
    ASSERT_EQ(bank.loadFile(path, 1), QLRESULT_OK);
    // A freshly created bank must load without being taken for damaged.
    EXPECT_EQ(prompter.questions.size(), 0u);
    EXPECT_EQ(counts(bank), (std::array<int, 3>{1, 64, 64}));
    EXPECT_EQ(bank.getPatchCount(), 64);

    std::set<std::string> ids;
    // Reads the 16 raw bytes of the id's leaf chunk, so distinct records can be told apart through
    // a std::set.
    auto idOf = [](const QLSmartPtr<QLMetaData>& m) {
        const QLSmartPtr<QLRiffPacker> chunk = m->getId().getRiff(ql_fourcc("uuid"));
        const QLSmartPtr<QLRiffPacker> leaf = chunk->getTaggedChild(ql_fourcc("uuid"), 0);
        return std::string(reinterpret_cast<const char*>(leaf->getData()), 16);
    };
    const QLSmartPtr<QLMetaData> bankMeta = bank.getBankMetadata();
    EXPECT_EQ(nameOf(bankMeta), "");
    ids.insert(idOf(bankMeta));
    for (int i = 0; i < 64; ++i)
    {
        SCOPED_TRACE(i);
        const juce::MemoryBlock data = bank.getPatchData(i);
        ASSERT_EQ(data.getSize(), 1u);
        EXPECT_EQ(data[0], 0);
        const QLSmartPtr<QLMetaData> meta = bank.getPatchMetadata(i);
        EXPECT_EQ(nameOf(meta), "");
        EXPECT_FALSE(meta->getLocked());
        ids.insert(idOf(meta));
    }
    // 65 distinct ids: one for the bank and one for each of the 64 slots.
    EXPECT_EQ(ids.size(), 65u) << "every slot's default metadata has an id of its own";
}

TEST_F(QLBankFileTest, MetadataWritesReadBackAndTouchOnlyTheirSlot)
{
    QLBankFile bank;
    ASSERT_EQ(bank.loadFile(path, 1), QLRESULT_OK);
    EXPECT_TRUE(bank.setBankMetadata(named("Bank")));
    EXPECT_TRUE(bank.setPatchMetadata(5, named("Five")));
    EXPECT_TRUE(bank.setPatchMetadata(63, named("Last")));

    // A second instance reads the file again, proving that each write reached disk.
    QLBankFile again;
    ASSERT_EQ(again.loadFile(path, 1), QLRESULT_OK);
    EXPECT_EQ(nameOf(again.getBankMetadata()), "Bank");
    EXPECT_EQ(nameOf(again.getPatchMetadata(5)), "Five");
    EXPECT_EQ(nameOf(again.getPatchMetadata(63)), "Last");
    // Slot 4 is untouched, and slot 5's data keeps its one byte: writing metadata leaves the data
    // block alone.
    EXPECT_EQ(nameOf(again.getPatchMetadata(4)), "");
    EXPECT_EQ(again.getPatchData(5).getSize(), 1u);
}

TEST_F(QLBankFileTest, SlotsOutsideTheBankAreNeitherReadNorWritten)
{
    QLFaultyFileSystem files;
    QLBankFile bank(files);
    ASSERT_EQ(bank.loadFile(path, 1), QLRESULT_OK);
    const std::string before = fileBytes(path);
    // Set after the load, so any out-of-range call that touched the file would throw instead of
    // quietly returning.
    files.failOpenInput = true;   // any read of the file would throw now
    // Below zero, one past the last slot, and far past it.
    for (int i : {-1, 64, 1000})
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(nameOf(bank.getPatchMetadata(i)), "");
        EXPECT_EQ(bank.getPatchData(i).getSize(), 0u);
        EXPECT_FALSE(bank.setPatchMetadata(i, named("x")));
    }
    // Null metadata is refused for a slot and for the bank alike.
    EXPECT_FALSE(bank.setPatchMetadata(0, QLSmartPtr<QLMetaData>()));
    EXPECT_FALSE(bank.setBankMetadata(QLSmartPtr<QLMetaData>()));
    EXPECT_TRUE(sameBytes(fileBytes(path), before));
}

TEST_F(QLBankFileTest, AWriteToAMissingSlotIsAFailure)
{
    alter([](QLFilePacker& raw) {
        // An empty block of size 0 drops the compartment, leaving slot 63 without metadata and the
        // bank without its record.
        ASSERT_EQ(raw.changeCompartment(kPatchMeta, 63, QL_COMPARTMENT_RIFF, juce::MemoryBlock(), 0), QLRESULT_OK);
        ASSERT_EQ(raw.changeCompartment(kMeta, 0, QL_COMPARTMENT_RIFF, juce::MemoryBlock(), 0), QLRESULT_OK);
    });
    QLBankFile bank;
    // Calling the base load opens the damaged layout without the bank's check and repair question.
    ASSERT_EQ(bank.QLFilePacker::loadFile(path, 1), QLRESULT_OK);   // opened as it is, not repaired
    const std::string before = fileBytes(path);
    EXPECT_FALSE(bank.setPatchMetadata(63, named("x")));
    EXPECT_FALSE(bank.setBankMetadata(named("x")));
    EXPECT_TRUE(sameBytes(fileBytes(path), before));
    // Slot 62 still has its metadata, so the failure is limited to the missing slot.
    EXPECT_TRUE(bank.setPatchMetadata(62, named("x")));
}

TEST_F(QLBankFileTest, FailedWritesReportFailureAndKeepTheBank)
{
    QLFaultyFileSystem files;
    QLBankFile bank(files);
    ASSERT_EQ(bank.loadFile(path, 1), QLRESULT_OK);
    const std::string before = fileBytes(path);
    // Each fault makes the write fail; reset() clears it before the next one is set.
    files.failRename = true;
    EXPECT_FALSE(bank.setBankMetadata(named("x")));
    EXPECT_FALSE(bank.setPatchMetadata(3, named("x")));
    files.reset();
    // A disk limit far below the bank's size makes the rewrite fail for lack of space.
    files.diskBytes = 1000;
    EXPECT_FALSE(bank.setPatchMetadata(3, named("x")));
    files.reset();
    EXPECT_TRUE(sameBytes(fileBytes(path), before));

    files.failFinish = true;
    try
    {
        bank.createFile(path);
        ADD_FAILURE() << "created";
    }
    catch (const QLException& e)
    {
        // Creation reports its failure by throwing rather than through its return value.
        EXPECT_EQ(e.getCode(), 13);
    }
    EXPECT_TRUE(sameBytes(fileBytes(path), before));
    // A failed create leaves the old bank byte for byte and no other file in the folder.
    EXPECT_EQ(scratch.fileNames(), std::vector<std::string>{"test.ql_bnbank"});
}

TEST_F(QLBankFileTest, CreatingOverAnotherBankStartsAfresh)
{
    {
        // Scoped so this bank is gone before the file is created again over it.
        QLBankFile bank;
        ASSERT_EQ(bank.loadFile(path, 1), QLRESULT_OK);
        ASSERT_TRUE(bank.setPatchMetadata(0, named("Old")));
    }
    QLBankFile bank;
    ASSERT_EQ(bank.createFile(path), QLRESULT_OK);
    // The name written before is gone: createFile writes a new bank and does not merge with the
    // old one.
    EXPECT_EQ(nameOf(bank.getPatchMetadata(0)), "");
    EXPECT_EQ(counts(bank), (std::array<int, 3>{1, 64, 64}));
}

TEST_F(QLBankFileTest, AFileThatIsNotABankIsRefusedBeforeAnyRepairIsOffered)
{
    QLFilePacker other;
    const juce::File foreign = scratch.file("foreign");
    // A compartment file with only a patch data block and no bank layout.
    buildCompartmentFile(other, foreign, {{kPatchData, "x"}});
    const std::string before = fileBytes(foreign);
    QLBankFile bank;
    EXPECT_EQ(bank.loadFile(foreign, 1), QLRESULT_BAD_DATA);
    EXPECT_EQ(bank.getLoadedFile(), juce::File());
    // The refused load leaves no file loaded and no magic number.
    EXPECT_EQ(bank.getMagicNumber(), 0u);
    EXPECT_EQ(prompter.questions.size(), 0u);
    EXPECT_TRUE(sameBytes(fileBytes(foreign), before));
}

TEST_F(QLBankFileTest, LoadFailuresOfTheFileAreReturnedUnchanged)
{
    QLBankFile bank;
    EXPECT_EQ(bank.loadFile(scratch.file("missing"), 1), QLRESULT_NOT_FOUND);
    const juce::File stub = scratch.file("stub");
    writeFileBytes(stub, "knbc");
    // The stub holds only four bytes.
    EXPECT_EQ(bank.loadFile(stub, 1), QLRESULT_BAD_DATA);   // too short to have a bank's header
    EXPECT_EQ(prompter.questions.size(), 0u);

    // A bank whose bytes do not match their checksum is bad data, refused unasked: no repair
    // can tell which bytes changed. It is left as it is.
    std::string bytes = fileBytes(path);
    // Flips the low bit of one byte well inside the file, so the layout still parses but the
    // checksum no longer matches.
    bytes[200] = static_cast<char>(bytes[200] ^ 1);
    writeFileBytes(path, bytes);
    EXPECT_EQ(bank.loadFile(path, 1), QLRESULT_BAD_DATA);
    EXPECT_TRUE(prompter.questions.empty());
    // The damage description names the checksum, and the stream output shows it if the check
    // fails.
    EXPECT_NE(bank.getDamage().indexOf("checksum"), -1) << bank.getDamage();
    EXPECT_EQ(bank.getLoadedFile(), juce::File());
    EXPECT_TRUE(sameBytes(fileBytes(path), bytes));
}

//==== damage and repair ====

TEST_F(QLBankFileTest, RepairKeepsSurplusAsideReadableSoTheQuestionComesOnce)
{
    // A second bank record, and two slots beyond the last, each with bytes of its own.
    alter([](QLFilePacker& raw) {
        // Surplus: a second bank record at index 1, a slot metadata record at 64, and data blocks
        // at 64 and 65.
        ASSERT_EQ(raw.insertRiffPacker(kMeta, 1, named("spare bank")->getRiff()), QLRESULT_OK);
        ASSERT_EQ(raw.insertRiffPacker(kPatchMeta, 64, named("spare slot")->getRiff()), QLRESULT_OK);
        ASSERT_EQ(raw.insertMemoryBlock(kPatchData, 64, blockOf("first extra")), QLRESULT_OK);
        ASSERT_EQ(raw.insertMemoryBlock(kPatchData, 65, blockOf("second extra")), QLRESULT_OK);
    });
    // Only one answer is scripted, so the three opens below can ask at most once without failing.
    prompter.answer(true);
    for (int open = 0; open < 3; ++open)
    {
        SCOPED_TRACE(open);
        QLBankFile bank;
        ASSERT_EQ(bank.loadFile(path, 1), QLRESULT_OK);
        EXPECT_EQ(counts(bank), (std::array<int, 3>{1, 64, 64}));
        // The bank keeps the record at index 0, which has no name; the spare named record is the
        // one moved aside.
        EXPECT_EQ(nameOf(bank.getBankMetadata()), "");
        // The surplus is still in the file, in its order, under keys of its own.
        juce::MemoryBlock block;
        ASSERT_EQ(bank.getCompartmentAsBlock(QLBankFile::kKeySurplusPatchData, 0, block), QLRESULT_OK);
        EXPECT_EQ(block.toString(), "first extra");
        ASSERT_EQ(bank.getCompartmentAsBlock(QLBankFile::kKeySurplusPatchData, 1, block), QLRESULT_OK);
        EXPECT_EQ(block.toString(), "second extra");
        QLSmartPtr<QLRiffPacker> tree;
        ASSERT_EQ(bank.getCompartmentAsRiffPacker(QLBankFile::kKeySurplusBankMetadata, 0, tree), QLRESULT_OK);
        QLSmartPtr<QLMetaData> spare(new QLMetaData());
        spare->setRiff(tree);
        EXPECT_EQ(nameOf(spare), "spare bank");
        ASSERT_EQ(bank.getCompartmentAsRiffPacker(QLBankFile::kKeySurplusPatchMetadata, 0, tree), QLRESULT_OK);
    }
    // The first repair leaves a file that checks as intact, so the later opens ask nothing.
    EXPECT_EQ(prompter.questions.size(), 1u);
}

// Two programs open the same damaged bank and both repair it, the first also naming a slot in
// between: the second repair finds the bank repaired, adds nothing more and keeps the name.
TEST_F(QLBankFileTest, TwoRepairsOfOneDamagedBankRepairItOnceAndKeepTheOthersWrite)
{
    // Drops slot 63's data block, leaving 63 data compartments.
    alter([](QLFilePacker& raw) { ASSERT_EQ(raw.changeCompartment(kPatchData, 63, QL_COMPARTMENT_MEMORY_BLOCK, {}, 0), QLRESULT_OK); });
    QLBankFile first;
    QLBankFile second;
    for (QLBankFile* bank : {&first, &second})
    {
        // Both instances read the damaged bank before either repairs it.
        ASSERT_EQ(bank->QLFilePacker::loadFile(path, 1), QLRESULT_OK);   // read, not yet repaired
        ASSERT_EQ(counts(*bank), (std::array<int, 3>{1, 64, 63}));
    }
    ASSERT_EQ(first.repair(), QLRESULT_OK);
    ASSERT_TRUE(first.setPatchMetadata(5, named("the first's")));
    // The second repair runs after the first instance's write and must neither add compartments
    // again nor lose slot 5's name.
    ASSERT_EQ(second.repair(), QLRESULT_OK);
    QLBankFile reopened;
    // A plain load must succeed with no question; any leftover damage would consume a missing
    // answer.
    ASSERT_EQ(reopened.loadFile(path, 1), QLRESULT_OK) << "the repaired bank is damaged or asks again";
    EXPECT_EQ(counts(reopened), (std::array<int, 3>{1, 64, 64}));
    EXPECT_EQ(nameOf(reopened.getPatchMetadata(5)), "the first's");
}

// One damaged layout for the parameterised suite, with the counts and slot 10 name expected once
// it is repaired.
struct DamageCase
{
    const char* name;
    std::function<void(QLFilePacker&)> damage;
    std::array<int, 3> afterRepair;   // counts of 'meta', 'pmta', 'pdat' once repaired
    const char* slotTen;              // the name slot 10 has afterwards
};

// Inherits the base fixture, so each case starts from a newly created bank before its damage is
// applied.
class QLBankFileDamage : public QLBankFileTest, public ::testing::WithParamInterface<DamageCase>
{
};

TEST_P(QLBankFileDamage, AsksAndNoLeavesTheFileUnloadedAndUnchanged)
{
    alter(GetParam().damage);
    const std::string damaged = fileBytes(path);
    prompter.answer(false);
    QLBankFile bank;
    // Answering no gives a result of its own, not a plain failure.
    EXPECT_EQ(bank.loadFile(path, 1), QLRESULT_DECLINED);
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_EQ(prompter.questions[0].title, "Bank File Damaged");
    // The question names the file and says how it is damaged.
    const std::string& message = prompter.questions[0].message;
    // rfind at position 0 tests that the message starts with this text, which includes the file's
    // full path.
    EXPECT_EQ(message.rfind("The bank file you are trying to load appears to be damaged.  Would you like Brennoval to "
                            "attempt repair?\n\n"
                                + path.getFullPathName().toStdString() + "\nIt holds ",
                            0),
              0u)
        << message;
    EXPECT_EQ(bank.getLoadedFile(), juce::File());
    EXPECT_TRUE(sameBytes(fileBytes(path), damaged));
}

TEST_P(QLBankFileDamage, YesRepairsWhatIsMissingAtTheEnd)
{
    alter(GetParam().damage);
    prompter.answer(true);
    QLBankFile bank;
    ASSERT_EQ(bank.loadFile(path, 1), QLRESULT_OK);
    EXPECT_EQ(counts(bank), GetParam().afterRepair);

    QLFilePacker reread;
    ASSERT_EQ(reread.loadFile(path, 1), QLRESULT_OK);
    // Rereading through a plain packer confirms that the repair was written to disk and not just
    // held in memory.
    EXPECT_EQ(counts(reread), GetParam().afterRepair);
    // A slot that was there keeps its metadata, whatever was added.
    EXPECT_EQ(nameOf(bank.getPatchMetadata(10)), GetParam().slotTen);
}

// Nobody to ask (none installed, or a box that cannot be shown now) is told apart from "No",
// so that the bank list keeps the bank and asks again.
TEST_P(QLBankFileDamage, WithNobodyToAskTheBankIsKeptAsItIsAndNotDeclined)
{
    alter(GetParam().damage);
    const std::string damaged = fileBytes(path);
    {
        // install returns the prompter it replaces, and that prompter is put back afterwards so
        // later tests still have the scripted one.
        QLPrompter* scripted = QLPrompter::install(nullptr);
        QLBankFile bank;
        EXPECT_EQ(bank.loadFile(path, 1), QLRESULT_NOT_READY);
        QLPrompter::install(scripted);
        EXPECT_EQ(bank.getLoadedFile(), juce::File());
    }
    {
        prompter.askable = false;
        QLBankFile bank;
        EXPECT_EQ(bank.loadFile(path, 1), QLRESULT_NOT_READY);
        EXPECT_EQ(bank.getLoadedFile(), juce::File());
        // A prompter that cannot ask now counts the question as pending instead of recording an
        // answer.
        EXPECT_EQ(prompter.pending, 1);
    }
    // Neither way records a question, and the damaged file is left as it was.
    EXPECT_TRUE(prompter.questions.empty());
    EXPECT_TRUE(sameBytes(fileBytes(path), damaged));
}

TEST_P(QLBankFileDamage, ARepairThatCannotBeWrittenLoadsNothingAndKeepsTheFile)
{
    alter(GetParam().damage);
    const std::string damaged = fileBytes(path);
    prompter.answer(true);
    QLFaultyFileSystem files;
    QLBankFile bank(files);
    // A disk limit too small for the repaired bank, so writing the repair fails after the yes
    // answer.
    files.diskBytes = 2000;
    EXPECT_EQ(bank.loadFile(path, 1), QLRESULT_FAILED);
    EXPECT_EQ(bank.getLoadedFile(), juce::File());
    EXPECT_TRUE(sameBytes(fileBytes(path), damaged));
}

// Reads the count again each round because each removal shortens the list; removing 20 from 64
// drops indices 63 down to 44.
void removeLast(QLFilePacker& raw, std::uint32_t key, int n)
{
    for (int k = 0; k < n; ++k)
    {
        int count = 0;
        raw.getCompartmentCount(key, count);
        ASSERT_EQ(raw.changeCompartment(key, count - 1, QL_COMPARTMENT_MEMORY_BLOCK, juce::MemoryBlock(), 0), QLRESULT_OK);
    }
}

void nameSlotTen(QLFilePacker& raw)
{
    // Names slot 10 so a repair can be checked for keeping a slot that was present.
    ASSERT_EQ(raw.replaceCompartmentRiff(kPatchMeta, 10, named("Ten")->getRiff()), QLRESULT_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLBankFileDamage,
    ::testing::Values(
        DamageCase{"OnePatchDataMissing",
                   [](QLFilePacker& raw) {
                       nameSlotTen(raw);
                       removeLast(raw, kPatchData, 1);
                   },
                   {1, 64, 64},
                   "Ten"},
        DamageCase{"SlotsMissing",
                   [](QLFilePacker& raw) {
                       nameSlotTen(raw);
                       // Leaves 44 metadata records and 34 data blocks; slot 10 lies below both
                       // cuts and survives.
                       removeLast(raw, kPatchMeta, 20);
                       removeLast(raw, kPatchData, 30);
                   },
                   {1, 64, 64},
                   "Ten"},
        DamageCase{"BankMetadataMissing",
                   [](QLFilePacker& raw) {
                       nameSlotTen(raw);
                       removeLast(raw, kMeta, 1);
                   },
                   {1, 64, 64},
                   "Ten"},
        DamageCase{"EverythingMissing",
                   [](QLFilePacker& raw) {
                       removeLast(raw, kMeta, 1);
                       removeLast(raw, kPatchMeta, 64);
                       removeLast(raw, kPatchData, 64);
                   },
                   {1, 64, 64},
                   ""},
        // Surplus compartments go aside under keys of their own: the bank checks as intact.
        DamageCase{"TwoBankMetadata",
                   [](QLFilePacker& raw) {
                       nameSlotTen(raw);
                       ASSERT_EQ(raw.insertRiffPacker(kMeta, 1, QLMetaData().getRiff()), QLRESULT_OK);
                   },
                   {1, 64, 64},
                   "Ten"},
        DamageCase{"SlotsBeyondTheLastAndOneMissing",
                   [](QLFilePacker& raw) {
                       nameSlotTen(raw);
                       ASSERT_EQ(raw.insertRiffPacker(kPatchMeta, 64, QLMetaData().getRiff()), QLRESULT_OK);
                       removeLast(raw, kPatchData, 1);
                   },
                   {1, 64, 64},
                   "Ten"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

}   // namespace bank_file_test
}   // namespace quorlane
