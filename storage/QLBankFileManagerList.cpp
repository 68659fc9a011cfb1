// The bank file manager's list of banks: loaded at start, saved (merged with what another
// process saved meanwhile) and the selection written with it.

#include "storage/QLBankFileManager.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "core/QLLogger.h"
#include "core/QLRiffPacker.h"
#include "core/QLString.h"
#include "storage/QLBankFileManagerSupport.h"
#include "storage/QLOutsideText.h"
#include "storage/QLPrompter.h"

namespace quorlane {

using namespace bank_file_manager;

namespace {

constexpr std::uint32_t kListId = ql_fourcc("bmgr");
constexpr std::uint32_t kBankId = ql_fourcc("bank");
constexpr std::uint32_t kUuidId = ql_fourcc("uuid");
constexpr std::uint32_t kPathId = ql_fourcc("path");
constexpr std::uint32_t kMetaId = ql_fourcc("meta");
constexpr std::uint32_t kSelectedId = ql_fourcc("selc");

const char* const kLibrarianTitle = "Bank Librarian";
const char* const kSomeFailed = "Some bank files failed to load.";
const char* const kNoUsablePath = "It is not a well-formed absolute path.";
const char* const kTooManyBanks = "The bank list names more banks than it may; none was loaded.";
const char* const kListTooLarge = "The bank list is larger than it may be; none of its banks was loaded.";

/** The whole file, or false when it cannot be opened or read, or is larger than a bank list
    may be (length then tells its size, else -1). */
bool readWhole(QLFileSystem& files, const juce::File& file, juce::MemoryBlock& bytes, std::int64_t& tooLarge)
{
    tooLarge = -1;
    std::unique_ptr<juce::InputStream> in = files.openInput(file);
    if (in == nullptr)
        return false;
    const juce::int64 length = in->getTotalLength();
    if (length > QLBankFileManager::kMaxListFileBytes)
        tooLarge = length;
    if (length < 0 || length > QLBankFileManager::kMaxListFileBytes)
        return false;
    bytes.reset();
    return in->readIntoMemoryBlock(bytes, static_cast<juce::pointer_sized_int>(length))
           == static_cast<std::size_t>(length);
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
    std::int64_t tooLarge = -1;
    if (!readWhole(*files, listFile, bytes, tooLarge))
    {
        if (tooLarge >= 0)
        {
            // Refused as it is, as a list naming too many banks is.
            refreshMirror();
            const juce::String notice = naming(kListTooLarge, listFile, listTooLargeCause(tooLarge));
            if (!QLPrompter::tell(kLibrarianTitle, notice))
                unseenNotice = notice;
            return false;
        }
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
            // Emptied in place (through a link, when the list is kept behind one).
            files->replaceWithData(listFile, nullptr, 0);
            saveAll();   // the empty file is no list: the backup is not touched
        }
        refreshMirror();
        QLPrompter::tell(kLibrarianTitle, kSomeFailed);
        return false;
    }

    const std::int32_t listed = tree->getTaggedChildCount(kBankId);
    if (listed > kMaxBanks)
    {
        // Refused as it is, and left for whoever can shorten it: no bank is opened, nothing is
        // written (a save would keep every bank of the file, and is refused too).
        refreshMirror();
        const juce::String notice = naming(kTooManyBanks, listFile, listFullCause(listed));
        if (!QLPrompter::tell(kLibrarianTitle, notice))
            unseenNotice = notice;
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
                failures += failureLine(*bank, outcome, problem);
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

juce::String QLBankFileManager::failureLine(const QLBankFile_wrapper& bank, OpenOutcome outcome, const Problem& problem)
{
    // A bank left out says why (refused, its repair declined or failed); one kept says what is
    // wrong with it now.
    return "\n\n" + bank.file.getFullPathName() + "\n"
           + (outcome == OpenOutcome::kRefused ? problem.message + "  " + problem.cause : problem.cause);
}

bool QLBankFileManager::reopenMissing()
{
    if (unseenNotice.isNotEmpty() && QLPrompter::tell(kLibrarianTitle, unseenNotice))
        unseenNotice.clear();
    bool changed = false;
    juce::String dropped;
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
            dropped += failureLine(*bank, outcome, problem);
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
    if (dropped.isNotEmpty())
    {
        saveAll();
        // Left out as loadAll would have left it, and named as loadAll names it: a bank must
        // not leave the list without a word.
        const juce::String notice = juce::String(kSomeFailed) + dropped;
        if (!QLPrompter::tell(kLibrarianTitle, notice))
            unseenNotice = unseenNotice.isNotEmpty() ? unseenNotice + dropped : notice;
    }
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

    juce::MemoryBlock old;
    std::int64_t tooLarge = -1;
    const bool read = readWhole(*files, listFile, old, tooLarge);
    if (tooLarge >= 0)
    {
        // Another program's list the reader refuses: kept as it is, not replaced by this one.
        QLPrompter::tell(title, naming(kListTooLarge, listFile, listTooLargeCause(tooLarge)));
        return false;
    }
    const Chunk onDisk = read ? parseTree(old, true) : Chunk();
    const bool oldIsList = onDisk && onDisk->getValid() && onDisk->getId() == kListId;
    const Chunk tree = mergedList(oldIsList ? onDisk : Chunk());
    const std::int32_t merged = tree->getTaggedChildCount(kBankId);
    if (merged > kMaxBanks)
    {
        // The reader would refuse it: the file and its backup stay as they are.
        QLPrompter::tell(title, naming(kListFull, listFile, listFullCause(merged)));
        return false;
    }

    // The backup takes only a good list, so a damaged file never replaces the last good one.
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
    // Summed in 64 bits: the tree's own count is 32 bits wide.
    std::uint64_t packedBytes = QLRiffPacker::kPackedOverhead;
    for (std::int32_t k = 0; k < tree->getChildCount(); ++k)
        packedBytes += tree->getChildAt(static_cast<std::uint32_t>(k))->getPackedByteCount();
    if (packedBytes > static_cast<std::uint64_t>(kMaxListFileBytes))
    {
        QLPrompter::tell(title, naming(kListFull, listFile, listTooLargeCause(static_cast<std::int64_t>(packedBytes))));
        return false;
    }
    juce::MemoryBlock packed(static_cast<std::size_t>(packedBytes), true);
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
    // Every path is looked up in a map, never searched for along a list: a list of many banks
    // merges in n log n.
    std::map<juce::String, std::size_t> knownIndex;   // a path's first place in known
    for (std::size_t k = 0; k < known.size(); ++k)
        knownIndex.emplace(known[k].path, k);
    std::map<juce::String, std::size_t> ownIndex;   // a path's first bank in this list
    for (std::size_t i = 0; i < items.size(); ++i)
        ownIndex.emplace(items[i]->file.getFullPathName(), i);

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
        if (ownIndex.count(path) != 0)
            entries.push_back(Chunk());
        else if (knownIndex.count(path) == 0)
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
    std::set<juce::String> placed;   // the paths the merged list holds for this list's banks
    for (const Bank& bank : items)
    {
        const juce::String path = bank->file.getFullPathName();
        if (flagOnDisk.count(path) != 0 && placed.insert(path).second)
            ownListed.push_back(path);
    }
    std::vector<juce::String> knownListed;
    for (const KnownBank& k : known)
        if (placed.count(k.path) != 0)
            knownListed.push_back(k.path);
    const bool reordered = knownListed != ownListed;
    auto entryFor = [&](const juce::String& path) {
        const Bank& bank = items[ownIndex.at(path)];
        const auto base = knownIndex.find(path);
        const bool changedHere = base == knownIndex.end() || known[base->second].selected != bank->selected;
        return bankEntry(*bank, changedHere ? bank->selected : flagOnDisk[path]);
    };
    std::size_t next = 0;
    for (std::size_t place = 0; place < entries.size(); ++place)
        if (!entries[place])
        {
            paths[place] = reordered ? ownListed[next++] : paths[place];
            entries[place] = entryFor(paths[place]);
        }

    // Banks the file lacks were added here: each goes right after the nearest bank before it
    // in this list that the merged list holds (at the start when there is none), unless it was
    // in the file once and another program removed it since. With no list in the file, this
    // list is the list. That nearest bank is always the last one placed or kept, so no two
    // added banks follow the same one: each added bank is remembered as the one that follows
    // its predecessor, and the merged list is written in one walk along these chains.
    std::map<juce::String, juce::String> follower;   // a path ("" for the start) -> the added bank after it
    std::map<juce::String, Chunk> added;
    juce::String before;   // the nearest bank so far that the merged list holds; "" for none
    for (const Bank& bank : items)
    {
        const juce::String path = bank->file.getFullPathName();
        const bool addedHere = knownIndex.count(path) == 0;
        if (!(addedHere || !onDisk) || !placed.insert(path).second)
        {
            // Removed by another program, or listed twice here (or already in the file).
            if (placed.count(path) != 0)
                before = path;
            continue;
        }
        follower[before] = path;
        added[path] = bankEntry(*bank, bank->selected);
        before = path;
    }

    Chunk tree(new QLRiffPacker(kListId));
    auto addFollowers = [&](juce::String from) {
        for (auto f = follower.find(from); f != follower.end(); f = follower.find(from))
        {
            tree->addChild(added[f->second]);
            from = f->second;
        }
    };
    addFollowers({});
    for (std::size_t place = 0; place < entries.size(); ++place)
    {
        tree->addChild(entries[place]);
        addFollowers(paths[place]);
    }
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

}   // namespace quorlane
