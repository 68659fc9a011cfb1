#include "plugin/LumivaneWindowPrompter.h"

#include "core/QLLogger.h"
#include "interface/QLGenericPropertiesComponent.h"
#include "interface/QLOkCancelComponent.h"
#include "plugin/LumivaneMainComponent.h"

namespace quorlane {

namespace {

/** The "Apply" button of the text dialog ends it with this modal result. */
constexpr int kApplyResult = 2;

bool onMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

bool hasDisplay()
{
    return !juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

bool isMessageThreadWithDisplay()
{
    return onMessageThread() && hasDisplay();
}

}   // namespace

LumivaneWindowPrompter::LumivaneWindowPrompter(LumivaneMainComponent& ownerIn) : owner(ownerIn)
{
}

LumivaneWindowPrompter::~LumivaneWindowPrompter()
{
    cancelPendingUpdate();
}

bool LumivaneWindowPrompter::canAsk() const
{
    return isMessageThreadWithDisplay();
}

bool LumivaneWindowPrompter::askYesNo(const juce::String& title, const juce::String& message)
{
    if (!isMessageThreadWithDisplay())
        return false;
    ++asking;
    const bool yes = juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, title, message, "Yes",
                                                        "No", &owner, nullptr);
    if (--asking == 0 && retryOwed)
    {
        retryOwed = false;
        triggerAsyncUpdate();
    }
    return yes;
}

void LumivaneWindowPrompter::notify(const juce::String& title, const juce::String& message)
{
    if (isMessageThreadWithDisplay())
        owner.tellLater(title, message);
    else
        QL_LOG("WARN", "LumivaneWindowPrompter", "%s: %s", title.toRawUTF8(), message.toRawUTF8());
}

void LumivaneWindowPrompter::questionPending()
{
    // On the message thread without a display nobody will ever answer: nothing to post.
    if (!onMessageThread())
        askAgainLater();
}

void LumivaneWindowPrompter::tellLater(const juce::String& title, const juce::String& message)
{
    QL_LOG("ERROR", "LumivaneWindowPrompter::tellLater", "%s: %s", title.toRawUTF8(), message.toRawUTF8());
    if (!hasDisplay())
        return;
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, "OK", &owner);
}

void LumivaneWindowPrompter::askLater(const juce::String& title, const juce::String& message, const juce::String& yes,
                                      std::function<void(bool)> answered)
{
    if (!hasDisplay())
    {
        answered(false);
        return;
    }
    juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, title, message, yes, "Cancel", &owner,
                                       juce::ModalCallbackFunction::create([answered](int result) { answered(result == 1); }));
}

bool LumivaneWindowPrompter::askText(const juce::String& title, const juce::String& label, int maxLength,
                                     juce::String& text)
{
    if (!hasDisplay())
        return false;
    QLGenericPropertiesComponent sheet(owner.getController().getSettingsStore(), "");
    sheet.addTextInput("name", label.toRawUTF8(), maxLength, 1, "");
    sheet.setLookAndFeel(&owner.getLookAndFeel());
    QLOkCancelComponent frame("Cancel", "", "Apply");
    frame.setContentComponent(&sheet);
    frame.setReturnKeyButton(kApplyResult);
    // Tall enough for the field above the buttons: a frame only as high as the button row
    // hides the field, and what is typed goes nowhere.
    const juce::Rectangle<int> window = owner.getScreenBounds();
    frame.setBounds(window.getRight() - 350, window.getY() + 25, 350,
                    sheet.getPreferredHeight() + QLOkCancelComponent::kButtonRowHeight);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colour(255, 255, 255);
    options.content.setNonOwned(&frame);
    options.componentToCentreAround = owner.getParentComponent();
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
    text = sheet.getTextValue(0);
    return true;
}

void LumivaneWindowPrompter::handleAsyncUpdate()
{
    if (!isMessageThreadWithDisplay())
        return;
    // Not inside a box this prompter shows: the storage work that asked it is half done.
    if (asking > 0)
    {
        retryOwed = true;
        return;
    }
    owner.askPendingQuestions();
}

}   // namespace quorlane
