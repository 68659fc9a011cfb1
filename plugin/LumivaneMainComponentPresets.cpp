// The main component's presets: preset files (each one state record) in the settings folder,
// the list of them in the settings store, the combo box and the three preset buttons.

#include "plugin/LumivaneMainComponent.h"

#include <memory>

#include "core/QLLogger.h"
#include "core/QLXml.h"
#include "interface/QLGenericPropertiesComponent.h"
#include "interface/QLImageButton.h"
#include "interface/QLOkCancelComponent.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLFileSystem.h"

namespace quorlane {

namespace {

/** Results of restorePresetList for skipped entries. */
constexpr int kResultOk = 1;
constexpr int kResultNoList = 14;
constexpr int kResultEmptyPath = 15;
constexpr int kResultMissingFile = 34;
/** The "Apply" button of the name dialog ends it with this modal result. */
constexpr int kApplyResult = 2;

QLSmartPtr<QLXmlElement> element(const char* tag)
{
    QLSmartPtr<QLXmlElement> e(new QLXmlElement());
    e->setTag(tag);
    return e;
}

/** A typed preset name as a file name: no path separators or characters file systems refuse,
    no "..", no leading or trailing dots and blanks; empty when nothing usable is left. */
juce::String legalPresetName(const juce::String& typed)
{
    juce::String name = juce::File::createLegalFileName(typed.substring(0, LumivaneMainComponent::kPresetNameMaxLength))
                            .removeCharacters("\\/")
                            .replace("..", "_");
    return name.trimCharactersAtStart(". ").trimCharactersAtEnd(". ");
}

} // namespace

juce::File LumivaneMainComponent::presetFolder() const
{
    const juce::File folder = settingsStore->getSettingsFile().getParentDirectory();
    return folder.isDirectory() ? folder : juce::File();
}

bool LumivaneMainComponent::isUsablePresetFile(const juce::File& file) const
{
    // Whatever the settings store names, a preset is a .lumi_preset file directly in the
    // settings folder: nothing elsewhere is ever read, overwritten or deleted through it.
    const juce::File folder = presetFolder();
    return folder != juce::File() && file.getParentDirectory() == folder && file.hasFileExtension(kPresetExtension)
           && !file.getFileName().contains("..");
}

int LumivaneMainComponent::restorePresetList()
{
    presetCombo->clear(juce::sendNotificationAsync);
    presetFiles.getItems().clear();
    int result = kResultOk;
    const juce::String text = settingsStore->getStringForKey(QLAppPersistentProps::kPresetsList);
    if (text.isNotEmpty())
    {
        const std::string bytes = text.toStdString();
        QLXmlElement document(bytes.data(), bytes.size());
        QLSmartPtr<QLXmlElement> wrapper = document.getChildElement("xml_wrapper", 0);
        QLSmartPtr<QLXmlElement> saved = wrapper ? wrapper->getChildElement("saved_presets", 0) : QLSmartPtr<QLXmlElement>();
        if (!saved)
            result = kResultNoList;
        else
            for (int n = 0, count = saved->getNumChildElementsByTag("preset_file"); n < count; ++n)
            {
                QLSmartPtr<QLXmlElement> entry = saved->getChildElement("preset_file", n);
                QLSmartPtr<QLString> path = entry ? entry->getAttribValue("path") : QLSmartPtr<QLString>();
                if (!path || path->getLength() <= 0)
                {
                    result = kResultEmptyPath;
                    continue;
                }
                const juce::String pathText = juce::String::fromUTF8(path->getStorage(), path->getLength());
                if (!juce::File::isAbsolutePath(pathText))
                {
                    result = kResultMissingFile;
                    continue;
                }
                const juce::File file(pathText);
                if (!isUsablePresetFile(file) || !file.existsAsFile())
                {
                    result = kResultMissingFile;
                    continue;
                }
                presetFiles.getItems().push_back(file);
            }
    }
    rebuildPresetCombo();
    presetCombo->setSelectedId(stateBlock.presetIndex + 1, juce::dontSendNotification);
    updateButtons();
    return result;
}

bool LumivaneMainComponent::savePresetList()
{
    QLSmartPtr<QLXmlElement> saved = element("saved_presets");
    for (const juce::File& file : presetFiles.getItems())
        if (file.existsAsFile())
        {
            QLSmartPtr<QLXmlElement> entry = element("preset_file");
            entry->addAttribute("path", file.getFullPathName().toRawUTF8());
            saved->addChildElement(entry, 2);
        }
    QLSmartPtr<QLXmlElement> wrapper = element("xml_wrapper");
    wrapper->addChildElement(saved, 1);
    QLXmlElement document;
    document.addChildElement(wrapper, 0);
    QLSmartPtr<QLString> text = document.getFullStringDesc(0);
    const juce::String value = text ? juce::String::fromUTF8(text->getStorage(), text->getLength()) : juce::String();
    return settingsStore->setKeyString(QLAppPersistentProps::kPresetsList, value);
}

void LumivaneMainComponent::rebuildPresetCombo()
{
    presetCombo->clear(juce::sendNotificationAsync);
    std::vector<juce::File>& files = presetFiles.getItems();
    for (auto i = files.size(); i-- > 0;)
        if (!files[i].existsAsFile())
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::size_t i = 0; i < files.size(); ++i)
        presetCombo->addItem(files[i].getFileNameWithoutExtension(), static_cast<int>(i) + 1);
    presetCombo->setSelectedItemIndex(-1, juce::sendNotificationAsync);
}

void LumivaneMainComponent::comboBoxChanged(juce::ComboBox* box)
{
    if (box != presetCombo.get())
        return;
    const int k = presetCombo->getSelectedItemIndex();
    std::vector<juce::File>& files = presetFiles.getItems();
    if (k >= 0 && static_cast<std::size_t>(k) < files.size())
    {
        const juce::File file = files[static_cast<std::size_t>(k)];
        if (isUsablePresetFile(file) && file.existsAsFile())
        {
            // A record is 320 bytes: nothing more is read, whatever the file's size.
            juce::MemoryBlock block;
            if (auto in = file.createInputStream())
                in->readIntoMemoryBlock(block, static_cast<::ssize_t>(sizeof(LumivaneStateBlock)));
            setStateInfo(block);
            stateBlock.presetIndex = k;
            presetCombo->setSelectedItemIndex(k, juce::dontSendNotification);
        }
        else
        {
            files.erase(files.begin() + k);
            rebuildPresetCombo();
            showAlert("Missing Preset", "The file for this preset seems to be missing!  Cannot load.");
        }
    }
    updateButtons();
}

void LumivaneMainComponent::updateButtons()
{
    const bool selected = !presetFiles.getItems().empty() && presetCombo->getSelectedItemIndex() >= 0;
    savePresetButton->setEnabled(selected);
    clearMapButton->setEnabled(selected);
}

void LumivaneMainComponent::presetSave()
{
    const int k = presetCombo->getSelectedItemIndex();
    const std::vector<juce::File>& files = presetFiles.getItems();
    if (k < 0 || static_cast<std::size_t>(k) >= files.size())
        return;
    const juce::File file = files[static_cast<std::size_t>(k)];
    if (!isUsablePresetFile(file))
        return;
    const juce::MemoryBlock record = getStateInfo();
    if (!QLFileSystem::getDefault().replaceWithData(file, record.getData(), record.getSize()))
        showAlert("Save Preset Failed", "The preset file could not be written.");
}

bool LumivaneMainComponent::askPresetName(juce::String& name)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return false;
    QLGenericPropertiesComponent sheet(settingsStore.get(), "");
    sheet.addTextInput("name", "Preset Name", kPresetNameMaxLength, 1, "");
    sheet.setLookAndFeel(&getLookAndFeel());
    QLOkCancelComponent frame("Cancel", "", "Apply");
    frame.setContentComponent(&sheet);
    frame.setReturnKeyButton(kApplyResult);
    // Tall enough for the name field above the buttons: a frame only as high as the button
    // row hides the field, and what is typed goes nowhere.
    const juce::Rectangle<int> window = getScreenBounds();
    frame.setBounds(window.getRight() - 350, window.getY() + 25, 350,
                    sheet.getPreferredHeight() + QLOkCancelComponent::kButtonRowHeight);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Enter Preset Name";
    options.dialogBackgroundColour = juce::Colour(255, 255, 255);
    options.content.setNonOwned(&frame);
    options.componentToCentreAround = getParentComponent();
    options.escapeKeyTriggersCloseButton = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = true;
    // The field has the focus as soon as the dialog shows, so typing goes straight into it.
    // The window itself takes no focus: whenever it gets the keyboard (from the display, once
    // it shows) it hands it to the field.
    juce::DialogWindow* dialog = options.create();
    dialog->setWantsKeyboardFocus(false);
    dialog->enterModalState(true, nullptr, true);
    sheet.focusFirstRow();
    const int result = dialog->runModalLoop();
    sheet.setLookAndFeel(nullptr);
    if (result != kApplyResult)
        return false;
    name = sheet.getTextValue(0);
    return true;
}

void LumivaneMainComponent::presetSaveAs()
{
    juce::String name;
    if (askPresetName(name))
        presetSaveAsNamed(name);
    updateButtons();
}

bool LumivaneMainComponent::presetSaveAsNamed(const juce::String& typed)
{
    const juce::String name = legalPresetName(typed);
    if (name.isEmpty())
    {
        showAlert("Invalid Name", "No valid preset name given.");
        return false;
    }
    const juce::File folder = presetFolder();
    if (folder == juce::File())
        return false;
    const juce::File file = folder.getChildFile(name + kPresetExtension);
    if (file.exists())
    {
        showAlert("Already Loaded", "There is already a preset with that name.  Please select a new name and try again.");
        return false;
    }
    const juce::MemoryBlock record = getStateInfo();
    if (!QLFileSystem::getDefault().replaceWithData(file, record.getData(), record.getSize()))
    {
        showAlert("Save Preset Failed", "The preset file could not be written.");
        return false;
    }
    lastPresetFile = file;
    presetFiles.getItems().push_back(file);
    savePresetList();
    rebuildPresetCombo();
    presetCombo->setSelectedItemIndex(presetCombo->getNumItems() - 1, juce::dontSendNotification);
    stateBlock.presetIndex = presetCombo->getSelectedItemIndex();
    updateButtons();
    return true;
}

void LumivaneMainComponent::clearActivePreset()
{
    const int k = presetCombo->getSelectedItemIndex();
    const std::vector<juce::File>& files = presetFiles.getItems();
    if (k >= 0 && static_cast<std::size_t>(k) < files.size())
    {
        const juce::File file = files[static_cast<std::size_t>(k)];
        if (isUsablePresetFile(file) && file.existsAsFile())
            QLFileSystem::getDefault().deleteFile(file);
    }
    rebuildPresetCombo();
    updateButtons();
}

} // namespace quorlane
