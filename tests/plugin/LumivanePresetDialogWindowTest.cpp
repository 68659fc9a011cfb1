// The main component's preset-name dialog on a real display (run under xvfb-run -a; every
// test skips without a display): a user who opens it and types must see the label and the
// text, the text must land in the field, and Return must apply it.

#include "plugin/LumivaneMainComponent.h"

#include <memory>

#include <gtest/gtest.h>

#include "interface/QLLookAndFeel.h"
#include "tests/interface/QLGuiTestHarness.h"

namespace quorlane::test {
namespace lumivane_preset_dialog_window_test {

/** Opens the dialog the way SAVE PRESET AS does. */
class PresetAskingComponent : public LumivaneMainComponent
{
public:
    bool ask(juce::String& name) { return askPresetName(name); }
};

/** Stands in for the user while the dialog's modal loop runs: waits until the dialog shows
    active (under a window manager it is activated a moment after it shows, and under load much
    later), looks at it a moment later as a person would, types into whatever has the keyboard
    focus as a keyboard would (through the window's peer), looks again, then presses the last
    key (Return). Gives up after five seconds by closing the dialog, as its close button would. */
class PresetDialogUser : private juce::Timer
{
public:
    explicit PresetDialogUser(juce::String toType, juce::KeyPress last = juce::KeyPress(juce::KeyPress::returnKey))
        : text(std::move(toType)), lastKey(last)
    {
        startTimer(20);
    }
    ~PresetDialogUser() override { stopTimer(); }

    juce::Image before;               // the dialog as it opened
    juce::Image typed;                // after typing
    juce::Rectangle<int> labelArea;   // the "Preset Name" label, in the dialog
    juce::Rectangle<int> fieldArea;   // the name field, in the dialog
    bool fieldHadFocus = false;

private:
    void timerCallback() override
    {
        auto* dialog = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
        if (dialog == nullptr)
            return;
        if (++ticks > 250)
        {
            dialog->exitModalState(0);
            return;
        }
        juce::ComponentPeer* peer = dialog->getPeer();
        if (peer == nullptr || !windowHasTheKeyboard(*dialog))
            return;
        if (step == 0)
        {
            if (++activeTicks < 5)
                return;
            find(*dialog);
            before = dialog->createComponentSnapshot(dialog->getLocalBounds(), true, 1.0f);
            for (const juce::juce_wchar c : text)
                peer->handleKeyPress(juce::KeyPress(static_cast<int>(c), {}, c));
            ++step;
        }
        else if (step == 1)
        {
            typed = dialog->createComponentSnapshot(dialog->getLocalBounds(), true, 1.0f);
            ++step;
            peer->handleKeyPress(lastKey);
        }
    }

    void find(juce::Component& dialog)
    {
        juce::Array<juce::Component*> pending{&dialog};
        while (!pending.isEmpty())
        {
            juce::Component* c = pending.removeAndReturn(0);
            if (auto* label = dynamic_cast<juce::Label*>(c); label != nullptr && label->getText() == "Preset Name")
                labelArea = dialog.getLocalArea(label, label->getLocalBounds());
            if (auto* editor = dynamic_cast<juce::TextEditor*>(c))
            {
                fieldArea = dialog.getLocalArea(editor, editor->getLocalBounds());
                fieldHadFocus = editor->hasKeyboardFocus(false);
            }
            for (juce::Component* child : c->getChildren())
                pending.add(child);
        }
    }

    juce::String text;
    juce::KeyPress lastKey;
    int step = 0;
    int ticks = 0;
    int activeTicks = 0;   // ticks since the dialog first showed active
};

/** Pixels in area of image (clipped to it) darker than half brightness: text drawn in ink. */
int inkPixels(const juce::Image& image, juce::Rectangle<int> area)
{
    int dark = 0;
    const juce::Rectangle<int> inside = area.getIntersection(image.getBounds());
    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
            dark += image.getPixelAt(x, y).getPerceivedBrightness() < 0.5f ? 1 : 0;
    return dark;
}

class LumivanePresetDialogWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!hasDisplay())
            GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    }
};

TEST_F(LumivanePresetDialogWindowTest, TheFieldHasTheFocusShowsTheTypedNameAndReturnApplies)
{
    PresetAskingComponent component;
    component.setSize(LumivaneMainComponent::kWidth, LumivaneMainComponent::kHeight);
    PresetDialogUser user("Warm Pad");
    juce::String name;
    EXPECT_TRUE(component.ask(name));
    EXPECT_EQ(name, "Warm Pad");
    EXPECT_TRUE(user.fieldHadFocus);

    ASSERT_TRUE(user.before.isValid());
    ASSERT_FALSE(user.labelArea.isEmpty());
    ASSERT_FALSE(user.fieldArea.isEmpty());
    // The label and the field lie inside the dialog, and both read: dark ink on the white
    // dialog and field. Before typing the field holds at most its caret.
    EXPECT_TRUE(user.before.getBounds().contains(user.labelArea));
    EXPECT_TRUE(user.before.getBounds().contains(user.fieldArea));
    EXPECT_GT(inkPixels(user.before, user.labelArea), 20);
    const juce::Rectangle<int> fieldInside = user.fieldArea.reduced(3);
    EXPECT_GT(inkPixels(user.typed, fieldInside), inkPixels(user.before, fieldInside) + 40);
}

TEST_F(LumivanePresetDialogWindowTest, ClosingTheDialogGivesNoName)
{
    PresetAskingComponent component;
    component.setSize(LumivaneMainComponent::kWidth, LumivaneMainComponent::kHeight);
    // A name typed, then Escape: the one-line field passes it on and the dialog closes.
    PresetDialogUser user("Lost", juce::KeyPress(juce::KeyPress::escapeKey));
    juce::String name;
    EXPECT_FALSE(component.ask(name));
    EXPECT_TRUE(name.isEmpty());
}

}   // namespace lumivane_preset_dialog_window_test
}   // namespace quorlane::test
