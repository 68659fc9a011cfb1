#pragma once
// Where everything of the main window goes for a window of a given size: the panels of its
// background, every widget, the knob grid and the picture shown in the visualiser area.

#include <array>
#include <vector>

#include <juce_graphics/juce_graphics.h>

namespace quorlane {

/** The main window's rectangles for a window of width W and height H, and the knob grid. The
    window's resized() places its widgets on them and its background (LumivaneBackground) draws
    its panels, captions and backings from them, so each is written once, here. Pure
    arithmetic but for fitPicture: any thread, no state beyond the rectangles. */
struct LumivaneWindowLayout
{
    /** The window's size as the editor shows it. */
    static constexpr int kWidth = 750;
    static constexpr int kHeight = 200;
    /** Side of the square icon buttons, and of the pictures scaled for them. */
    static constexpr int kIconSide = 22;
    /** Width of a white key of the on-screen keyboard. */
    static constexpr int kKeyWidth = 49;

    //==== the background's panels ====
    /** The metadata picture or the visualiser. */
    juce::Rectangle<int> visualiserArea;
    juce::Rectangle<float> midiTab;
    juce::Rectangle<float> presetTab;
    juce::Rectangle<float> logoFrame;
    juce::Rectangle<float> ioPanel;
    juce::Rectangle<float> knobPanel;
    /** The product logo, drawn at its top-left at this size. */
    juce::Rectangle<int> logo;
    /** The patch name's strip over the top of the visualiser area. */
    juce::Rectangle<float> patchNameStrip;

    //==== the widgets (integer bounds) ====
    /** The buttons that show their pictures at the pictures' own size: the box whose top-left
        corner the picture's size is taken at. */
    juce::Rectangle<int> librarianButton;
    juce::Rectangle<int> helpButton;
    juce::Rectangle<int> menuButton;
    juce::Rectangle<int> clearMapButton;

    juce::Rectangle<int> midiMeter;
    juce::Rectangle<int> mapMidiButton;
    juce::Rectangle<int> savePresetButton;
    juce::Rectangle<int> savePresetAsButton;
    juce::Rectangle<int> presetCombo;
    juce::Rectangle<int> resetButton;
    juce::Rectangle<int> viewButton;
    /** Left and right channel of the input and output level meters. */
    std::array<juce::Rectangle<int>, 2> inputMeters;
    std::array<juce::Rectangle<int>, 2> outputMeters;
    juce::Rectangle<int> muteInputButton;
    juce::Rectangle<int> bypassButton;
    juce::Rectangle<int> muteOutputButton;
    juce::Rectangle<int> preVolumeSlider;
    juce::Rectangle<int> thresholdSlider;
    juce::Rectangle<int> rolloffSlider;
    juce::Rectangle<int> outputVolumeSlider;
    juce::Rectangle<int> keyboard;

    /** The rectangles for a W x H window. Never allocates. */
    static LumivaneWindowLayout forSize(int width, int height) noexcept;

    /** The bounds of n knobs (in variable order) in the knob panel: one row for 1..4, two
        rows from 5 on; none for n <= 0. Allocates. */
    static std::vector<juce::Rectangle<int>> knobBounds(const juce::Rectangle<float>& panel, int n);

    /** The patch's picture as the visualiser area shows it: one larger than the area, or of
        the area's shape (its width to height ratio in tenths), scaled keeping its shape to the
        largest size that fits (never below 1 x 1); any other at its own size. The null image
        for a null picture. Message thread (or any thread owning the picture). Allocates. */
    juce::Image fitPicture(const juce::Image& picture) const;

    /** The librarian window's size when none is remembered: its tables share the height, so
        eight patch rows of 50 pixels (with their pictures) show under the bank table, below a
        26-pixel title bar and inside a 4-pixel border. Also the least it opens at while the
        screen has room: a shorter window shows too few patches to be of use. */
    static constexpr int kLibrarianWidth = 560;
    static constexpr int kLibrarianHeight = 968;
    /** The smallest the user may make the librarian window; a remembered size below it is no
        size the user gave (a window being torn down reports one) and is not used. */
    static constexpr int kLibrarianLeastWidth = 320;
    static constexpr int kLibrarianLeastHeight = 300;
    /** The gap between the main window and the librarian placed beside it. */
    static constexpr int kLibrarianGap = 4;

    /** Where the librarian window goes (screen pixels), for a main window at main on a screen
        whose usable area is screen. A remembered place (at least the least size) is kept when
        a strip of its title bar lies on the screen. Otherwise the default size (cut to the
        screen) goes beside the main window, to its right, left, below or above, the first side
        where it fits whole; else on the side where it covers the least of the main window,
        slid over it only as far as the screen's edge makes it (on a tie the left, with the
        picture and levels, before the top, the right and the bottom, with the knobs and
        keyboard). Always whole on the screen. Never allocates. */
    static juce::Rectangle<int> librarianBounds(juce::Rectangle<int> main, juce::Rectangle<int> screen,
                                                juce::Rectangle<int> remembered) noexcept;
};

}   // namespace quorlane
