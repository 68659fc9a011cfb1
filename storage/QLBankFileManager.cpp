#include "storage/QLBankFileManager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "core/QLException.h"
#include "core/QLLogger.h"
#include "core/QLRiffPacker.h"
#include "core/QLString.h"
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
const char* const kFileIoTitle = "File I/O Exception";
const char* const kLibrarianTitle = "Bank Librarian";
const char* const kSomeFailed = "Some bank files failed to load.";
const char* const kRepairNotAsked = "The bank file is damaged and could not be repaired yet.";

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

/** The text of a string chunk as UTF-8, or false when it is not UTF-8. */
bool utf8Of(const Chunk& chunk, juce::String& text)
{
    const QLString raw(chunk);
    const int length = raw.getLength();
    const char* bytes = raw.getStorage();
    if (length <= 0 || bytes == nullptr)
    {
        text = {};
        return true;
    }
    if (!juce::CharPointer_UTF8::isValidString(bytes, length))
        return false;
    text = juce::String::fromUTF8(bytes, length);
    return true;
}

/** The listed path of a 'bank' child: false when it has none that is UTF-8 and absolute. */
bool pathOf(const Chunk& entry, juce::String& path)
{
    return utf8Of(entry->getTaggedChild(kPathId, 0), path) && juce::File::isAbsolutePath(path);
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
    juce::MemoryBlock bytes;
    if (!lock.isHeld() || !readWhole(*files, oldListFile, bytes)
        || !files->replaceWithData(listFile, bytes.getData(), bytes.getSize()))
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
        QLPrompter::tell(kLibrarianTitle, "Could not open banks file.");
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
    for (std::int32_t k = 0; k < tree->getChildCount(); ++k)
    {
        const Chunk entry = tree->getChildAt(static_cast<std::uint32_t>(k));
        if (entry->getId() != kBankId)
            continue;
        const Chunk selc = entry->getTaggedChild(kSelectedId, 0);
        const std::uint8_t selected = selc && selc->getDataByteCount() > 0 && selc->getData()[0] != 0 ? 1 : 0;
        juce::String path;
        if (!pathOf(entry, path))
        {
            QL_LOG("ERROR", "loadAll", "A listed bank has no usable path");
            failed = true;
            continue;
        }
        // Accounted for here even when it is left out below: the next save drops it.
        known.push_back(KnownBank{path, selected});

        Bank bank(new QLBankFile_wrapper(*files));
        bank->file = juce::File(path);
        bank->selected = selected;
        if (const Chunk uuid = entry->getTaggedChild(kUuidId, 0))
        {
            QLUniqueId stored(uuid);
            QLUniqueId none;
            none.nullify();
            if (!stored.isEqualTo(none))   // a damaged id would make every damaged bank the same
                bank->id = stored;
        }
        juce::String reason;
        switch (open(*bank, reason))
        {
        case OpenOutcome::kOpened:
            break;
        case OpenOutcome::kMissing:
        case OpenOutcome::kUnasked:
        {
            // Kept with what the list knew of it, until its file is back or its repair
            // can be asked: the id that hosts' sessions name it by is kept with it.
            bank->missing = true;
            bank->metadata = QLSmartPtr<QLMetaData>(new QLMetaData());
            const Chunk meta = entry->getTaggedChild(kMetaId, 0);
            if (meta && meta->getId() == kMetaId)
                bank->metadata->setRiff(meta);
            failed = true;
            break;
        }
        case OpenOutcome::kRefused:
            QL_LOG("ERROR", "loadAll", "%s: %s", path.toRawUTF8(), reason.toRawUTF8());
            failed = true;
            continue;
        }
        banks.getItems().push_back(bank);
    }
    refreshMirror();
    if (!failed)
        return true;
    saveAll();
    QLPrompter::tell(kLibrarianTitle, kSomeFailed);
    return false;
}

bool QLBankFileManager::reopenMissing()
{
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
        juce::String reason;
        const OpenOutcome outcome = refresh(*bank, reason);
        if (outcome == OpenOutcome::kRefused)
        {
            // Asked now and declined (or no bank any more): what loadAll would have done.
            QL_LOG("ERROR", "reopenMissing", "%s: %s", bank->file.getFullPathName().toRawUTF8(),
                   reason.toRawUTF8());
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

    bool mismatch = false;
    for (const Bank& bank : banks.getItems())
        if (!bank->missing && !bank->file.existsAsFile())
        {
            bank->missing = true;   // reported once, when it goes; kept in the list
            mismatch = true;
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
    if (mismatch)
    {
        QLPrompter::tell("Bank state mismatch", "Have you moved or deleted bank files?");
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

QLBankFileManager::OpenOutcome QLBankFileManager::open(QLBankFile_wrapper& entry, juce::String& reason)
{
    // The header and table alone first: a file that is not a bank, or too old, is refused
    // before the bank's own load could offer to repair (and so write into) it.
    QLFilePacker peek(*files);
    const std::int32_t peeked = peek.loadFile(entry.file, 0);
    if (peeked == QLRESULT_NOT_FOUND || peeked == QLRESULT_NO_STREAM)
        return OpenOutcome::kMissing;
    if (peeked != QLRESULT_OK || peek.getMagicNumber() != QLBankFile::kMagic)
    {
        reason = kNotABank;
        return OpenOutcome::kRefused;
    }
    const QLVersion version = peek.getVersion();
    if (ql_versionNumber(version.major, version.minor, version.patch) < kOldestBankVersion)
    {
        reason = kIncompatible;
        return OpenOutcome::kRefused;
    }
    peek.unloadFile();

    const std::int32_t loaded = entry.bank.loadFile(entry.file, 1);
    if (loaded == QLRESULT_NOT_FOUND || loaded == QLRESULT_NO_STREAM)
        return OpenOutcome::kMissing;
    if (loaded == QLRESULT_NOT_READY)
    {
        reason = kRepairNotAsked;
        return OpenOutcome::kUnasked;
    }
    if (loaded != QLRESULT_OK)
    {
        reason = kNotABank;   // damaged, or the repair was declined or failed: nothing is loaded
        return OpenOutcome::kRefused;
    }
    try
    {
        entry.metadata = entry.bank.getBankMetadata();
    }
    catch (const QLException&)
    {
        entry.bank.unloadFile();
        return OpenOutcome::kMissing;
    }
    entry.missing = false;
    return OpenOutcome::kOpened;
}

QLBankFileManager::OpenOutcome QLBankFileManager::refresh(QLBankFile_wrapper& entry, juce::String& reason)
{
    // The cached metadata may hold edits not yet saved into the file: it stays, unless the
    // bank was missing and its file is back, whose metadata is then the newer.
    if (entry.opening)
    {
        reason = kRepairNotAsked;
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
        outcome = open(entry, reason);
    }
    if (outcome != OpenOutcome::kOpened)
    {
        entry.bank.unloadFile();
        entry.missing = true;
        if (outcome == OpenOutcome::kMissing)
            reason = "No input stream.  File moved?";
    }
    if (cached && (outcome != OpenOutcome::kOpened || !wasMissing))
        entry.metadata = cached;
    return outcome;
}

bool QLBankFileManager::refresh(QLBankFile_wrapper& entry)
{
    juce::String reason;
    return refresh(entry, reason) == OpenOutcome::kOpened;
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
        juce::String reason;
        switch (open(*bank, reason))
        {
        case OpenOutcome::kOpened:
            break;
        case OpenOutcome::kMissing:
            throw QLException(13, "No input stream.  File moved?");
        case OpenOutcome::kRefused:
        case OpenOutcome::kUnasked:
            throw QLException(kErrorBadData, reason.toRawUTF8());
        }
        bank->selected = 0;
        banks.insertItemAt(position, bank);
    }
    catch (const QLException& e)
    {
        resetPatchList();
        QLPrompter::tell("Bank Load Failure", juce::String::fromUTF8(e.getMessageText()));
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

bool QLBankFileManager::saveBank(int i)
{
    const Bank bank = bankAt(i);
    if (!bank || !refresh(*bank))
        return false;
    return bank->bank.setBankMetadata(bank->metadata);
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
    juce::String reason;
    if (refresh(*bank, reason) != OpenOutcome::kOpened)
    {
        // The bank stays listed: its slots show empty until its file is back.
        clearSlots();
        QLPrompter::tell(kFileIoTitle, reason);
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
        QLPrompter::tell(kFileIoTitle, juce::String::fromUTF8(e.getMessageText()));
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
    if (!refresh(*bank) || !bank->bank.setPatchMetadata(i, metadata))
    {
        if (!bank->file.existsAsFile())
            bank->missing = true;
        QLPrompter::tell(kFileIoTitle, "Failed to access.  File moved?");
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
