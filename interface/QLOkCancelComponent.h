#pragma once
// A dialog frame: a content component above a row of up to three buttons that end the
// enclosing dialog's modal state.

#include <array>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorlane {

/** The frame of a small dialog: the content component fills all but the bottom 30 pixels, and
    one text button per non-empty text sits in a row below it. A click on the button of text1,
    text2 or text3 ends the modal state of the nearest enclosing juce::DialogWindow with 0, 1 or
    2 (nothing without such a parent). The content is borrowed: it is shown, never deleted, and
    taken out again when this frame goes; it may also be deleted first.

    Threads: message thread only. */
class QLOkCancelComponent : public juce::Component, public juce::Button::Listener
{
public:
    /** Height of the button row below the content. */
    static constexpr int kButtonRowHeight = 30;

    /** One visible text button per non-empty text (component name and text = the text), in
        the order text1, text2, text3 from the left. Message thread. Allocates. */
    QLOkCancelComponent(const juce::String& text1, const juce::String& text2, const juce::String& text3);
    /** Takes the content out without deleting it. Message thread. */
    ~QLOkCancelComponent() override;

    /** Shows content (borrowed; null for none) above the buttons, in place of the one shown
        before (taken out, not deleted). Message thread. */
    void setContentComponent(juce::Component* content);

    /** Content (0, 0, W, H - 30); n buttons at y = H - 30, 26 high, each (W - 2n - 2) / n wide,
        the first at x = 2 and each next one 2 pixels right of the one before. Message thread. */
    void resized() override;
    /** Ends the enclosing dialog's modal state with the button's text number (0, 1 or 2).
        Message thread. */
    void buttonClicked(juce::Button* button) override;

    /** Return pressed inside the frame (and passed on by the focused child) clicks the button
        of that text number, as its default; -1 (the start) for none. Message thread. */
    void setReturnKeyButton(int textNumber) { returnKeyButton = textNumber; }
    bool keyPressed(const juce::KeyPress& key) override;

private:
    std::array<std::unique_ptr<juce::TextButton>, 3> buttons;   // by text number; null for an empty text
    juce::Component::SafePointer<juce::Component> content;
    int returnKeyButton = -1;

    JUCE_DECLARE_NON_COPYABLE(QLOkCancelComponent)
};

}   // namespace quorlane
