// The MIDI-learn overlay on the message thread: receivers, mode changes, arming by clicks,
// learning from MIDI bytes with a real engine, the lockout, removal, drawing and the computer
// keyboard's notes.

#include "interface/QLMidiMappingComponent.h"

#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "engine/QLPatchRenderer.h"
#include "engine/QLRendererManager.h"
#include "interface/QLImageButton.h"
#include "interface/QLLookAndFeel.h"
#include "network/QLMidiManager.h"
#include "tests/engine/QLRenderEngineTestSupport.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLWidgetTestSupport.h"

namespace quorlane {
namespace midi_mapping_component_test {

/** The overlay with the seams a subclass has: the engine, the receiver menu and the keyboard
    state are the test's. */
class TestOverlay : public QLMidiMappingComponent
{
public:
    using QLMidiMappingComponent::getBlinkState;
    using QLMidiMappingComponent::getBlinkTimer;
    using QLMidiMappingComponent::getLockoutTimer;
    using QLMidiMappingComponent::removeAllMappedTo;
    using QLMidiMappingComponent::setRenderEngine;

    // Records the receiver indices a right click would offer instead of opening a menu, so tests
    // can inspect them.
    void showReceiverMenu(const std::vector<int>& receivers) override { menus.push_back(receivers); }
    // Held keys come from keysDown, so a test decides what keyStateChanged finds still pressed.
    bool isComputerKeyDown(int keyCode) const override { return keysDown.count(keyCode) != 0; }

    std::vector<std::vector<int>> menus;
    std::set<int> keysDown;
};

// Builds a mouse event at integer coordinates. By default it is a left-button click.
juce::MouseEvent click(juce::Component& target, int x, int y,
                       juce::ModifierKeys mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier))
{
    return test::mouseEventAt(target, {static_cast<float>(x), static_cast<float>(y)}, mods);
}

// A left click with Shift joins the newest group. A right click goes to the receiver menu.
const juce::ModifierKeys kShiftClick(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys kRightClick(juce::ModifierKeys::rightButtonModifier);

class QLMidiMappingComponentTest : public ::testing::Test
{
protected:
    // The look and feel is set before any painting. The 400 by 200 bounds hold all the receiver
    // rectangles the tests use.
    QLMidiMappingComponentTest()
    {
        overlay.setLookAndFeel(&laf);
        overlay.setBounds(0, 0, 400, 200);
    }
    // Clears the look and feel in the destructor body, while both members still exist.
    ~QLMidiMappingComponentTest() override { overlay.setLookAndFeel(nullptr); }

    /** Three rectangle receivers side by side, 40 x 40 at x = 10, 60, 110. */
    void addRectangles(std::uint16_t id0, std::uint16_t id1, std::uint16_t id2)
    {
        overlay.registerChildCCReceiver(id0, nullptr, {10, 10, 40, 40});
        overlay.registerChildCCReceiver(id1, nullptr, {60, 10, 40, 40});
        overlay.registerChildCCReceiver(id2, nullptr, {110, 10, 40, 40});
    }
    /** Waits until the message thread has taken an accepted block and learnt from it (the
        lockout timer starts then). */
    bool learnt()
    {
        // The lockout timer starts only once the message thread has taken an accepted block, so it
        // serves as the signal. The wait gives up after 5000 ms.
        return test::pumpMessagesUntil([this] { return overlay.getLockoutTimer().isTimerRunning(); }, 5000);
    }

    QLLookAndFeel laf{lumivaneColours.data(), static_cast<int>(lumivaneColours.size())};
    TestOverlay overlay;
};

/** The overlay lent a renderer's engine, whose variable controls stand for knobs. */
class QLMidiMappingComponentEngineTest : public QLMidiMappingComponentTest
{
protected:
    // h belongs to this derived class and is destroyed before the base's overlay. The engine is
    // therefore withdrawn in the destructor body, while both still exist.
    QLMidiMappingComponentEngineTest() { overlay.setRenderEngine(&h.e()); }
    ~QLMidiMappingComponentEngineTest() override { overlay.setRenderEngine(nullptr); }

    std::uint16_t variable(int index)
    {
        std::uint16_t id = 0;
        std::uint8_t active = 0;
        // Reads the id of the renderer's variable control at this index. The active flag is not
        // used.
        EXPECT_EQ(h.e().getRendererVariableInfo(h.renderer, index, &id, &active), QLRESULT_OK);
        return id;
    }
    bool mapped(std::uint16_t id, int channel, int controller)
    {
        return h.e().getMidiManager()->getIsCCMappedTo(id, channel, controller);
    }
    // A learnt receiver is disarmed and out of every group (-1). It keeps the channel and
    // controller, and the engine holds the matching map.
    void expectLearnt(int i, int channel, int controller)
    {
        SCOPED_TRACE(::testing::Message() << "receiver " << i);
        const auto r = overlay.getReceiver(i);
        EXPECT_FALSE(r.armed);
        EXPECT_EQ(r.group, -1);
        EXPECT_EQ(r.channel, channel);
        EXPECT_EQ(r.controller, controller);
        EXPECT_TRUE(mapped(r.controlId, channel, controller));
    }

    QLEngineHarness h{48000.0, 256, false};
};

//==== receivers ====

TEST_F(QLMidiMappingComponentTest, RegisteringKeepsOrderAndDuplicatesAndSkipsAComponentlessReceiverWithoutArea)
{
    juce::Component knob;
    // Receivers 1 and 2 have no component and a zero width or height, so they are skipped.
    // Receiver 3 has an area and is kept. Receivers 4 and 5 share one component and an empty
    // rectangle, and both are kept. Indices 0 to 2 therefore hold ids 3, 4 and 5.
    overlay.registerChildCCReceiver(1, nullptr, {0, 0, 0, 10});
    overlay.registerChildCCReceiver(2, nullptr, {5, 5, 10, 0});
    overlay.registerChildCCReceiver(3, nullptr, {5, 6, 7, 8});
    overlay.registerChildCCReceiver(4, &knob, {});
    overlay.registerChildCCReceiver(5, &knob, {});

    ASSERT_EQ(overlay.getReceiverCount(), 3);
    const std::uint16_t ids[] = {3, 4, 5};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const auto r = overlay.getReceiver(i);
        EXPECT_EQ(r.controlId, ids[i]);
        EXPECT_EQ(r.kind, QLMIDIMAPPINGMODE_CC);
        EXPECT_EQ(r.renderer, 0);
        EXPECT_FALSE(r.armed);
        EXPECT_EQ(r.channel, -1);
        EXPECT_EQ(r.controller, -1);
        EXPECT_EQ(r.keyFirst, -1);
        EXPECT_EQ(r.keySecond, -1);
        // Until a key range is learnt it starts at -1 with length 1.
        EXPECT_EQ(r.keyRange.start, -1);
        EXPECT_EQ(r.keyRange.length, 1);
    }
    const auto first = overlay.getReceiver(0);
    // The registered rectangle is kept as given.
    EXPECT_EQ(juce::Rectangle<int>(first.x, first.y, first.width, first.height), juce::Rectangle<int>(5, 6, 7, 8));
    EXPECT_EQ(overlay.getReceiver(1).component, &knob);
    EXPECT_EQ(overlay.getReceiver(2).component, &knob);
}

TEST_F(QLMidiMappingComponentTest, ModesDisableImageButtonsAndGiveBackTheStateTheyHadOnEntering)
{
    QLImageButton enabledButton("enabled", false);
    QLImageButton disabledButton("disabled", false);
    juce::Component knob;
    disabledButton.setEnabled(false);
    overlay.registerChildCCReceiver(1, &enabledButton, {});
    overlay.registerChildCCReceiver(2, &disabledButton, {});
    overlay.registerChildCCReceiver(3, &knob, {});
    auto interceptsClicks = [](juce::Component& c) {
        bool self = false, children = false;
        c.getInterceptsMouseClicks(self, children);
        return self && children;
    };

    // Entering a mapping mode disables only the image buttons. It stops every receiver component
    // from intercepting clicks, so the overlay receives them. It also starts the blink timer at
    // 500 ms.
    overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_CC);
    EXPECT_EQ(overlay.getMidiMappingMode(), QLMIDIMAPPINGMODE_CC);
    EXPECT_FALSE(enabledButton.isEnabled());
    EXPECT_FALSE(disabledButton.isEnabled());
    EXPECT_TRUE(knob.isEnabled());   // only image buttons are disabled
    for (juce::Component* c : {static_cast<juce::Component*>(&enabledButton), static_cast<juce::Component*>(&knob)})
        EXPECT_FALSE(interceptsClicks(*c));
    EXPECT_TRUE(overlay.getBlinkTimer().isTimerRunning());
    EXPECT_EQ(overlay.getBlinkTimer().getTimerInterval(), 500);

    // Switching between modes keeps the states saved on entering.
    overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_KEYS);
    // The enabled states are saved when CC is entered and survive the switch to KEYS. Turning the
    // mode off restores them: the enabled button becomes enabled again and the disabled one stays
    // disabled.
    overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_OFF);
    EXPECT_TRUE(enabledButton.isEnabled());
    EXPECT_FALSE(disabledButton.isEnabled());
    EXPECT_TRUE(interceptsClicks(enabledButton));
    EXPECT_TRUE(interceptsClicks(knob));
    EXPECT_FALSE(overlay.getBlinkTimer().isTimerRunning());

    // Off again while off disables nothing.
    overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_OFF);
    EXPECT_TRUE(enabledButton.isEnabled());
}

//==== arming ====

TEST_F(QLMidiMappingComponentTest, ClicksArmReceiversInNewGroupsAndShiftJoinsTheNewest)
{
    addRectangles(1, 2, 3);
    // The fourth receiver has exactly the third one's rectangle, so one click covers both.
    overlay.registerChildCCReceiver(4, nullptr, {110, 10, 40, 40});   // lies on receiver 2
    overlay.mouseDown(click(overlay, 20, 20));
    EXPECT_FALSE(overlay.getReceiver(0).armed);   // off: clicks arm nothing

    overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_CC);
    overlay.mouseDown(click(overlay, 300, 150));   // outside every receiver
    EXPECT_EQ(overlay.getMappingGroupCount(), 0);
    // Trace of the clicks. The Shift click at 70 finds no group yet and opens group 1 for receiver
    // 1. The plain click at 20 puts receiver 0 in a new group 2. The Shift click at 120 adds
    // receivers 2 and 3 to that newest group 2.
    overlay.mouseDown(click(overlay, 70, 20, kShiftClick));   // no group yet: Shift opens one
    overlay.mouseDown(click(overlay, 20, 20));
    overlay.mouseDown(click(overlay, 120, 20, kShiftClick));   // both overlapping receivers
    struct Row
    {
        int receiver;
        bool armed;
        int group;
    };
    const Row rows[] = {{0, true, 2}, {1, true, 1}, {2, true, 2}, {3, true, 2}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.receiver);
        EXPECT_EQ(overlay.getReceiver(row.receiver).armed, row.armed);
        EXPECT_EQ(overlay.getReceiver(row.receiver).group, row.group);
    }
    EXPECT_EQ(overlay.getMappingGroupCount(), 2);

    // Clicking an armed receiver disarms it. The group count is not reduced, so later groups keep
    // their numbers.
    overlay.mouseDown(click(overlay, 20, 20));   // a second click disarms
    EXPECT_FALSE(overlay.getReceiver(0).armed);
    EXPECT_EQ(overlay.getMappingGroupCount(), 2);

    // Setting the mode it already has still counts as a mode change.
    overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_CC);   // a mode change disarms and restarts the groups
    EXPECT_EQ(overlay.getMappingGroupCount(), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(overlay.getReceiver(i).armed);
}

TEST_F(QLMidiMappingComponentTest, ClicksOnAVisibleComponentUseItsBoundsAndAHiddenOneItsRectangle)
{
    juce::Component knob;
    overlay.addAndMakeVisible(knob);
    knob.setBounds(200, 100, 30, 30);
    overlay.registerChildCCReceiver(1, &knob, {10, 10, 40, 40});
    overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_CC);

    // While the component is visible, its bounds at 200,100, 30 by 30, decide hits, so 20,20
    // misses. Once it is hidden, the registered rectangle is used, and the click at 20,20 disarms
    // the receiver armed before.
    overlay.mouseDown(click(overlay, 20, 20));
    EXPECT_FALSE(overlay.getReceiver(0).armed);
    overlay.mouseDown(click(overlay, 210, 110));
    EXPECT_TRUE(overlay.getReceiver(0).armed);
    knob.setVisible(false);
    overlay.mouseDown(click(overlay, 20, 20));
    EXPECT_FALSE(overlay.getReceiver(0).armed);
    // Takes the local knob out of the overlay before it is destroyed.
    overlay.removeChildComponent(&knob);
}

//==== learning with an engine ====

TEST_F(QLMidiMappingComponentEngineTest, TwoGroupsLearnTwoSuccessiveControllersFromOneBlock)
{
    ASSERT_TRUE(h.ok);
    addRectangles(variable(0), variable(1), variable(2));
    overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_CC);
    // Receiver 0 forms group 1. Receiver 1 forms group 2, and the Shift click adds receiver 2 to
    // group 2.
    overlay.mouseDown(click(overlay, 20, 20));                 // group 1
    overlay.mouseDown(click(overlay, 70, 20));                 // group 2
    overlay.mouseDown(click(overlay, 120, 20, kShiftClick));   // group 2 too

    // Controller 7 of channel 0 moved twice (group 1 takes both messages), then controller 8
    // of channel 1.
    const std::uint8_t block[] = {0xB0, 0x07, 0x40, 0xB0, 0x07, 0x41, 0xB1, 0x08, 0x41};
    // Trace of the block. Group 1 takes controller 7 on channel 0, status 0xB0. The repeat of that
    // same controller is not given to group 2. Group 2 takes the next different controller, 8 on
    // channel 1 with status 0xB1.
    overlay.performMappingFromMidiData(block, static_cast<int>(sizeof(block)));
    ASSERT_TRUE(learnt());

    expectLearnt(0, 0, 7);
    expectLearnt(1, 1, 8);
    expectLearnt(2, 1, 8);
    // Each group is bound only to its own controller.
    EXPECT_FALSE(mapped(variable(0), 1, 8));
    EXPECT_FALSE(mapped(variable(1), 0, 7));
}

TEST_F(QLMidiMappingComponentEngineTest, BlocksAreIgnoredForFiveHundredMillisecondsAfterAnAcceptedOne)
{
    ASSERT_TRUE(h.ok);
    addRectangles(variable(0), variable(1), variable(2));
    overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_CC);
    const std::uint8_t first[] = {0xB0, 0x01, 0x10};
    // A block counts as accepted, and starts the lockout, even when nothing is armed.
    overlay.performMappingFromMidiData(first, 3);   // nothing armed: learns nothing, but locks out
    EXPECT_TRUE(overlay.isMidiMapLockedOut());
    ASSERT_TRUE(learnt());
    EXPECT_EQ(overlay.getLockoutTimer().getTimerInterval(), 500);

    overlay.mouseDown(click(overlay, 20, 20));
    // Controller 2 on channel 3 arrives during the lockout and is dropped.
    const std::uint8_t ignored[] = {0xB3, 0x02, 0x10};
    overlay.performMappingFromMidiData(ignored, 3);
    EXPECT_TRUE(overlay.getReceiver(0).armed);

    // The lockout timer fires: the next block is taken, and the ignored one was never kept.
    QLMidiMappingComponent::midiMapCallback(&overlay);
    EXPECT_FALSE(overlay.isMidiMapLockedOut());
    EXPECT_FALSE(overlay.getLockoutTimer().isTimerRunning());
    const std::uint8_t next[] = {0xB5, 0x03, 0x10};
    overlay.performMappingFromMidiData(next, 3);
    ASSERT_TRUE(learnt());
    // Status 0xB5 is channel 5, so receiver 0 learns channel 5, controller 3.
    expectLearnt(0, 5, 3);
    EXPECT_FALSE(mapped(variable(0), 3, 2));

    // An empty block neither locks out nor reaches the message thread.
    QLMidiMappingComponent::midiMapCallback(&overlay);
    overlay.performMappingFromMidiData(next, 0);
    overlay.performMappingFromMidiData(nullptr, 3);
    EXPECT_FALSE(overlay.isMidiMapLockedOut());
}

TEST_F(QLMidiMappingComponentEngineTest, AFailedBindingLeavesTheReceiverArmedInItsGroup)
{
    ASSERT_TRUE(h.ok);
    addRectangles(300, variable(1), variable(2));   // 300: a control no one holds
    overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_CC);
    overlay.mouseDown(click(overlay, 20, 20));
    const std::uint8_t block[] = {0xB0, 0x07, 0x40};
    overlay.performMappingFromMidiData(block, 3);
    ASSERT_TRUE(learnt());
    // When binding fails, the receiver stays armed in group 1 and keeps controller -1, so it can
    // still learn from a later block.
    EXPECT_TRUE(overlay.getReceiver(0).armed);
    EXPECT_EQ(overlay.getReceiver(0).group, 1);
    EXPECT_EQ(overlay.getReceiver(0).controller, -1);
}

TEST_F(QLMidiMappingComponentTest, WithoutAnEngineNothingIsLearntOrPlayed)
{
    addRectangles(1, 2, 3);
    overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_CC);
    overlay.mouseDown(click(overlay, 20, 20));
    const std::uint8_t block[] = {0xB0, 0x07, 0x40};
    // With no engine, the block is still accepted and starts the lockout, but nothing binds, so
    // the receiver stays armed.
    overlay.performMappingFromMidiData(block, 3);
    ASSERT_TRUE(learnt());
    EXPECT_TRUE(overlay.getReceiver(0).armed);
    // A note key is still consumed although no engine plays it.
    EXPECT_TRUE(overlay.keyPressed(juce::KeyPress('k')));
    // Removing maps without an engine changes nothing.
    overlay.removeAllMappedTo(0, QLMIDIMAPPINGMODE_CC);
    EXPECT_EQ(overlay.getReceiver(0).controller, -1);
}

TEST_F(QLMidiMappingComponentEngineTest, RightClickRemovesEveryMapOfTheReceiversUnderIt)
{
    ASSERT_TRUE(h.ok);
    addRectangles(variable(0), variable(1), variable(2));
    // Maps channel 0 controller 7 and channel 2 controller 9 onto variable 0, and channel 0
    // controller 8 onto variable 1.
    ASSERT_EQ(h.e().midiMapAddCCToControlValue(variable(0), 0, 0, 7), QLRESULT_OK);
    ASSERT_EQ(h.e().midiMapAddCCToControlValue(variable(0), 0, 2, 9), QLRESULT_OK);
    ASSERT_EQ(h.e().midiMapAddCCToControlValue(variable(1), 0, 0, 8), QLRESULT_OK);
    overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_CC);

    // Only receiver 0 lies under 20,20, so the menu offers just index 0.
    overlay.mouseDown(click(overlay, 20, 20, kRightClick));
    ASSERT_EQ(overlay.menus.size(), 1u);
    EXPECT_EQ(overlay.menus[0], std::vector<int>{0});
    EXPECT_FALSE(overlay.getReceiver(0).armed);   // a right click arms nothing

    // Removes both of variable 0's maps and leaves variable 1's map in place.
    overlay.removeAllMappedTo(0, QLMIDIMAPPINGMODE_CC);
    EXPECT_FALSE(mapped(variable(0), 0, 7));
    EXPECT_FALSE(mapped(variable(0), 2, 9));
    EXPECT_TRUE(mapped(variable(1), 0, 8));
}

//==== drawing ====

TEST_F(QLMidiMappingComponentEngineTest, OutlinesBlinkGreenWhileArmedAndMappedReceiversCarryABadge)
{
    ASSERT_TRUE(h.ok);
    addRectangles(variable(0), variable(1), variable(2));
    // Samples the pixel just inside a receiver's top-left corner. For receiver 0 that is 11,11,
    // and for receiver 2 it is 111,11.
    auto outline = [](const juce::Image& image, int receiver) { return image.getPixelAt(10 + 50 * receiver + 1, 11); };
    // Counts opaque pixels in the middle 20 columns of the lower 15 rows of a receiver's area.
    // That area spans y 10 to 49.
    auto badgeInk = [](const juce::Image& image, int receiver) {
        int ink = 0;   // pixels drawn in the bottom centre of the receiver's area
        for (int y = 35; y < 50; ++y)
            for (int x = 20 + 50 * receiver; x < 40 + 50 * receiver; ++x)
                ink += image.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
        return ink;
    };

    overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_CC);
    overlay.mouseDown(click(overlay, 20, 20));
    overlay.mouseDown(click(overlay, 70, 20));
    juce::Image steady = test::paintComponent(overlay);
    // Without blinking, every outline is orange. One blink callback turns the blink state on, so
    // armed receivers draw green while unarmed ones stay orange.
    EXPECT_EQ(outline(steady, 0), juce::Colour(255, 127, 0));
    QLMidiMappingComponent::blinkCallback(&overlay);
    EXPECT_TRUE(overlay.getBlinkState());
    juce::Image blinking = test::paintComponent(overlay);
    EXPECT_EQ(outline(blinking, 0), juce::Colour(0, 255, 0));
    EXPECT_EQ(outline(blinking, 2), juce::Colour(255, 127, 0));   // not armed

    // Receiver 0 learns controller 7; mode off: only the badge stays.
    const std::uint8_t block[] = {0xB0, 0x07, 0x40};
    overlay.performMappingFromMidiData(block, 3);
    ASSERT_TRUE(learnt());
    // Once the mode is off, outlines disappear, but the learnt receiver 0 keeps its badge.
    // Receiver 1 never learnt, so it has none.
    overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_OFF);
    juce::Image off = test::paintComponent(overlay);
    EXPECT_GT(badgeInk(off, 0), 0);
    EXPECT_EQ(badgeInk(off, 1), 0);
    EXPECT_EQ(off.getPixelAt(11, 11).getAlpha(), 0);   // no outline while off
}

//==== computer keyboard ====

TEST_F(QLMidiMappingComponentEngineTest, LettersPlayTheNoteTableAndZXMoveTheOctaveWithinZeroToEight)
{
    ASSERT_TRUE(h.ok);
    // Runs one 256-sample block through the harness before any voice is queried.
    ASSERT_EQ(h.pushPull(std::vector<float>(256, 0.0f), 256), QLRESULT_ACCEPTED);   // the renderer's part
    QLPatchRenderer* renderer = h.e().getRendererManager()->getRenderer(h.renderer);
    ASSERT_NE(renderer, nullptr);
    // Voice 0's code is the note it sounds. After a release it reads 0.
    auto sounding = [&] {
        int code = -1;
        double intensity = -1.0;
        renderer->getVoiceInfo(0, &code, &intensity);
        return code;
    };

    struct Row
    {
        const char* keys;   // typed before the note key; each is released at once
        char key;
        int note;
    };
    // Trace from the default octave 4, whose base note is 48: 'a' gives 48, 'k' gives 60, and
    // uppercase 'L' plays like 'l'. Four presses of z reach octave 0, where 'w' is 1, and a
    // further z stays at 0. Eight presses of x reach octave 8, base 96, so 'l' is 110. A further x
    // stays at 8, where 'k' is 108. One z gives octave 7, base 84, where 'o' is 97.
    const Row rows[] = {
        {"", 'k', 60},
        {"", 'a', 48},
        {"", 'L', 62},
        {"zzzz", 'w', 1},
        {"z", 'w', 1},
        {"xxxxxxxx", 'l', 110},
        {"x", 'k', 108},
        {"z", 'o', 97},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << row.keys << row.key);
        for (const char* k = row.keys; *k != 0; ++k)
            EXPECT_TRUE(overlay.keyPressed(juce::KeyPress(*k)));
        EXPECT_TRUE(overlay.keyPressed(juce::KeyPress(row.key)));
        EXPECT_EQ(sounding(), row.note);
        // keysDown is empty, so every held note ends and the call reports a change.
        EXPECT_TRUE(overlay.keyStateChanged(false));   // released: the note ends
        EXPECT_EQ(sounding(), 0);
    }
    // The last row left the octave at 7.
    EXPECT_EQ(overlay.getComputerKeyboardOctave(), 7);
    // Keys outside the note table are still consumed.
    EXPECT_TRUE(overlay.keyPressed(juce::KeyPress('q')));   // not a note key, still consumed
}

TEST_F(QLMidiMappingComponentEngineTest, AHeldKeyPlaysOnceAndEndsOnReleaseOrFocusLoss)
{
    ASSERT_TRUE(h.ok);
    ASSERT_EQ(h.pushPull(std::vector<float>(256, 0.0f), 256), QLRESULT_ACCEPTED);
    QLPatchRenderer* renderer = h.e().getRendererManager()->getRenderer(h.renderer);
    ASSERT_NE(renderer, nullptr);
    auto sounding = [&] {
        int code = -1;
        renderer->getVoiceInfo(0, &code, nullptr);
        return code;
    };

    overlay.keysDown = {'k', 'a'};
    // Both keys are held. The later one, 'a', is what voice 0 sounds.
    overlay.keyPressed(juce::KeyPress('k'));
    overlay.keyPressed(juce::KeyPress('a'));
    EXPECT_EQ(sounding(), 48);
    overlay.keyPressed(juce::KeyPress('k'));   // auto-repeat of a held key: no new note
    EXPECT_EQ(sounding(), 48);
    // Only 'a' has been let go, so only its note-off is sent.
    overlay.keysDown = {'k'};
    EXPECT_TRUE(overlay.keyStateChanged(false));   // a's note-off; k still held
    EXPECT_EQ(sounding(), 0);                      // one part: a's note-off clears it
    // Calling again with nothing changed reports false.
    EXPECT_FALSE(overlay.keyStateChanged(false));

    overlay.keyPressed(juce::KeyPress('s'));
    EXPECT_EQ(sounding(), 50);
    // Losing focus ends the sounding note at once, without any key-state call.
    overlay.focusLost(juce::Component::focusChangedByMouseClick);
    EXPECT_EQ(sounding(), 0);
    overlay.keysDown.clear();
    // Focus loss already released every held note, so clearing the keys finds nothing left to end.
    EXPECT_FALSE(overlay.keyStateChanged(false));   // nothing held any more
}

}   // namespace midi_mapping_component_test
}   // namespace quorlane
