// The window's presets and patches: the combo box and the three preset buttons over the
// controller's preset list, the name dialog, drops from the librarian, the librarian itself
// (where its window opens, what it remembers, the loaded patch it marks) and the first run's
// import.

#include "plugin/LumivaneMainComponent.h"

#include <cstring>
#include <functional>
#include <vector>

#include "core/QLUniqueId.h"
#include "core/QLXml.h"
#include "interface/QLBankMgrComponent.h"
#include "interface/QLCommandIds.h"
#include "interface/QLDocumentWindow.h"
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

/** The preset box. The framework's box reports a choice only when it differs from the item it
    shows, but a preset chosen again must load again (a user going back to it after turning
    knobs): the popup's answer is taken here, and an item chosen again goes to onChosenAgain.
    Message thread. */
class LumivaneMainComponent::PresetBox : public juce::ComboBox
{
public:
    /** Called with the item's index when the shown item is chosen in the popup. */
    std::function<void(int index)> onChosenAgain;

    void showPopup() override
    {
        if (getNumItems() == 0 || getRootMenu() == nullptr)
        {
            juce::ComboBox::showPopup();
            return;
        }
        // The popup as the framework's box shows it: every item, the shown one ticked.
        juce::PopupMenu menu = *getRootMenu();
        const int shown = getSelectedId();
        for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
            if (it.getItem().itemID != 0)
                it.getItem().isTicked = it.getItem().itemID == shown;
        juce::LookAndFeel& lookAndFeel = getLookAndFeel();
        menu.setLookAndFeel(&lookAndFeel);
        juce::PopupMenu::Options options = juce::PopupMenu::Options().withTargetComponent(this);
        for (juce::Component* child : getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                options = lookAndFeel.getOptionsForComboBoxPopupMenu(*this, *label);
        juce::Component::SafePointer<PresetBox> self(this);
        menu.showMenuAsync(options, [self](int result) {
            if (self == nullptr)
                return;
            self->hidePopup();
            if (result == 0)
                return;
            if (result == self->getSelectedId())
            {
                if (self->onChosenAgain)
                    self->onChosenAgain(self->getSelectedItemIndex());
            }
            else
            {
                self->setSelectedId(result);
            }
        });
    }
};

void LumivaneMainComponent::createPresetBox()
{
    auto box = std::make_unique<PresetBox>();
    box->onChosenAgain = [this](int index) {
        if (index >= 0)
            controller->selectPreset(index);
        updateButtons();
    };
    presetCombo = std::move(box);
    presetCombo->addListener(this);
    addAndMakeVisible(*presetCombo);
}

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
    QLGenericPropertiesComponent sheet(controller->getSettingsStore(), "");
    sheet.addTextInput("name", "Preset Name", LumivaneController::kPresetNameMaxLength, 1, "");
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

void LumivaneMainComponent::askToClearPreset()
{
    const int selected = controller->getSelectedPreset();
    const std::vector<juce::File> files = controller->getPresetFileList();
    if (selected < 0 || static_cast<std::size_t>(selected) >= files.size())
        return;
    // Deleting a file the user made, with no undo: the question names it.
    const juce::File file = files[static_cast<std::size_t>(selected)];
    const juce::String message = "Delete the preset \"" + file.getFileNameWithoutExtension() + "\" and its file?\n\n"
                                 + file.getFullPathName() + "\n\nIt cannot be brought back.";
    juce::Component::SafePointer<LumivaneMainComponent> self(this);
    askYesNo("Delete Preset", message, "Delete", [self, file](bool yes) {
        if (self == nullptr || !yes)
            return;
        // The question did not hold the host back: delete only what was named, if it is still
        // the selected preset.
        const int now = self->controller->getSelectedPreset();
        const std::vector<juce::File> list = self->controller->getPresetFileList();
        if (now >= 0 && static_cast<std::size_t>(now) < list.size() && list[static_cast<std::size_t>(now)] == file)
            self->controller->clearActivePreset();
        self->updateButtons();
    });
}

void LumivaneMainComponent::askYesNo(const juce::String& title, const juce::String& message, const juce::String& yes,
                                     std::function<void(bool)> answered)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        answered(false);
        return;
    }
    juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, title, message, yes, "Cancel", this,
                                       juce::ModalCallbackFunction::create([answered](int result) { answered(result == 1); }));
}

void LumivaneMainComponent::presetSaveAs()
{
    // The dialog runs without the controller's lock: host calls go on while it is up.
    juce::String name;
    if (askPresetName(name))
        controller->presetSaveAsNamed(name);
    updateButtons();
}

//==== patches ====

bool LumivaneMainComponent::isInterestedInDragSource(const SourceDetails& details)
{
    QLUniqueId bank;
    int slot = -1;
    return QLBankLibrarianModel::readPatchDragDescription(details.description, bank, slot);
}

void LumivaneMainComponent::itemDropped(const SourceDetails& details)
{
    QLUniqueId bank;
    int slot = -1;
    if (QLBankLibrarianModel::readPatchDragDescription(details.description, bank, slot))
        controller->loadPatchChosenInLibrarian(bank, slot);
}

//==== librarian and first run ====

juce::File LumivaneMainComponent::getBundleFolder() const
{
    return LumivaneController::findBundleFolder(juce::File::getSpecialLocation(juce::File::currentApplicationFile));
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
    if (QLBankFileManager* banks = controller->getBankFileManager())
        if (banks->reopenMissing())
            refreshLibrarian();
}

void LumivaneMainComponent::createLibrarian()
{
    librarian = std::make_unique<QLBankMgrComponent>(controller->getSettingsStore(), controller->getSharedBankList());
    librarian->setBounds(0, 0, 500, 600);
    // Where the banks a first run imports are: the bank choosers open there.
    librarian->setDefaultBankFolder(
        QLAppPersistentProps::getUserDataFolder().getChildFile(LumivaneController::kUserDataFolderName));
    librarian->registerPushLoadNotify(
        [this](const QLUniqueId& bank, int slot) { controller->loadPatchChosenInLibrarian(bank, slot); });
    librarian->postCommandMessage(QL_CMD_HELP_BUTTONS);
    // The panels and columns as the user left them.
    const juce::String appearance = controller->getSettingsStore()->getStringForKey(kLibrarianAppearanceKey);
    if (appearance.isNotEmpty())
        librarian->setAppearanceXml(QLSmartPtr<QLXmlElement>(new QLXmlElement(appearance.toRawUTF8())));
}

juce::Rectangle<int> LumivaneMainComponent::librarianPlacement() const
{
    const juce::Rectangle<int> main = getTopLevelComponent()->getScreenBounds();
    const juce::Displays& displays = juce::Desktop::getInstance().getDisplays();
    const juce::StringArray words =
        juce::StringArray::fromTokens(controller->getSettingsStore()->getStringForKey(kLibrarianBoundsKey), " ", "");
    if (words.size() == 4)
    {
        const juce::Rectangle<int> remembered(words[0].getIntValue(), words[1].getIntValue(), words[2].getIntValue(),
                                              words[3].getIntValue());
        // Where it was, on whichever screen that is, while it can still be grabbed there.
        for (const juce::Displays::Display& display : displays.displays)
            if (!remembered.isEmpty() && LumivaneWindowLayout::librarianBounds(main, display.userArea, remembered) == remembered)
                return remembered;
    }
    const juce::Displays::Display* display = displays.getDisplayForRect(main);
    return LumivaneWindowLayout::librarianBounds(main, display != nullptr ? display->userArea : main, {});
}

void LumivaneMainComponent::saveLibrarianPlacement()
{
    QLAppPersistentProps* store = controller->getSettingsStore();
    const auto keep = [store](const char* key, const juce::String& value) {
        if (store->getStringForKey(key) != value)
            store->setKeyString(key, value);
    };
    // Only at a size the user can give the window: one being torn down, or minimised, reports
    // bounds of its own (hidden, it keeps where the user left it). Its content then has the
    // size too, so the column widths are kept with it.
    const bool userSized = librarianWindow != nullptr && !librarianWindow->isMinimised()
                           && librarianWindow->getWidth() >= LumivaneWindowLayout::kLibrarianLeastWidth
                           && librarianWindow->getHeight() >= LumivaneWindowLayout::kLibrarianLeastHeight;
    if (userSized)
    {
        const juce::Rectangle<int> b = librarianWindow->getBounds();
        keep(kLibrarianBoundsKey, juce::String(b.getX()) + " " + juce::String(b.getY()) + " "
                                      + juce::String(b.getWidth()) + " " + juce::String(b.getHeight()));
    }
    if (librarian != nullptr && (librarianWindow == nullptr || userSized))
        keep(kLibrarianAppearanceKey, librarian->getAppearanceXmlText());
}

void LumivaneMainComponent::showLoadedPatchInLibrarian()
{
    if (librarian == nullptr)
        return;
    const LumivaneStateBlock record = controller->getStateBlockCopy();
    QLUniqueId bank;
    std::memcpy(static_cast<void*>(&bank), record.bankId, sizeof record.bankId);
    librarian->setLoadedPatch(bank, record.patchIndex);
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
