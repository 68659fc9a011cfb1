#pragma once
// The main window's cached background: panels, section titles, slider captions, the picture
// area and the knob names wrapped around the knobs.

#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "plugin/LumivaneWindowLayout.h"

namespace quorlane {

/** Wraps image around a circle: the image's top row lies on the circle of radius r + image
    height, its bottom row on radius r, centred at angle a (radians, clockwise from the top) and
    reading clockwise. Every source pixel is sampled n x n times and each result pixel is the
    mean of what landed on it. The result is a cleared ARGB square of side 2 x int(r + height);
    samples that fall beyond its edge land on the edge, and every channel is held to 0..255, so
    nothing is written outside the image however the samples pile up. A null image, a side
    below 1 or n below 1 answers the null image. Message thread. Allocates. */
juce::Image ql_getConcentricWrappedImage(const juce::Image& image, float a, float r, int n);

/** Draws the background (see the file comment): every place from the window's layout, the
    colours, pictures and knob names from what the window hands it. Message thread (or any
    thread owning the images it draws). Allocates. */
class LumivaneBackground
{
public:
    struct Knob
    {
        juce::Rectangle<int> bounds;
        juce::String name;   // already "-----" when the patch gives none
    };
    struct Inputs
    {
        int width = 0;
        int height = 0;
        LumivaneWindowLayout layout;
        juce::Colour panel;
        juce::Colour outline;
        juce::Image metadataPicture;
        juce::Image logo;
        /** Whether a visualiser is shown (on the visualiser area, over the picture). */
        bool visualiserShown = false;
        /** The knobs that are visible and larger than 5 x 5, in variable order. */
        std::vector<Knob> knobs;
    };

    /** The ring (label height) around the knobs for that many knobs. */
    static int ringForKnobCount(int count) noexcept;
    /** The angle the names are centred on for that many knobs. */
    static float startAngleForKnobCount(int count) noexcept;

    /** The W x H background; the null image for a size below 1 x 1. */
    static juce::Image draw(const Inputs& in);
    /** The name label before wrapping: a black rounded box of height ring, outlined, the name
        in white. */
    static juce::Image nameLabel(const juce::String& name, int ring, juce::Colour outline);
};

}   // namespace quorlane
