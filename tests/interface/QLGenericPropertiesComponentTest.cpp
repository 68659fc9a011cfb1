#include "interface/QLGenericPropertiesComponent.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "interface/QLCommandIds.h"
#include "interface/QLInterfaceLibGlobals.h"
#include "interface/QLLookAndFeel.h"
#include "interface/QLOkCancelComponent.h"
#include "storage/QLAppPersistentProps.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLInterfaceTestDoubles.h"
#include "tests/interface/QLWidgetTestSupport.h"

namespace generic_properties_component_test {

using quorlane::QLAppPersistentProps;
using quorlane::QLGenericPropertiesComponent;
using quorlane::QLOkCancelComponent;
using quorlane::test::findChild;
using quorlane::test::pumpMessages;

// The rows' widgets, in the order they were added.
juce::TextEditor& editorOf(QLGenericPropertiesComponent& sheet, int row)
{
    auto* viewport = findChild<juce::Viewport>(sheet);
    return *findChild<juce::TextEditor>(*viewport->getViewedComponent(), row);
}

juce::Label& labelOf(QLGenericPropertiesComponent& sheet, int row)
{
    auto* viewport = findChild<juce::Viewport>(sheet);
    return *findChild<juce::Label>(*viewport->getViewedComponent(), row);
}

juce::ImageButton& buttonNamed(QLGenericPropertiesComponent& sheet, const juce::String& name)
{
    for (int skip = 0;; ++skip)
    {
        auto* button = findChild<juce::ImageButton>(sheet, skip);
        if (button == nullptr || button->getName() == name)
            return *button;
    }
}

class QLGenericPropertiesComponentTest : public ::testing::Test
{
protected:
    QLGenericPropertiesComponentTest() { store.setKeyBoolean(QLAppPersistentProps::kShowHelpButtons, false); }

    QLAppPersistentProps store{"Lumivane", "Lumivane"};
};

TEST_F(QLGenericPropertiesComponentTest, AddedRowsStackBelowTheTitleAreaAndKeepTheirText)
{
    QLGenericPropertiesComponent sheet(&store, "Preset");
    EXPECT_EQ(sheet.addTextInput("name", "Preset Name", 24, 1, "init"), 0);
    EXPECT_EQ(sheet.addTextInput("notes", "Notes", 0, 3, nullptr), 1);

    struct Row
    {
        const char* label;
        juce::Rectangle<int> labelBounds;
        juce::Rectangle<int> editorBounds;
        bool multiLine;
    };
    const Row expected[] = {
        {"Preset Name", {10, 32, 150, 25}, {150, 32, 200, 25}, false},
        {"Notes", {10, 62, 150, 65}, {150, 62, 200, 65}, true},
    };
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(labelOf(sheet, i).getText(), expected[i].label);
        EXPECT_EQ(labelOf(sheet, i).getBounds(), expected[i].labelBounds);
        EXPECT_EQ(editorOf(sheet, i).getName(), expected[i].label);
        EXPECT_EQ(editorOf(sheet, i).getBounds(), expected[i].editorBounds);
        EXPECT_EQ(editorOf(sheet, i).isMultiLine(), expected[i].multiLine);
        EXPECT_EQ(editorOf(sheet, i).getReturnKeyStartsNewLine(), expected[i].multiLine);
    }
    EXPECT_EQ(sheet.getTextValue(0), "init");
    EXPECT_EQ(sheet.getTextValue(1), "");
    EXPECT_EQ(sheet.getTextValue(2), "");
    EXPECT_EQ(sheet.getTextValue(0xffffffffu), "");
}

TEST_F(QLGenericPropertiesComponentTest, EditorsTakeTheirLimitAndMultiLineRowsTakeReturn)
{
    QLGenericPropertiesComponent sheet(&store, "Preset");
    sheet.addTextInput("name", "Preset Name", 24, 1, "");
    sheet.addTextInput("notes", "Notes", 0, 3, "");
    sheet.setSize(400, 200);

    editorOf(sheet, 0).insertTextAtCaret("abcdefghijklmnopqrstuvwxyz");   // 26 characters
    EXPECT_EQ(sheet.getTextValue(0), "abcdefghijklmnopqrstuvwx");
    editorOf(sheet, 0).insertTextAtCaret("z");
    EXPECT_EQ(sheet.getTextValue(0).length(), 24);

    editorOf(sheet, 1).insertTextAtCaret("first");
    EXPECT_TRUE(editorOf(sheet, 1).keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    editorOf(sheet, 1).insertTextAtCaret("second");
    EXPECT_EQ(sheet.getTextValue(1), "first\nsecond");
}

TEST_F(QLGenericPropertiesComponentTest, LaysOutRowsTitleContentAndButtons)
{
    struct Row
    {
        const char* name;
        int width, height;
        int contentWidth;
    };
    const Row rows[] = {{"Narrow", 300, 200, 300}, {"Wide", 400, 200, 390}, {"AtTheSwitch", 310, 150, 300}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        QLGenericPropertiesComponent sheet(&store, "Preset");
        sheet.addTextInput("name", "Preset Name", 24, 1, "");
        sheet.addTextInput("notes", "Notes", 0, 3, "");
        sheet.setSize(row.width, row.height);
        const int w = row.width;

        EXPECT_EQ(editorOf(sheet, 0).getBounds(), juce::Rectangle<int>(150, 0, w - 162, 25));
        EXPECT_EQ(labelOf(sheet, 0).getBounds(), juce::Rectangle<int>(5, 2, 150, 20));
        EXPECT_EQ(editorOf(sheet, 1).getBounds(), juce::Rectangle<int>(150, 27, w - 162, 65));
        EXPECT_EQ(labelOf(sheet, 1).getBounds(), juce::Rectangle<int>(5, 49, 150, 20));

        auto* title = findChild<juce::Label>(sheet);
        EXPECT_EQ(title->getBounds(), juce::Rectangle<int>(2, 2, w - 43, 25));
        EXPECT_EQ(title->getText(), "Preset");
        auto* viewport = findChild<juce::Viewport>(sheet);
        EXPECT_EQ(viewport->getViewedComponent()->getBounds(), juce::Rectangle<int>(0, 0, row.contentWidth, 97));
        EXPECT_EQ(viewport->getBounds(), juce::Rectangle<int>(0, 32, w, row.height - 32));
        EXPECT_EQ(buttonNamed(sheet, "Stay put").getBounds(), juce::Rectangle<int>(w - 23, 6, 18, 18));
        EXPECT_EQ(buttonNamed(sheet, "HELP").getBounds(), juce::Rectangle<int>(w - 43, 6, 18, 18));
        EXPECT_FALSE(buttonNamed(sheet, "Stay put").isVisible());
        EXPECT_EQ(sheet.getPreferredHeight(), 32 + 97);
    }
}

// The preset-name dialog: one row in a frame with "Cancel" and "Apply". A frame as high as the
// sheet's preferred height plus the button row shows the name field whole and lets it be typed
// into; the 35-pixel frame the dialog was once given hides it.
TEST_F(QLGenericPropertiesComponentTest, PresetNameDialogShowsItsFieldWhenSizedFromTheSheet)
{
    QLGenericPropertiesComponent sheet(&store, "");
    sheet.addTextInput("name", "Preset Name", 24, 1, "");
    QLOkCancelComponent frame("Cancel", "", "Apply");
    frame.setContentComponent(&sheet);
    juce::TextEditor& field = editorOf(sheet, 0);
    auto* viewport = findChild<juce::Viewport>(sheet);

    const auto fieldShows = [&] {
        const juce::Rectangle<int> inFrame = frame.getLocalArea(&field, field.getLocalBounds());
        const juce::Rectangle<int> contentArea(0, 0, frame.getWidth(), frame.getHeight() - 30);
        return contentArea.contains(inFrame) && viewport->getViewArea().contains(field.getBounds());
    };
    frame.setSize(350, 35);
    EXPECT_FALSE(fieldShows());

    EXPECT_EQ(sheet.getPreferredHeight(), 62);
    frame.setSize(350, sheet.getPreferredHeight() + QLOkCancelComponent::kButtonRowHeight);
    EXPECT_TRUE(fieldShows());
    EXPECT_TRUE(field.isEnabled());
    EXPECT_FALSE(field.isReadOnly());
    field.insertTextAtCaret("Warm Pad");
    EXPECT_EQ(sheet.getTextValue(0), "Warm Pad");
}

// The preset-name dialog is white: its label and typed text must be dark on it, whichever
// look-and-feel the sheet has, and rows added after the look-and-feel arrived read as well.
TEST_F(QLGenericPropertiesComponentTest, LabelsAndTextReadOnTheWhiteDialogAroundTheSheet)
{
    quorlane::QLLookAndFeel laf(quorlane::lumivaneColours.data(), static_cast<int>(quorlane::lumivaneColours.size()));
    juce::LookAndFeel_V4 dark;   // the framework's own default: light text for dark windows
    for (juce::LookAndFeel* look : {static_cast<juce::LookAndFeel*>(&laf), static_cast<juce::LookAndFeel*>(&dark)})
    {
        QLGenericPropertiesComponent sheet(&store, "");
        sheet.setLookAndFeel(look);
        sheet.addTextInput("name", "Preset Name", 24, 1, "");
        QLOkCancelComponent frame("Cancel", "", "Apply");
        frame.setContentComponent(&sheet);
        frame.setSize(350, sheet.getPreferredHeight() + QLOkCancelComponent::kButtonRowHeight);
        juce::DialogWindow dialog("Enter Preset Name", juce::Colours::white, true, false);
        dialog.setLookAndFeel(look);
        dialog.setContentNonOwned(&frame, true);
        juce::TextEditor& field = editorOf(sheet, 0);
        field.insertTextAtCaret("Warm Pad");

        // Dark ink on a mostly white area, for the label on the dialog and the text in the field.
        const juce::Image shot = dialog.createComponentSnapshot(dialog.getLocalBounds(), true, 1.0f);
        const auto darkOnWhite = [&](juce::Component& child) {
            const juce::Rectangle<int> area = dialog.getLocalArea(&child, child.getLocalBounds()).reduced(2);
            int ink = 0;
            int white = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const float b = shot.getPixelAt(x, y).getPerceivedBrightness();
                    ink += b < 0.5f ? 1 : 0;
                    white += b > 0.9f ? 1 : 0;
                }
            return ink > 20 && white > area.getWidth() * area.getHeight() / 2;
        };
        EXPECT_TRUE(darkOnWhite(labelOf(sheet, 0))) << "label";
        EXPECT_TRUE(darkOnWhite(field)) << "typed text";
        frame.setContentComponent(nullptr);
        dialog.setContentNonOwned(nullptr, false);
        dialog.setLookAndFeel(nullptr);
        sheet.setLookAndFeel(nullptr);
    }
}

// Return in a one-line row reaches the frame, which clicks its Return button; a multi-line
// row keeps Return for its new lines.
TEST_F(QLGenericPropertiesComponentTest, ReturnInAOneLineRowReachesTheFramesReturnButton)
{
    QLGenericPropertiesComponent sheet(&store, "");
    sheet.addTextInput("name", "Preset Name", 24, 1, "");
    sheet.addTextInput("notes", "Notes", 200, 3, "");
    QLOkCancelComponent frame("Cancel", "", "Apply");
    frame.setContentComponent(&sheet);
    frame.setSize(350, sheet.getPreferredHeight() + QLOkCancelComponent::kButtonRowHeight);
    const juce::KeyPress enter(juce::KeyPress::returnKey);

    EXPECT_FALSE(editorOf(sheet, 0).keyPressed(enter));   // passed on
    EXPECT_TRUE(editorOf(sheet, 1).keyPressed(enter));    // a new line
    EXPECT_EQ(sheet.getTextValue(1), "\n");

    EXPECT_FALSE(frame.keyPressed(enter));   // no Return button yet
    frame.setReturnKeyButton(2);
    EXPECT_FALSE(frame.keyPressed(juce::KeyPress('a')));
    // Outside a dialog the click has nowhere to go, but the key is taken.
    EXPECT_TRUE(frame.keyPressed(enter));
    frame.setReturnKeyButton(1);   // no button for the empty second text
    EXPECT_FALSE(frame.keyPressed(enter));
    frame.setContentComponent(nullptr);
}

TEST_F(QLGenericPropertiesComponentTest, HelpButtonFollowsTheSettingAndOpensHelp)
{
    QLGenericPropertiesComponent sheet(&store, "Preset");
    sheet.setSize(300, 100);
    juce::ImageButton& help = buttonNamed(sheet, "HELP");
    EXPECT_FALSE(help.isVisible());
    EXPECT_EQ(help.getTooltip(), "Context Help");

    store.setKeyBoolean(QLAppPersistentProps::kShowHelpButtons, true);
    EXPECT_FALSE(help.isVisible());   // until told
    sheet.postCommandMessage(quorlane::QL_CMD_HELP_BUTTONS);
    pumpMessages();
    EXPECT_TRUE(help.isVisible());

    QLGenericPropertiesComponent shown(&store, "Shown at once");
    EXPECT_TRUE(buttonNamed(shown, "HELP").isVisible());

    QLGenericPropertiesComponent withoutStore(nullptr, "No settings");
    withoutStore.postCommandMessage(quorlane::QL_CMD_HELP_BUTTONS);
    pumpMessages();
    EXPECT_FALSE(buttonNamed(withoutStore, "HELP").isVisible());

    quorlane::test::QLRecordingDesktop desktop;
    auto* globals = quorlane::QLInterfaceLibGlobals::getInstance();
    globals->setDesktopServices(&desktop);
    globals->setContextHelpPrefix("https://help.example/guide/");
    help.triggerClick();
    pumpMessages();
    globals->setDesktopServices(nullptr);
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_EQ(desktop.requests[0].target, "https://help.example/guide/");
}

// A press anywhere on the sheet, an editor included, raises it over its siblings; dragging
// never moves it, since nothing in the plug-in enables dragging.
TEST_F(QLGenericPropertiesComponentTest, APressRaisesTheSheetAndADragLeavesItInPlace)
{
    juce::Component parent;
    parent.setSize(600, 400);
    QLGenericPropertiesComponent sheet(&store, "Preset");
    sheet.addTextInput("name", "Preset Name", 24, 1, "");
    juce::Component sibling;
    parent.addAndMakeVisible(sheet);
    parent.addAndMakeVisible(sibling);
    sheet.setBounds(40, 30, 350, 100);
    sibling.setBounds(0, 0, 600, 400);

    juce::TextEditor& field = editorOf(sheet, 0);
    sheet.mouseDown(quorlane::test::mouseEventAt(field, {5.0f, 5.0f}));
    EXPECT_EQ(parent.getIndexOfChildComponent(&sheet), 1);

    sheet.mouseDrag(quorlane::test::mouseEventAt(sheet, {120.0f, 90.0f}));
    EXPECT_EQ(sheet.getPosition(), juce::Point<int>(40, 30));
    parent.removeAllChildren();
}

TEST_F(QLGenericPropertiesComponentTest, LookAndFeelGivesWhiteEditorsAndTintedButtons)
{
    quorlane::QLLookAndFeel laf(quorlane::lumivaneColours.data(), static_cast<int>(quorlane::lumivaneColours.size()));
    QLGenericPropertiesComponent sheet(&store, "Preset");
    sheet.addTextInput("name", "Preset Name", 24, 1, "x");
    sheet.setLookAndFeel(&laf);
    EXPECT_EQ(editorOf(sheet, 0).findColour(juce::TextEditor::backgroundColourId), juce::Colours::white);
    EXPECT_EQ(editorOf(sheet, 0).findColour(juce::TextEditor::textColourId), juce::Colours::black);
    // The panel is transparent: labels stand off what shows through it (without a window,
    // the look-and-feel's window background, a mid grey).
    const juce::Colour behind = laf.findColour(juce::ResizableWindow::backgroundColourId);
    EXPECT_GE(std::abs(labelOf(sheet, 0).findColour(juce::Label::textColourId).getPerceivedBrightness()
                       - behind.getPerceivedBrightness()),
              0.35f);
    EXPECT_EQ(buttonNamed(sheet, "HELP").getNormalImage().getBounds(), juce::Rectangle<int>(0, 0, 18, 18));
    EXPECT_EQ(buttonNamed(sheet, "Stay put").getDownImage().getBounds(), juce::Rectangle<int>(0, 0, 18, 18));
    sheet.setLookAndFeel(nullptr);
}

// Under a window manager a dialog gets the keyboard a moment after it shows, and the framework
// then gives it to the window's first component that wants keys (whatever the dialog asked for
// before): that must be the name field, in the pin-and-help sheet as the preset dialog frames
// it, with the pin and help buttons shown.
TEST_F(QLGenericPropertiesComponentTest, TheFirstRowIsTheComponentAWindowFocusesFirst)
{
    store.setKeyBoolean(QLAppPersistentProps::kShowHelpButtons, true);
    QLGenericPropertiesComponent sheet(&store, "Preset");
    sheet.addTextInput("name", "Preset Name", 24, 1, "");
    sheet.addTextInput("notes", "Notes", 0, 3, nullptr);
    juce::Component window;
    QLOkCancelComponent frame("Cancel", "", "Apply");
    frame.setContentComponent(&sheet);
    window.addAndMakeVisible(frame);
    frame.setBounds(0, 0, 350, sheet.getPreferredHeight() + QLOkCancelComponent::kButtonRowHeight);
    buttonNamed(sheet, "Stay put").setVisible(true);
    ASSERT_TRUE(buttonNamed(sheet, "HELP").isVisible());

    juce::KeyboardFocusTraverser traverser;
    EXPECT_EQ(traverser.getDefaultComponent(&window), &editorOf(sheet, 0));
}

}   // namespace generic_properties_component_test
