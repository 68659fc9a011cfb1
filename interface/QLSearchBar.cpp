/*
 * Keeps a search mode of 0 or 1 in step with a text editor and an image button. Return, edits and
 * button clicks all go through changeModeAndNotify. It stores the mode with setSearchMode, which
 * also sets the button's toggle, and then tells the listeners. setSearchMode called alone changes
 * the mode without reaching any listener. Colours and the button's pictures are set in
 * lookAndFeelChanged.
 */
#include "interface/QLSearchBar.h"

#include "interface/QLInterfaceLibGlobals.h"
#include "interface/QLLookAndFeel.h"

namespace quorlane {

QLSearchBar::QLSearchBar(const juce::String& buttonTooltip)
    : button({}, true)
{
    editor.setTooltip("Search string");
    editor.addListener(this);
    addAndMakeVisible(editor);
    button.setTooltip(buttonTooltip);
    button.addListener(this);
    addAndMakeVisible(button);
}

QLSearchBar::~QLSearchBar()
{
    // The bar listens to its own children, so it unregisters from them before they are destroyed
    // along with it.
    editor.removeListener(this);
    button.removeListener(this);
}

juce::String QLSearchBar::getSearchString() const
{
    return editor.getText();
}

void QLSearchBar::setSearchMode(std::uint8_t mode)
{
    searchMode = mode;
    // The toggle shows on only when a search can run: mode 1 and some text. dontSendNotification
    // keeps this from calling buttonClicked again.
    button.setToggleState(mode == 1 && editor.getTotalNumChars() > 0, juce::dontSendNotification);
    repaint();
}

void QLSearchBar::addListener(Listener* listener)
{
    if (listener != nullptr)
        listeners.add(listener);
}

void QLSearchBar::removeListener(Listener* listener)
{
    listeners.remove(listener);
}

void QLSearchBar::paint(juce::Graphics& g)
{
    g.fillAll(findColour(QLLookAndFeel::kPanelColourId));
    g.setColour(findColour(QLLookAndFeel::kTraceColourId));
    g.drawRect(getLocalBounds(), 1);
}

void QLSearchBar::resized()
{
    // For a width of 200 the editor spans x 2 to 174 and the 25-pixel button x 174 to 199, one
    // pixel inside the frame.
    editor.setBounds(2, 2, getWidth() - 28, 23);
    button.setBounds(getWidth() - 26, 1, 25, 25);
}

void QLSearchBar::lookAndFeelChanged()
{
    const juce::Colour body = findColour(QLLookAndFeel::kAccentColourId);
    const juce::Colour secondBody = findColour(QLLookAndFeel::kSecondAccentColourId);
    const juce::Colour accent = body.contrasting(0.8f);
    const juce::Image icon = QLInterfaceLibGlobals::getInstance()->getImage(kImageSearchIcon);
    // The same tinted picture serves as the normal and hover image; only the pressed image takes
    // the second accent, with a faint red overlay.
    const juce::Image normal = QLLookAndFeel::getColorizedBWR(icon, accent, body);
    const juce::Image down = QLLookAndFeel::getColorizedBWR(icon, accent, secondBody);
    button.setImages(true, false, true, normal, 1.0f, juce::Colours::transparentBlack, normal, 1.0f,
                     juce::Colours::transparentBlack, down, 1.0f, juce::Colour(255, 0, 0).withAlpha(0.3f), 0.1f);

    editor.setColour(juce::TextEditor::backgroundColourId, findColour(QLLookAndFeel::kBackgroundColourId));
    const juce::Colour text = findColour(QLLookAndFeel::kForegroundColourId);
    editor.setColour(juce::TextEditor::textColourId, text);
    // Recolours the text already typed as well as the text typed from now on.
    editor.applyColourToAllText(text, true);
}

void QLSearchBar::textEditorTextChanged(juce::TextEditor&)
{
    if (searchMode != 0)
        changeModeAndNotify(0);
}

void QLSearchBar::textEditorReturnKeyPressed(juce::TextEditor&)
{
    changeModeAndNotify(1);
}

void QLSearchBar::buttonClicked(juce::Button*)
{
    // In mode 0 with an empty text a click does nothing, so the button cannot start a search
    // without a string.
    if (searchMode != 0)
        changeModeAndNotify(0);
    else if (editor.getTotalNumChars() > 0)
        changeModeAndNotify(1);
}

void QLSearchBar::changeModeAndNotify(std::uint8_t mode)
{
    // The mode is stored first so listeners that call getSearchMode see the new value. The checker
    // stops the remaining calls if one of them deletes the bar.
    setSearchMode(mode);
    juce::Component::BailOutChecker checker(this);
    listeners.callChecked(checker, [this](Listener& l) { l.searchRequestChanged(this); });
}

}   // namespace quorlane
