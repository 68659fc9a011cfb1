/*
 * Tests the about panel from the outside. They check where the maker's logo and the credits
 * viewport land for several panel sizes and logo fractions, and how the modal run ends when a
 * click sets result 1 and its callback deletes the panel. They check that the scroll timer pauses
 * before stepping and that the silhouette helper paints a drawing's shape in one colour. They also
 * check which pixels end up painted. The timer is driven by calling timerCallback directly instead
 * of waiting, so each test runs immediately and gives the same result every time.
 */
#include "interface/QLAboutComponent.h"

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "interface/QLInterfaceLibGlobals.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLWidgetTestSupport.h"

namespace about_component_test {

using quorlane::QLAboutComponent;
using quorlane::ql_scaledColorImageFromDrawable;
using quorlane::test::findChild;

// One colour, used both to fill the product logo and as the pixel the tests expect back.
const juce::Colour kGold(0xffffd200);

// Sixty lines are taller than every viewport in these tests, so the credits always overflow and
// can scroll.
juce::String longCredits()
{
    juce::String text;
    for (int line = 0; line < 60; ++line)
        text << "Credits line " << line << "\n";
    return text;
}

// A uniform image, so any pixel of the painted background can be compared with the one colour.
juce::Image filledImage(int w, int h, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    image.clear(image.getBounds(), colour);
    return image;
}

// Pixels are stored premultiplied: a half-transparent colour reads back within a few steps.
::testing::AssertionResult nearColour(juce::Colour actual, juce::Colour expected)
{
    const auto near = [](int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; };
    // Alpha may differ by 1 and each colour channel by 3. When the expected colour is fully
    // transparent, the colour channels are not compared at all.
    if (near(actual.getAlpha(), expected.getAlpha(), 1)
        && (expected.getAlpha() == 0
            || (near(actual.getRed(), expected.getRed(), 3) && near(actual.getGreen(), expected.getGreen(), 3)
                && near(actual.getBlue(), expected.getBlue(), 3))))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.toDisplayString(true) << ", expected "
                                         << expected.toDisplayString(true);
}

// A square path: drawn within a wider area it keeps its proportions.
std::unique_ptr<juce::DrawableComposite> squareDrawing()
{
    auto composite = std::make_unique<juce::DrawableComposite>();
    auto* square = new juce::DrawablePath();
    juce::Path path;
    path.addRectangle(0.0f, 0.0f, 10.0f, 10.0f);
    square->setPath(path);
    square->setFill(juce::Colours::black);
    composite->addAndMakeVisible(square);   // deleted with the composite
    // The 10 × 10 content area equals the square, so scaling maps the square onto the whole
    // drawing.
    composite->setContentArea(juce::Rectangle<float>(0.0f, 0.0f, 10.0f, 10.0f));
    composite->resetBoundingBoxToContentArea();
    return composite;
}

TEST(QLAboutComponent, LaysOutTheMakersLogoAndTheCredits)
{
    struct Row
    {
        const char* name;
        int width, height;
        double fraction;
        juce::Rectangle<int> logo;
        juce::Rectangle<int> viewport;
    };
    // The rows follow one pattern. The logo is width × fraction wide, truncated, and 0.4 of that
    // high, with its right edge 5 pixels in. The viewport starts at x 30 and at 0.4 of the height,
    // and spans the remaining width and 0.56 of the height. For example, 333 × 0.3 = 99.9 → 99
    // wide, 39 high, at x 333 − 99 − 5 = 229; the viewport starts at 111 × 0.4 → 44 and is 62
    // high.
    const Row rows[] = {
        {"PanelOfTheSpecimen", 750, 200, 0.3, {520, 0, 225, 90}, {30, 80, 720, 112}},
        {"HalfWidthLogo", 400, 300, 0.5, {195, 0, 200, 80}, {30, 120, 370, 168}},
        {"TruncatedSizes", 333, 111, 0.3, {229, 0, 99, 39}, {30, 44, 303, 62}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        QLAboutComponent about({}, "Lumivane", longCredits(), "Version 1.4.0", row.fraction);
        about.setSize(row.width, row.height);
        EXPECT_EQ(about.getMakerLogoBounds(), row.logo);
        auto* viewport = findChild<juce::Viewport>(about);
        ASSERT_NE(viewport, nullptr);
        EXPECT_EQ(viewport->getBounds(), row.viewport);
        auto* credits = dynamic_cast<juce::TextEditor*>(viewport->getViewedComponent());
        ASSERT_NE(credits, nullptr);
        EXPECT_EQ(credits->getWidth(), row.viewport.getWidth());
        // The editor is exactly as tall as its text, so the viewport does the scrolling, not the
        // editor.
        EXPECT_EQ(credits->getHeight(), credits->getTextHeight());
        EXPECT_GT(credits->getHeight(), row.viewport.getHeight());   // sixty lines: room to scroll
        EXPECT_TRUE(credits->isReadOnly());
    }
}

class QLAboutComponentModal : public ::testing::Test
{
protected:
    // The panel fills a 750 × 200 window. Its modal callback stores the result and resets the
    // pointer, so after a click `about` is null and the panel must not be touched again.
    QLAboutComponentModal()
    {
        window.setSize(750, 200);
        about->setBounds(window.getLocalBounds());
        window.addAndMakeVisible(*about);
        about->runModal([this](int r) {
            result = r;
            about.reset();   // the main window deletes the panel from here
        });
    }

    // Dereferences the found viewport, so it may only be called while the panel is alive.
    juce::Viewport& viewport() { return *findChild<juce::Viewport>(*about); }

    void click()
    {
        about->mouseDown(quorlane::test::mouseEventAt(*about, {400.0f, 150.0f}));
        // Pumps messages until the modal callback has stored a result; -1 means it has not run
        // yet.
        ASSERT_TRUE(quorlane::test::pumpMessagesUntil([this] { return result != -1; }));
    }

    juce::Component window;
    std::unique_ptr<QLAboutComponent> about =
        std::make_unique<QLAboutComponent>(juce::Image(), "Lumivane", longCredits(), "Version 1.4.0", 0.3);
    int result = -1;
};

TEST_F(QLAboutComponentModal, AClickDuringThePauseClosesItBeforeAnyScrolling)
{
    EXPECT_TRUE(about->isCurrentlyModal());
    // The first interval is the 7-second pause; the first callback then switches the timer to 50
    // ms steps.
    EXPECT_EQ(about->getScrollTimer().getTimerInterval(), 7000);
    EXPECT_EQ(viewport().getViewPositionY(), 0);
    click();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(about, nullptr);
}

TEST_F(QLAboutComponentModal, CreditsScrollOnePixelPerStepAfterThePause)
{
    QLAboutComponent& panel = *about;
    panel.getScrollTimer().timerCallback();   // the 7 seconds are over
    EXPECT_EQ(panel.getScrollTimer().getTimerInterval(), 50);
    EXPECT_EQ(viewport().getViewPositionY(), 0);
    for (int step = 0; step < 4; ++step)
        panel.getScrollTimer().timerCallback();
    EXPECT_EQ(viewport().getViewPositionY(), 3);   // positions 0, 1, 2, 3
    EXPECT_TRUE(panel.getScrollTimer().isTimerRunning());
    click();
    EXPECT_EQ(result, 1);
}

TEST(QLAboutComponent, ProductLogoIsTheDrawingsSilhouetteInGold)
{
    struct Row
    {
        const char* name;
        bool withDrawing;
        juce::Point<int> size;
        juce::Colour colour;
        juce::Colour inside;    // at (5, 10)
        juce::Colour outside;   // at (30, 10)
    };
    const Row rows[] = {
        {"SquareKeptSquareAtTheLeft", true, {40, 20}, kGold, kGold, juce::Colours::transparentBlack},
        {"ColoursAlphaIsTheOpacity", true, {40, 20}, kGold.withAlpha(juce::uint8(0x80)), kGold.withAlpha(juce::uint8(0x80)), juce::Colours::transparentBlack},
        {"NoDrawingIsTransparent", false, {40, 20}, kGold, juce::Colours::transparentBlack, juce::Colours::transparentBlack},
    };
    // One drawing serves every row. Passing null instead asks the helper for a fully transparent
    // image.
    const auto drawing = squareDrawing();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const juce::Image image = ql_scaledColorImageFromDrawable(row.withDrawing ? drawing.get() : nullptr, row.size,
                                                                  row.colour);
        // In a 40 × 20 area the 10 × 10 square scales to fill the height, giving a 20 × 20 square
        // at the left. (5, 10) and (19, 19) fall inside it, and (30, 10) falls outside.
        ASSERT_EQ(image.getBounds(), juce::Rectangle<int>(0, 0, row.size.x, row.size.y));
        EXPECT_TRUE(nearColour(image.getPixelAt(5, 10), row.inside));
        EXPECT_TRUE(nearColour(image.getPixelAt(19, 19), row.inside));   // the square fills the height
        EXPECT_TRUE(nearColour(image.getPixelAt(30, 10), row.outside));
    }
    // A zero width or a negative height yields a null image instead of an empty one.
    EXPECT_TRUE(ql_scaledColorImageFromDrawable(drawing.get(), {0, 20}, kGold).isNull());
    EXPECT_TRUE(ql_scaledColorImageFromDrawable(drawing.get(), {40, -1}, kGold).isNull());
}

TEST(QLAboutComponent, PaintsBackgroundMakersLogoAndProductLogo)
{
    const juce::Colour backgroundColour(0xff203040);
    QLAboutComponent about(filledImage(750, 200, backgroundColour), "Lumivane", "Credits", "Version 1.4.0", 0.3);
    about.setSize(750, 200);
    const auto drawing = squareDrawing();
    about.setAppLogoDrawable(drawing.get());
    ASSERT_EQ(about.getProductLogo().getBounds(), juce::Rectangle<int>(0, 0, 630, 66));

    const juce::Image painted = quorlane::test::paintComponent(about);
    EXPECT_EQ(painted.getPixelAt(400, 190), backgroundColour);   // away from logos, shadows and text
    EXPECT_EQ(painted.getPixelAt(15 + 30, 15 + 30), kGold);      // the product logo's square, at its place
    const juce::Image makerLogo = quorlane::QLInterfaceLibGlobals::getInstance()
                                      ->getImage(quorlane::kImageLogoColour)
                                      .rescaled(225, 90, juce::Graphics::mediumResamplingQuality);
    // The maker logo is drawn at the first layout row's bounds, 225 × 90 at x 520. So panel pixel
    // (632, 45) must equal the rescaled logo's pixel (112, 45).
    EXPECT_EQ(painted.getPixelAt(520 + 112, 45), makerLogo.getPixelAt(112, 45));
}

}   // namespace about_component_test
