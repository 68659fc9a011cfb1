// The bank file manager: its banks, their selection and the slots of the selected bank.

#include "storage/QLBankFileManager.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include "core/QLException.h"
#include "core/QLRiffPacker.h"
#include "core/QLString.h"
#include "storage/QLBankFileManagerSupport.h"
#include "storage/QLOutsideText.h"
#include "storage/QLPrompter.h"

namespace quorlane {

using namespace bank_file_manager;

namespace {

// Root id of the packed image that getFileBlockFromBankPatch builds from a slot's data and
// metadata.
constexpr std::uint32_t kImageRootId = ql_fourcc("RIFF");
// The children copied from a slot's patch tree into that image, in this order; a child the tree
// lacks adds nothing.
constexpr std::uint32_t kPatchChildren[] = {ql_fourcc("data"), ql_fourcc("pcom"), ql_fourcc("pane")};

// The loaders' code for bad data, carried by the exceptions whose message the user sees.
constexpr QLERROR kErrorBadData = QLERROR_BAD_DATA;

// Shown with the path and a cause through naming when a bank's file cannot be reopened or written.
const char* const kFailedToAccess = "Failed to access.  File moved?";
const char* const kFileIoTitle = "File I/O Exception";
const char* const kReadOnly = "It is read-only: the change was not saved.";

}   // namespace

namespace bank_file_manager {

// Told by insertFile when the list already holds kMaxBanks banks; nothing is opened or created
// then.
const char* const kListFull = "The bank list is full.";

// Cause text for a full list, for example a count of 300 reads "It names 300 banks; a bank list
// holds at most " followed by kMaxBanks.
juce::String listFullCause(std::int64_t banks)
{
    return "It names " + juce::String(banks) + " banks; a bank list holds at most "
           + juce::String(QLBankFileManager::kMaxBanks) + ".";
}

// The size is divided by 2^20 and shown with one decimal, so 3,670,016 bytes read "3.5 MiB"; the
// limit is shifted right by 20, so a limit that is not a whole number of MiB is shown rounded
// down.
juce::String listTooLargeCause(std::int64_t bytes)
{
    return "It takes " + juce::String(static_cast<double>(bytes) / (1 << 20), 1) + " MiB; a bank list takes at most "
           + juce::String(QLBankFileManager::kMaxListFileBytes >> 20) + " MiB.";
}

// Builds the prompt text: the message, a blank line, the full path, and the cause on a line of its
// own only when it is not empty.
juce::String naming(const juce::String& message, const juce::File& file, const juce::String& cause)
{
    juce::String text = message + "\n\n" + file.getFullPathName();
    if (cause.isNotEmpty())
        text += "\n" + cause;
    return text;
}

// The checks run in order and the first that fails names the cause; a failed stat counts as a
// missing file unless errno is EACCES, which means a folder on the path blocks the lookup.
juce::String unopenableCause(const juce::File& file)
{
    const juce::String path = file.getFullPathName();
    struct stat info
    {};
    if (path.isEmpty())
        return "The file does not exist.";
    if (::stat(path.toRawUTF8(), &info) != 0)
        return errno == EACCES ? "A folder on its way cannot be entered: permission denied."
                               : "The file does not exist.";
    if (S_ISDIR(info.st_mode))
        return "It is a folder, not a file.";
    if (!S_ISREG(info.st_mode))
        return "It is not a regular file.";
    if (::access(path.toRawUTF8(), R_OK) != 0)
        return "It cannot be read: permission denied.";
    return "It could not be opened.";
}

// A file that is absent, unreadable by stat or not a regular file is not read-only here, so its
// real cause is reported elsewhere; otherwise it is read-only with no write bit set, or when the
// process may not write the file or the folder that holds its link target.
bool isReadOnlyFile(const juce::File& file)
{
    const juce::String path = file.getFullPathName();
    struct stat info
    {};
    if (path.isEmpty() || ::stat(path.toRawUTF8(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;   // not there: another cause, reported as such
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    // The new version is renamed into the folder of the file a link leads to.
    return ::access(path.toRawUTF8(), W_OK) != 0
           || ::access(QLFileSystem::resolveLinks(file).getParentDirectory().getFullPathName().toRawUTF8(), W_OK) != 0;
}

// A block longer than the int32 length the packer takes cannot be passed on, so it gets a node
// built from no bytes; verify is passed on as 1 or 0.
Chunk parseTree(const juce::MemoryBlock& bytes, bool verify)
{
    if (bytes.getSize() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return Chunk(new QLRiffPacker(static_cast<const std::uint8_t*>(nullptr), 0, 0));   // an invalid node
    return Chunk(new QLRiffPacker(static_cast<const std::uint8_t*>(bytes.getData()),
                                  static_cast<std::int32_t>(bytes.getSize()), verify ? 1 : 0));
}

}   // namespace bank_file_manager

//==== the wrappers ====

QLBankFileManager::QLBankFile_wrapper::QLBankFile_wrapper(QLFileSystem& files) : bank(files)
{
}

QLBankFileManager::QLBankFile_wrapper::~QLBankFile_wrapper() = default;

QLBankFileManager::QLPatch_wrapper::~QLPatch_wrapper() = default;

//==== construction ====

QLBankFileManager::QLBankFileManager(QLFileSystem& fileSystem) : files(&fileSystem)
{
    banks.setFillerItem(Bank());
    // Every slot holds a wrapper from the start, so the slot accessors can index 0 to
    // kPatchCount-1 without testing the list's size.
    for (int i = 0; i < kPatchCount; ++i)
        slots.setItemAt(i, QLSmartPtr<QLPatch_wrapper>(new QLPatch_wrapper()));
}

QLBankFileManager::~QLBankFileManager() = default;

QLBankFileManager::Bank QLBankFileManager::bankAt(int i) const
{
    // An index outside the list gives an empty Bank, which is why every caller tests the pointer
    // before using it.
    return i >= 0 && i < banks.getCount() ? banks.getItems()[static_cast<std::size_t>(i)] : Bank();
}

//==== banks ====

bool QLBankFileManager::insertFile(int index, const juce::File& file)
{
    if (banks.getCount() >= kMaxBanks)
    {
        QLPrompter::tell("Bank Load Failure", naming(kListFull, listFile, listFullCause(banks.getCount())));
        return false;
    }
    // Out-of-range positions are pinned to the list, so -5 inserts first and any index past the
    // end appends.
    const int position = std::clamp(index, 0, banks.getCount());
    try
    {
        // A path with no file becomes a new bank first; createNewBankFile throws QLException when
        // it cannot, which the handler below reports.
        if (!file.exists())
            createNewBankFile(file);
        Bank bank(new QLBankFile_wrapper(*files));
        bank->file = file;
        Problem problem;
        // A bank that does not open is never listed; the slot list is rebuilt for the current
        // selection before the user is told why.
        if (open(*bank, problem) != OpenOutcome::kOpened)
        {
            resetPatchList();
            QLPrompter::tell("Bank Load Failure", naming(problem.message, file, problem.cause));
            return false;
        }
        // The new bank starts unselected and joins the list only after a successful open; saveAll
        // then writes the list.
        bank->selected = 0;
        adoptFileId(*bank);
        banks.insertItemAt(position, bank);
    }
    catch (const QLException& e)
    {
        resetPatchList();
        // The exception's own text is the message; the cause says read-only only when
        // isReadOnlyFile finds it so.
        QLPrompter::tell("Bank Load Failure", naming(ql_textFromBytes(e.getMessageText()), file,
                                                     isReadOnlyFile(file) ? "It is read-only." : juce::String()));
        return false;
    }
    return saveAll();
}

// Writes a fresh bank, then gives it metadata named after the file without its extension, so
// "Drums.ql_bnbank" is named "Drums"; failures leave by exception, so a return always answers 1.
int QLBankFileManager::createNewBankFile(const juce::File& file)
{
    QLBankFile bank(*files);
    bank.createFile(file);
    QLSmartPtr<QLMetaData> metadata(new QLMetaData());
    metadata->setName(QLString(file.getFileNameWithoutExtension().toRawUTF8()));
    metadata->setAuthor(QLString(""));
    metadata->setLastModDate();
    metadata->setDescription(QLString(""));
    if (!bank.setBankMetadata(metadata))
        throw QLException(13, "Could not write to file");
    return 1;
}

// An index outside the list still saves the list, then answers false.
bool QLBankFileManager::deleteFile(int i)
{
    if (i < 0 || i >= banks.getCount())
    {
        saveAll();
        return false;
    }
    // mirrored is a raw pointer to the bank the slots were built from; clearing it before removal
    // keeps it from naming a removed bank, so refreshMirror rebuilds the slots when one selected
    // bank remains.
    if (mirrored == banks.getItems()[static_cast<std::size_t>(i)].get())
        mirrored = nullptr;
    banks.removeItemAt(i);
    refreshMirror();
    return saveAll();
}

// Each pass moves every selected bank one place, toward the front for negative n and toward the
// back otherwise; n is negated in 64 bits so the lowest int cannot overflow, and passes stop at
// the bank count, since no bank moves further.
bool QLBankFileManager::moveSelectedBanks(int n)
{
    const int count = banks.getCount();
    const auto passes = static_cast<int>(std::min<std::int64_t>(n < 0 ? -std::int64_t{n} : std::int64_t{n}, count));
    auto selectedAt = [this](int k) { return banks.getItems()[static_cast<std::size_t>(k)]->selected != 0; };
    for (int pass = 0; pass < passes; ++pass)
    {
        if (n < 0)
        {
            // Scanning forward moves a block as one: [A, B*, C*, D] with n = -1 swaps at 0 giving
            // [B*, A, C*, D], then at 1 giving [B*, C*, A, D]; selected banks already at the front
            // stay put.
            for (int k = 0; k + 1 < count; ++k)
                if (!selectedAt(k) && selectedAt(k + 1))
                    banks.swap(k, k + 1);
        }
        else
        {
            // Scanning backward does the same toward the end: [A*, B*, C] with n = 1 swaps at 1
            // giving [A*, C, B*], then at 0 giving [C, A*, B*].
            for (int k = count - 2; k >= 0; --k)
                if (selectedAt(k) && !selectedAt(k + 1))
                    banks.swap(k, k + 1);
        }
    }
    return saveAll();
}

int QLBankFileManager::getFileCount() const
{
    return banks.getCount();
}

juce::File QLBankFileManager::getFile(int i) const
{
    const Bank bank = bankAt(i);
    return bank ? bank->file : juce::File();
}

QLSmartPtr<QLMetaData> QLBankFileManager::getBankMetadata(int i) const
{
    const Bank bank = bankAt(i);
    return bank ? bank->metadata : QLSmartPtr<QLMetaData>();
}

bool QLBankFileManager::getBankFileLoaded(const juce::File& file) const
{
    return std::any_of(banks.getItems().begin(), banks.getItems().end(),
                       [&file](const Bank& bank) { return bank->file == file; });
}

bool QLBankFileManager::getBankMissing(int i) const
{
    const Bank bank = bankAt(i);
    return bank && bank->missing;
}

juce::String QLBankFileManager::getBankProblem(int i) const
{
    const Bank bank = bankAt(i);
    if (!bank || !bank->missing)
        return {};
    // Empty for a bank that is present; a missing bank with no recorded cause gets a general
    // sentence.
    return bank->cause.isNotEmpty() ? bank->cause : juce::String("It cannot be opened.");
}

QLUniqueId QLBankFileManager::getUniqueIdForBankAt(int i) const
{
    const Bank bank = bankAt(i);
    return bank ? bank->id : QLUniqueId();
}

int QLBankFileManager::getIndexForBankWithId(const QLUniqueId& id) const
{
    // The first bank whose id matches wins; -1 when none does.
    for (int i = 0; i < banks.getCount(); ++i)
        if (banks.getItems()[static_cast<std::size_t>(i)]->id.isEqualTo(id))
            return i;
    return -1;
}

bool QLBankFileManager::getBankReadOnly(int i) const
{
    const Bank bank = bankAt(i);
    return bank && isReadOnly(*bank);
}

bool QLBankFileManager::isReadOnly(const QLBankFile_wrapper& bank) const
{
    // A protected file counts as read-only only while it exists as a file, so a protected path
    // whose file is gone reports its absence instead.
    return isReadOnlyFile(bank.file)
           || (bank.file.existsAsFile()
               && std::find(protectedFiles.begin(), protectedFiles.end(), bank.file) != protectedFiles.end());
}

void QLBankFileManager::protectFile(const juce::File& file)
{
    // A file already protected is not added twice.
    if (std::find(protectedFiles.begin(), protectedFiles.end(), file) == protectedFiles.end())
        protectedFiles.push_back(file);
}

bool QLBankFileManager::saveBank(int i)
{
    const Bank bank = bankAt(i);
    if (!bank)
        return false;
    // Read-only is checked before the file is reopened, so nothing is attempted on a bank that
    // cannot take the change.
    if (isReadOnly(*bank))
    {
        QLPrompter::tell(kFileIoTitle, naming("Failed to access.", bank->file, kReadOnly));
        return false;
    }
    Problem problem;
    if (refresh(*bank, problem) != OpenOutcome::kOpened)
    {
        tellOnce(*bank, kFileIoTitle, problem);
        return false;
    }
    // Writes the bank's in-memory record, the one getBankMetadata hands out, to 'meta' index 0.
    if (!bank->bank.setBankMetadata(bank->metadata))
    {
        QLPrompter::tell(kFileIoTitle, naming(kFailedToAccess, bank->file, "The change could not be written."));
        return false;
    }
    return true;
}

//==== selection ====

int QLBankFileManager::getSelectedBankCount(int* single) const
{
    // single ends as the index of the only selected bank, -1 once a second one is found, and
    // untouched when none is: banks 2 and 5 selected give 2 and then -1, with a count of 2.
    int count = 0;
    for (int i = 0; i < banks.getCount(); ++i)
    {
        if (banks.getItems()[static_cast<std::size_t>(i)]->selected == 0)
            continue;
        if (single != nullptr)
            *single = count == 0 ? i : -1;
        ++count;
    }
    return count;
}

std::uint8_t QLBankFileManager::getBankSelected(int i) const
{
    const Bank bank = bankAt(i);
    return bank ? bank->selected : 0;
}

void QLBankFileManager::setSelectedBank(int i, std::uint8_t selected, std::uint8_t force)
{
    const Bank bank = bankAt(i);
    if (!bank)
        return;
    int before = -1;
    getSelectedBankCount(&before);
    bank->selected = selected != 0 ? 1 : 0;
    int after = -1;
    getSelectedBankCount(&after);
    // The slots are rebuilt only when the single selected bank changes or force is set: with 2 and
    // 5 selected, deselecting 5 turns -1 into 2 and rebuilds, while selecting a third leaves -1 on
    // both sides.
    if (force != 0 || before != after)
        resetPatchList();
}

void QLBankFileManager::clearBankSelection()
{
    for (const Bank& bank : banks.getItems())
        bank->selected = 0;
    clearGlobalSelect();
    resetPatchList();
}

std::uint8_t QLBankFileManager::getPatchLoaded(int i) const
{
    // Slot flags mean something only while exactly one bank is selected; otherwise every slot
    // answers 0.
    if (i < 0 || i >= kPatchCount || getSelectedBankCount(nullptr) != 1)
        return 0;
    return slots.getItems()[static_cast<std::size_t>(i)]->loaded;
}

std::uint8_t QLBankFileManager::getPatchSelected(int i) const
{
    if (i < 0 || i >= kPatchCount || getSelectedBankCount(nullptr) != 1)
        return 0;
    return slots.getItems()[static_cast<std::size_t>(i)]->selected;
}

int QLBankFileManager::getSelectedPatchCount(int* single) const
{
    if (getSelectedBankCount(nullptr) != 1)
        return 0;
    int count = 0;
    for (int i = 0; i < kPatchCount; ++i)
    {
        if (slots.getItems()[static_cast<std::size_t>(i)]->selected == 0)
            continue;
        if (single != nullptr)
            *single = count == 0 ? i : -1;
        ++count;
    }
    return count;
}

void QLBankFileManager::setSelectedPatch(int i, std::uint8_t selected)
{
    int bank = -1;
    if (getSelectedBankCount(&bank) == 1 && i >= 0 && i < kPatchCount)
        slots.getItems()[static_cast<std::size_t>(i)]->selected = selected != 0 ? 1 : 0;
    int slot = -1;
    getSelectedPatchCount(&slot);
    // The selection is written even when nothing changed; bank and slot stay -1 unless exactly one
    // bank and exactly one slot are selected.
    writeSelection(bank, slot);
}

void QLBankFileManager::clearPatchSelection()
{
    for (const QLSmartPtr<QLPatch_wrapper>& slot : slots.getItems())
        slot->selected = 0;
    clearGlobalSelect();
}

int QLBankFileManager::getFirstEmptyItem() const
{
    // Reads the slot list whatever the bank selection; kPatchCount means every slot holds a patch.
    for (int i = 0; i < kPatchCount; ++i)
        if (slots.getItems()[static_cast<std::size_t>(i)]->loaded == 0)
            return i;
    return kPatchCount;
}

void QLBankFileManager::clearSlots()
{
    // Each slot gets a new empty wrapper rather than having its fields cleared.
    for (QLSmartPtr<QLPatch_wrapper>& slot : slots.getItems())
        slot = QLSmartPtr<QLPatch_wrapper>(new QLPatch_wrapper());
}

void QLBankFileManager::resetPatchList()
{
    int single = -1;
    // Nothing happens unless exactly one bank is selected; that bank becomes the one the slots
    // mirror.
    if (getSelectedBankCount(&single) != 1)
        return;
    const Bank bank = bankAt(single);
    mirrored = bank.get();
    Problem problem;
    if (refresh(*bank, problem) != OpenOutcome::kOpened)
    {
        // The bank stays listed: its slots show empty until its file is back.
        clearSlots();
        tellOnce(*bank, kFileIoTitle, problem);
        return;
    }
    try
    {
        // The 64 slots are read into a separate list and swapped in only when all were read, so a
        // throw midway replaces nothing until the handler empties them.
        std::vector<QLSmartPtr<QLPatch_wrapper>> fresh;
        fresh.reserve(kPatchCount);
        for (int i = 0; i < kPatchCount; ++i)
        {
            QLSmartPtr<QLPatch_wrapper> slot(new QLPatch_wrapper());
            slot->metadata = bank->bank.getPatchMetadata(i);
            // An empty slot holds a single zero byte, so only data longer than one byte counts as
            // a loaded patch.
            slot->loaded = bank->bank.getPatchData(i).getSize() > 1 ? 1 : 0;
            fresh.push_back(slot);
        }
        slots.getItems() = std::move(fresh);
    }
    catch (const QLException& e)
    {
        // A read failure unloads the bank and marks it missing, with a cause worked out from the
        // file on disk.
        bank->bank.unloadFile();
        bank->missing = true;
        clearSlots();
        tellOnce(*bank, kFileIoTitle, {ql_textFromBytes(e.getMessageText()), unopenableCause(bank->file)});
    }
}

void QLBankFileManager::refreshMirror()
{
    int single = -1;
    // Rebuilds only when the single selected bank is not the one the slots were built from.
    if (getSelectedBankCount(&single) == 1 && bankAt(single).get() != mirrored)
        resetPatchList();
}

//==== slot contents ====

QLSmartPtr<QLMetaData> QLBankFileManager::getPatchMetadataAt(int i)
{
    int single = -1;
    if (i < 0 || i >= kPatchCount || getSelectedBankCount(&single) != 1)
        return {};
    const QLSmartPtr<QLMetaData> metadata = slots.getItems()[static_cast<std::size_t>(i)]->metadata;
    const Bank bank = bankAt(single);
    // A locked bank locks each patch read through it; the slot's own record is marked, since the
    // returned pointer is the stored one.
    if (metadata && bank->metadata && bank->metadata->getLocked())
        metadata->forceLocked(1);
    return metadata;
}

QLSmartPtr<QLMetaData> QLBankFileManager::getPatchMetadataAtBank(int bankIndex, int slot)
{
    const Bank bank = bankAt(bankIndex);
    // Empty for an index outside the list or a bank that cannot be refreshed; read errors below
    // also give an empty pointer instead of throwing.
    if (!bank || !refresh(*bank))
        return {};
    try
    {
        return bank->bank.getPatchMetadata(slot);
    }
    catch (const QLException&)
    {
        return {};
    }
}

int QLBankFileManager::setPatchMetadataAt(int i, QLSmartPtr<QLMetaData> metadata)
{
    int single = -1;
    // Answers QLRESULT_NOT_READY without exactly one selected bank, and QLRESULT_FAILED for a bad
    // slot, an empty record, a read-only file or a failed write.
    if (getSelectedBankCount(&single) != 1)
        return QLRESULT_NOT_READY;
    if (i < 0 || i >= kPatchCount || !metadata)
        return QLRESULT_FAILED;
    const Bank bank = bankAt(single);
    if (isReadOnly(*bank))
    {
        QLPrompter::tell(kFileIoTitle, naming("Failed to access.", bank->file, kReadOnly));
        return QLRESULT_FAILED;
    }
    Problem problem;
    if (refresh(*bank, problem) != OpenOutcome::kOpened || !bank->bank.setPatchMetadata(i, metadata))
    {
        // Only a file that is gone marks the bank missing; a write that fails on a file still
        // present leaves it listed as present.
        if (!bank->file.existsAsFile())
            bank->missing = true;
        QLPrompter::tell(kFileIoTitle, naming(kFailedToAccess, bank->file,
                                              problem.cause.isNotEmpty() ? problem.cause
                                                                         : juce::String("The change could not be written.")));
        return QLRESULT_FAILED;
    }
    // The bank keeps its id: sessions and presets name its patches by it.
    QLPatch_wrapper& target = *slots.getItems()[static_cast<std::size_t>(i)];
    // The slot takes the written record and is shown selected and loaded without the file being
    // read again.
    target.metadata = metadata;
    target.selected = 1;
    target.loaded = 1;
    return QLRESULT_OK;
}

juce::MemoryBlock QLBankFileManager::getBankPatchDataAt(int bankIndex, int slot)
{
    const Bank bank = bankAt(bankIndex);
    // Same shape as getPatchMetadataAtBank: an empty block for a bad bank, a failed refresh or a
    // read error.
    if (!bank || !refresh(*bank))
        return {};
    try
    {
        return bank->bank.getPatchData(slot);
    }
    catch (const QLException&)
    {
        return {};
    }
}

juce::MemoryBlock QLBankFileManager::getFileBlockFromBankPatch(const QLSmartPtr<QLMetaData>& metadata,
                                                               const juce::MemoryBlock& pdat)
{
    // The packed image is a 'RIFF' tree: the patch children found in pdat, parsed without
    // verification, then the metadata chunk last; when pdat does not parse, the image holds only
    // the metadata.
    Chunk image(new QLRiffPacker(kImageRootId));
    const Chunk patch = parseTree(pdat, false);
    if (patch->getValid())
        for (const std::uint32_t id : kPatchChildren)
            image->addChild(patch->getTaggedChild(id, 0));   // an empty pointer adds nothing
    if (metadata)
        image->addChild(metadata->getRiff());
    return QLFilePacker::packRiff(image);
}

}   // namespace quorlane
