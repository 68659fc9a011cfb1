#pragma once
// The plug-in's look-and-feel: its own colour ids, their default table, the user's colour map,
// the tinting of black/white/red template pictures and the drawing of the framework's widgets.

#include <array>
#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/QLSmartPtr.h"
#include "core/QLXml.h"
#include "interface/QLSettingsLookup.h"

namespace quorlane {

/** The default colour table: (colour id, 0xAARRGGBB) pairs, 24 of the plug-in's own ids then 63
    of the framework's, 174 integers in all. Any thread (constant). */
extern const std::array<std::uint32_t, 174> lumivaneColours;

/** Colours and widget drawing for every window of the plug-in. Components look their colours
    up by id (findColour on the component or on this look-and-feel), never by value, so the
    default table and the user's colour map reach everything.

    Threads: message thread only, like every look-and-feel. getColorizedBWR and the static
    drawing helpers touch no state and may run on any thread that owns its Graphics. */
class QLLookAndFeel : public juce::LookAndFeel_V3
{
public:
    /** The plug-in's own colour ids (JUCE ids are ints; these are 0xbeef1001 to 0xbeef1019). */
    enum ColourIds : int
    {
        kBackgroundColourId = static_cast<int>(0xbeef1001u),   ///< tables, librarian, search bar, spectrogram, main window
        kForegroundColourId = static_cast<int>(0xbeef1002u),   ///< librarian, search bar, main window
        kReserved03ColourId = static_cast<int>(0xbeef1003u),
        kReserved04ColourId = static_cast<int>(0xbeef1004u),
        kTrackColourId = static_cast<int>(0xbeef1005u),          ///< scrollbar and slider tracks, knob ring
        kFillColourId = static_cast<int>(0xbeef1006u),           ///< slider fill, knob disc
        kThumbColourId = static_cast<int>(0xbeef1007u),          ///< slider thumb, knob dot, linear bar
        kPopupMenuColourId = static_cast<int>(0xbeef1008u),      ///< popup menu background
        kAccentColourId = static_cast<int>(0xbeef1009u),         ///< default text buttons; first icon tint
        kSecondAccentColourId = static_cast<int>(0xbeef100au),   ///< second icon tint
        kOutlineColourId = static_cast<int>(0xbeef100cu),        ///< slider text box outline, panel backgrounds
        kPanelColourId = static_cast<int>(0xbeef100du),          ///< document windows, menu bar, table header
        kTraceColourId = static_cast<int>(0xbeef100eu),          ///< visualiser traces, outlines, hover text
        kMetadataColourId = static_cast<int>(0xbeef100fu),       ///< metadata editor
        kReserved10ColourId = static_cast<int>(0xbeef1010u),
        kReserved11ColourId = static_cast<int>(0xbeef1011u),
        kReserved12ColourId = static_cast<int>(0xbeef1012u),
        kReserved13ColourId = static_cast<int>(0xbeef1013u),
        kReserved14ColourId = static_cast<int>(0xbeef1014u),
        kReserved15ColourId = static_cast<int>(0xbeef1015u),
        kReserved16ColourId = static_cast<int>(0xbeef1016u),
        kReserved17ColourId = static_cast<int>(0xbeef1017u),
        kSelectionColourId = static_cast<int>(0xbeef1018u),          ///< selected rows, header under the mouse, waveform fill
        kBackgroundAccentColourId = static_cast<int>(0xbeef1019u),   ///< main window background
    };

    /** The V3 base, then setColoursFromArray(pairs, count). Message thread. Allocates. */
    QLLookAndFeel(const std::uint32_t* pairs, int count);
    ~QLLookAndFeel() override;

    //==============================================================================
    /** Sets the colour of each (id, 0xAARRGGBB) pair: pairs[i] and pairs[i + 1] for i = 0, 2, ...
        while a whole pair remains (count is the number of integers; an odd last one is left).
        Null or a count below 2 does nothing. Message thread. Allocates. */
    void setColoursFromArray(const std::uint32_t* pairs, int count);
    /** Sets one colour of this look-and-feel. Message thread. Allocates. */
    void ql_setColour(int id, const juce::Colour& colour);
    /** Applies an XML colour map: the first child "customized_color_map" of the element, whose
        "custom_color" children each set Colour(red, green, blue, alpha) for "color_id", in
        document order (later entries win). Absent attributes read 255 for a channel and
        0xFFFFFFFF for the id. An empty pointer or an element without the map changes nothing.
        Message thread. Allocates. */
    void setXmlDesc(QLSmartPtr<QLXmlElement> desc);
    /** Applies the user's colour map from the settings (QLAppPersistentProps::kCustomLookAndFeel), when it holds
        text, over the colours this look-and-feel already has; the defaults are never applied
        again afterwards, so every customised colour stays. Message thread. Allocates. */
    void applyColourMapFromSettings(const QLSettingsLookup& settings);

    /** A tinted copy of a black/white/red template: grey pixels (r = g = b) take body, reddish
        ones (g = b) take accent, others keep their colour; each is then scaled by the source's
        red level r / 255 (channels truncated) and keeps the source alpha. A null image gives a
        null image. Any thread. Allocates. */
    static juce::Image getColorizedBWR(const juce::Image& image, juce::Colour accent, juce::Colour body);

    /** Makes this the framework's default look-and-feel (every window, menu and tooltip
        without one of its own) while it lives. The first instance made default remembers the
        default it replaced; when an instance goes or releases it, the default passes to the
        latest other instance made default that still lives, or back to the one replaced
        (the framework's own when that is gone) after the last. Message thread. Allocates. */
    void makeDefault();
    /** Stops being the default, as above; nothing when it was not made default. The
        destructor calls it. Message thread. */
    void releaseDefault();

    //==============================================================================
    /** Glass oblong as the V2 look-and-feel draws it, its outline built with createRoundedPath. */
    static void drawGlassLozenge(juce::Graphics& g, float x, float y, float width, float height,
                                 const juce::Colour& colour, float outlineThickness, float cornerSize,
                                 bool flatOnLeft, bool flatOnRight, bool flatOnTop, bool flatOnBottom) noexcept;
    /** Glass ball, exactly as the V2 look-and-feel draws it. */
    static void drawGlassSphere(juce::Graphics& g, float x, float y, float diameter,
                                const juce::Colour& colour, float outlineThickness) noexcept;
    /** Glass pointer (direction in quarter turns), exactly as the V2 look-and-feel draws it. */
    static void drawGlassPointer(juce::Graphics& g, float x, float y, float diameter,
                                 const juce::Colour& colour, float outlineThickness, int direction) noexcept;
    /** Shiny button: a rounded shape (createRoundedPath) with a vertical gradient from the base
        colour through white and blue glints, outlined in half-transparent black. */
    static void drawShinyButtonShape(juce::Graphics& g, float x, float y, float w, float h, float maxCornerSize,
                                     const juce::Colour& baseColour, float strokeWidth,
                                     bool flatOnLeft, bool flatOnRight, bool flatOnTop, bool flatOnBottom) noexcept;

    //==============================================================================
    void drawScrollbarButton(juce::Graphics&, juce::ScrollBar&, int width, int height, int buttonDirection,
                             bool isScrollbarVertical, bool isMouseOver, bool isButtonDown) override;
    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                       bool isMouseOver, bool isMouseDown) override;
    /** No effect. */
    juce::ImageEffectFilter* getScrollbarEffect() override;
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool isMouseOver, bool isButtonDown) override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawMenuBarBackground(juce::Graphics&, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent&) override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown,
                      int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height,
                          float sliderPos, float minSliderPos, float maxSliderPos,
                          const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height,
                          float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    /** The smallest of 7, half the slider's height and half its width (integer halves). */
    int getSliderThumbRadius(juce::Slider&) override;
    /** A plain centred label named "n", black on white, outlined in kOutlineColourId. */
    juce::Label* createSliderTextBox(juce::Slider&) override;
    void drawCornerResizer(juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    /** Buttons th - th/8 wide, from tx + 4 rightwards (close, minimise, maximise) or from the
        right end leftwards (close, a quarter-button gap, maximise, minimise). */
    void positionDocumentWindowButtons(juce::DocumentWindow&, int titleBarX, int titleBarY,
                                       int titleBarW, int titleBarH, juce::Button* minimiseButton,
                                       juce::Button* maximiseButton, juce::Button* closeButton,
                                       bool positionTitleBarButtonsOnLeft) override;
    void drawTableHeaderColumn(juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                               int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                               int columnFlags) override;

private:
    JUCE_DECLARE_NON_COPYABLE(QLLookAndFeel)
};

/** A button's face colour: saturation times 1.3 with keyboard focus (else 0.9), then
    contrasting(0.2) while down or contrasting(0.1) under the mouse. Any thread. Never allocates. */
juce::Colour createBaseColour(juce::Colour colour, bool hasFocus, bool isMouseOver, bool isButtonDown) noexcept;

/** Replaces path by a closed outline of the rectangle (x, y, w, h), clockwise from the top
    left; a corner whose flag is set is a quarter arc of radius cornerSize, the others square.
    Any thread. Allocates. */
void createRoundedPath(juce::Path& path, bool curveTopLeft, bool curveTopRight, bool curveBottomLeft,
                       bool curveBottomRight, float x, float y, float w, float h, float cornerSize);

}   // namespace quorlane
