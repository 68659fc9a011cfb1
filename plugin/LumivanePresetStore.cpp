#include "plugin/LumivanePresetStore.h"

#include <algorithm>

#include "plugin/LumivanePresetList.h"
#include "plugin/LumivaneStateRecord.h"
#include "plugin/LumivaneViewUpdates.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLFileSystem.h"

namespace quorlane {

namespace {

/** A typed preset name as a file name: no path separators or characters file systems refuse,
    no "..", no leading or trailing dots and blanks; empty when nothing usable is left. */
juce::String legalPresetName(const juce::String& typed)
{
    juce::String name = juce::File::createLegalFileName(typed.substring(0, LumivanePresetStore::kNameMaxLength))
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

LumivanePresetStore::LumivanePresetStore(QLAppPersistentProps& settingsIn, LumivaneViewUpdates& updatesIn)
    : settings(settingsIn), updates(updatesIn)
{
}

juce::File LumivanePresetStore::folder() const
{
    const juce::File settingsFolder = settings.getSettingsFile().getParentDirectory();
    return settingsFolder.isDirectory() ? settingsFolder : juce::File();
}

bool LumivanePresetStore::isUsableFile(const juce::File& file) const
{
    // Whatever the settings store names, a preset is a .lumi_preset file directly in the
    // settings folder: nothing elsewhere is ever read, overwritten or deleted through it.
    const juce::File presets = folder();
    return presets != juce::File() && file.getParentDirectory() == presets && file.hasFileExtension(kExtension)
           && !file.getFileName().contains("..");
}

int LumivanePresetStore::restore(int recordIndex)
{
    // The folder is listed once: a long list is checked against it, not against the disk entry
    // by entry.
    const LumivanePresetFolder listed(folder(), kExtension);
    const int result = lumivaneReadPresetList(
        settings.getStringForKey(QLAppPersistentProps::kPresetsList),
        [&listed](const juce::File& file) { return listed.holds(file); }, files.getItems());
    if (result == LumivanePresetListResult::kTooMany && !refusalTold)
    {
        refusalTold = true;
        updates.postAlert(kPresetListTitle, juce::String(kPresetListTooLong) + "\n\n"
                                                + settings.getSettingsFile().getFullPathName() + "\n"
                                                + presetListLimit());
    }
    rebuild();
    // No "+ 1" on an untrusted index: any value outside the list selects nothing.
    const int presets = static_cast<int>(files.getItems().size());
    selected = recordIndex >= 0 && recordIndex < presets ? recordIndex : -1;
    restored = true;
    updates.post(LumivaneViewUpdates::kPresetsChanged);
    return result;
}

bool LumivanePresetStore::save()
{
    // Another program on this settings folder may have added presets since the list was read:
    // they are kept (merged under the settings file's lock), and this list takes them too, so
    // its indices are those of the stored list.
    std::vector<juce::File> merged;
    bool tooLong = false;
    const bool saved = settings.changeKeyString(QLAppPersistentProps::kPresetsList, [&](const juce::String& stored) {
        const LumivanePresetFolder presets(folder(), kExtension);
        std::vector<juce::File> storedFiles;
        // A stored list beyond the limit is kept as it is, and nothing is added to it.
        tooLong = lumivaneReadPresetList(
                      stored, [](const juce::File&) { return true; }, storedFiles)
                  == LumivanePresetListResult::kTooMany;
        if (!tooLong)
        {
            merged = lumivaneMergePresetList(stored, files.getItems(),
                                             [&presets](const juce::File& file) { return presets.holds(file); });
            tooLong = merged.size() > static_cast<std::size_t>(kLumivaneMaxPresets);
        }
        return tooLong ? stored : lumivanePresetListText(merged);
    });
    if (tooLong)
        updates.postAlert(kPresetListTitle, juce::String(kPresetListFull) + "\n\n"
                                                + settings.getSettingsFile().getFullPathName() + "\n"
                                                + presetListLimit());
    if (!saved || tooLong)
        return false;
    std::vector<juce::File>& list = files.getItems();
    const juce::File chosen =
        selected >= 0 && static_cast<std::size_t>(selected) < list.size() ? list[static_cast<std::size_t>(selected)]
                                                                          : juce::File();
    list = std::move(merged);
    const auto found = std::find(list.begin(), list.end(), chosen);
    selected = chosen != juce::File() && found != list.end() ? static_cast<int>(found - list.begin()) : -1;
    updates.post(LumivaneViewUpdates::kPresetsChanged);
    return true;
}

void LumivanePresetStore::rebuild()
{
    std::vector<juce::File>& list = files.getItems();
    const LumivanePresetFolder presets(folder(), kExtension);
    list.erase(std::remove_if(list.begin(), list.end(), [&presets](const juce::File& file) { return !presets.holds(file); }),
               list.end());
    selected = -1;
    updates.post(LumivaneViewUpdates::kPresetsChanged);
}

void LumivanePresetStore::selectFromRecord(int recordIndex)
{
    const int presets = static_cast<int>(files.getItems().size());
    if (restored)
        selected = recordIndex >= 0 && recordIndex < presets ? recordIndex : -1;
}

void LumivanePresetStore::select(int index)
{
    selected = index;
    updates.post(LumivaneViewUpdates::kPresetsChanged);
}

LumivanePresetStore::Opened LumivanePresetStore::open(int k, juce::MemoryBlock& record)
{
    std::vector<juce::File>& list = files.getItems();
    if (k < 0 || static_cast<std::size_t>(k) >= list.size())
        return Opened::outOfRange;
    const juce::File file = list[static_cast<std::size_t>(k)];
    if (!isUsableFile(file) || !file.existsAsFile())
    {
        list.erase(list.begin() + k);
        rebuild();
        updates.postAlert("Missing Preset", "The file for this preset seems to be missing!  Cannot load.");
        return Opened::missing;
    }
    record = lumivaneReadPresetFile(QLFileSystem::getDefault(), file);
    return Opened::read;
}

void LumivanePresetStore::saveSelected(const std::function<juce::MemoryBlock()>& record)
{
    const std::vector<juce::File>& list = files.getItems();
    if (selected < 0 || static_cast<std::size_t>(selected) >= list.size())
        return;
    const juce::File file = list[static_cast<std::size_t>(selected)];
    if (!isUsableFile(file))
        return;
    const juce::MemoryBlock bytes = record();
    if (!QLFileSystem::getDefault().replaceWithDataLocked(file, bytes.getData(), bytes.getSize()))
        updates.postAlert("Save Preset Failed", "The preset file could not be written.");
}

bool LumivanePresetStore::saveAsNamed(const juce::String& typed, const std::function<juce::MemoryBlock()>& record)
{
    const juce::String name = legalPresetName(typed);
    const juce::File presets = folder();
    if (name.isEmpty())
    {
        updates.postAlert("Invalid Name", "No valid preset name given.");
        return false;
    }
    if (presets == juce::File())
        return false;
    const juce::File file = presets.getChildFile(name + kExtension);
    // Held while the name is checked and the file written: another program saving a preset of
    // the same name at the same moment then finds this one.
    QLFileSystem& fileSystem = QLFileSystem::getDefault();
    const QLFileLock fileLock = fileSystem.lockForChange(file);
    const juce::MemoryBlock bytes = record();
    if (fileLock.isHeld() && file.exists())
    {
        updates.postAlert("Already Loaded",
                          "There is already a preset with that name.  Please select a new name and try again.");
        return false;
    }
    if (!fileLock.isHeld() || !fileSystem.replaceWithData(file, bytes.getData(), bytes.getSize()))
    {
        updates.postAlert("Save Preset Failed", "The preset file could not be written.");
        return false;
    }
    files.getItems().push_back(file);
    if (!save())
    {
        // Not listed, it would be lost to the next start: nothing is kept.
        std::vector<juce::File>& listed = files.getItems();
        listed.erase(std::remove(listed.begin(), listed.end(), file), listed.end());
        fileSystem.deleteFile(file);
        updates.postAlert("Save Preset Failed", "The preset list could not be saved.");
        return false;
    }
    lastSaved = file;
    rebuild();
    const std::vector<juce::File>& listed = files.getItems();
    selected = static_cast<int>(std::find(listed.begin(), listed.end(), file) - listed.begin());
    return true;
}

void LumivanePresetStore::clearSelected()
{
    const std::vector<juce::File>& list = files.getItems();
    if (selected >= 0 && static_cast<std::size_t>(selected) < list.size())
    {
        const juce::File file = list[static_cast<std::size_t>(selected)];
        if (isUsableFile(file) && file.existsAsFile())
            QLFileSystem::getDefault().deleteFile(file);
    }
    rebuild();
}

}   // namespace quorlane
