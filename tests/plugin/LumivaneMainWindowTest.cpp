#include "plugin/LumivaneMainComponent.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/QLLogger.h"
#include "interface/QLBankLibrarianModel.h"
#include "interface/QLBankMgrComponent.h"
#include "interface/QLCommandIds.h"
#include "interface/QLDataAnimator.h"
#include "interface/QLDropListTable.h"
#include "interface/QLImageButton.h"
#include "interface/QLMidiKeyboard.h"
#include "interface/QLPLLWaveformDisplay.h"
#include "interface/QLSignalMeterComponent.h"
#include "interface/QLSlider.h"
#include "interface/QLSpectrogram3d.h"
#include "interface/QLSpectrogramDisplay.h"
#include "interface/QLSpectrumDisplay.h"
#include "interface/QLStrangeAttractor.h"
#include "interface/QLWaveformDisplay.h"
#include "plugin/LumivaneBackground.h"
#include "plugin/LumivaneWindowLayout.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLImageChunk.h"
#include "tests/plugin/LumivaneMainComponentTestSupport.h"

namespace quorlane::test {
namespace lumivane_main_window_test {

constexpr int kW = LumivaneMainComponent::kWidth;
constexpr int kH = LumivaneMainComponent::kHeight;
constexpr int kBlock = 256;

struct PatchCounter
{
    int changes = 0;
    static void patch(void* user) { ++static_cast<PatchCounter*>(user)->changes; }
};

/** A 750 x 200 main component with the fixture bank, not prepared until a test asks. */
class LumivaneMainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        component = std::make_unique<LumivaneMainComponent>();
        QLBankFileManager& banks = *component->getController().getBankFileManager();
        while (banks.getFileCount() > 0)
            banks.deleteFile(0);
        ASSERT_TRUE(banks.insertFile(0, FixtureBank::write("window.ql_bnbank")));
        component->getController().registerPatchChangedFunc(&PatchCounter::patch, &counter);
        component->setSize(kW, kH);
    }
    void TearDown() override
    {
        component->getController().terminate();
        host.reset();
        component.reset();
    }
    void prepareAndLoad(int slot)
    {
        component->getController().init(BridgeHost::format(48000.0, kBlock));
        host = std::make_unique<BridgeHost>(component->getController(), kBlock);
        const int before = counter.changes;
        ASSERT_TRUE(component->getController().loadRendererPatchFrom(0, slot));
        ASSERT_TRUE(host->renderUntil([&] { return counter.changes > before; }));
    }
    /** The keys inside the keyboard component (which stays enabled itself). */
    bool keysEnabled() const { return component->getKeyboard()->getChildComponent(0)->isEnabled(); }
    juce::Rectangle<int> bounds(const juce::String& button) { return component->getButton(button)->getBounds(); }

    PatchCounter counter;
    std::unique_ptr<LumivaneMainComponent> component;
    std::unique_ptr<BridgeHost> host;
};

//==== layout ====

TEST(LumivaneWindowLayout, AreasFollowTheWindowSize)
{
    const LumivaneWindowLayout l = LumivaneWindowLayout::forSize(kW, kH);
    EXPECT_EQ(l.visualiserArea, juce::Rectangle<int>(15, 73, 194, 122));
    EXPECT_EQ(l.midiTab, juce::Rectangle<float>(225, 1, 100, 27));
    EXPECT_EQ(l.presetTab, juce::Rectangle<float>(450, 1, 298, 27));
    EXPECT_EQ(l.logoFrame, juce::Rectangle<float>(3, 1, 38, 60));
    EXPECT_EQ(l.ioPanel, juce::Rectangle<float>(225, 32, 75, 165));
    EXPECT_EQ(l.knobPanel, juce::Rectangle<float>(305, 32, 442, 118));
    const LumivaneWindowLayout wide = LumivaneWindowLayout::forSize(1000, 300);
    EXPECT_EQ(wide.presetTab.getX(), 700.0f);
    EXPECT_EQ(wide.knobPanel, juce::Rectangle<float>(305, 32, 692, 218));
}

struct KnobRow
{
    int count;
    int index;
    juce::Rectangle<int> expected;
};

class LumivaneKnobLayout : public ::testing::TestWithParam<KnobRow>
{};

TEST_P(LumivaneKnobLayout, PlacesTheKnobInTheKnobPanel)
{
    const KnobRow& row = GetParam();
    const auto panel = LumivaneWindowLayout::forSize(kW, kH).knobPanel;
    const auto all = LumivaneWindowLayout::knobBounds(panel, row.count);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(row.count));
    EXPECT_EQ(all[static_cast<std::size_t>(row.index)], row.expected);
}

// Knob panel (305, 32, 442, 118): one row of side 63 at y 72 up to four knobs; two rows of side
// 42 at y 52 and 104 from five on, odd counts centring the shorter second row, even ones shifted.
INSTANTIATE_TEST_SUITE_P(AtTheEditorsSize, LumivaneKnobLayout,
                         ::testing::Values(KnobRow{1, 0, {491, 72, 63, 63}}, KnobRow{2, 1, {601, 72, 63, 63}},
                                           KnobRow{3, 0, {343, 72, 63, 63}}, KnobRow{3, 2, {637, 72, 63, 63}},
                                           KnobRow{4, 3, {655, 72, 63, 63}}, KnobRow{5, 0, {355, 52, 42, 42}},
                                           KnobRow{5, 2, {649, 52, 42, 42}}, KnobRow{5, 3, {428, 104, 42, 42}},
                                           KnobRow{5, 4, {575, 104, 42, 42}}, KnobRow{6, 0, {365, 52, 42, 42}},
                                           KnobRow{6, 3, {365, 104, 42, 42}}, KnobRow{7, 4, {391, 104, 42, 42}},
                                           KnobRow{16, 0, {319, 52, 42, 42}}, KnobRow{16, 7, {704, 52, 42, 42}},
                                           KnobRow{16, 15, {704, 104, 42, 42}}));

TEST(LumivaneKnobLayoutEdges, NoKnobsGiveNoBoundsAndEveryCountFitsThePanel)
{
    const auto panel = LumivaneWindowLayout::forSize(kW, kH).knobPanel;
    EXPECT_TRUE(LumivaneWindowLayout::knobBounds(panel, 0).empty());
    for (int n = 1; n <= 16; ++n)
        for (const auto& r : LumivaneWindowLayout::knobBounds(panel, n))
            EXPECT_TRUE(panel.toNearestInt().contains(r)) << n << " knobs: " << r.toString();
}

struct PictureRow
{
    int width, height, fittedWidth, fittedHeight;
};

class LumivanePictureFit : public ::testing::TestWithParam<PictureRow>
{
};

TEST_P(LumivanePictureFit, FitsTheVisualiserArea)
{
    const PictureRow& row = GetParam();
    const juce::Image fitted = LumivaneWindowLayout::forSize(kW, kH).fitPicture(
        juce::Image(juce::Image::ARGB, row.width, row.height, true));
    EXPECT_EQ(fitted.getWidth(), row.fittedWidth);
    EXPECT_EQ(fitted.getHeight(), row.fittedHeight);
}

INSTANTIATE_TEST_SUITE_P(Rows, LumivanePictureFit,
                         ::testing::Values(PictureRow{97, 61, 194, 122},    // same aspect: scaled up
                                           PictureRow{100, 50, 100, 50},    // fits: own size
                                           PictureRow{388, 100, 194, 50},   // too wide
                                           PictureRow{10, 1000, 1, 122},    // too tall, never 0 wide
                                           PictureRow{194, 122, 194, 122}));

TEST(LumivanePictureFitInvalid, AnInvalidPictureGivesNone)
{
    EXPECT_FALSE(LumivaneWindowLayout::forSize(kW, kH).fitPicture(juce::Image()).isValid());
}

TEST_F(LumivaneMainWindowTest, EveryWidgetSitsWhereTheLayoutPutsIt)
{
    component->resized();
    // The buttons that show their pictures at the pictures' own size take that size at their
    // boxes' top-left corners: SHOW BANK LIBRARIAN (7, 6, 33, 33), HELP (13, 40, 33, 33), MENU
    // (25, 45, 33, 33), CLEAR MAP (723, 3, 22, 22).
    const struct
    {
        const char* name;
        juce::Rectangle<int> expected;
    } buttons[] = {
        {"SHOW BANK LIBRARIAN", {7, 6, 29, 29}},
        {"HELP", {13, 40, 18, 18}},
        {"MENU", {25, 45, 20, 20}},
        {"MAP MIDI CC", {300, 3, 22, 22}},
        {"SAVE PRESET", {506, 3, 22, 22}},
        {"SAVE PRESET AS", {528, 3, 22, 22}},
        {"CLEAR MAP", {723, 3, 21, 21}},
        {"MUTE Input", {227, 172, 22, 22}},
        {"BYPASS", {251, 172, 22, 22}},
        {"MUTE OUTPUT", {275, 172, 22, 22}},
        {"RESET", {420, 5, 22, 22}},
        {"VIEW", {186, 74, 22, 22}},
    };
    for (const auto& b : buttons)
        EXPECT_EQ(bounds(b.name), b.expected) << b.name;
    EXPECT_FALSE(component->getButton("MENU")->isVisible());
    EXPECT_EQ(component->getPresetCombo()->getBounds(), juce::Rectangle<int>(550, 3, 170, 22));
    EXPECT_EQ(component->getMidiMeter()->getBounds(), juce::Rectangle<int>(280, 7, 15, 15));
    EXPECT_EQ(component->getInputMeter(0)->getBounds(), juce::Rectangle<int>(230, 97, 5, 73));
    EXPECT_EQ(component->getInputMeter(1)->getBounds(), juce::Rectangle<int>(239, 97, 5, 73));
    EXPECT_EQ(component->getOutputMeter(0)->getBounds(), juce::Rectangle<int>(281, 97, 5, 73));
    EXPECT_EQ(component->getOutputMeter(1)->getBounds(), juce::Rectangle<int>(290, 97, 5, 73));
    EXPECT_EQ(component->getKeyboard()->getBounds(), juce::Rectangle<int>(305, 155, 440, 43));
    EXPECT_EQ(component->getPreVolumeSlider()->getBounds(), juce::Rectangle<int>(227, 57, 24, 24));
    EXPECT_EQ(component->getThresholdSlider()->getBounds(), juce::Rectangle<int>(250, 57, 24, 24));
    EXPECT_EQ(component->getRolloffSlider()->getBounds(), juce::Rectangle<int>(273, 57, 24, 24));
    EXPECT_EQ(component->getOutputVolumeSlider()->getBounds(), juce::Rectangle<int>(244, 112, 36, 36));

    // The look-and-feel command a layout posts sizes each button to its picture at its place.
    component->handleCommandMessage(QL_CMD_LOOK_AND_FEEL_CHANGED);
    EXPECT_EQ(bounds("SHOW BANK LIBRARIAN"), juce::Rectangle<int>(7, 6, 29, 29));
    EXPECT_EQ(bounds("HELP"), juce::Rectangle<int>(13, 40, 18, 18));
    EXPECT_EQ(bounds("MENU"), juce::Rectangle<int>(25, 45, 20, 20));
    EXPECT_EQ(bounds("CLEAR MAP"), juce::Rectangle<int>(723, 3, 21, 21));
    EXPECT_EQ(bounds("RESET"), juce::Rectangle<int>(420, 5, 22, 22));
    EXPECT_EQ(bounds("VIEW"), juce::Rectangle<int>(186, 74, 22, 22));
    EXPECT_TRUE(component->getBackgroundImage().isValid());
    EXPECT_EQ(component->getBackgroundImage().getBounds(), juce::Rectangle<int>(0, 0, kW, kH));
}

// Every icon is hit wherever its picture shows, right after a layout and its look-and-feel
// change, before the window has painted again (the framework's buttons test clicks against
// where they last painted their picture).
TEST_F(LumivaneMainWindowTest, EveryIconIsHitWhereItsPictureShows)
{
    const auto checkEveryIcon = [&](const char* when) {
        for (const char* name : {"SHOW BANK LIBRARIAN", "HELP", "MENU", "MAP MIDI CC", "SAVE PRESET", "SAVE PRESET AS",
                                 "CLEAR MAP", "MUTE Input", "BYPASS", "MUTE OUTPUT", "RESET", "VIEW"})
        {
            QLImageButton& button = *component->getButton(name);
            if (!button.isVisible())   // MENU
                continue;
            const juce::Image picture = button.getNormalImage();
            ASSERT_TRUE(picture.isValid()) << name;
            // Drawn at its own size, centred in the button; a click there must reach the button.
            const int x0 = (button.getWidth() - picture.getWidth()) / 2;
            const int y0 = (button.getHeight() - picture.getHeight()) / 2;
            int missed = 0;
            for (int y = 0; y < picture.getHeight(); ++y)
                for (int x = 0; x < picture.getWidth(); ++x)
                {
                    const juce::Point<int> at(x0 + x, y0 + y);
                    if (picture.getPixelAt(x, y).getAlpha() > 64 && button.getLocalBounds().contains(at)
                        && button.getComponentAt(at) != &button)
                        ++missed;
                }
            EXPECT_EQ(missed, 0) << name << " " << when;
        }
    };
    component->resized();
    component->handleCommandMessage(QL_CMD_LOOK_AND_FEEL_CHANGED);
    paintComponent(*component);
    component->resized();   // as every patch change lays the window out
    paintComponent(*component);
    component->handleCommandMessage(QL_CMD_LOOK_AND_FEEL_CHANGED);
    checkEveryIcon("after a layout");
    paintComponent(*component);
    checkEveryIcon("after painting");
}

TEST_F(LumivaneMainWindowTest, APatchsKnobsAreLaidOutAndTheKeyboardFollowsItsKeyInput)
{
    prepareAndLoad(FixtureBank::kKeyToneSlot);
    EXPECT_TRUE(keysEnabled());
    // Variables 2, 5 and 9: one row of three.
    EXPECT_EQ(component->getKnob(2)->getBounds(), juce::Rectangle<int>(343, 72, 63, 63));
    EXPECT_EQ(component->getKnob(5)->getBounds(), juce::Rectangle<int>(490, 72, 63, 63));
    EXPECT_EQ(component->getKnob(9)->getBounds(), juce::Rectangle<int>(637, 72, 63, 63));
    EXPECT_FALSE(component->getKnob(0)->isVisible());

    ASSERT_TRUE(component->getController().loadRendererPatchFrom(0, FixtureBank::kDroneSlot));
    // The drone has no MIDI key input: the keys go disabled (within the wait) and stay so.
    EXPECT_TRUE(host->renderUntil([&] { return !keysEnabled(); }));
    host->render(kBlock * 4);
    EXPECT_FALSE(keysEnabled());
    EXPECT_FALSE(component->getController().isKeyboardWanted());
    for (int i = 0; i < LumivaneController::kKnobCount; ++i)
        EXPECT_FALSE(component->getKnob(i)->isVisible()) << i;
}

//==== drawing ====

/** Pixels of the area that differ from colour. */
int pixelsDiffering(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt(x, y) != colour ? 1 : 0;
    return count;
}

TEST(LumivaneBackgroundDrawing, AnEmptyKnobPanelSaysNoParametersAndKnobsGetTheirNames)
{
    LumivaneBackground::Inputs in;
    in.width = kW;
    in.height = kH;
    in.layout = LumivaneWindowLayout::forSize(kW, kH);
    in.panel = juce::Colour(40, 40, 60);
    in.outline = juce::Colour(200, 200, 90);
    // The knob panel's middle, clear of the knob names: text only when there are no knobs.
    const juce::Rectangle<int> middle(420, 85, 210, 25);
    const juce::Image empty = LumivaneBackground::draw(in);
    EXPECT_GT(pixelsDiffering(empty, middle, in.panel), 50);

    in.knobs = {{{343, 135, 63, 63}, "Cut"}};
    const juce::Image named = LumivaneBackground::draw(in);
    EXPECT_EQ(pixelsDiffering(named, middle, in.panel), 0);
    // The name sits on the ring above the knob.
    EXPECT_GT(pixelsDiffering(named, {343, 110, 63, 25}, in.panel), 50);
    EXPECT_TRUE(LumivaneBackground::draw(LumivaneBackground::Inputs{}).isNull());
}

TEST(LumivaneBackgroundDrawing, RingAndAngleFollowTheKnobCount)
{
    const struct
    {
        int count, ring;
        float angle;
    } rows[] = {{1, 25, 0.0f}, {4, 25, 0.0f}, {5, 17, 0.0f}, {6, 17, -0.7853981852531433f}, {7, 17, 0.0f}, {8, 14, -0.7853981852531433f}, {16, 14, -0.7853981852531433f}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(LumivaneBackground::ringForKnobCount(row.count), row.ring) << row.count;
        EXPECT_EQ(LumivaneBackground::startAngleForKnobCount(row.count), row.angle) << row.count;
    }
}

struct WrapRow
{
    int width, height;
    float radius;
    int samples;
};

class LumivaneConcentricWrap : public ::testing::TestWithParam<WrapRow>
{};

/** An opaque white label wrapped around a circle: the result is the square of side
    2 x int(radius + height); at the top centre the label's rows are opaque white however many
    samples pile up on the inner (shorter) rows, and the circle's inside stays clear. Labels
    longer than the circle, tiny radii and fractional ones reach the square's edge. */
TEST_P(LumivaneConcentricWrap, StaysInsideItsSquareAndNeverOverflowsAChannel)
{
    const WrapRow& row = GetParam();
    juce::Image label(juce::Image::ARGB, row.width, row.height, true);
    label.clear(label.getBounds(), juce::Colours::white);
    const juce::Image wrapped = ql_getConcentricWrappedImage(label, 0.0f, row.radius, row.samples);
    const int half = static_cast<int>(row.radius + static_cast<float>(row.height));
    ASSERT_EQ(wrapped.getWidth(), 2 * half);
    ASSERT_EQ(wrapped.getHeight(), 2 * half);
    for (int y = 1; y < row.height - 1; ++y)
    {
        const juce::Colour c = wrapped.getPixelAt(half, y);
        EXPECT_EQ(c.getAlpha(), 255) << "row " << y;
        EXPECT_EQ(c.getRed(), 255) << "row " << y;
    }
    if (row.radius >= 4.0f)
    {
        EXPECT_EQ(wrapped.getPixelAt(half, half).getAlpha(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Labels, LumivaneConcentricWrap,
                         ::testing::Values(WrapRow{40, 25, 31.5f, 6}, WrapRow{40, 14, 21.0f, 6},
                                           WrapRow{400, 25, 10.0f, 6}, WrapRow{30, 17, 0.0f, 3},
                                           WrapRow{12, 10, 2.7f, 1}, WrapRow{60, 25, 31.0f, 1}));

TEST(LumivaneConcentricWrapEdges, NothingToWrapGivesTheNullImage)
{
    juce::Image label(juce::Image::ARGB, 10, 5, true);
    EXPECT_TRUE(ql_getConcentricWrappedImage({}, 0.0f, 10.0f, 6).isNull());
    EXPECT_TRUE(ql_getConcentricWrappedImage(label, 0.0f, 10.0f, 0).isNull());
    EXPECT_TRUE(ql_getConcentricWrappedImage(label, 0.0f, -20.0f, 6).isNull());
}

//==== the visualiser ====

struct ViewRow
{
    int menuId;
    int mode;
    std::function<bool(QLDataAnimator*)> isExpectedKind;
};

template <typename T>
bool is(QLDataAnimator* a)
{
    return dynamic_cast<T*>(a) != nullptr;
}

class LumivaneViewMenu : public LumivaneMainWindowTest, public ::testing::WithParamInterface<ViewRow>
{};

TEST_P(LumivaneViewMenu, AChoiceStoresItsModeAndShowsItsVisualiserOnTheArea)
{
    prepareAndLoad(FixtureBank::kDroneSlot);
    const ViewRow& row = GetParam();
    component->applyViewMenuChoice(row.menuId);
    EXPECT_EQ(component->getController().getStateBlock().visualiserMode, row.mode);
    EXPECT_EQ(component->getController().getStateInfo().getSize(), sizeof(LumivaneStateBlock));
    QLDataAnimator* shown = component->getVisualiser();
    EXPECT_EQ(component->getVisualiserFeed().getAnimator(), shown);
    if (row.isExpectedKind == nullptr)
    {
        EXPECT_EQ(shown, nullptr);
        return;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(row.isExpectedKind(shown));
    EXPECT_EQ(shown->getBounds(), juce::Rectangle<int>(15, 73, 194, 122));
    EXPECT_EQ(component->getIndexOfChildComponent(shown), 0);   // behind the other children
    // The renderer's output reaches it.
    host->render(kBlock * 8);
    auto stored = component->getController().getStateInfo();
    EXPECT_EQ(reinterpret_cast<const LumivaneStateBlock*>(stored.getData())->visualiserMode, row.mode);
}

INSTANTIATE_TEST_SUITE_P(Items, LumivaneViewMenu,
                         ::testing::Values(ViewRow{42, 0, nullptr}, ViewRow{43, 1, is<QLWaveformDisplay>},
                                           ViewRow{44, 2, is<QLPLLWaveformDisplay>},
                                           ViewRow{45, 3, is<QLSpectrumDisplay>},
                                           ViewRow{46, 4, is<QLSpectrogramDisplay>},
                                           ViewRow{47, 5, is<QLSpectrogram3d>},
                                           ViewRow{48, 7, is<QLStrangeAttractor>}));

TEST_F(LumivaneMainWindowTest, UnknownModesShowNoVisualiserAndADismissedMenuChangesNothing)
{
    component->setThumbDisplayMode(3);
    ASSERT_NE(component->getVisualiser(), nullptr);
    component->applyViewMenuChoice(0);
    component->applyViewMenuChoice(49);
    EXPECT_EQ(component->getController().getStateBlock().visualiserMode, 3);
    EXPECT_NE(component->getVisualiser(), nullptr);
    for (const int mode : {6, -1, 8, 1000})
    {
        component->setThumbDisplayMode(mode);
        EXPECT_EQ(component->getVisualiser(), nullptr) << mode;
        EXPECT_EQ(component->getVisualiserFeed().getAnimator(), nullptr) << mode;
    }
}

/** The whole window with a patch loaded and the waveform shown, painted off screen: knobs,
    meters, keyboard and visualiser each draw something. The picture is kept next to the test
    program (lumivane-window.png) for a person to look at; it is not compared. */
TEST_F(LumivaneMainWindowTest, TheWindowDrawsKnobsMetersKeyboardAndVisualiser)
{
    prepareAndLoad(FixtureBank::kKeyToneSlot);
    component->setThumbDisplayMode(1);
    component->getKeyboardState().noteOn(1, 69, 1.0f);
    host->render(48000 / 4);
    pumpMessagesUntil([] { return false; }, 300);   // meters and visualiser tick
    component->handleCommandMessage(QL_CMD_LOOK_AND_FEEL_CHANGED);
    const juce::Image window = paintComponent(*component);
    component->getKeyboardState().noteOff(1, 69, 0.0f);

    const juce::File picture = juce::File::getCurrentWorkingDirectory().getChildFile("lumivane-window.png");
    juce::FileOutputStream out(picture);
    if (out.openedOk())
    {
        out.setPosition(0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream(window, out);
    }

    auto busy = [&](juce::Rectangle<int> area) {
        juce::Colour first = window.getPixelAt(area.getX(), area.getY());
        int differing = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                differing += window.getPixelAt(x, y) != first ? 1 : 0;
        return differing;
    };
    EXPECT_GT(busy(component->getKnob(2)->getBounds()), 20) << "knob";
    EXPECT_GT(busy(component->getKeyboard()->getBounds()), 200) << "keyboard";
    EXPECT_GT(busy(component->getVisualiser()->getBounds()), 20) << "visualiser";
    EXPECT_GT(busy(component->getInputMeter(0)->getBounds().getUnion(component->getOutputMeter(1)->getBounds())), 20)
        << "meters";
}

// Back to "Metadata Image" after any other visualiser, the patch's picture shows again at once
// (not the black its place was filled with while the other one showed).
TEST_F(LumivaneMainWindowTest, TheMetadataPictureComesBackAfterAnotherVisualiser)
{
    QLPatchBuilderSettings settings;
    QLBankWriter writer("Pictured", "Tests");
    juce::Image red(juce::Image::RGB, 142, 89, true);
    red.clear(red.getBounds(), juce::Colours::red);
    ASSERT_TRUE(writer.addSlot(0, "Red", "a patch with a red picture", QLDemoPatches::oscillator(settings.get()), {},
                               ql_riffFromImage(red)));
    const juce::File file = testHomeFolder().getChildFile("pictured.ql_bnbank");
    std::string error;
    ASSERT_TRUE(writer.write(file, error)) << error;
    ASSERT_TRUE(component->getController().getBankFileManager()->insertFile(1, file));
    component->getController().init(BridgeHost::format(48000.0, kBlock));
    host = std::make_unique<BridgeHost>(component->getController(), kBlock);
    const int before = counter.changes;
    ASSERT_TRUE(component->getController().loadRendererPatchFrom(1, 0));
    ASSERT_TRUE(host->renderUntil([&] { return counter.changes > before; }));

    const juce::Point<int> centre = component->getLayout().visualiserArea.getCentre();
    const auto shown = [&] {
        pumpMessages();
        return component->getBackgroundImage().getPixelAt(centre.x, centre.y);
    };
    const auto isRed = [](juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60; };
    component->setThumbDisplayMode(0);
    ASSERT_TRUE(isRed(shown()));
    for (const int mode : {7, 2, 4})
    {
        SCOPED_TRACE(mode);
        component->setThumbDisplayMode(mode);
        EXPECT_FALSE(isRed(shown())) << "the visualiser's place";
        component->setThumbDisplayMode(0);
        EXPECT_TRUE(isRed(shown())) << "the picture is back";
    }
}

//==== the librarian's window ====

struct LibrarianPlaceRow
{
    const char* name;
    juce::Rectangle<int> screen;
    juce::Rectangle<int> main;
    juce::Rectangle<int> remembered;
    juce::Rectangle<int> expected;
};

class LumivaneLibrarianPlace : public ::testing::TestWithParam<LibrarianPlaceRow>
{};

// Beside the main window when a side has room for the whole window, else at that size over as
// little of the main window as can be (its left, the picture and levels, on a tie), always on
// the screen; where the user left it while that is on screen.
TEST_P(LumivaneLibrarianPlace, OpensBesideTheMainWindowOrWhereItWasLeft)
{
    const LibrarianPlaceRow& row = GetParam();
    const juce::Rectangle<int> placed = LumivaneWindowLayout::librarianBounds(row.main, row.screen, row.remembered);
    EXPECT_EQ(placed, row.expected) << placed.toString();
    EXPECT_TRUE(row.screen.contains(placed) || placed == row.remembered);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, LumivaneLibrarianPlace,
    ::testing::Values(
        LibrarianPlaceRow{"RightOfACentredWindowOnAWideScreen", {0, 0, 1920, 1080}, {585, 422, 750, 235}, {}, {1339, 112, 560, 968}},
        LibrarianPlaceRow{"LeftWhenTheRightIsTooNarrow", {0, 0, 1920, 1080}, {1100, 100, 750, 235}, {}, {536, 100, 560, 968}},
        LibrarianPlaceRow{"BelowWhenOnlyBelowHasRoom", {0, 0, 1280, 1440}, {265, 0, 750, 235}, {}, {265, 239, 560, 968}},
        // The Standalone centred on the window tests' screen: no side has the room, and the
        // left 296 pixels it covers hold the picture and levels, not the knobs (from 305 on).
        LibrarianPlaceRow{"OverTheLeftOfTheStandaloneCentredOnTheTestScreen", {0, 0, 1280, 1024}, {264, 383, 752, 258}, {}, {0, 56, 560, 968}},
        LibrarianPlaceRow{"OnTheSecondScreenOfTwo", {1920, 0, 1280, 1024}, {2184, 383, 752, 258}, {}, {1920, 56, 560, 968}},
        LibrarianPlaceRow{"OverTheNarrowerEdgeOfAWindowAtTheTopLeft", {0, 0, 1280, 1024}, {0, 0, 750, 235}, {}, {720, 0, 560, 968}},
        LibrarianPlaceRow{"AsHighAsASmallScreen", {0, 0, 1366, 768}, {307, 255, 752, 258}, {}, {0, 0, 560, 768}},
        LibrarianPlaceRow{"CutToATinyScreen", {0, 0, 480, 400}, {0, 50, 480, 200}, {}, {0, 0, 480, 400}},
        LibrarianPlaceRow{"NotAtASizeNoUserGave", {0, 0, 1920, 1080}, {585, 422, 750, 235}, {0, 0, 128, 128}, {1339, 112, 560, 968}},
        LibrarianPlaceRow{"WhereItWasLeft", {0, 0, 1920, 1080}, {585, 422, 750, 235}, {100, 50, 700, 800}, {100, 50, 700, 800}},
        LibrarianPlaceRow{"NotWhereItWasLeftOnAScreenNoLongerThere", {0, 0, 1920, 1080}, {585, 422, 750, 235}, {2500, 50, 700, 800}, {1339, 112, 560, 968}}),
    [](const ::testing::TestParamInfo<LibrarianPlaceRow>& info) { return std::string(info.param.name); });

// The size it opens at shows eight whole patch rows with their pictures: the content under the
// title bar (26) and inside the border (4) gives the patch table, less its header (24) and its
// outline (2 each side), room for eight rows.
TEST(LumivaneLibrarianSize, TheWindowItOpensAtShowsEightPatchRows)
{
    const int contentHeight = LumivaneWindowLayout::kLibrarianHeight - 26 - 2 * 4;
    const juce::Rectangle<int> table =
        QLBankLibrarianModel::layout(LumivaneWindowLayout::kLibrarianWidth - 2 * 4, contentHeight, false, false).patchTable;
    EXPECT_GE((table.getHeight() - 24 - 2 * 2) / QLBankMgrComponent::kImageRowHeight, 8) << table.toString();
}

// The librarian's panels and columns are kept in the settings and come back in the next run.
TEST_F(LumivaneMainWindowTest, TheLibrarianKeepsItsPanelsAndColumnsForTheNextRun)
{
    QLBankMgrComponent* librarian = component->getLibrarian();
    ASSERT_NE(librarian, nullptr);
    librarian->buttonClicked(librarian->getButton(QLBankMgrComponent::kBankInfoButton));
    librarian->getPatchTable().getHeader().setColumnWidth(QLBankMgrComponent::kPatchNumberColumn, 31);
    component->saveLibrarianPlacement();

    auto next = std::make_unique<LumivaneMainComponent>();
    QLBankMgrComponent* again = next->getLibrarian();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->getModel().getShowBankInfo());
    EXPECT_FALSE(again->getModel().getShowPatchInfo());
    // The headers stretch their columns to fit, which may round a width by a pixel.
    EXPECT_NEAR(again->getPatchTable().getHeader().getColumnWidth(QLBankMgrComponent::kPatchNumberColumn), 31, 2);
    next->getController().getSettingsStore()->setKeyString(LumivaneMainComponent::kLibrarianAppearanceKey, "");
    next.reset();
    component->getController().getSettingsStore()->setKeyString(LumivaneMainComponent::kLibrarianAppearanceKey, "");
}

//==== the logging keyword ====

class LumivaneLoggingKeyword : public LumivaneMainWindowTest
{
protected:
    juce::File logFile() const
    {
        return component->getController().getSettingsStore()->getSettingsFile().getParentDirectory().getChildFile(
            LumivaneMainComponent::kLogFileName);
    }
    void type(const juce::String& text)
    {
        for (const juce::juce_wchar c : text)
            EXPECT_TRUE(component->keyPressed(juce::KeyPress(static_cast<int>(c), juce::ModifierKeys(), c)));
    }
};

// Runs before the test that switches logging on for the process.
TEST_F(LumivaneLoggingKeyword, ALinkPlantedAtTheLogsPlaceIsNotFollowed)
{
    const juce::File target = testHomeFolder().getChildFile("not-the-log.txt");
    ASSERT_TRUE(target.replaceWithText("keep me"));
    logFile().getParentDirectory().createDirectory();
    logFile().deleteFile();
    ASSERT_EQ(::symlink(target.getFullPathName().toRawUTF8(), logFile().getFullPathName().toRawUTF8()), 0);
    type("zebvik");
    EXPECT_EQ(target.loadFileAsString(), "keep me");
    logFile().deleteFile();
}

TEST_F(LumivaneLoggingKeyword, TheKeywordLogsIntoTheSettingsFolderAndOtherTypingDoesNot)
{
    logFile().deleteFile();
    type("zebv.ik");        // '.' clears the buffer
    type(".xxxxxzebvik");   // the eleventh character clears it before it could match
    type(".zebvi");
    EXPECT_FALSE(logFile().exists());
    type("k");
    ASSERT_TRUE(logFile().existsAsFile());
    QL_LOG("ERROR", "LumivaneLoggingKeyword", "a line");
    EXPECT_TRUE(logFile().loadFileAsString().contains("a line"));
}

}   // namespace lumivane_main_window_test
}   // namespace quorlane::test
