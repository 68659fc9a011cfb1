// The controller at start-up: the application reset the user may ask for, the banks that ship
// beside the plug-in (found by their ids for the sessions that name them) and the import of the
// user's own copies of them into the bank list.

#include "plugin/LumivaneController.h"

#include <set>

#include "core/QLException.h"
#include "core/QLLogger.h"
#include "core/QLMetaData.h"
#include "core/QLRiffPacker.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFile.h"
#include "storage/QLBankFileManager.h"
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
    for (const juce::File& file : ql_childrenOf(folder, QLChildKind::files, LumivaneController::kBankFilePattern))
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

//==== first run ====

juce::File LumivaneController::findBundleFolder(const juce::File& library)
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
    for (juce::File folder = file.getParentDirectory(); !folder.isRoot(); folder = folder.getParentDirectory())
        if (isBundleRoot(folder))
            return folder;
    return file.getParentDirectory();
}

//==== installed banks ====

void LumivaneController::setInstalledBankFolder(const juce::File& folder)
{
    Lock lock(mutex);
    if (installedFolderSet && folder == installedFolder)
        return;
    installedFolder = folder;
    installedFolderSet = true;
    installedScanned = false;
    installedBanks.clear();
}

const std::vector<LumivaneController::InstalledBank>& LumivaneController::installedBanksLocked()
{
    if (installedScanned)
        return installedBanks;
    installedScanned = true;
    if (!installedFolderSet)
    {
        installedFolder = findBundleFolder(juce::File::getSpecialLocation(juce::File::currentApplicationFile));
        installedFolderSet = true;
    }
    if (!installedFolder.isDirectory())
        return installedBanks;
    juce::Array<juce::File> found;
    collectBankFiles(installedFolder, 0, found);
    for (const juce::File& file : found)
    {
        InstalledBank bank{file, QLUniqueId()};
        if (!readBankId(file, bank.id))
            bank.id.nullify();   // no bank a record could name
        installedBanks.push_back(bank);
    }
    return installedBanks;
}

const LumivaneController::InstalledBank* LumivaneController::installedBankWithIdLocked(const QLUniqueId& id)
{
    if (isNullId(id))
        return nullptr;
    for (const InstalledBank& bank : installedBanksLocked())
        if (bank.id.isEqualTo(id))
            return &bank;
    return nullptr;
}

bool LumivaneController::bankIsKnownLocked(const QLUniqueId& id)
{
    return bankFileManager->getIndexForBankWithId(id) >= 0 || installedBankWithIdLocked(id) != nullptr;
}

juce::File LumivaneController::userCopyOfBank(const juce::File& installed, const QLUniqueId& id, bool& exists)
{
    const juce::File folder = QLAppPersistentProps::getUserDataFolder().getChildFile(kUserDataFolderName);
    juce::String hex;
    for (int i = 0; i < 16; ++i)
        hex << juce::String::toHexString(static_cast<int>(id.getBytes()[i])).paddedLeft('0', 2);
    const juce::String stem = installed.getFileNameWithoutExtension();
    const juce::String extension = installed.getFileExtension();
    const juce::File names[] = {folder.getChildFile(installed.getFileName()),
                                folder.getChildFile(stem + "-" + hex.substring(0, 8) + extension),
                                folder.getChildFile(stem + "-" + hex + extension)};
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

bool LumivaneController::runFirstRunImportOnce(const juce::File& folder)
{
    Lock lock(mutex);
    if (firstRunImportDone)
        return false;
    firstRunImportDone = true;
    setInstalledBankFolder(folder);
    const bool firstRun = persistentFolderCreated || settingsStore->getBoolForKey(kImportPendingKey);
    int inserted = 0;
    bool changed = false;
    bool owed = false;
    for (const InstalledBank& bank : installedBanksLocked())
    {
        // The installed files are never edited, whatever their permissions, also when one is
        // listed (in place of a copy, or added by the user).
        bankFileManager->protectFile(bank.file);
        if (!importInstalledLocked(bank, firstRun, inserted, changed))
            owed = true;
    }
    // Done only once everything was copied: a start that could not copy is followed by one that
    // tries again.
    if (firstRun || owed)
        settingsStore->setKeyBoolean(kImportPendingKey, owed);
    QL_LOG("INFO", "LumivaneController::runFirstRunImportOnce", "%s from %s: %d installed banks, %s%s",
           firstRun ? "first run" : "later run", installedFolder.getFullPathName().toRawUTF8(),
           static_cast<int>(installedBanks.size()), changed ? "the list changed" : "nothing listed",
           owed ? ", the import is owed to the next start" : "");
    return firstRun || changed;
}

bool LumivaneController::importInstalledLocked(const InstalledBank& bank, bool firstRun, int& inserted, bool& changed)
{
    if (isNullId(bank.id))
    {
        // A damaged file or another kind of file: nothing a session could name. A first run says
        // so, as the librarian would have when listing it.
        if (firstRun)
            postAlert("Bank Load Failure", "The bank file installed with Lumivane is damaged or not a bank file, so it "
                                           "is not listed.\n\n"
                                               + bank.file.getFullPathName());
        return true;
    }
    const int listed = bankFileManager->getIndexForBankWithId(bank.id);
    if (listed >= 0 && bankFileManager->getFile(listed) != bank.file)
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
        const bool selected = bankFileManager->getBankSelected(listed) != 0;
        bankFileManager->deleteFile(listed);
        if (!bankFileManager->getBankFileLoaded(copy) && bankFileManager->insertFile(listed, copy) && selected)
            bankFileManager->setSelectedBank(listed, 1, 0);
        changed = true;
        return true;
    }
    // A first run lists the older version the user holds as well: sessions made with it name
    // it, and it may hold the user's edits. It comes after the bank's own copy (or the
    // installed file listed in its place).
    const auto listOlder = [&] {
        if (firstRun && older && !bankFileManager->getBankFileLoaded(sameName)
            && bankFileManager->insertFile(inserted, sameName))
        {
            ++inserted;
            changed = true;
        }
    };
    if (!made)
    {
        QL_LOG("WARN", "LumivaneController::importInstalledLocked", "%s could not be copied to %s",
               bank.file.getFullPathName().toRawUTF8(), copy.getFullPathName().toRawUTF8());
        if (!firstRun)
            return true;   // sessions naming it still find it installed
        // No data folder to copy into: the installed bank itself is listed, protected from
        // edits, until a later start can copy it.
        if (bankFileManager->insertFile(inserted, bank.file))
        {
            ++inserted;
            changed = true;
        }
        listOlder();
        return false;
    }
    if (!bankFileManager->getBankFileLoaded(copy))
    {
        int at = inserted;
        if (!firstRun)
        {
            // Beside the older version.
            at = bankFileManager->getFileCount();
            for (int i = 0; i < bankFileManager->getFileCount(); ++i)
                if (bankFileManager->getFile(i) == sameName)
                    at = i + 1;
        }
        if (bankFileManager->insertFile(at, copy))   // a refused file is skipped (its notice shown)
        {
            inserted += firstRun ? 1 : 0;
            changed = true;
        }
    }
    listOlder();
    return true;
}

//==== application reset ====

void LumivaneController::offerApplicationReset(const juce::String& settingsFolder)
{
    if (prompter == nullptr || settingsFolder.isEmpty() || !prompter->isResetRequested())
        return;
    const juce::File folder(settingsFolder);
    // Only our own settings folder is ever removed, whatever the environment made of its path.
    if (!folder.isDirectory() || folder.getFileName() != kSettingsName || folder.isSymbolicLink())
        return;
    if (!prompter->askYesNo("Application Reset",
                            "Shift was held while Lumivane started.  Do you want to clear all of Lumivane's settings "
                            "(bank list, presets and options)?  Bank files are not deleted."))
        return;
    if (!folder.deleteRecursively(false))
        QL_LOG("ERROR", "LumivaneController::offerApplicationReset", "could not delete %s",
               folder.getFullPathName().toRawUTF8());
}

}   // namespace quorlane
