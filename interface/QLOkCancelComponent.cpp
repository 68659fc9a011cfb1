/*
 * Lays out a borrowed content component above a row of up to three text buttons, and turns a
 * click, or Return on the chosen default button, into the modal result of the enclosing dialog
 * window. The buttons live in a fixed three-slot array indexed by text number. resized spreads
 * only the present buttons across the width, and buttonClicked reports the slot index, so each
 * button keeps its own result number.
 */
#include "interface/QLOkCancelComponent.h"

namespace quorlane {

namespace {

// The button is 26 pixels high in the 30-pixel row, which leaves 4 pixels below it.
constexpr int kButtonHeight = 26;
constexpr int kButtonGap = 2;

}   // namespace

QLOkCancelComponent::QLOkCancelComponent(const juce::String& text1, const juce::String& text2,
                                         const juce::String& text3)
{
    const std::array<const juce::String*, 3> texts{&text1, &text2, &text3};
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        // An empty text leaves its slot null, so a later button still exits with its own text
        // number: the texts "", "OK", "Cancel" give results 1 and 2.
        if (texts[i]->isEmpty())
            continue;
        buttons[i] = std::make_unique<juce::TextButton>(*texts[i]);
        buttons[i]->addListener(this);
        addAndMakeVisible(*buttons[i]);
    }
}

QLOkCancelComponent::~QLOkCancelComponent()
{
    // The SafePointer reads null if the content was already deleted; otherwise the content is only
    // taken out, never deleted.
    if (content != nullptr)
        removeChildComponent(content.getComponent());
    for (auto& button : buttons)
        if (button != nullptr)
            button->removeListener(this);
}

void QLOkCancelComponent::setContentComponent(juce::Component* newContent)
{
    // Setting the same component again keeps it as a child instead of removing it.
    if (content != nullptr && content.getComponent() != newContent)
        removeChildComponent(content.getComponent());
    content = newContent;
    if (newContent != nullptr)
    {
        addAndMakeVisible(newContent);
        resized();
    }
}

void QLOkCancelComponent::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    if (content != nullptr)
        content->setBounds(0, 0, width, height - kButtonRowHeight);

    int present = 0;
    for (const auto& button : buttons)
        present += button != nullptr ? 1 : 0;
    if (present == 0)
        return;
    // For width 200 and two buttons, each is (200 - 4 - 2) / 2 = 97 wide, placed at x = 2 and x =
    // 101.
    const int buttonWidth = (width - kButtonGap * present - kButtonGap) / present;
    int x = kButtonGap;
    for (const auto& button : buttons)
    {
        if (button == nullptr)
            continue;
        button->setBounds(x, height - kButtonRowHeight, buttonWidth, kButtonHeight);
        x = button->getRight() + kButtonGap;
    }
}

void QLOkCancelComponent::buttonClicked(juce::Button* button)
{
    auto* dialog = findParentComponentOfClass<juce::DialogWindow>();
    if (dialog == nullptr)
        return;
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].get() == button)
            dialog->exitModalState(static_cast<int>(i));
}

bool QLOkCancelComponent::keyPressed(const juce::KeyPress& key)
{
    // Only Return is handled, and only when the chosen default slot is in range, holds a button
    // and is enabled; otherwise the key is passed on.
    if (key != juce::KeyPress::returnKey || returnKeyButton < 0
        || returnKeyButton >= static_cast<int>(buttons.size()))
        return false;
    juce::TextButton* button = buttons[static_cast<std::size_t>(returnKeyButton)].get();
    if (button == nullptr || !button->isEnabled())
        return false;
    buttonClicked(button);
    return true;
}

}   // namespace quorlane
