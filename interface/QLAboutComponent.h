#pragma once
// The About panel: background, the maker's logo with a shadow, the product logo in one colour,
// and credits that start scrolling after a pause; a click closes it.

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/QLTimer.h"

namespace quorlane {

/** The modal About panel. It paints the background picture at its top left, the maker's
    colour logo (picture 2) with a drop shadow in the top right corner, logo-fraction of the
    width wide, and the product logo (set by setAppLogoDrawable) with a shadow at (15, 15).
    The credits, white on transparent, stand still for 7 seconds, then scroll up one pixel
    every 50 ms until the viewport reaches their end. A click anywhere on the panel closes it.

    The panel runs in the framework's modal state with a callback and never in a nested
    message loop, which could stall a host. The name and version texts are kept, not shown.

    Threads: message thread only. */
class QLAboutComponent : public juce::Component, public juce::Label::Listener
{
public:
    /** Pause before the credits scroll, and the scroll step's period, in milliseconds. */
    static constexpr int kScrollDelayMs = 7000;
    static constexpr int kScrollStepMs = 50;
    /** The product logo's colour. */
    static constexpr juce::uint32 kProductLogoColour = 0xffffd200;

    /** A panel with these pictures and texts; logoFraction is the maker's logo width as a
        fraction of the panel width. Message thread. Allocates. */
    QLAboutComponent(const juce::Image& background, const juce::String& name, const juce::String& credits,
                     const juce::String& version, double logoFraction);
    /** Stops the scroll timer. Message thread. */
    ~QLAboutComponent() override;

    /** Draws the product logo from drawable (borrowed for the call; null for none) into an
        image (W - 120) x int(H x 0.33) in kProductLogoColour, for the panel's current size W x H:
        set the bounds first. Message thread. Allocates. */
    void setAppLogoDrawable(juce::DrawableComposite* drawable);
    /** Starts the scroll timer at 7 seconds and puts the panel into the framework's modal state,
        taking keyboard focus; returns at once. onClosed (may be empty) is called with the
        result once the state ends: 1 after a click, 0 when the panel was deleted or dismissed
        otherwise; the panel may be deleted from inside onClosed. Message thread. Allocates. */
    void runModal(std::function<void(int)> onClosed);

    /** Ends the modal state with 1. Message thread. */
    void mouseDown(const juce::MouseEvent& event) override;
    /** Background, maker's logo with its shadow, product logo with its shadow. Message thread. */
    void paint(juce::Graphics& g) override;
    /** With c = int(W x logoFraction): maker's logo at (W - c - 5, 0, c, int(c x 0.4)); credits
        viewport at (30, int(0.4 x H), W - 30, int(H x 0.56)); the credits as wide as the
        viewport and as high as their text. Message thread. */
    void resized() override;
    /** Nothing. */
    void labelTextChanged(juce::Label* label) override;
    /** Nothing. */
    void visibilityChanged() override;

    /** Where the maker's logo is drawn (set by resized). Message thread. Never allocates. */
    juce::Rectangle<int> getMakerLogoBounds() const { return makerLogoBounds; }
    /** The product logo image (null until setAppLogoDrawable). Message thread. */
    const juce::Image& getProductLogo() const { return productLogo; }
    /** The timer that drives the scrolling (interval 7000 ms, then 50 ms). Message thread. */
    QLTimer& getScrollTimer() { return *scrollTimer; }

private:
    static void scrollStep(void* user);
    void advanceScroll();

    juce::Image backgroundImage;
    juce::String nameText;
    juce::String versionText;
    double logoFraction;
    juce::Image productLogo;
    juce::TextEditor credits;
    juce::Viewport viewport;
    juce::Rectangle<int> makerLogoBounds;
    int scrollState = 0;   // 0 waiting, 1 scrolling
    int scrollPosition = 0;
    std::unique_ptr<QLTimer> scrollTimer;

    JUCE_DECLARE_NON_COPYABLE(QLAboutComponent)
};

/** The drawing's silhouette in one colour: a cleared ARGB image of size (x, y) into which
    drawable (null for none) is drawn within the whole image keeping its proportions, aligned
    left and centred vertically, with the colour's alpha as opacity; every pixel then becomes
    colour with that pixel's alpha. A size below 1 in either direction gives a null image.
    Message thread. Allocates. */
juce::Image ql_scaledColorImageFromDrawable(const juce::Drawable* drawable, juce::Point<int> size, juce::Colour colour);

}   // namespace quorlane
