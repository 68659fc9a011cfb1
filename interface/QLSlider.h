#pragma once
// A slider that can hand its clicks to the component beneath it and shows a text while the
// mouse is over it.

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorlane {

/** A juce::Slider with a pass-through flag and a hover text. With pass-through on, a mouse
    press is first given to the parent (the event made relative to it) and then, for the left
    button only, to the slider itself; mouse moves always reach the parent after the slider.
    While the mouse is over the slider the hover text is drawn over it in kTraceColourId,
    centred in (0, height - 25, width, 20); the text is empty, so nothing shows.

    Threads: message thread only. */
class QLSlider : public juce::Slider
{
public:
    /** A slider with that component name; passThrough is fixed for its life. Message thread.
        Allocates. */
    explicit QLSlider(const juce::String& name = {}, bool passThrough = false);
    ~QLSlider() override;

    /** Without pass-through the framework's press. With it: the parent's mouseDown first, then
        the framework's press for the left button only (not when the parent deleted this slider
        meanwhile). Message thread. */
    void mouseDown(const juce::MouseEvent& event) override;
    /** The framework's handling, then the parent's mouseMove. Message thread. */
    void mouseMove(const juce::MouseEvent& event) override;
    /** The framework's handling; the hover text shows from now on. Message thread. */
    void mouseEnter(const juce::MouseEvent& event) override;
    /** The framework's handling; the hover text hides. Message thread. */
    void mouseExit(const juce::MouseEvent& event) override;
    /** The hover text while the mouse is over the slider. Message thread. */
    void paintOverChildren(juce::Graphics& g) override;

private:
    const bool passThrough;
    juce::String hoverText;
    bool hovering = false;

    JUCE_DECLARE_NON_COPYABLE(QLSlider)
};

}   // namespace quorlane
