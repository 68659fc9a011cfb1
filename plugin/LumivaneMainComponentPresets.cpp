// The window's presets and patches: the combo box and the three preset buttons over the
// controller's preset list, the name dialog, drops from the librarian, the librarian itself
// and the first run's import.

#include "plugin/LumivaneMainComponent.h"

#include "interface/QLBankMgrComponent.h"
#include "interface/QLCommandIds.h"
#include "interface/QLGenericPropertiesComponent.h"
#include "interface/QLImageButton.h"
#include "interface/QLOkCancelComponent.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFileManager.h"

namespace quorlane {

namespace {

/** The "Apply" button of the name dialog ends it with this modal result. */
constexpr int kApplyResult = 2;

}   // namespace

//==== presets ====

void LumivaneMainComponent::comboBoxChanged(juce::ComboBox* box)
{
    if (box != presetCombo.get())
        return;
    const int k = presetCombo->getSelectedItemIndex();
    if (k >= 0)
        controller->selectPreset(k);
    updateButtons();
}

void LumivaneMainComponent::updateButtons()
{
    const bool selected = presetCombo->getNumItems() > 0 && presetCombo->getSelectedItemIndex() >= 0;
    savePresetButton->setEnabled(selected);
    clearMapButton->setEnabled(selected);
}

bool LumivaneMainComponent::askPresetName(juce::String& name)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return false;
    QLGenericPropertiesComponent sheet(getSettingsStore(), "");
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
    // The dialog runs without the controller's lock: host calls go on while it is up.
    juce::String name;
    if (askPresetName(name))
        presetSaveAsNamed(name);
    updateButtons();
}

//==== patches ====

bool LumivaneMainComponent::isInterestedInDragSource(const SourceDetails& details)
{
    return details.description.toString() == kPatchDragDescription;
}

void LumivaneMainComponent::itemDropped(const SourceDetails& details)
{
    if (isInterestedInDragSource(details))
        loadRendererPatchFromBankMgrSelection();
}

//==== librarian and first run ====

juce::File LumivaneMainComponent::getBundleFolder() const
{
    return findBundleFolder(juce::File::getSpecialLocation(juce::File::currentApplicationFile));
}

int LumivaneMainComponent::importBanksFrom(const juce::File& folder)
{
    const int inserted = controller->importBanksFrom(folder);
    refreshLibrarian();
    return inserted;
}

void LumivaneMainComponent::runFirstRunImport()
{
    if (controller->runFirstRunImportOnce(getBundleFolder()))
        refreshLibrarian();
}

void LumivaneMainComponent::askPendingQuestions()
{
    // The librarian's own way to the list: the message thread, without the controller's lock,
    // so that a host thread never waits for the user's answer.
    if (QLBankFileManager* banks = getBankFileManager())
        if (banks->reopenMissing())
            refreshLibrarian();
}

void LumivaneMainComponent::createLibrarian()
{
    librarian = std::make_unique<QLBankMgrComponent>(getSettingsStore(), controller->getSharedBankList());
    librarian->registerPushLoadNotify(&LumivaneMainComponent::bankManagerLoadNotify, this);
    librarian->postCommandMessage(QL_CMD_HELP_BUTTONS);
}

void LumivaneMainComponent::refreshLibrarian()
{
    if (librarian == nullptr)
        return;
    librarian->updateControlComponents(1);
    librarian->updateRowMaps();
    librarian->postCommandMessage(QL_CMD_REPAINT);
}

}   // namespace quorlane
