// The controller at start-up: the application reset the user may ask for, and the first run's
// import of the bank files that ship beside the plug-in (the user's own copies of them).

#include "plugin/LumivaneController.h"

#include <set>

#include "core/QLLogger.h"
#include "storage/QLAppPersistentProps.h"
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

int LumivaneController::importBanksFrom(const juce::File& folder)
{
    Lock lock(mutex);
    if (!folder.isDirectory())
        return 0;
    juce::Array<juce::File> found;
    collectBankFiles(folder, 0, found);
    int inserted = 0;
    for (const juce::File& file : found)
    {
        // The user's own copy is listed, never the installed file, which edits would change.
        const juce::File copy = userCopyOfBank(file);
        if (copy == juce::File() || bankFileManager->getBankFileLoaded(copy))
            continue;
        if (bankFileManager->insertFile(inserted, copy))   // a refused file is skipped (its notice shown)
            ++inserted;
    }
    QL_LOG("INFO", "LumivaneController::importBanksFrom", "%d of %d bank files imported from %s", inserted,
           found.size(), folder.getFullPathName().toRawUTF8());
    return inserted;
}

juce::File LumivaneController::userCopyOfBank(const juce::File& installed)
{
    const juce::File folder = QLAppPersistentProps::getUserDataFolder().getChildFile(kUserDataFolderName);
    const juce::File copy = folder.getChildFile(installed.getFileName());
    // A copy from an earlier run is the user's, edits and all: kept, never overwritten. (Should
    // it be no bank, listing it says why.)
    if (copy.exists())
        return copy;
    if (!QLFileSystem::makeFolder(folder) || !QLFileSystem::getDefault().copyFile(installed, copy))
    {
        postAlert("Bank Load Failure", "The bank file could not be copied into your data folder, so it is not listed.\n\n"
                                           + installed.getFullPathName() + "\n" + copy.getFullPathName());
        return {};
    }
    return copy;
}

bool LumivaneController::runFirstRunImportOnce(const juce::File& folder)
{
    Lock lock(mutex);
    if (firstRunImportDone || !(persistentFolderCreated || settingsStore->getBoolForKey(kImportPendingKey)))
        return false;
    firstRunImportDone = true;
    importBanksFrom(folder);
    settingsStore->setKeyBoolean(kImportPendingKey, false);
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
