/*
 * Tests the signal meter: how setCurrentValue clamps or refuses a value, how timer ticks decay the
 * held value and then take a polled one, and how the bar and LED modes paint the held value. A
 * subclass counts the repaint commands the meter posts to itself. A scripted poll callback hands
 * out a fixed list of levels and unregisters itself after the last one. runTicks pumps the message
 * loop until every level has been polled, then pumps once more so the posted repaint commands
 * arrive.
 */
#include "interface/QLSignalMeterComponent.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "interface/QLCommandIds.h"
#include "interface/QLInterfaceLibGlobals.h"
#include "tests/interface/QLGuiTestHarness.h"

namespace signal_meter_component_test {

using quorlane::kSignalMeterBar;
using quorlane::kSignalMeterLed;
using quorlane::QLFRange;
using quorlane::QLSignalMeterComponent;
using quorlane::QLSignalMeterMode;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// 1.2 rounded to float and widened back: the exact held value the tests expect for anything above
// the limit, including infinity.
const double kMax = static_cast<double>(1.2f);

// A meter that counts the repaint requests it posts to itself.
class QLCountingMeter : public QLSignalMeterComponent
{
public:
    using QLSignalMeterComponent::QLSignalMeterComponent;
    // Counts the repaint command and then passes every id to the base class, so painting still
    // happens.
    void handleCommandMessage(int id) override
    {
        if (id == quorlane::QL_CMD_REPAINT)
            ++repaintRequests;
        QLSignalMeterComponent::handleCommandMessage(id);
    }
    int repaintRequests = 0;
};

// Answers the scripted levels, one per poll, and stops the polling after the last one, so a
// test runs an exact number of ticks whatever the timer's pace.
struct QLPollScript
{
    // Records the handle and the two ints it was called with. levels must hold at least one value
    // before polling starts.
    static double poll(void* user, long long handle, int a, int b)
    {
        auto* script = static_cast<QLPollScript*>(user);
        script->arguments.push_back({handle, a, b});
        const double value = script->levels[script->polls++];
        // Registering a null callback after the last level stops the polling, so the number of
        // polls equals levels.size().
        if (script->polls == script->levels.size())
            script->meter->registerValuePollingCallback(nullptr, nullptr, 0, 0, 0);
        return value;
    }

    struct Arguments
    {
        long long handle;
        int a;
        int b;
    };
    std::vector<double> levels;
    QLSignalMeterComponent* meter = nullptr;
    std::size_t polls = 0;
    std::vector<Arguments> arguments;
};

// Runs the meter for as many ticks as the script has levels, then delivers its messages.
void runTicks(QLCountingMeter& meter, QLPollScript& script)
{
    // meter must be set before registering, because the callback uses it on its last poll.
    script.meter = &meter;
    meter.registerValuePollingCallback(&QLPollScript::poll, &script, 77, 1, 2);
    ASSERT_TRUE(quorlane::test::pumpMessagesUntil([&] { return script.polls == script.levels.size(); }));
    // The final tick's repaint command is posted as a message, so one more pump is needed before
    // repaintRequests can be checked.
    quorlane::test::pumpMessages();
}

TEST(QLSignalMeterComponent, SetCurrentValueClampsAndRefusesNaN)
{
    struct Row
    {
        const char* name;
        double held;   // before
        double value;
        bool answer;
        double heldAfter;
    };
    const Row rows[] = {
        {"AboveTheLimitHeldAsTheLimit", 0.0, 2.5, true, kMax},
        {"NegativeHeldAsZero", 0.5, -0.3, true, 0.0},
        {"LowerValueStillReplaces", 0.9, 0.7, true, 0.7},
        {"ZeroLeavesTheHeldValue", 0.4, 0.0, false, 0.4},
        {"NaNChangesNothing", 0.4, kNaN, false, 0.4},
        {"InfinityHeldAsTheLimit", 0.0, std::numeric_limits<double>::infinity(), true, kMax},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        QLSignalMeterComponent meter(1000, 0.9, 1.0, 0.0, QLFRange(0.0, 1.4), kSignalMeterBar);
        // A held value of 0 in a row means the fresh meter is used as it is.
        if (row.held > 0.0)
            meter.setCurrentValue(row.held);
        EXPECT_EQ(meter.setCurrentValue(row.value), row.answer);
        EXPECT_EQ(meter.getHeldValue(), row.heldAfter);
    }
}

TEST(QLSignalMeterComponent, TicksDecayThenTakeThePolledValue)
{
    struct Row
    {
        const char* name;
        double decay;
        std::vector<double> polls;
        std::vector<double> heldAfterEachTick;
        std::vector<int> repaintsAfterEachTick;   // requests so far
    };
    // With decay 0.5, polls 1.0, 0.0, 0.0, 0.0 give 1.0, 0.5, 0.25 and 0.125. A nonzero poll
    // replaces the decayed value even when it is lower (0.1 rather than 0.5). A repaint is
    // requested only when the held value changes, so decay 1.0 with a zero poll, or a NaN poll,
    // adds none.
    const Row rows[] = {
        {"DecayZeroFollowsThePolls", 0.0, {0.8, 0.3, 0.0, 0.6}, {0.8, 0.3, 0.0, 0.6}, {1, 2, 3, 4}},
        {"DecayHalfHalvesWithoutInput", 0.5, {1.0, 0.0, 0.0, 0.0}, {1.0, 0.5, 0.25, 0.125}, {1, 2, 3, 4}},
        {"LowerInputReplacesTheDecayedValue", 0.5, {1.0, 0.1}, {1.0, 0.1}, {1, 2}},
        {"DecayOneHoldsAndAskForNoRepaint", 1.0, {0.5, 0.0}, {0.5, 0.5}, {1, 1}},
        {"ClampsHighAndNegativePolls", 1.0, {2.5, -0.5}, {kMax, 0.0}, {1, 2}},
        {"NaNPollChangesNothing", 1.0, {0.6, kNaN}, {0.6, 0.6}, {1, 1}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The meter and the script are rebuilt for every prefix of the polls, because the script
        // stops the polling after its last level; the state is then checked after exactly that
        // many ticks.
        for (std::size_t ticks = 1; ticks <= row.polls.size(); ++ticks)
        {
            SCOPED_TRACE(ticks);
            QLCountingMeter meter(1, 0.9, 1.0, row.decay, QLFRange(0.0, 1.4), kSignalMeterBar);
            QLPollScript script;
            script.levels.assign(row.polls.begin(), row.polls.begin() + static_cast<std::ptrdiff_t>(ticks));
            runTicks(meter, script);
            EXPECT_DOUBLE_EQ(meter.getHeldValue(), row.heldAfterEachTick[ticks - 1]);
            EXPECT_EQ(meter.repaintRequests, row.repaintsAfterEachTick[ticks - 1]);
            ASSERT_EQ(script.arguments.size(), ticks);
            // The first poll receives the handle and the two ints given to
            // registerValuePollingCallback in runTicks.
            EXPECT_EQ(script.arguments[0].handle, 77);
            EXPECT_EQ(script.arguments[0].a, 1);
            EXPECT_EQ(script.arguments[0].b, 2);
        }
    }
}

TEST(QLSignalMeterComponent, BarShowsTheLowerPartOfThePictureAsHighAsTheHeldValue)
{
    const juce::Image picture = quorlane::QLInterfaceLibGlobals::getInstance()->getImage(quorlane::kImageLevelMeter);
    ASSERT_EQ(picture.getBounds(), juce::Rectangle<int>(0, 0, 20, 200));
    struct Row
    {
        const char* name;
        double held;
        int firstPictureRow;   // rows above are black; the meter is as large as the picture
    };
    // Held values map to the picture's height: 0.5 shows rows 100 to 199, and 0.25 shows rows from
    // 200 - 0.25 x 200 = 150. Values of 1 or more show the whole picture.
    const Row rows[] = {{"Empty", 0.0, 200}, {"Half", 0.5, 100}, {"Quarter", 0.25, 150}, {"Full", 1.0, 0}, {"AboveOneShowsAll", kMax, 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        QLSignalMeterComponent meter(1000, 0.9, 1.0, 0.0, QLFRange(0.0, 1.4), kSignalMeterBar);
        meter.setSize(20, 200);
        meter.setCurrentValue(row.held);
        const juce::Image painted = quorlane::test::paintComponent(meter);
        for (int y : {0, 60, 99, 100, 149, 150, 199})
        {
            SCOPED_TRACE(y);
            const juce::Colour expected = y < row.firstPictureRow ? juce::Colours::black : picture.getPixelAt(10, y);
            EXPECT_EQ(painted.getPixelAt(10, y), expected);
        }
    }
}

TEST(QLSignalMeterComponent, LedLightsFromTheHeldValue)
{
    struct Row
    {
        const char* name;
        double yellow, red, rangeLength;
        double held;
        juce::Colour colour;
    };
    // The colour depends on where the held value sits against the thresholds: black at 0, dim
    // green below yellow, yellow below red, darker red inside the range and full red once past the
    // range's end.
    const Row rows[] = {
        {"OffAtZero", 0.9, 1.0, 1.4, 0.0, juce::Colour(0, 0, 0)},
        {"GreenBelowYellow", 0.9, 1.0, 1.4, 0.45, juce::Colour(0, 127, 0)},
        {"YellowBelowRed", 0.9, 1.0, 1.4, 0.96, juce::Colour(204, 204, 0)},
        {"RedAboveRed", 0.9, 1.0, 1.4, 1.2, juce::Colour(192, 0, 0)},
        // The MIDI light: its range ends at 1, below the largest held value.
        {"RedPastTheRangeStaysBright", 0.9, static_cast<double>(0.95f), 1.0, 1.2, juce::Colour(255, 0, 0)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        QLSignalMeterComponent meter(1000, row.yellow, row.red, 0.5, QLFRange(0.0, row.rangeLength), kSignalMeterLed);
        meter.setSize(15, 15);
        meter.setCurrentValue(row.held);
        const juce::Image painted = quorlane::test::paintComponent(meter);
        EXPECT_EQ(painted.getPixelAt(7, 7), row.colour);
        EXPECT_EQ(painted.getPixelAt(0, 0).getAlpha(), 0);   // round, on a see-through meter
    }
}

// The activity light as the main window polls it: the light must come on after a poll.
TEST(QLSignalMeterComponent, PolledActivityLightsTheLed)
{
    // Red threshold 0.95 and range end 1.0, as the activity light uses them; the poll of 0.45 is
    // below yellow, so the light shows green.
    QLCountingMeter meter(1, 0.9, static_cast<double>(0.95f), 0.5, QLFRange(0.0, 1.0), kSignalMeterLed);
    meter.setSize(15, 15);
    QLPollScript script;
    script.levels = {0.45};
    runTicks(meter, script);
    EXPECT_EQ(quorlane::test::paintComponent(meter).getPixelAt(7, 7), juce::Colour(0, 127, 0));
}

}   // namespace signal_meter_component_test
