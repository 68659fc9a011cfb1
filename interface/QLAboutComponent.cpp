/*
 * Implements the About panel. The constructor sets up the credits as a read-only, click-through
 * text editor inside a scrollbar-less viewport, and registers the scroll callback. runModal starts
 * the timer and enters the modal state. resized lays out the maker's logo bounds that paint uses,
 * and sizes the credits. On each timer tick, the static scrollStep forwards to advanceScroll. That
 * method first switches from the initial pause to the step period, then moves the view down one
 * pixel per tick.
 */
#include "interface/QLAboutComponent.h"

#include "core/QLNumeric.h"
#include "interface/QLInterfaceLibGlobals.h"

namespace quorlane {

namespace {

constexpr int kMakerLogoMargin = 5;
constexpr int kCreditsX = 30;
constexpr int kCreditsStartHeight = 30;
constexpr int kProductLogoSideMargin = 120;
constexpr int kProductLogoOffset = 15;

}   // namespace

QLAboutComponent::QLAboutComponent(const juce::Image& background, const juce::String& name,
                                   const juce::String& creditsText, const juce::String& version, double fraction)
    : backgroundImage(background),
      nameText(name),
      versionText(version),
      logoFraction(fraction),
      scrollTimer(std::make_unique<QLTimer>())
{
    credits.setMultiLine(true, true);
    credits.setReadOnly(true);
    credits.setScrollbarsShown(false);
    credits.setColour(juce::TextEditor::textColourId, juce::Colours::white);
    credits.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    credits.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    credits.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    credits.setColour(juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    credits.setInterceptsMouseClicks(false, false);
    credits.setText(creditsText, false);

    viewport.setScrollBarsShown(false, false);
    viewport.setViewedComponent(&credits, false);
    addAndMakeVisible(viewport);

    // The timer hands this pointer back to the static scrollStep, which casts it to the panel.
    scrollTimer->registerCallback(&QLAboutComponent::scrollStep, this);
}

QLAboutComponent::~QLAboutComponent()
{
    // Stopping the timer first means no scroll tick can reach a panel that is being destroyed.
    scrollTimer->stopTimer();
    // Passing false detaches the credits without deleting them, since they are a member.
    viewport.setViewedComponent(nullptr, false);
}

void QLAboutComponent::setAppLogoDrawable(juce::DrawableComposite* drawable)
{
    // The size follows the panel's current bounds. For example, 600 x 400 gives a 480 x 132 image.
    const juce::Point<int> size(getWidth() - kProductLogoSideMargin, ql_truncToInt32(getHeight() * 0.33));
    productLogo = ql_scaledColorImageFromDrawable(drawable, size, juce::Colour(kProductLogoColour));
}

void QLAboutComponent::runModal(std::function<void(int)> onClosed)
{
    scrollTimer->startTimer(kScrollDelayMs);
    // The panel may be deleted before the modal state ends, so the callback checks the SafePointer
    // before touching the timer.
    juce::Component::SafePointer<QLAboutComponent> self(this);
    // The first true takes keyboard focus. The final false keeps the framework from deleting the
    // panel on dismissal.
    enterModalState(true, juce::ModalCallbackFunction::create([self, onClosed = std::move(onClosed)](int result) {
                        if (self != nullptr)
                            self->scrollTimer->stopTimer();
                        if (onClosed)
                            onClosed(result);
                    }),
                    false);
}

void QLAboutComponent::mouseDown(const juce::MouseEvent&)
{
    exitModalState(1);
}

void QLAboutComponent::paint(juce::Graphics& g)
{
    g.drawImageAt(backgroundImage, 0, 0);

    const juce::Image logo = QLInterfaceLibGlobals::getInstance()->getImage(kImageLogoColour);
    // Before the first resized, the bounds are empty, so the logo is skipped.
    if (logo.isValid() && !makerLogoBounds.isEmpty())
    {
        const juce::Image scaled = logo.rescaled(makerLogoBounds.getWidth(), makerLogoBounds.getHeight(),
                                                 juce::Graphics::mediumResamplingQuality);
        {
            juce::Graphics::ScopedSaveState state(g);
            // drawForImage draws at the origin, so moving the origin places the shadow under the
            // logo's bounds.
            g.setOrigin(makerLogoBounds.getPosition());
            juce::DropShadow(juce::Colours::black, 10, {}).drawForImage(g, scaled);
        }
        g.drawImage(scaled, makerLogoBounds.toFloat());
    }

    if (productLogo.isValid())
    {
        juce::DropShadow(juce::Colours::black, 20, {kProductLogoOffset, kProductLogoOffset}).drawForImage(g, productLogo);
        g.drawImageAt(productLogo, kProductLogoOffset, kProductLogoOffset);
    }
}

void QLAboutComponent::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    // For example, W = 600, H = 400 and fraction 0.25 give a logo width of 150 and bounds (445, 0,
    // 150, 60). The viewport then lands at (30, 160, 570, 224).
    const int logoWidth = ql_truncToInt32(width * logoFraction);
    makerLogoBounds = {width - logoWidth - kMakerLogoMargin, 0, logoWidth, ql_truncToInt32(logoWidth * 0.4)};
    viewport.setBounds(kCreditsX, ql_truncToInt32(0.4f * static_cast<float>(height)), width - kCreditsX,
                       ql_truncToInt32(static_cast<float>(height) * 0.56f));
    credits.setBounds(0, 0, viewport.getWidth(), kCreditsStartHeight);
    // The width is set first, so getTextHeight measures the wrapped text at the viewport's width.
    credits.setSize(viewport.getWidth(), credits.getTextHeight());
}

void QLAboutComponent::labelTextChanged(juce::Label*)
{
}

void QLAboutComponent::visibilityChanged()
{
}

void QLAboutComponent::scrollStep(void* user)
{
    static_cast<QLAboutComponent*>(user)->advanceScroll();
}

void QLAboutComponent::advanceScroll()
{
    // The first tick ends the pause and switches to the step period without moving anything.
    if (scrollState == 0)
    {
        scrollState = 1;
        scrollTimer->startTimer(kScrollStepMs);
        return;
    }
    // The first scrolling tick shows position 0, so movement starts on the tick after it.
    viewport.setViewPosition(0, scrollPosition);
    ++scrollPosition;
}

juce::Image ql_scaledColorImageFromDrawable(const juce::Drawable* drawable, juce::Point<int> size, juce::Colour colour)
{
    // Returning early avoids constructing a zero-sized image.
    if (size.x < 1 || size.y < 1)
        return {};
    juce::Image image(juce::Image::ARGB, size.x, size.y, true);
    if (drawable != nullptr)
    {
        juce::Graphics g(image);
        drawable->drawWithin(g, image.getBounds().toFloat(),
                             juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, colour.getFloatAlpha());
    }
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            pixels.setPixelColour(x, y, colour.withAlpha(pixels.getPixelColour(x, y).getAlpha()));
    return image;
}

}   // namespace quorlane
