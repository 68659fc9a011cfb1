// The controller's presets: preset files (each one state record) in the settings folder and
// the list of them in the settings store. The window's combo box and buttons show this list.

#include "plugin/LumivaneController.h"

#include <algorithm>
#include <memory>

#include "core/QLLogger.h"
#include "plugin/LumivanePresetList.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLFileSystem.h"

namespace quorlane {

namespace {

/** A typed preset name as a file name: no path separators or characters file systems refuse,
    no "..", no leading or trailing dots and blanks; empty when nothing usable is left. */
juce::String legalPresetName(const juce::String& typed)
{
    juce::String name = juce::File::createLegalFileName(typed.substring(0, LumivaneController::kPresetNameMaxLength))
                            .removeCharacters("\\/")
                            .replace("..", "_");
    return name.trimCharactersAtStart(". ").trimCharactersAtEnd(". ");
}

const char* const kPresetListTitle = "Preset List";
const char* const kPresetListTooLong = "The preset list names more presets than it may; none was loaded.";
const char* const kPresetListFull = "The preset list is full: the preset was not added.";

juce::String presetListLimit()
{
    return "A preset list holds at most " + juce::String(kLumivaneMaxPresets) + " presets.";
}

}   // namespace

juce::File LumivaneController::presetFolder() const
{
    const juce::File folder = settingsStore->getSettingsFile().getParentDirectory();
    return folder.isDirectory() ? folder : juce::File();
}

bool LumivaneController::isUsablePresetFile(const juce::File& file) const
{
    // Whatever the settings store names, a preset is a .lumi_preset file directly in the
    // settings folder: nothing elsewhere is ever read, overwritten or deleted through it.
    const juce::File folder = presetFolder();
    return folder != juce::File() && file.getParentDirectory() == folder && file.hasFileExtension(kPresetExtension)
           && !file.getFileName().contains("..");
}

int LumivaneController::restorePresetList()
{
    int result = LumivanePresetListResult::kOk;
    {
        Lock lock(mutex);
        result = restorePresetListLocked();
    }
    deliver();
    return result;
}

int LumivaneController::restorePresetListLocked()
{
    // The folder is listed once: a long list is checked against it, not against the disk entry
    // by entry.
    const LumivanePresetFolder folder(presetFolder(), kPresetExtension);
    const int result = lumivaneReadPresetList(
        settingsStore->getStringForKey(QLAppPersistentProps::kPresetsList),
        [&folder](const juce::File& file) { return folder.holds(file); },
        presetFiles.getItems());
    if (result == LumivanePresetListResult::kTooMany && !presetListRefusalTold)
    {
        presetListRefusalTold = true;
        postAlert(kPresetListTitle, juce::String(kPresetListTooLong) + "\n\n"
                                        + settingsStore->getSettingsFile().getFullPathName() + "\n"
                                        + presetListLimit());
    }
    rebuildPresetListLocked();
    // No "+ 1" on an untrusted index: any value outside the list selects nothing.
    const int index = stateBlock.presetIndex;
    const int presets = static_cast<int>(presetFiles.getItems().size());
    selectedPreset = index >= 0 && index < presets ? index : -1;
    presetListRestored = true;
    post(kPresetsChanged);
    return result;
}

bool LumivaneController::savePresetList()
{
    Lock lock(mutex);
    // Another program on this settings folder may have added presets since the list was read:
    // they are kept (merged under the settings file's lock), and this list takes them too, so
    // its indices are those of the stored list.
    std::vector<juce::File> merged;
    bool tooLong = false;
    const bool saved = settingsStore->changeKeyString(QLAppPersistentProps::kPresetsList, [&](const juce::String& stored) {
        const LumivanePresetFolder presets(presetFolder(), kPresetExtension);
        std::vector<juce::File> storedFiles;
        // A stored list beyond the limit is kept as it is, and nothing is added to it.
        tooLong = lumivaneReadPresetList(
                      stored, [](const juce::File&) { return true; }, storedFiles)
                  == LumivanePresetListResult::kTooMany;
        if (!tooLong)
        {
            merged = lumivaneMergePresetList(stored, presetFiles.getItems(),
                                             [&presets](const juce::File& file) { return presets.holds(file); });
            tooLong = merged.size() > static_cast<std::size_t>(kLumivaneMaxPresets);
        }
        return tooLong ? stored : lumivanePresetListText(merged);
    });
    if (tooLong)
        postAlert(kPresetListTitle, juce::String(kPresetListFull) + "\n\n"
                                        + settingsStore->getSettingsFile().getFullPathName() + "\n"
                                        + presetListLimit());
    if (!saved || tooLong)
        return false;
    std::vector<juce::File>& files = presetFiles.getItems();
    const juce::File selected =
        selectedPreset >= 0 && static_cast<std::size_t>(selectedPreset) < files.size() ? files[static_cast<std::size_t>(selectedPreset)]
                                                                                       : juce::File();
    files = std::move(merged);
    const auto found = std::find(files.begin(), files.end(), selected);
    selectedPreset = selected != juce::File() && found != files.end() ? static_cast<int>(found - files.begin()) : -1;
    post(kPresetsChanged);
    return true;
}

void LumivaneController::rebuildPresetList()
{
    {
        Lock lock(mutex);
        rebuildPresetListLocked();
    }
    deliver();
}

void LumivaneController::rebuildPresetListLocked()
{
    std::vector<juce::File>& files = presetFiles.getItems();
    const LumivanePresetFolder presets(presetFolder(), kPresetExtension);
    files.erase(std::remove_if(files.begin(), files.end(), [&presets](const juce::File& file) { return !presets.holds(file); }),
                files.end());
    selectedPreset = -1;
    post(kPresetsChanged);
}

void LumivaneController::forgetPresetLocked()
{
    if (selectedPreset < 0 && stateBlock.presetIndex < 0)
        return;
    selectedPreset = -1;
    stateBlock.presetIndex = -1;
    post(kPresetsChanged);
}

void LumivaneController::selectPreset(int k)
{
    juce::MemoryBlock block;
    {
        Lock lock(mutex);
        std::vector<juce::File>& files = presetFiles.getItems();
        if (k < 0 || static_cast<std::size_t>(k) >= files.size())
            return;
        const juce::File file = files[static_cast<std::size_t>(k)];
        if (!isUsablePresetFile(file) || !file.existsAsFile())
        {
            files.erase(files.begin() + k);
            rebuildPresetListLocked();
            postAlert("Missing Preset", "The file for this preset seems to be missing!  Cannot load.");
        }
        else
        {
            block = lumivaneReadPresetFile(QLFileSystem::getDefault(), file);
            applyRecordLocked(block, false);
            stateBlock.presetIndex = k;
            selectedPreset = k;
            post(kPresetsChanged);
        }
    }
    deliver();
}

int LumivaneController::getSelectedPreset() const
{
    Lock lock(mutex);
    return selectedPreset;
}

std::vector<juce::File> LumivaneController::getPresetFileList() const
{
    Lock lock(mutex);
    return presetFiles.getItems();
}

void LumivaneController::presetSave()
{
    {
        Lock lock(mutex);
        const std::vector<juce::File>& files = presetFiles.getItems();
        if (selectedPreset < 0 || static_cast<std::size_t>(selectedPreset) >= files.size())
            return;
        const juce::File file = files[static_cast<std::size_t>(selectedPreset)];
        if (!isUsablePresetFile(file))
            return;
        const juce::MemoryBlock record = getStateInfo();
        if (!QLFileSystem::getDefault().replaceWithDataLocked(file, record.getData(), record.getSize()))
            postAlert("Save Preset Failed", "The preset file could not be written.");
    }
    deliver();
}

bool LumivaneController::presetSaveAsNamed(const juce::String& typed)
{
    bool saved = false;
    {
        Lock lock(mutex);
        const juce::String name = legalPresetName(typed);
        const juce::File folder = presetFolder();
        const juce::File file = name.isEmpty() || folder == juce::File() ? juce::File()
                                                                         : folder.getChildFile(name + kPresetExtension);
        if (name.isEmpty())
            postAlert("Invalid Name", "No valid preset name given.");
        else if (folder == juce::File())
            ;
        else
        {
            // Held while the name is checked and the file written: another program saving a
            // preset of the same name at the same moment then finds this one.
            QLFileSystem& files = QLFileSystem::getDefault();
            const QLFileLock fileLock = files.lockForChange(file);
            const juce::MemoryBlock record = getStateInfo();
            if (fileLock.isHeld() && file.exists())
                postAlert("Already Loaded",
                          "There is already a preset with that name.  Please select a new name and try again.");
            else if (!fileLock.isHeld() || !files.replaceWithData(file, record.getData(), record.getSize()))
                postAlert("Save Preset Failed", "The preset file could not be written.");
            else
            {
                presetFiles.getItems().push_back(file);
                if (!savePresetList())
                {
                    // Not listed, it would be lost to the next start: nothing is kept.
                    std::vector<juce::File>& listed = presetFiles.getItems();
                    listed.erase(std::remove(listed.begin(), listed.end(), file), listed.end());
                    files.deleteFile(file);
                    postAlert("Save Preset Failed", "The preset list could not be saved.");
                }
                else
                {
                    lastPresetFile = file;
                    rebuildPresetListLocked();
                    const std::vector<juce::File>& listed = presetFiles.getItems();
                    selectedPreset = static_cast<int>(std::find(listed.begin(), listed.end(), file) - listed.begin());
                    stateBlock.presetIndex = selectedPreset;
                    saved = true;
                }
            }
        }
    }
    deliver();
    return saved;
}

void LumivaneController::clearActivePreset()
{
    {
        Lock lock(mutex);
        const std::vector<juce::File>& files = presetFiles.getItems();
        if (selectedPreset >= 0 && static_cast<std::size_t>(selectedPreset) < files.size())
        {
            const juce::File file = files[static_cast<std::size_t>(selectedPreset)];
            if (isUsablePresetFile(file) && file.existsAsFile())
                QLFileSystem::getDefault().deleteFile(file);
        }
        rebuildPresetListLocked();
    }
    deliver();
}

}   // namespace quorlane
