/*
 * Tests the plug-in's look-and-feel mostly off-screen. It checks how making instances the
 * framework default hands over and restores on deletion, the colour table and the pair setter, and
 * the XML colour map, also read from settings. It also checks tinting of black/white/red images,
 * sizes and placements, the rounded-path helper, and drawing sampled at single pixels of software
 * images. Most tests share one instance built from the colour table, and parameterised suites are
 * named by each row's name field. Tests that change the framework default reset it to nullptr
 * before they end.
 */
#include "interface/QLLookAndFeel.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/QLAppPersistentProps.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLInterfaceTestDoubles.h"

namespace look_and_feel_test {

using quorlane::lumivaneColours;
using quorlane::QLAppPersistentProps;
using quorlane::QLLookAndFeel;
using quorlane::QLSmartPtr;
using quorlane::QLXmlElement;

// Short names for the two colour ids most tests read back: accent, to see a change land, and
// track, to see an untouched id keep its table value.
constexpr int kAccent = QLLookAndFeel::kAccentColourId;
constexpr int kTrack = QLLookAndFeel::kTrackColourId;

// Names each parameterised instance after its row, so every row name must be a valid test-name
// identifier.
template <class Row>
std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

::testing::AssertionResult sameColour(juce::Colour actual, juce::Colour expected, int tolerance = 0)
{
    // Each of red, green and blue may differ by up to tolerance, but alpha must match exactly;
    // with tolerance 3, a red of 10 against 13 passes and 14 fails.
    const bool close = std::abs(actual.getRed() - expected.getRed()) <= tolerance
                       && std::abs(actual.getGreen() - expected.getGreen()) <= tolerance
                       && std::abs(actual.getBlue() - expected.getBlue()) <= tolerance
                       && actual.getAlpha() == expected.getAlpha();
    if (close)
        return ::testing::AssertionSuccess();
    // The failure message shows both colours in full ARGB form, so a mismatch reads directly as
    // numbers.
    return ::testing::AssertionFailure() << "got " << actual.toDisplayString(true) << ", expected "
                                         << expected.toDisplayString(true);
}

class QLLookAndFeelTest : public ::testing::Test
{
protected:
    // A fresh instance per test, filled from the colour table, so a colour a test changes never
    // leaks into the next one.
    QLLookAndFeel laf{lumivaneColours.data(), static_cast<int>(lumivaneColours.size())};
};

//==============================================================================
// The framework's default: every window, menu and tooltip without a look-and-feel of its own
// draws with the instance made default, as long as one lives; the default it replaced comes
// back after the last.

struct DefaultHandoverRow
{
    const char* name;
    std::vector<int> made;       // instances made default, in order (0, 1, 2)
    std::vector<int> released;   // then deleted, in order
    // Parallel to released: entry i is the expected default after the i-th deletion; three entries
    // cover the longest row.
    int defaultAfterEach[3];     // the default after each deletion: an instance, or -1 the one replaced
};

class QLLookAndFeelDefaultHandover : public ::testing::TestWithParam<DefaultHandoverRow>
{};

TEST_P(QLLookAndFeelDefaultHandover, FollowsTheLatestLivingInstanceThenRestoresThePrevious)
{
    const DefaultHandoverRow& row = GetParam();
    juce::LookAndFeel_V4 previous;
    // A known previous default is installed first, so a -1 row entry has a concrete pointer to
    // compare against.
    juce::LookAndFeel::setDefaultLookAndFeel(&previous);
    // All three instances exist in every row, even when fewer are made default, so deleting one
    // that never was default can be checked to change nothing.
    std::unique_ptr<QLLookAndFeel> instances[3];
    for (auto& instance : instances)
        instance = std::make_unique<QLLookAndFeel>(lumivaneColours.data(), static_cast<int>(lumivaneColours.size()));
    for (int k : row.made)
    {
        instances[k]->makeDefault();
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), instances[k].get());
    }
    // A bare component with no look-and-feel of its own resolves colours through the current
    // default, so reading back the table's selection colour proves the table reached such
    // components.
    juce::Component tooltipLike;
    EXPECT_EQ(tooltipLike.findColour(QLLookAndFeel::kSelectionColourId).getARGB(), 0xffe69900u);

    for (std::size_t i = 0; i < row.released.size(); ++i)
    {
        // Traced for MiddleOfThree: 0, 1 and 2 were made default. Deleting 1 leaves 2 in place,
        // deleting 2 falls back to 0, the latest still alive, and deleting 0 restores previous.
        instances[row.released[i]].reset();
        const int expected = row.defaultAfterEach[i];
        juce::LookAndFeel* const wanted = expected < 0 ? static_cast<juce::LookAndFeel*>(&previous) : instances[expected].get();
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), wanted) << "after deletion " << i;
    }
    // Clears the default, which still points at previous, a local about to be destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, QLLookAndFeelDefaultHandover,
    ::testing::Values(DefaultHandoverRow{"OneInstance", {0}, {0}, {-1}},
                      DefaultHandoverRow{"LastMadeGoesFirst", {0, 1}, {1, 0}, {0, -1}},
                      DefaultHandoverRow{"FirstMadeGoesFirst", {0, 1}, {0, 1}, {1, -1}},
                      DefaultHandoverRow{"MiddleOfThree", {0, 1, 2}, {1, 2, 0}, {2, 0, -1}},
                      DefaultHandoverRow{"NeverMadeDefaultChangesNothing", {0}, {1, 2, 0}, {0, 0, -1}}),
    rowName<DefaultHandoverRow>);

// Someone else's default set after ours stays when ours goes.
TEST(QLLookAndFeelDefault, ADefaultSetByOthersMeanwhileStays)
{
    // Ours is made default and then replaced directly through the framework. Deleting ours must
    // not undo that, because it is no longer the current default.
    auto ours = std::make_unique<QLLookAndFeel>(lumivaneColours.data(), static_cast<int>(lumivaneColours.size()));
    ours->makeDefault();
    juce::LookAndFeel_V4 theirs;
    juce::LookAndFeel::setDefaultLookAndFeel(&theirs);
    ours.reset();
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &theirs);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

//==============================================================================
// The default table, with the numbers of the colour tables.

struct DefaultRow
{
    const char* name;
    std::uint32_t id;
    std::uint32_t argb;
};

class QLLookAndFeelDefaults : public QLLookAndFeelTest, public ::testing::WithParamInterface<DefaultRow>
{};

TEST_P(QLLookAndFeelDefaults, TableSetsTheColour)
{
    const DefaultRow& row = GetParam();
    // Compares the full ARGB value, so the alpha byte in each row is checked too.
    EXPECT_EQ(laf.findColour(static_cast<int>(row.id)).getARGB(), row.argb);
}

// The rows cover both ranges the table sets, the look-and-feel's own ids and framework ids such as
// the text button colours, and include the first and last ids of the own range that are listed.
INSTANTIATE_TEST_SUITE_P(Rows, QLLookAndFeelDefaults,
                         ::testing::Values(DefaultRow{"Background", 0xbeef1001, 0xff000000}, DefaultRow{"Track", 0xbeef1005, 0xcc000000},
                                           DefaultRow{"PopupMenu", 0xbeef1008, 0xccd0f0c0}, DefaultRow{"Accent", 0xbeef1009, 0xffffca27},
                                           DefaultRow{"Outline", 0xbeef100c, 0xff4d4d00}, DefaultRow{"LastReserved", 0xbeef1017, 0xffffff00},
                                           DefaultRow{"BackgroundAccent", 0xbeef1019, 0xff665200},
                                           DefaultRow{"TextButton", 0x1000100, 0xffffa800}, DefaultRow{"TextButtonOn", 0x1000101, 0xff4444ff},
                                           DefaultRow{"TextEditorOutline", 0x1000205, 0x00000000},
                                           DefaultRow{"SliderTextBoxBackground", 0x1001500, 0xffa50000},
                                           DefaultRow{"FileSearchPathList", 0x1004100, 0xffffffff}),
                         rowName<DefaultRow>);

TEST_F(QLLookAndFeelTest, TableHasEightySevenPairsAndLeavesIdBAlone)
{
    // 174 entries make 87 id/colour pairs; id 0xbeef100b is absent from the table, so it stays
    // unspecified.
    EXPECT_EQ(lumivaneColours.size(), 174u);
    EXPECT_FALSE(laf.isColourSpecified(static_cast<int>(0xbeef100bu)));
}

TEST_F(QLLookAndFeelTest, OddCountSetsOnlyWholePairs)
{
    // Three values make one whole pair (accent) and a lone trailing id. The lone id is ignored, so
    // track keeps its table colour.
    const std::uint32_t pairs[] = {0xbeef1009, 0xff010203, 0xbeef1005};
    laf.setColoursFromArray(pairs, 3);
    EXPECT_EQ(laf.findColour(kAccent).getARGB(), 0xff010203u);
    EXPECT_EQ(laf.findColour(kTrack).getARGB(), 0xcc000000u);
    // A null array is ignored whatever count is given, so accent keeps the value set above.
    laf.setColoursFromArray(nullptr, 4);   // nothing, no crash
    EXPECT_EQ(laf.findColour(kAccent).getARGB(), 0xff010203u);
}

//==============================================================================
// The XML colour map.

struct ColourMapRow
{
    const char* name;
    const char* document;
    std::uint32_t id;     // the id looked at afterwards
    std::uint32_t argb;   // its expected colour
};

class QLLookAndFeelColourMap : public QLLookAndFeelTest, public ::testing::WithParamInterface<ColourMapRow>
{};

TEST_P(QLLookAndFeelColourMap, AppliesTheMap)
{
    const ColourMapRow& row = GetParam();
    // Each row's text is parsed into an element. In the map, a missing alpha means 255, a missing
    // channel means 255, and a missing color_id means 0xffffffff. A channel keeps only its low
    // eight bits (300 becomes 44, 0x2c), and a later entry for the same id overrides an earlier
    // one. Only the first customized_color_map counts, and only its custom_color children. A wrong
    // root, an empty map or text cut off mid-element changes nothing.
    laf.setXmlDesc(QLSmartPtr<QLXmlElement>(new QLXmlElement(row.document)));
    EXPECT_EQ(laf.findColour(static_cast<int>(row.id)).getARGB(), row.argb);
    // Every row also checks that an id absent from the map keeps its table colour.
    EXPECT_EQ(laf.findColour(kTrack).getARGB(), 0xcc000000u);   // untouched ids keep their default
}

// 3203338249 is 0xbeef1009 in decimal.
INSTANTIATE_TEST_SUITE_P(Rows, QLLookAndFeelColourMap,
                         ::testing::Values(
                             ColourMapRow{"FullEntry",
                                          "<customized_color_map><custom_color color_id=\"3203338249\" red=\"1\" green=\"2\" blue=\"3\" "
                                          "alpha=\"4\"/></customized_color_map>",
                                          0xbeef1009, 0x04010203},
                             ColourMapRow{"MissingAlphaIsOpaque",
                                          "<customized_color_map><custom_color color_id=\"3203338249\" red=\"10\" green=\"20\" "
                                          "blue=\"30\"/></customized_color_map>",
                                          0xbeef1009, 0xff0a141e},
                             ColourMapRow{"MissingChannelIsFull",
                                          "<customized_color_map><custom_color color_id=\"3203338249\" green=\"0\" blue=\"0\" "
                                          "alpha=\"255\"/></customized_color_map>",
                                          0xbeef1009, 0xffff0000},
                             ColourMapRow{"MissingIdSetsAllOnesId",
                                          "<customized_color_map><custom_color red=\"1\" green=\"2\" blue=\"3\"/></customized_color_map>",
                                          0xffffffff, 0xff010203},
                             ColourMapRow{"ChannelCutToEightBits",
                                          "<customized_color_map><custom_color color_id=\"3203338249\" red=\"300\" green=\"0\" "
                                          "blue=\"0\"/></customized_color_map>",
                                          0xbeef1009, 0xff2c0000},
                             ColourMapRow{"LaterEntryWins",
                                          "<customized_color_map><custom_color color_id=\"3203338249\" red=\"1\" green=\"1\" blue=\"1\"/>"
                                          "<custom_color color_id=\"3203338249\" red=\"9\" green=\"9\" blue=\"9\"/></customized_color_map>",
                                          0xbeef1009, 0xff090909},
                             ColourMapRow{"FrameworkIdByDecimal",
                                          "<customized_color_map><custom_color color_id=\"16777472\" red=\"0\" green=\"0\" blue=\"255\"/>"
                                          "</customized_color_map>",
                                          0x1000100, 0xff0000ff},
                             ColourMapRow{"MissingMapChangesNothing",
                                          "<other_map><custom_color color_id=\"3203338249\" red=\"1\" green=\"2\" blue=\"3\"/></other_map>",
                                          0xbeef1009, 0xffffca27},
                             ColourMapRow{"EmptyMapChangesNothing", "<customized_color_map></customized_color_map>", 0xbeef1009, 0xffffca27},
                             ColourMapRow{"OnlyFirstMapCounts",
                                          "<customized_color_map></customized_color_map><customized_color_map><custom_color "
                                          "color_id=\"3203338249\" red=\"1\" green=\"2\" blue=\"3\"/></customized_color_map>",
                                          0xbeef1009, 0xffffca27},
                             ColourMapRow{"OtherChildrenIgnored",
                                          "<customized_color_map><colour color_id=\"3203338249\" red=\"1\"/></customized_color_map>",
                                          0xbeef1009, 0xffffca27},
                             ColourMapRow{"UnterminatedTextChangesNothing", "<customized_color_map><custom_color color_id=\"32033",
                                          0xbeef1009, 0xffffca27}),
                         rowName<ColourMapRow>);

TEST_F(QLLookAndFeelTest, EmptyPointerChangesNothing)
{
    // An empty pointer is accepted and leaves the colours as the table set them.
    laf.setXmlDesc(QLSmartPtr<QLXmlElement>());
    EXPECT_EQ(laf.findColour(kAccent).getARGB(), 0xffffca27u);
}

// The settings' colour map is applied over the default table and stays: the defaults are not
// applied again after it.
TEST_F(QLLookAndFeelTest, SettingsColourMapOverridesTheDefaultsAndStays)
{
    // The lookup answers only the custom look-and-feel key. Its map sets accent, and track is
    // still at its table value, so the map was applied over the defaults without them being
    // reapplied.
    laf.applyColourMapFromSettings(quorlane::test::settingsTable(
        {{QLAppPersistentProps::kCustomLookAndFeel,
          "<customized_color_map><custom_color color_id=\"3203338249\" red=\"1\" green=\"2\" blue=\"3\"/>"
          "</customized_color_map>"}}));
    EXPECT_EQ(laf.findColour(kAccent).getARGB(), 0xff010203u);
    EXPECT_EQ(laf.findColour(kTrack).getARGB(), 0xcc000000u);
}

TEST_F(QLLookAndFeelTest, SettingsWithoutAColourMapChangeNothing)
{
    laf.applyColourMapFromSettings(quorlane::test::settingsTable({{"help_path_root", "/x"}}));
    // Both a table without the key and an empty, default-constructed lookup leave the colours
    // unchanged.
    laf.applyColourMapFromSettings(quorlane::QLSettingsLookup());
    EXPECT_EQ(laf.findColour(kAccent).getARGB(), 0xffffca27u);
}

//==============================================================================
// Tinting of black/white/red templates.

struct TintRow
{
    const char* name;
    juce::Colour source;
    juce::Colour accent;
    juce::Colour body;
    juce::Colour expected;
    int tolerance;   // premultiplied storage rounds translucent channels
};

class QLLookAndFeelTint : public ::testing::TestWithParam<TintRow>
{};

TEST_P(QLLookAndFeelTint, TintsOnePixel)
{
    const TintRow& row = GetParam();
    juce::Image source(juce::Image::ARGB, 1, 1, true, juce::SoftwareImageType());
    source.setPixelAt(0, 0, row.source);
    // A one-pixel source isolates one mapping. Grey 51 (one fifth of 255) gives body (100,200,250)
    // scaled to (20,40,50). Red 128 gives accent (200,100,50) scaled to about half, (100,50,25).
    // Pure green gives black, and other colours keep their own hue, scaled.
    const juce::Image tinted = QLLookAndFeel::getColorizedBWR(source, row.accent, row.body);
    ASSERT_TRUE(tinted.isValid());
    EXPECT_TRUE(sameColour(tinted.getPixelAt(0, 0), row.expected, row.tolerance));
}

INSTANTIATE_TEST_SUITE_P(Rows, QLLookAndFeelTint,
                         ::testing::Values(
                             TintRow{"WhiteTakesBody", juce::Colour(255, 255, 255), juce::Colour(200, 100, 50), juce::Colour(10, 20, 30),
                                     juce::Colour(10, 20, 30), 0},
                             TintRow{"WhiteKeepsItsAlpha", juce::Colour(0x80ffffffu), juce::Colour(200, 100, 50),
                                     juce::Colour(10, 20, 30), juce::Colour(0x800a141eu), 3},
                             TintRow{"GreyTakesBodyScaled", juce::Colour(51, 51, 51), juce::Colour(200, 100, 50), juce::Colour(100, 200, 250),
                                     juce::Colour(20, 40, 50), 0},
                             TintRow{"RedTakesAccentScaled", juce::Colour(128, 0, 0), juce::Colour(200, 100, 50), juce::Colour(10, 20, 30),
                                     juce::Colour(100, 50, 25), 0},
                             TintRow{"PinkEdgeTakesFullAccent", juce::Colour(255, 128, 128), juce::Colour(200, 100, 50),
                                     juce::Colour(10, 20, 30), juce::Colour(200, 100, 50), 0},
                             TintRow{"GreenBecomesBlack", juce::Colour(0, 255, 0), juce::Colour(200, 100, 50), juce::Colour(10, 20, 30),
                                     juce::Colour(0, 0, 0), 0},
                             TintRow{"OtherColourKeepsItsOwnScaled", juce::Colour(200, 100, 50), juce::Colour(1, 2, 3), juce::Colour(4, 5, 6),
                                     juce::Colour(156, 78, 39), 0},
                             TintRow{"BlackStaysBlack", juce::Colour(0, 0, 0), juce::Colour(200, 100, 50), juce::Colour(10, 20, 30),
                                     juce::Colour(0, 0, 0), 0},
                             TintRow{"TransparentStaysTransparent", juce::Colour(0x00000000), juce::Colour(200, 100, 50),
                                     juce::Colour(10, 20, 30), juce::Colour(0x00000000), 0}),
                         rowName<TintRow>);

// Tinting returns a new image of the same size; a white source becomes the body colour while the
// source's pixels stay white.
TEST(QLLookAndFeelTintImage, CopiesAndLeavesTheSourceAlone)
{
    juce::Image source(juce::Image::ARGB, 3, 2, true, juce::SoftwareImageType());
    source.clear(source.getBounds(), juce::Colours::white);
    const juce::Image tinted = QLLookAndFeel::getColorizedBWR(source, juce::Colours::red, juce::Colour(10, 20, 30));
    EXPECT_EQ(tinted.getWidth(), 3);
    EXPECT_EQ(tinted.getHeight(), 2);
    EXPECT_TRUE(sameColour(tinted.getPixelAt(2, 1), juce::Colour(10, 20, 30)));
    EXPECT_TRUE(sameColour(source.getPixelAt(2, 1), juce::Colours::white));
}

TEST(QLLookAndFeelTintImage, RgbImageIsTintedAndNullGivesNull)
{
    juce::Image rgb(juce::Image::RGB, 2, 2, true, juce::SoftwareImageType());
    rgb.clear(rgb.getBounds(), juce::Colour(255, 255, 255));
    // An RGB-format image without alpha is tinted just like an ARGB one, and an invalid image
    // gives back an invalid image.
    const juce::Image tinted = QLLookAndFeel::getColorizedBWR(rgb, juce::Colours::red, juce::Colour(10, 20, 30));
    EXPECT_TRUE(sameColour(tinted.getPixelAt(1, 1), juce::Colour(10, 20, 30)));
    EXPECT_FALSE(QLLookAndFeel::getColorizedBWR(juce::Image(), juce::Colours::red, juce::Colours::blue).isValid());
}

//==============================================================================
// Sizes and places.

struct ThumbRow
{
    const char* name;
    int width;
    int height;
    int radius;
};

class QLLookAndFeelThumbRadius : public QLLookAndFeelTest, public ::testing::WithParamInterface<ThumbRow>
{};

// The radius is the smallest of 7, half the width and half the height, halved in integers. So
// 15×15 gives 7, width 13 gives 6, height 10 gives 5, width 9 gives 4 and an empty slider gives 0.
TEST_P(QLLookAndFeelThumbRadius, IsTheSmallestOfSevenAndHalfTheSides)
{
    const ThumbRow& row = GetParam();
    juce::Slider slider;
    slider.setSize(row.width, row.height);
    EXPECT_EQ(laf.getSliderThumbRadius(slider), row.radius);
}

INSTANTIATE_TEST_SUITE_P(Rows, QLLookAndFeelThumbRadius,
                         ::testing::Values(ThumbRow{"LongAndLow", 100, 10, 5}, ThumbRow{"Large", 100, 40, 7}, ThumbRow{"Narrow", 9, 40, 4},
                                           ThumbRow{"OddHalvesRoundDown", 15, 15, 7}, ThumbRow{"ThirteenGivesSix", 13, 100, 6},
                                           ThumbRow{"Empty", 0, 0, 0}),
                         rowName<ThumbRow>);

struct TitleButtonsRow
{
    const char* name;
    bool onLeft;
    bool withMinimise, withMaximise, withClose;
    int minimiseX, maximiseX, closeX;   // for a title bar (0, 0, 300, 24): buttons 21 wide
};

class QLLookAndFeelTitleButtons : public QLLookAndFeelTest, public ::testing::WithParamInterface<TitleButtonsRow>
{};

TEST_P(QLLookAndFeelTitleButtons, PlacesTheButtons)
{
    const TitleButtonsRow& row = GetParam();
    juce::DocumentWindow window("w", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    juce::TextButton minimise, maximise, close;
    // An absent button is passed as nullptr and is never positioned, so its bounds stay empty.
    laf.positionDocumentWindowButtons(window, 0, 0, 300, 24, row.withMinimise ? &minimise : nullptr,
                                      row.withMaximise ? &maximise : nullptr, row.withClose ? &close : nullptr,
                                      row.onLeft);
    // Every placed button must be 21 wide and fill the 24-high bar from its top.
    const auto expectAt = [](const juce::TextButton& button, bool present, int x) {
        if (present)
            EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(x, 0, 21, 24)) << button.getBounds().toString();
        else
            EXPECT_TRUE(button.getBounds().isEmpty());
    };
    expectAt(minimise, row.withMinimise, row.minimiseX);
    expectAt(maximise, row.withMaximise, row.maximiseX);
    // On the left, close comes first at 4, then minimise at 25 and maximise at 46, with no gaps.
    // When a button is missing, the next one takes its place: without maximise, minimise sits at
    // 248, and without close, minimise starts at 4.
    expectAt(close, row.withClose, row.closeX);
}

// Right: 300 - 21 - 21/4 = 274 for close, then 274 - (21 + 5) = 248, then 248 - 21 = 227.
INSTANTIATE_TEST_SUITE_P(Rows, QLLookAndFeelTitleButtons,
                         ::testing::Values(TitleButtonsRow{"RightAll", false, true, true, true, 227, 248, 274},
                                           TitleButtonsRow{"LeftAllMinimiseBeforeMaximise", true, true, true, true, 25, 46, 4},
                                           TitleButtonsRow{"RightWithoutMaximise", false, true, false, true, 248, 0, 274},
                                           TitleButtonsRow{"LeftWithoutClose", true, true, true, false, 4, 25, 0},
                                           TitleButtonsRow{"RightCloseOnly", false, false, false, true, 0, 0, 274}),
                         rowName<TitleButtonsRow>);

struct CornerRow
{
    const char* name;
    bool topLeft, topRight, bottomLeft, bottomRight;
};

class QLLookAndFeelRoundedPath : public ::testing::TestWithParam<CornerRow>
{};

TEST_P(QLLookAndFeelRoundedPath, RoundsOnlyTheFlaggedCorners)
{
    const CornerRow& row = GetParam();
    juce::Path path;
    path.addRectangle(0, 0, 1, 1);   // replaced, not added to
    // A path that already holds a rectangle is passed in, and the call must replace it with the
    // 40×20 shape at (10, 20) using corner size 6.
    quorlane::createRoundedPath(path, row.topLeft, row.topRight, row.bottomLeft, row.bottomRight, 10.0f, 20.0f, 40.0f,
                                20.0f, 6.0f);
    EXPECT_EQ(path.getBounds(), juce::Rectangle<float>(10.0f, 20.0f, 40.0f, 20.0f));
    // A point half a unit in from a corner falls outside the shape exactly when that corner is
    // rounded, and the centre is always inside.
    EXPECT_EQ(!path.contains(10.5f, 20.5f), row.topLeft);
    EXPECT_EQ(!path.contains(49.5f, 20.5f), row.topRight);
    EXPECT_EQ(!path.contains(10.5f, 39.5f), row.bottomLeft);
    EXPECT_EQ(!path.contains(49.5f, 39.5f), row.bottomRight);
    EXPECT_TRUE(path.contains(30.0f, 30.0f));
}

INSTANTIATE_TEST_SUITE_P(Rows, QLLookAndFeelRoundedPath,
                         ::testing::Values(CornerRow{"None", false, false, false, false}, CornerRow{"TopLeft", true, false, false, false},
                                           CornerRow{"TopRight", false, true, false, false}, CornerRow{"BottomLeft", false, false, true, false},
                                           CornerRow{"BottomRight", false, false, false, true}, CornerRow{"All", true, true, true, true}),
                         rowName<CornerRow>);

//==============================================================================
// Drawing, checked at a few pixels of a software-rendered image.

class QLLookAndFeelDrawing : public QLLookAndFeelTest
{
protected:
    // A shared 100×40 transparent image that the drawing tests paint into and then sample.
    juce::Image image{juce::Image::ARGB, 100, 40, true, juce::SoftwareImageType()};
};

TEST_F(QLLookAndFeelDrawing, DefaultTextButtonIsDrawnInTheAccentColour)
{
    juce::TextButton button("b");
    button.setLookAndFeel(&laf);
    button.setSize(60, 24);
    {
        juce::Graphics g(image);
        // The colour passed is the button's own colour, which the table gives as 0xffffa800, yet
        // the centre pixel must be the accent colour with its saturation scaled by 0.9.
        laf.drawButtonBackground(g, button, button.findColour(juce::TextButton::buttonColourId), false, false);
    }
    EXPECT_TRUE(sameColour(image.getPixelAt(30, 12), juce::Colour(0xffffca27).withMultipliedSaturation(0.9f)));
    button.setLookAndFeel(nullptr);
}

TEST_F(QLLookAndFeelDrawing, ToggledOnTextButtonKeepsItsOwnColour)
{
    juce::TextButton button("b");
    button.setLookAndFeel(&laf);
    button.setSize(60, 24);
    button.setToggleState(true, juce::dontSendNotification);
    {
        juce::Graphics g(image);
        // A toggled-on button must keep the colour passed in, the table's on colour, also with its
        // saturation scaled by 0.9.
        laf.drawButtonBackground(g, button, button.findColour(juce::TextButton::buttonOnColourId), false, false);
    }
    EXPECT_TRUE(sameColour(image.getPixelAt(30, 12), juce::Colour(0xff4444ff).withMultipliedSaturation(0.9f)));
    button.setLookAndFeel(nullptr);
}

struct KnobRow
{
    const char* name;
    int size;   // R = size / 2 - 2
    bool enabled;
    juce::Colour centre;   // the expected colour at the knob's centre
    int tolerance;
};

class QLLookAndFeelKnob : public QLLookAndFeelTest, public ::testing::WithParamInterface<KnobRow>
{};

TEST_P(QLLookAndFeelKnob, DrawsTheFormOfItsRadius)
{
    const KnobRow& row = GetParam();
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&laf);
    slider.setSize(row.size, row.size);
    slider.setEnabled(row.enabled);
    juce::Image knob(juce::Image::ARGB, row.size, row.size, true, juce::SoftwareImageType());
    {
        juce::Graphics g(knob);
        // Sampling the centre pixel tells the forms apart. Size 28 gives radius 12, the small
        // form; size 30 gives radius 13, the full form. A disabled small knob is drawn at alpha
        // 0x33.
        laf.drawRotarySlider(g, 0, 0, row.size, row.size, 0.5f, -2.5f, 2.5f, slider);
    }
    EXPECT_TRUE(sameColour(knob.getPixelAt(row.size / 2, row.size / 2), row.centre, row.tolerance));
    slider.setLookAndFeel(nullptr);
}

// Radius 12: the small form, a disc in the ring colour (0xcc000000 made opaque while enabled);
// radius 13: the full form, whose centre is the fill colour (0xff00ff00) at brightness 0.5.
INSTANTIATE_TEST_SUITE_P(Rows, QLLookAndFeelKnob,
                         ::testing::Values(KnobRow{"RadiusTwelveSmallForm", 28, true, juce::Colour(0xff000000), 0},
                                           KnobRow{"RadiusThirteenFullForm", 30, true, juce::Colour(0, 128, 0), 1},
                                           KnobRow{"DisabledSmallFormIsFaint", 28, false, juce::Colour(0x33000000), 0}),
                         rowName<KnobRow>);

TEST_F(QLLookAndFeelDrawing, LinearBarFillsUpToTheValueInTheOpaqueThumbColour)
{
    juce::Slider slider(juce::Slider::LinearBar, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&laf);
    slider.setSize(100, 20);
    // A half-transparent thumb colour is set on purpose: the bar must still be filled fully
    // opaque.
    laf.setColour(QLLookAndFeel::kThumbColourId, juce::Colour(0x80e49b0f));
    {
        juce::Graphics g(image);
        laf.drawLinearSlider(g, 0, 0, 100, 20, 60.0f, 0.0f, 100.0f, juce::Slider::LinearBar, slider);
    }
    // The fill reaches slider position 60 of the 100-pixel width, so x 10 is filled and x 80 is
    // left transparent.
    EXPECT_TRUE(sameColour(image.getPixelAt(10, 10), juce::Colour(0xffe49b0f)));
    EXPECT_EQ(image.getPixelAt(80, 10).getAlpha(), 0);   // the slider background is transparent
    slider.setLookAndFeel(nullptr);
}

TEST_F(QLLookAndFeelDrawing, TableHeaderTakesTheSelectionColourUnderTheMouse)
{
    juce::TableHeaderComponent header;
    header.setLookAndFeel(&laf);
    juce::Image over(juce::Image::ARGB, 100, 20, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        // The same column is drawn twice. Without the mouse over it, the corner pixel is the
        // outline colour; with the mouse over it, it is the selection colour, the value also read
        // in the handover test.
        laf.drawTableHeaderColumn(g, header, "Name", 1, 100, 20, false, false, 0x20);
        juce::Graphics g2(over);
        laf.drawTableHeaderColumn(g2, header, "Name", 1, 100, 20, true, false, 0);
    }
    EXPECT_TRUE(sameColour(image.getPixelAt(1, 1), juce::Colour(0xff4d4d00)));
    EXPECT_TRUE(sameColour(over.getPixelAt(1, 1), juce::Colour(0xffe69900)));
    header.setLookAndFeel(nullptr);
}

TEST_F(QLLookAndFeelDrawing, SliderTextBoxIsBlackOnWhiteWithTheOutlineColour)
{
    juce::Slider slider;
    // The caller owns the returned label; it must be named "n", centred, black text on a white
    // editor background, and outlined in the table's outline colour.
    std::unique_ptr<juce::Label> label(laf.createSliderTextBox(slider));
    EXPECT_EQ(label->getName(), "n");
    EXPECT_EQ(label->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colours::black);
    EXPECT_EQ(label->findColour(juce::TextEditor::backgroundColourId), juce::Colours::white);
    EXPECT_EQ(label->findColour(juce::Label::outlineColourId).getARGB(), 0xff4d4d00u);
}

}   // namespace look_and_feel_test
