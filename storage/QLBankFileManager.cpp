#include "storage/QLBankFileManager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "core/QLException.h"
#include "core/QLLogger.h"
#include "core/QLRiffPacker.h"
#include "core/QLString.h"
#include "storage/QLOutsideText.h"
#include "storage/QLPrompter.h"

namespace quorlane {

namespace {

using Chunk = QLSmartPtr<QLRiffPacker>;

constexpr std::uint32_t kListId = ql_fourcc("bmgr");
constexpr std::uint32_t kBankId = ql_fourcc("bank");
constexpr std::uint32_t kUuidId = ql_fourcc("uuid");
constexpr std::uint32_t kPathId = ql_fourcc("path");
constexpr std::uint32_t kMetaId = ql_fourcc("meta");
constexpr std::uint32_t kSelectedId = ql_fourcc("selc");
constexpr std::uint32_t kImageRootId = ql_fourcc("RIFF");
constexpr std::uint32_t kPatchChildren[] = {ql_fourcc("data"), ql_fourcc("pcom"), ql_fourcc("pane")};

// The loaders' code for bad data, carried by the exceptions whose message the user sees.
constexpr QLERROR kErrorBadData = QLERROR_BAD_DATA;
// The oldest bank version read: 1.0.0.
constexpr std::int64_t kOldestBankVersion = 100000;

const char* const kNotABank = "Error:  Not a bank file.";
const char* const kIncompatible = "Error:  Incompatible version.";
const char* const kNoStream = "No input stream.  File moved?";
const char* const kFailedToAccess = "Failed to access.  File moved?";
const char* const kFileIoTitle = "File I/O Exception";
const char* const kLibrarianTitle = "Bank Librarian";
const char* const kSomeFailed = "Some bank files failed to load.";
const char* const kRepairNotAsked = "The bank file is damaged and could not be repaired yet.";
const char* const kNotRepaired = "The bank file is damaged and was not repaired.";
const char* const kRepairFailed = "The bank file is damaged and could not be repaired.";
const char* const kReadOnly = "It is read-only: the change was not saved.";
const char* const kNoUsablePath = "It is not a well-formed absolute path.";

/** A message for the user: the librarian's text, then the file's full path and the cause on
    lines of their own, so that two banks of one name or a file in an unexpected place can be
    told apart. */
juce::String naming(const juce::String& message, const juce::File& file, const juce::String& cause)
{
    juce::String text = message + "\n\n" + file.getFullPathName();
    if (cause.isNotEmpty())
        text += "\n" + cause;
    return text;
}

/** Why a listed file cannot be opened as a file, in the user's words. */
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

/** True when a bank file that is there may not be changed: it is marked read-only (no write
    permission for anyone, which holds even for an administrator, who could otherwise replace
    it), or the user may not write it or the folder its new version is renamed into. */
bool isReadOnlyFile(const juce::File& file)
{
    const juce::String path = file.getFullPathName();
    struct stat info
    {};
    if (path.isEmpty() || ::stat(path.toRawUTF8(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;   // not there: another cause, reported as such
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    return ::access(path.toRawUTF8(), W_OK) != 0
           || ::access(file.getParentDirectory().getFullPathName().toRawUTF8(), W_OK) != 0;
}

/** The whole file, or false when it cannot be opened or read. */
bool readWhole(QLFileSystem& files, const juce::File& file, juce::MemoryBlock& bytes)
{
    std::unique_ptr<juce::InputStream> in = files.openInput(file);
    if (in == nullptr)
        return false;
    const juce::int64 length = in->getTotalLength();
    if (length < 0 || length > std::numeric_limits<std::int32_t>::max())
        return false;
    bytes.reset();
    return in->readIntoMemoryBlock(bytes, static_cast<juce::pointer_sized_int>(length))
           == static_cast<std::size_t>(length);
}

Chunk parseTree(const juce::MemoryBlock& bytes, bool verify)
{
    if (bytes.getSize() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return Chunk(new QLRiffPacker(static_cast<const std::uint8_t*>(nullptr), 0, 0));   // an invalid node
    return Chunk(new QLRiffPacker(static_cast<const std::uint8_t*>(bytes.getData()),
                                  static_cast<std::int32_t>(bytes.getSize()), verify ? 1 : 0));
}

/** The file a 'bank' child's path names, or false when its text is no usable absolute path. */
bool fileOf(const Chunk& entry, juce::File& file)
{
    const QLString raw(entry->getTaggedChild(kPathId, 0));
    return ql_fileFromPathBytes(raw.getStorage(), static_cast<std::size_t>(std::max(raw.getLength(), 0)), file);
}

/** The listed path of a 'bank' child, as the full path of the file it names: false when it names
    none (as loadAll reads it). */
bool pathOf(const Chunk& entry, juce::String& path)
{
    juce::File file;
    if (!fileOf(entry, file))
        return false;
    path = file.getFullPathName();
    return true;
}

/** The 'bank' child of one listed bank, with selected as its flag. */
Chunk bankEntry(const QLBankFileManager::QLBankFile_wrapper& bank, std::uint8_t selected)
{
    Chunk entry(new QLRiffPacker(kBankId));
    entry->addChild(bank.id.getRiff(kUuidId));
    entry->addChild(QLString(bank.file.getFullPathName().toRawUTF8()).getRiff(kPathId));
    if (bank.metadata)
        entry->addChild(bank.metadata->getRiff());
    entry->addChild(Chunk(new QLRiffPacker(kSelectedId, &selected, 1)));
    return entry;
}

}   // namespace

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
    for (int i = 0; i < kPatchCount; ++i)
        slots.setItemAt(i, QLSmartPtr<QLPatch_wrapper>(new QLPatch_wrapper()));
}

QLBankFileManager::~QLBankFileManager() = default;

QLBankFileManager::Bank QLBankFileManager::bankAt(int i) const
{
    return i >= 0 && i < banks.getCount() ? banks.getItems()[static_cast<std::size_t>(i)] : Bank();
}

//==== setup and persistence ====

int QLBankFileManager::setAutosavePath(const juce::String& path)
{
    listFile = juce::File(path);
    selectionFile = listFile.getSiblingFile(kSelectionFileName);
    if (!selectionFile.exists())
        files->createFile(selectionFile);
    return 1;
}

bool QLBankFileManager::migrateFrom(const juce::File& oldListFile)
{
    if (listFile == juce::File() || listFile.exists() || !oldListFile.existsAsFile())
        return false;
    // Two programs starting at once both find no list: the second finds the first one's copy.
    const QLFileLock lock = files->lockForChange(listFile);
    if (lock.isHeld() && listFile.exists())
        return false;
    if (!lock.isHeld() || !files->copyFile(oldListFile, listFile))
    {
        QL_LOG("ERROR", "migrateFrom", "%s could not be copied to %s", oldListFile.getFullPathName().toRawUTF8(),
               listFile.getFullPathName().toRawUTF8());
        return false;
    }
    return true;
}

bool QLBankFileManager::isListFile(const juce::MemoryBlock& bytes)
{
    const Chunk tree = parseTree(bytes, true);
    return tree->getValid() && tree->getId() == kListId;
}

bool QLBankFileManager::loadAll()
{
    banks.getItems().clear();
    known.clear();
    if (!listFile.exists())
    {
        files->createFile(listFile);
        refreshMirror();
        return true;
    }
    juce::MemoryBlock bytes;
    if (!readWhole(*files, listFile, bytes))
    {
        QLPrompter::tell(kLibrarianTitle, naming("Could not open banks file.", listFile, unopenableCause(listFile)));
        return true;
    }
    if (bytes.getSize() == 0)
    {
        refreshMirror();
        return true;
    }

    const Chunk tree = parseTree(bytes, true);
    if (!tree->getValid() || tree->getId() != kListId)
    {
        // "No" leaves the damaged file for whoever can mend it, and the backup keeps the last
        // good list: nothing here writes either of them.
        const bool purge = QLPrompter::ask(
            "Load Banks Failure",
            "Brennoval has detected that persistent state for your loaded banks is corrupt.  Do you wish to purge "
            "this state and load reload banks manually (recommended)?",
            false);
        if (purge)
        {
            files->deleteFile(listFile);
            files->createFile(listFile);
            saveAll();   // the empty file is no list: the backup is not touched
        }
        refreshMirror();
        QLPrompter::tell(kLibrarianTitle, kSomeFailed);
        return false;
    }

    bool failed = false;
    juce::String failures;
    for (std::int32_t k = 0; k < tree->getChildCount(); ++k)
    {
        const Chunk entry = tree->getChildAt(static_cast<std::uint32_t>(k));
        if (entry->getId() != kBankId)
            continue;
        const Chunk selc = entry->getTaggedChild(kSelectedId, 0);
        const std::uint8_t selected = selc && selc->getDataByteCount() > 0 && selc->getData()[0] != 0 ? 1 : 0;
        juce::File file;
        if (!fileOf(entry, file))
        {
            // Left out like any bank that failed, and named as well as it can be: its text
            // shown with what is ill-formed replaced, no longer than a path can be.
            QL_LOG("ERROR", "loadAll", "A listed bank has no usable path");
            const QLString raw(entry->getTaggedChild(kPathId, 0));
            const std::size_t shown = std::min(static_cast<std::size_t>(std::max(raw.getLength(), 0)), kQLMaxPathBytes);
            failures += "\n\n" + ql_textFromBytes(raw.getStorage(), shown) + "\n" + kNoUsablePath;
            failed = true;
            continue;
        }
        // Accounted for here even when it is left out below: the next save drops it.
        known.push_back(KnownBank{file.getFullPathName(), selected});

        Bank bank(new QLBankFile_wrapper(*files));
        bank->file = file;
        bank->selected = selected;
        // An id the list holds stays: sessions and presets saved with it name the bank by it.
        bool idStored = false;
        if (const Chunk uuid = entry->getTaggedChild(kUuidId, 0))
        {
            QLUniqueId stored(uuid);
            QLUniqueId none;
            none.nullify();
            if (!stored.isEqualTo(none))   // a damaged id would make every damaged bank the same
            {
                bank->id = stored;
                idStored = true;
            }
        }
        Problem problem;
        const OpenOutcome outcome = open(*bank, problem);
        if (outcome != OpenOutcome::kOpened)
        {
            // Each bank that failed is named in the notice below, with its cause; a damaged one
            // nobody could be asked about yet gets its own question when it can be asked.
            if (outcome != OpenOutcome::kUnasked)
                failures += "\n\n" + bank->file.getFullPathName() + "\n" + problem.cause;
            failed = true;
        }
        switch (outcome)
        {
        case OpenOutcome::kOpened:
            if (!idStored)
                adoptFileId(*bank);
            break;
        case OpenOutcome::kMissing:
        case OpenOutcome::kUnasked:
        {
            // Kept with what the list knew of it, until its file is back or its repair
            // can be asked: the id that hosts' sessions name it by is kept with it. Named in
            // the notice below, it is not reported again when it is clicked while still gone.
            bank->missing = true;
            bank->reportedCause = problem.cause;
            bank->cause = problem.cause;
            bank->metadata = QLSmartPtr<QLMetaData>(new QLMetaData());
            const Chunk meta = entry->getTaggedChild(kMetaId, 0);
            if (meta && meta->getId() == kMetaId)
                bank->metadata->setRiff(meta);
            break;
        }
        case OpenOutcome::kRefused:
            QL_LOG("ERROR", "loadAll", "%s: %s %s", file.getFullPathName().toRawUTF8(), problem.message.toRawUTF8(),
                   problem.cause.toRawUTF8());
            continue;
        }
        banks.getItems().push_back(bank);
    }
    refreshMirror();
    if (!failed)
        return true;
    saveAll();
    // The list is read when the plug-in starts, before its window can show anything: a notice
    // nobody saw waits for the window (reopenMissing).
    if (failures.isNotEmpty())
    {
        const juce::String notice = juce::String(kSomeFailed) + failures;
        if (!QLPrompter::tell(kLibrarianTitle, notice))
            unseenNotice = notice;
    }
    return false;
}

bool QLBankFileManager::reopenMissing()
{
    if (unseenNotice.isNotEmpty() && QLPrompter::tell(kLibrarianTitle, unseenNotice))
        unseenNotice.clear();
    bool changed = false;
    bool dropped = false;
    int single = -1;
    const bool oneSelected = getSelectedBankCount(&single) == 1;
    const Bank selectedBank = oneSelected ? bankAt(single) : Bank();
    bool selectedChanged = false;
    std::vector<Bank>& items = banks.getItems();
    for (std::size_t i = 0; i < items.size();)
    {
        const Bank bank = items[i];
        if (!bank->missing)
        {
            ++i;
            continue;
        }
        Problem problem;
        const OpenOutcome outcome = refresh(*bank, problem);
        if (outcome == OpenOutcome::kRefused)
        {
            // Asked now and declined (or no bank any more): what loadAll would have done.
            QL_LOG("ERROR", "reopenMissing", "%s: %s %s", bank->file.getFullPathName().toRawUTF8(),
                   problem.message.toRawUTF8(), problem.cause.toRawUTF8());
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
            dropped = true;
        }
        else
            ++i;
        if (outcome == OpenOutcome::kOpened || outcome == OpenOutcome::kRefused)
        {
            changed = true;
            selectedChanged = selectedChanged || bank == selectedBank;
        }
    }
    if (selectedChanged)
    {
        mirrored = nullptr;
        resetPatchList();
    }
    if (dropped)
        saveAll();
    return changed;
}

bool QLBankFileManager::saveAll()
{
    const char* const title = "Save Bank Librarian State";
    const char* const problem = "Permissions or file path issue, could not save.";
    if (!listFile.existsAsFile() || !listFile.hasWriteAccess())
    {
        QLPrompter::tell(title, problem);
        return false;
    }
    // Held from reading the list to the rename: another program's save in between would
    // otherwise be lost.
    const QLFileLock lock = files->lockForChange(listFile);
    if (!lock.isHeld())
    {
        QLPrompter::tell(title, problem);
        return false;
    }

    // The backup takes only a good list, so a damaged file never replaces the last good one.
    juce::MemoryBlock old;
    const bool oldIsList = readWhole(*files, listFile, old) && isListFile(old);
    if (oldIsList)
    {
        const juce::File backup(listFile.getFullPathName() + "_bak");
        if (!files->replaceWithData(backup, old.getData(), old.getSize()))
            QL_LOG("ERROR", "saveAll", "The backup %s could not be written", backup.getFullPathName().toRawUTF8());
    }

    juce::String gone;
    for (const Bank& bank : banks.getItems())
        if (!bank->missing && !bank->file.existsAsFile())
        {
            // Reported once, when it goes, and kept in the list.
            bank->missing = true;
            bank->reportedCause = unopenableCause(bank->file);
            bank->cause = bank->reportedCause;
            gone += "\n\n" + bank->file.getFullPathName() + "\n" + bank->reportedCause;
        }
    const Chunk tree = mergedList(oldIsList ? parseTree(old, true) : Chunk());
    juce::MemoryBlock packed(tree->getPackedByteCount(), true);
    tree->packToAddress(packed.getData(), 1);
    if (!files->replaceWithData(listFile, packed.getData(), packed.getSize()))
    {
        QLPrompter::tell(title, problem);
        return false;
    }
    known.clear();
    for (const Bank& bank : banks.getItems())
        known.push_back(KnownBank{bank->file.getFullPathName(), bank->selected});
    if (gone.isNotEmpty())
    {
        QLPrompter::tell("Bank state mismatch", "Have you moved or deleted bank files?" + gone);
        return false;
    }
    return true;
}

QLSmartPtr<QLRiffPacker> QLBankFileManager::mergedList(const QLSmartPtr<QLRiffPacker>& onDisk) const
{
    const std::vector<Bank>& items = banks.getItems();
    auto knownAt = [this](const juce::String& path) {
        return std::find_if(known.begin(), known.end(), [&path](const KnownBank& k) { return k.path == path; });
    };
    auto ownAt = [&items](const juce::String& path) {
        return std::find_if(items.begin(), items.end(), [&path](const Bank& b) { return b->file.getFullPathName() == path; });
    };

    // Each entry of the file is either one of this list's banks (its place is kept for it),
    // one this list removed (known, no longer here: left out) or another program's (kept as
    // it is, where it is).
    std::vector<Chunk> entries;   // an empty pointer: a place for one of this list's banks
    std::vector<juce::String> paths;
    std::map<juce::String, std::uint8_t> flagOnDisk;
    for (std::int32_t k = 0; onDisk && k < onDisk->getChildCount(); ++k)
    {
        const Chunk entry = onDisk->getChildAt(static_cast<std::uint32_t>(k));
        juce::String path;
        if (entry->getId() != kBankId || !pathOf(entry, path) || flagOnDisk.count(path) != 0)
            continue;   // no bank, no usable path (as loadAll reads it), or listed twice
        const Chunk selc = entry->getTaggedChild(kSelectedId, 0);
        flagOnDisk[path] = selc && selc->getDataByteCount() > 0 && selc->getData()[0] != 0 ? 1 : 0;
        if (ownAt(path) != items.end())
            entries.push_back(Chunk());
        else if (knownAt(path) == known.end())
            entries.push_back(entry);
        else
            continue;
        paths.push_back(path);
    }

    // This list's banks that the file holds, in this list's order: they take their places in
    // the file in that order when this list reordered them since it last read or wrote the
    // file, else each keeps its own place (another program may have moved it). A flag this
    // list did not change keeps the file's value.
    std::vector<juce::String> ownListed;
    for (const Bank& bank : items)
    {
        const juce::String path = bank->file.getFullPathName();
        if (flagOnDisk.count(path) != 0 && std::find(ownListed.begin(), ownListed.end(), path) == ownListed.end())
            ownListed.push_back(path);
    }
    std::vector<juce::String> knownListed;
    for (const KnownBank& k : known)
        if (std::find(ownListed.begin(), ownListed.end(), k.path) != ownListed.end())
            knownListed.push_back(k.path);
    const bool reordered = knownListed != ownListed;
    auto entryFor = [&](const juce::String& path) {
        const Bank& bank = *ownAt(path);
        const auto base = knownAt(path);
        const bool changedHere = base == known.end() || base->selected != bank->selected;
        return bankEntry(*bank, changedHere ? bank->selected : flagOnDisk[path]);
    };
    std::size_t next = 0;
    for (std::size_t place = 0; place < entries.size(); ++place)
        if (!entries[place])
        {
            paths[place] = reordered ? ownListed[next++] : paths[place];
            entries[place] = entryFor(paths[place]);
        }

    // Banks the file lacks were added here (they go after the bank before them in this list),
    // unless they were in the file once and another program removed them since. With no list
    // in the file, this list is the list.
    std::set<juce::String> placed(ownListed.begin(), ownListed.end());
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const juce::String path = items[i]->file.getFullPathName();
        const bool addedHere = knownAt(path) == known.end();
        if ((!addedHere && onDisk) || !placed.insert(path).second)
            continue;   // removed by another program, or listed twice here
        std::size_t at = 0;
        for (std::size_t j = i; j-- > 0 && at == 0;)
        {
            const auto before = std::find(paths.begin(), paths.end(), items[j]->file.getFullPathName());
            if (before != paths.end())
                at = static_cast<std::size_t>(before - paths.begin()) + 1;
        }
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), bankEntry(*items[i], items[i]->selected));
        paths.insert(paths.begin() + static_cast<std::ptrdiff_t>(at), path);
    }

    Chunk tree(new QLRiffPacker(kListId));
    for (const Chunk& entry : entries)
        tree->addChild(entry);
    return tree;
}

int QLBankFileManager::getGlobalPatchSelected(int* bank, int* slot) const
{
    std::int32_t values[2] = {-1, -1};
    int result = QLRESULT_NOT_READY;
    if (std::unique_ptr<juce::InputStream> in = selectionFile != juce::File() ? files->openInput(selectionFile) : nullptr)
    {
        // An empty or short file is no selection, and so is one that names no bank or slot
        // of this list.
        std::int32_t read[2] = {};
        if (in->read(read, sizeof read) == static_cast<int>(sizeof read) && read[0] >= -1
            && read[0] < banks.getCount() && read[1] >= -1 && read[1] < kPatchCount)
        {
            values[0] = read[0];
            values[1] = read[1];
            result = QLRESULT_OK;
        }
    }
    if (bank != nullptr)
        *bank = values[0];
    if (slot != nullptr)
        *slot = values[1];
    return result;
}

void QLBankFileManager::clearGlobalSelect()
{
    if (selectionFile != juce::File())
        files->deleteFile(selectionFile);
}

bool QLBankFileManager::writeSelection(std::int32_t bank, std::int32_t slot)
{
    const std::int32_t values[2] = {bank, slot};
    if (selectionFile != juce::File() && files->replaceWithDataLocked(selectionFile, values, sizeof values))
        return true;
    QL_LOG("ERROR", "setSelectedPatch", "The selection file could not be written");
    return false;
}

//==== opening banks ====

QLBankFileManager::OpenOutcome QLBankFileManager::open(QLBankFile_wrapper& entry, Problem& problem)
{
    // The header and table alone first: a file that is not a bank, or too old, is refused
    // before the bank's own load could offer to repair (and so write into) it.
    QLFilePacker peek(*files);
    const std::int32_t peeked = peek.loadFile(entry.file, 0);
    if (peeked == QLRESULT_NOT_FOUND || peeked == QLRESULT_NO_STREAM)
    {
        problem = {kNoStream, unopenableCause(entry.file)};
        return OpenOutcome::kMissing;
    }
    // A bank's header over a table that is cut off or damaged is a damaged bank: its own load
    // below offers the repair.
    const bool bankHeader = peek.getHeaderMagic() == QLBankFile::kMagic;
    if (peeked == QLRESULT_OK ? peek.getMagicNumber() != QLBankFile::kMagic : !bankHeader)
    {
        problem = {kNotABank, peek.getLoadProblem() == QLFilePacker::LoadProblem::kNoHeader
                                  ? "It is too short to be a bank file."
                                  : "It is another kind of file."};
        return OpenOutcome::kRefused;
    }
    const QLVersion version = peeked == QLRESULT_OK ? peek.getVersion() : peek.getHeaderVersion();
    if (ql_versionNumber(version.major, version.minor, version.patch) < kOldestBankVersion)
    {
        problem = {kIncompatible, juce::String("It was written by version ") + juce::String(version.major) + "."
                                      + juce::String(version.minor) + "." + juce::String(version.patch)
                                      + ", older than 1.0.0."};
        return OpenOutcome::kRefused;
    }
    peek.unloadFile();

    const std::int32_t loaded = entry.bank.loadFile(entry.file, 1);
    if (loaded == QLRESULT_NOT_FOUND || loaded == QLRESULT_NO_STREAM)
    {
        problem = {kNoStream, unopenableCause(entry.file)};
        return OpenOutcome::kMissing;
    }
    if (loaded == QLRESULT_NOT_READY)
    {
        problem = {kRepairNotAsked, entry.bank.getDamage()};
        return OpenOutcome::kUnasked;
    }
    if (loaded != QLRESULT_OK)
    {
        // Damaged, and the repair was declined, could not be written or found nothing to keep:
        // nothing is loaded.
        juce::String cause = entry.bank.getDamage();
        if (loaded == QLRESULT_FAILED && isReadOnlyFile(entry.file))
            cause += "  It is read-only.";
        problem = {loaded == QLRESULT_DECLINED ? kNotRepaired : kRepairFailed, cause};
        return OpenOutcome::kRefused;
    }
    try
    {
        entry.metadata = entry.bank.getBankMetadata();
    }
    catch (const QLException&)
    {
        entry.bank.unloadFile();
        problem = {kNoStream, unopenableCause(entry.file)};
        return OpenOutcome::kMissing;
    }
    entry.missing = false;
    entry.reportedCause.clear();
    entry.cause.clear();
    return OpenOutcome::kOpened;
}

void QLBankFileManager::adoptFileId(QLBankFile_wrapper& entry) const
{
    // The bank is known by its file's own id, so every list that adds the file names it alike: a
    // session or preset made on one machine finds the bank on another. A file without an id, or
    // with the id of a bank already listed (a copy of its file), keeps the fresh random one.
    if (!entry.metadata)
        return;
    const QLUniqueId& own = entry.metadata->getId();
    QLUniqueId none;
    none.nullify();
    if (own.isEqualTo(none) || getIndexForBankWithId(own) >= 0)
        return;
    entry.id = own;
}

QLBankFileManager::OpenOutcome QLBankFileManager::refresh(QLBankFile_wrapper& entry, Problem& problem)
{
    // The cached metadata may hold edits not yet saved into the file: it stays, unless the
    // bank was missing and its file is back, whose metadata is then the newer.
    if (entry.opening)
    {
        problem = {kRepairNotAsked, {}};
        return OpenOutcome::kUnasked;
    }
    const QLSmartPtr<QLMetaData> cached = entry.metadata;
    const bool wasMissing = entry.missing;
    struct Opening
    {
        bool& flag;
        explicit Opening(bool& f) : flag(f) { flag = true; }
        ~Opening() { flag = false; }
    };
    OpenOutcome outcome;
    {
        const Opening guard(entry.opening);
        outcome = open(entry, problem);
    }
    if (outcome != OpenOutcome::kOpened)
    {
        entry.bank.unloadFile();
        entry.missing = true;
        if (problem.cause.isNotEmpty())
            entry.cause = problem.cause;
    }
    if (cached && (outcome != OpenOutcome::kOpened || !wasMissing))
        entry.metadata = cached;
    return outcome;
}

bool QLBankFileManager::tellOnce(QLBankFile_wrapper& entry, const juce::String& title, const Problem& problem)
{
    // A bank that stays unreadable is reported once, not at every click that reads it again.
    if (problem.cause == entry.reportedCause && problem.cause.isNotEmpty())
        return false;
    if (!QLPrompter::tell(title, naming(problem.message, entry.file, problem.cause)))
        return false;
    entry.reportedCause = problem.cause;
    return true;
}

bool QLBankFileManager::refresh(QLBankFile_wrapper& entry)
{
    Problem problem;
    return refresh(entry, problem) == OpenOutcome::kOpened;
}

//==== banks ====

bool QLBankFileManager::insertFile(int index, const juce::File& file)
{
    const int position = std::clamp(index, 0, banks.getCount());
    try
    {
        if (!file.exists())
            createNewBankFile(file);
        Bank bank(new QLBankFile_wrapper(*files));
        bank->file = file;
        Problem problem;
        if (open(*bank, problem) != OpenOutcome::kOpened)
        {
            resetPatchList();
            QLPrompter::tell("Bank Load Failure", naming(problem.message, file, problem.cause));
            return false;
        }
        bank->selected = 0;
        adoptFileId(*bank);
        banks.insertItemAt(position, bank);
    }
    catch (const QLException& e)
    {
        resetPatchList();
        QLPrompter::tell("Bank Load Failure", naming(ql_textFromBytes(e.getMessageText()), file,
                                                     isReadOnlyFile(file) ? "It is read-only." : juce::String()));
        return false;
    }
    return saveAll();
}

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

bool QLBankFileManager::deleteFile(int i)
{
    if (i < 0 || i >= banks.getCount())
    {
        saveAll();
        return false;
    }
    if (mirrored == banks.getItems()[static_cast<std::size_t>(i)].get())
        mirrored = nullptr;
    banks.removeItemAt(i);
    refreshMirror();
    return saveAll();
}

bool QLBankFileManager::moveSelectedBanks(int n)
{
    const int count = banks.getCount();
    const auto passes = static_cast<int>(std::min<std::int64_t>(n < 0 ? -std::int64_t{n} : std::int64_t{n}, count));
    auto selectedAt = [this](int k) { return banks.getItems()[static_cast<std::size_t>(k)]->selected != 0; };
    for (int pass = 0; pass < passes; ++pass)
    {
        if (n < 0)
        {
            for (int k = 0; k + 1 < count; ++k)
                if (!selectedAt(k) && selectedAt(k + 1))
                    banks.swap(k, k + 1);
        }
        else
        {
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
    return bank->cause.isNotEmpty() ? bank->cause : juce::String("It cannot be opened.");
}

QLUniqueId QLBankFileManager::getUniqueIdForBankAt(int i) const
{
    const Bank bank = bankAt(i);
    return bank ? bank->id : QLUniqueId();
}

int QLBankFileManager::getIndexForBankWithId(const QLUniqueId& id) const
{
    for (int i = 0; i < banks.getCount(); ++i)
        if (banks.getItems()[static_cast<std::size_t>(i)]->id.isEqualTo(id))
            return i;
    return -1;
}

bool QLBankFileManager::getBankReadOnly(int i) const
{
    const Bank bank = bankAt(i);
    return bank && isReadOnlyFile(bank->file);
}

bool QLBankFileManager::saveBank(int i)
{
    const Bank bank = bankAt(i);
    if (!bank)
        return false;
    if (isReadOnlyFile(bank->file))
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
    for (int i = 0; i < kPatchCount; ++i)
        if (slots.getItems()[static_cast<std::size_t>(i)]->loaded == 0)
            return i;
    return kPatchCount;
}

void QLBankFileManager::clearSlots()
{
    for (QLSmartPtr<QLPatch_wrapper>& slot : slots.getItems())
        slot = QLSmartPtr<QLPatch_wrapper>(new QLPatch_wrapper());
}

void QLBankFileManager::resetPatchList()
{
    int single = -1;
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
        std::vector<QLSmartPtr<QLPatch_wrapper>> fresh;
        fresh.reserve(kPatchCount);
        for (int i = 0; i < kPatchCount; ++i)
        {
            QLSmartPtr<QLPatch_wrapper> slot(new QLPatch_wrapper());
            slot->metadata = bank->bank.getPatchMetadata(i);
            slot->loaded = bank->bank.getPatchData(i).getSize() > 1 ? 1 : 0;
            fresh.push_back(slot);
        }
        slots.getItems() = std::move(fresh);
    }
    catch (const QLException& e)
    {
        bank->bank.unloadFile();
        bank->missing = true;
        clearSlots();
        tellOnce(*bank, kFileIoTitle, {ql_textFromBytes(e.getMessageText()), unopenableCause(bank->file)});
    }
}

void QLBankFileManager::refreshMirror()
{
    int single = -1;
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
    if (metadata && bank->metadata && bank->metadata->getLocked())
        metadata->forceLocked(1);
    return metadata;
}

QLSmartPtr<QLMetaData> QLBankFileManager::getPatchMetadataAtBank(int bankIndex, int slot)
{
    const Bank bank = bankAt(bankIndex);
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
    if (getSelectedBankCount(&single) != 1)
        return QLRESULT_NOT_READY;
    if (i < 0 || i >= kPatchCount || !metadata)
        return QLRESULT_FAILED;
    const Bank bank = bankAt(single);
    if (isReadOnlyFile(bank->file))
    {
        QLPrompter::tell(kFileIoTitle, naming("Failed to access.", bank->file, kReadOnly));
        return QLRESULT_FAILED;
    }
    Problem problem;
    if (refresh(*bank, problem) != OpenOutcome::kOpened || !bank->bank.setPatchMetadata(i, metadata))
    {
        if (!bank->file.existsAsFile())
            bank->missing = true;
        QLPrompter::tell(kFileIoTitle, naming(kFailedToAccess, bank->file,
                                              problem.cause.isNotEmpty() ? problem.cause
                                                                         : juce::String("The change could not be written.")));
        return QLRESULT_FAILED;
    }
    // The bank keeps its id: sessions and presets name its patches by it.
    QLPatch_wrapper& target = *slots.getItems()[static_cast<std::size_t>(i)];
    target.metadata = metadata;
    target.selected = 1;
    target.loaded = 1;
    return QLRESULT_OK;
}

juce::MemoryBlock QLBankFileManager::getBankPatchDataAt(int bankIndex, int slot)
{
    const Bank bank = bankAt(bankIndex);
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
