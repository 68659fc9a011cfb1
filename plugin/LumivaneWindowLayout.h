#pragma once
// Where the main window's areas and knobs go for a window of a given size.

#include <vector>

#include <juce_graphics/juce_graphics.h>

namespace quorlane {

/** The main window's areas for a window of width W and height H, and the knob grid. Pure
    arithmetic: any thread, no state beyond the rectangles. */
struct LumivaneWindowLayout
{
    juce::Rectangle<int> visualiserArea{15, 73, 194, 122};
    juce::Rectangle<float> midiTab;
    juce::Rectangle<float> presetTab;
    juce::Rectangle<float> logoFrame{3.0f, 1.0f, 38.0f, 60.0f};
    juce::Rectangle<float> ioPanel;
    juce::Rectangle<float> knobPanel;

    /** The areas for a W x H window. Never allocates. */
    static LumivaneWindowLayout forSize(int width, int height) noexcept;

    /** The bounds of n knobs (in variable order) in the knob panel: one row for 1..4, two
        rows from 5 on; none for n <= 0. Allocates. */
    static std::vector<juce::Rectangle<int>> knobBounds(const juce::Rectangle<float>& panel, int n);
};

}   // namespace quorlane
