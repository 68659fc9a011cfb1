#pragma once
// An image button that can hand its clicks to the component beneath it.

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorlane {

/** A juce::ImageButton with a pass-through flag. With pass-through on, a mouse press is first
    given to the parent (the event made relative to it) and then, for the left button only, to
    the button itself, so a parent such as the MIDI-learn overlay sees every click on the
    buttons it covers; other buttons reach the parent only.

    Threads: message thread only. */
class QLImageButton : public juce::ImageButton
{
public:
    /** A button with that component name; passThrough is fixed for its life. Message thread.
        Allocates. */
    explicit QLImageButton(const juce::String& name = {}, bool passThrough = false);
    ~QLImageButton() override;

    /** Without pass-through the framework's press. With it: the parent's mouseDown first, then
        the framework's press for the left button only (not when the parent deleted this button
        meanwhile). Message thread. */
    void mouseDown(const juce::MouseEvent& event) override;

private:
    const bool passThrough;

    JUCE_DECLARE_NON_COPYABLE(QLImageButton)
};

}   // namespace quorlane
