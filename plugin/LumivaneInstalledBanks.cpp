#include "plugin/LumivaneInstalledBanks.h"

#include <set>

#include "core/QLException.h"
#include "core/QLLogger.h"
#include "core/QLMetaData.h"
#include "core/QLRiffPacker.h"
#include "plugin/LumivaneViewUpdates.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFile.h"
#include "storage/QLBankFileManager.h"
#include "storage/QLFilePacker.h"
#include "storage/QLFileSystem.h"
#include "storage/QLOutsideText.h"

namespace quorlane {

namespace {

/** Folder levels the first-run search descends, and links resolved in a row, at most. */
constexpr int kMaxSearchDepth = 16;
constexpr int kMaxLinkHops = 40;

bool isBundleRoot(const juce::File& folder)
{
    return folder.hasFileExtension(".vst3") || folder.hasFileExtension(".lv2");
}

void collectBankFiles(const juce::File& folder, int depth, juce::Array<juce::File>& found)
{
    for (const juce::File& file : ql_childrenOf(folder, QLChildKind::files, LumivaneInstalledBanks::kBankFilePattern))
        found.add(file);
    if (depth >= kMaxSearchDepth)
        return;
    for (const juce::File& sub : ql_childrenOf(folder, QLChildKind::folders, "*"))
        collectBankFiles(sub, depth + 1, found);
}

/** True for the id of "none" (all zero). */
bool isNullId(const QLUniqueId& id)
{
    QLUniqueId none;
    none.nullify();
    return id.isEqualTo(none);
}

/** The id a bank file names itself by (its bank record's), read as the file is: nothing is
    asked or repaired. False when the file is no intact bank or its record holds no id. */
bool readBankId(const juce::File& file, QLUniqueId& id)
{
    try
    {
        QLFilePacker packer;
        QLSmartPtr<QLRiffPacker> tree;
        if (packer.loadFile(file, 1) != QLRESULT_OK || packer.getMagicNumber() != QLBankFile::kMagic
            || packer.getCompartmentAsRiffPacker(QLBankFile::kKeyBankMetadata, 0, tree) != QLRESULT_OK || !tree
            || tree->getId() != ql_fourcc("meta"))
            return false;
        QLMetaData record;
        record.setRiff(tree);
        if (isNullId(record.getId()))
            return false;
        id = record.getId();
        return true;
    }
    catch (const QLException&)
    {
        return false;   // the file went while it was read
    }
}

}   // namespace

LumivaneInstalledBanks::LumivaneInstalledBanks(QLBankFileManager& listIn, QLAppPersistentProps& settingsIn,
                                               LumivaneViewUpdates& updatesIn)
    : list(listIn), settings(settingsIn), updates(updatesIn)
{
}

juce::File LumivaneInstalledBanks::findBundleFolder(const juce::File& library)
{
    // The library itself may be a link (an installed bundle pointing into a build): resolve
    // it, stopping at a cycle or after a bounded number of hops.
    juce::File file = library;
    std::set<juce::String> seen;
    for (int hop = 0; hop < kMaxLinkHops && file.isSymbolicLink(); ++hop)
    {
        if (!seen.insert(file.getFullPathName()).second)
            break;
        const juce::File target = file.getLinkedTarget();
        if (target == file)
            break;
        file = target;
    }
    for (juce::File above = file.getParentDirectory(); !above.isRoot(); above = above.getParentDirectory())
        if (isBundleRoot(above))
            return above;
    return file.getParentDirectory();
}

void LumivaneInstalledBanks::setFolder(const juce::File& bundleFolder)
{
    if (folderSet && bundleFolder == folder)
        return;
    folder = bundleFolder;
    folderSet = true;
    scanned = false;
    installed.clear();
}

const std::vector<LumivaneInstalledBanks::Bank>& LumivaneInstalledBanks::banks()
{
    if (scanned)
        return installed;
    scanned = true;
    if (!folderSet)
    {
        folder = findBundleFolder(juce::File::getSpecialLocation(juce::File::currentApplicationFile));
        folderSet = true;
    }
    if (!folder.isDirectory())
        return installed;
    juce::Array<juce::File> found;
    collectBankFiles(folder, 0, found);
    for (const juce::File& file : found)
    {
        Bank bank{file, QLUniqueId()};
        if (!readBankId(file, bank.id))
            bank.id.nullify();   // no bank a record could name
        installed.push_back(bank);
    }
    return installed;
}

const LumivaneInstalledBanks::Bank* LumivaneInstalledBanks::withId(const QLUniqueId& id)
{
    if (isNullId(id))
        return nullptr;
    for (const Bank& bank : banks())
        if (bank.id.isEqualTo(id))
            return &bank;
    return nullptr;
}

bool LumivaneInstalledBanks::isKnown(const QLUniqueId& id)
{
    return list.getIndexForBankWithId(id) >= 0 || withId(id) != nullptr;
}

juce::File LumivaneInstalledBanks::userCopyOfBank(const juce::File& installed, const QLUniqueId& id, bool& exists)
{
    const juce::File copies = QLAppPersistentProps::getUserDataFolder().getChildFile(kUserDataFolderName);
    juce::String hex;
    for (int i = 0; i < 16; ++i)
        hex << juce::String::toHexString(static_cast<int>(id.getBytes()[i])).paddedLeft('0', 2);
    const juce::String stem = installed.getFileNameWithoutExtension();
    const juce::String extension = installed.getFileExtension();
    const juce::File names[] = {copies.getChildFile(installed.getFileName()),
                                copies.getChildFile(stem + "-" + hex.substring(0, 8) + extension),
                                copies.getChildFile(stem + "-" + hex + extension)};
    // A copy made before is the user's, edits and all (a record edit keeps the bank's id):
    // kept, never overwritten. A file of that name holding another bank (an older version of
    // it) is the user's too: the copy goes beside it.
    for (const juce::File& name : names)
    {
        QLUniqueId own;
        if (name.existsAsFile() && readBankId(name, own) && own.isEqualTo(id))
        {
            exists = true;
            return name;
        }
    }
    exists = false;
    for (const juce::File& name : names)
        if (!name.exists())
            return name;
    return {};
}

bool LumivaneInstalledBanks::importOnce(const juce::File& bundleFolder, bool folderCreated)
{
    if (imported)
        return false;
    imported = true;
    setFolder(bundleFolder);
    const bool firstRun = folderCreated || settings.getBoolForKey(kImportPendingKey);
    int inserted = 0;
    bool changed = false;
    bool owed = false;
    for (const Bank& bank : banks())
    {
        // The installed files are never edited, whatever their permissions, also when one is
        // listed (in place of a copy, or added by the user).
        list.protectFile(bank.file);
        if (!importBank(bank, firstRun, inserted, changed))
            owed = true;
    }
    // Done only once everything was copied: a start that could not copy is followed by one that
    // tries again.
    if (firstRun || owed)
        settings.setKeyBoolean(kImportPendingKey, owed);
    QL_LOG("INFO", "LumivaneInstalledBanks::importOnce", "%s from %s: %d installed banks, %s%s",
           firstRun ? "first run" : "later run", folder.getFullPathName().toRawUTF8(),
           static_cast<int>(installed.size()), changed ? "the list changed" : "nothing listed",
           owed ? ", the import is owed to the next start" : "");
    return firstRun || changed;
}

bool LumivaneInstalledBanks::importBank(const Bank& bank, bool firstRun, int& inserted, bool& changed)
{
    if (isNullId(bank.id))
    {
        // A damaged file or another kind of file: nothing a session could name. A first run says
        // so, as the librarian would have when listing it.
        if (firstRun)
            updates.postAlert("Bank Load Failure", "The bank file installed with Lumivane is damaged or not a bank file, so it "
                                                   "is not listed.\n\n"
                                                       + bank.file.getFullPathName());
        return true;
    }
    const int listed = list.getIndexForBankWithId(bank.id);
    if (listed >= 0 && list.getFile(listed) != bank.file)
        return true;   // the user's copy (this program's or another's import) is listed

    bool exists = false;
    const juce::File copy = userCopyOfBank(bank.file, bank.id, exists);
    const juce::File sameName =
        QLAppPersistentProps::getUserDataFolder().getChildFile(kUserDataFolderName).getChildFile(bank.file.getFileName());
    // The file of the installed file's name holds another bank: an older version of this one.
    const bool older = sameName != copy && sameName.existsAsFile();
    // Past a first run only a newer version of a bank the user holds a copy of comes in, once:
    // a copy that exists already was listed before, and the user may have unloaded it since.
    if (listed < 0 && !firstRun && (!older || exists))
        return true;
    const bool made = copy != juce::File()
                      && (exists || (QLFileSystem::makeFolder(copy.getParentDirectory()) && QLFileSystem::getDefault().copyFile(bank.file, copy)));
    if (listed >= 0)
    {
        // The installed file, listed by a first run that could not copy it: its copy takes its
        // place (the same id, so sessions go on finding it), once it can be made.
        if (!made)
            return false;
        const bool selected = list.getBankSelected(listed) != 0;
        list.deleteFile(listed);
        if (!list.getBankFileLoaded(copy) && list.insertFile(listed, copy) && selected)
            list.setSelectedBank(listed, 1, 0);
        changed = true;
        return true;
    }
    // A first run lists the older version the user holds as well: sessions made with it name
    // it, and it may hold the user's edits. It comes after the bank's own copy (or the
    // installed file listed in its place).
    const auto listOlder = [&] {
        if (firstRun && older && !list.getBankFileLoaded(sameName)
            && list.insertFile(inserted, sameName))
        {
            ++inserted;
            changed = true;
        }
    };
    if (!made)
    {
        QL_LOG("WARN", "LumivaneInstalledBanks::importBank", "%s could not be copied to %s",
               bank.file.getFullPathName().toRawUTF8(), copy.getFullPathName().toRawUTF8());
        if (!firstRun)
            return true;   // sessions naming it still find it installed
        // No data folder to copy into: the installed bank itself is listed, protected from
        // edits, until a later start can copy it.
        if (list.insertFile(inserted, bank.file))
        {
            ++inserted;
            changed = true;
        }
        listOlder();
        return false;
    }
    if (!list.getBankFileLoaded(copy))
    {
        int at = inserted;
        if (!firstRun)
        {
            // Beside the older version.
            at = list.getFileCount();
            for (int i = 0; i < list.getFileCount(); ++i)
                if (list.getFile(i) == sameName)
                    at = i + 1;
        }
        if (list.insertFile(at, copy))   // a refused file is skipped (its notice shown)
        {
            inserted += firstRun ? 1 : 0;
            changed = true;
        }
    }
    listOlder();
    return true;
}

}   // namespace quorlane
