/*
 * Tests a single control value outside any manager: setValue writes wait until handleChange picks
 * them up, and the pick-up applies the newest write, opens a ramp from the last value and, while
 * online, runs callbacks when the value moved more than 0.01 from the last notified one.
 * completeTransition closes the ramp. reset forgets pending writes and makes the control fresh, so
 * its next pick-up sets both ramp ends and always notifies. Values are clamped to [-1, 1], NaN is
 * read as 0, and values are stored at the fixed scale that pickedUp reproduces.
 */
#include "network/QLControlValue.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/network/QLControlTestSupport.h"

namespace quorlane {
namespace control_value_test {

using testing::CallbackRecorder;
using testing::pickedUp;

/** A fresh, online control with one recording callback. */
class QLControlValueTest : public ::testing::Test
{
protected:
    QLControlValueTest()
    {
        // Id 7 is what each callback must report.
        control.setId(7);
        control.setOnline(1);
        control.setCallback(&CallbackRecorder::record, &recorder);
    }

    /** Writes v and picks it up; answers the number of writes consumed. */
    int writeAndPickUp(double v)
    {
        control.setValue(v);
        return control.handleChange();
    }

    QLControlValue control;
    CallbackRecorder recorder;
};

TEST_F(QLControlValueTest, WritesBeforeAPickUpAreOneBatchEndingOnTheNewest)
{
    control.setValue(0.3);
    control.setValue(0.7);
    EXPECT_EQ(control.getCurrValue(), 0.0) << "nothing takes effect before the pick-up";

    // handleChange answers the number of writes it consumed, here 2, but applies only the newest,
    // 0.7, and calls back once.
    EXPECT_EQ(control.handleChange(), 2);
    EXPECT_EQ(control.getCurrValue(), pickedUp(0.7));
    EXPECT_EQ(control.getLastValue(), pickedUp(0.7)) << "a fresh control starts its ramp at the value";
    ASSERT_EQ(recorder.calls.size(), 1u);

    EXPECT_EQ(control.handleChange(), 0) << "a pick-up without writes consumes nothing";
    EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST_F(QLControlValueTest, RampRunsFromLastBlockEndToNewValue)
{
    // A first pick-up and completeTransition leave both ends at 0.2.
    writeAndPickUp(0.2);
    control.completeTransition();

    // The next pick-up ramps from 0.2 to 0.6 across the block.
    writeAndPickUp(0.6);
    EXPECT_EQ(control.getLastValue(), pickedUp(0.2));
    EXPECT_EQ(control.getCurrValue(), pickedUp(0.6));

    control.completeTransition();
    EXPECT_EQ(control.getLastValue(), pickedUp(0.6));
    EXPECT_EQ(control.getCurrValue(), pickedUp(0.6));

    EXPECT_EQ(control.handleChange(), 0);
    EXPECT_EQ(control.getLastValue(), control.getCurrValue()) << "a block without writes is flat";
}

// Values from host state blocks and preset files can be anything; the scale must never see a
// value it cannot hold.
struct ScaleCase
{
    const char* name;
    double written;
    double expected;
};

class QLControlValueScale : public ::testing::TestWithParam<ScaleCase>
{};

TEST_P(QLControlValueScale, StoresClampedScaledValue)
{
    const ScaleCase& c = GetParam();
    // A new, offline control per case, so only the stored value is checked.
    QLControlValue control;
    control.setValue(c.written);
    ASSERT_EQ(control.handleChange(), 1);
    EXPECT_EQ(control.getCurrValue(), c.expected);
}

// pickedUp(0.5) is 1073741823 / 2147483647, just under 0.5, because 0.5 × 2147483647 =
// 1073741823.5 truncates toward zero; 0 and ±1 scale exactly, and 1e300, the infinities and NaN
// must be clamped before they reach the scale.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLControlValueScale,
    ::testing::Values(ScaleCase{"Zero", 0.0, 0.0}, ScaleCase{"Half", 0.5, pickedUp(0.5)},
                      ScaleCase{"SmallStep", 0.004, pickedUp(0.004)}, ScaleCase{"One", 1.0, 1.0},
                      ScaleCase{"MinusOne", -1.0, -1.0}, ScaleCase{"Negative", -0.25, pickedUp(-0.25)},
                      ScaleCase{"AboveOneClamped", 1.5, 1.0}, ScaleCase{"BelowMinusOneClamped", -7.0, -1.0},
                      ScaleCase{"HugeClamped", 1e300, 1.0},
                      ScaleCase{"InfinityClamped", std::numeric_limits<double>::infinity(), 1.0},
                      ScaleCase{"MinusInfinityClamped", -std::numeric_limits<double>::infinity(), -1.0},
                      ScaleCase{"NanTakenAsZero", std::nan(""), 0.0}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

// Each step writes one value and picks it up; the callbacks must run exactly where the value
// moved more than 0.01 from the value last notified (not from the previous value).
struct NotifyStep
{
    double value;
    bool notifies;
};

struct NotifyCase
{
    const char* name;
    std::vector<NotifyStep> steps;
};

class QLControlValueNotification : public ::testing::TestWithParam<NotifyCase>
{};

TEST_P(QLControlValueNotification, NotifiesOnlyBeyondThresholdFromLastNotified)
{
    QLControlValue control;
    control.setOnline(1);
    CallbackRecorder recorder;
    control.setCallback(&CallbackRecorder::record, &recorder);

    std::size_t expectedCalls = 0;
    for (std::size_t s = 0; s < GetParam().steps.size(); ++s)
    {
        const NotifyStep& step = GetParam().steps[s];
        SCOPED_TRACE(s);
        control.setValue(step.value);
        EXPECT_EQ(control.handleChange(), 1);
        EXPECT_EQ(control.getCurrValue(), pickedUp(step.value)) << "the ramp always follows";
        expectedCalls += step.notifies ? 1 : 0;
        EXPECT_EQ(recorder.calls.size(), expectedCalls);
    }
}

// In MeasuredFromLastNotified, 0.5201 notifies because it is 0.0121 from the notified 0.508,
// although it is only 0.0031 from the previous 0.517.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLControlValueNotification,
    ::testing::Values(
        // The first pick-up always notifies and leaves the notified value at 0.
        NotifyCase{"FirstChangeThenThreshold", {{0.004, true}, {0.012, true}, {0.015, false}}},
        // The first pick-up leaves the notified value at 0, so the second move is measured from 0.
        NotifyCase{"MeasuredFromLastNotified",
                   {{0.5, true}, {0.508, true}, {0.512, false}, {0.517, false}, {0.5201, true}}},
        NotifyCase{"DownwardMove", {{0.5, true}, {0.48, true}, {0.475, false}}},
        NotifyCase{"SameValueCallsNobody", {{0.3, true}, {0.3, false}}},
        NotifyCase{"FirstChangeToZeroNotifies", {{0.0, true}, {0.005, false}, {0.011, true}}}),
    [](const ::testing::TestParamInfo<NotifyCase>& info) { return std::string(info.param.name); });

TEST_F(QLControlValueTest, CallbackGetsUserIdAndAddressOfCurrentValue)
{
    // The callback receives the registered user pointer, the id 7, the address of the current
    // value as an integer, and 0 in the last word.
    writeAndPickUp(0.25);
    ASSERT_EQ(recorder.calls.size(), 1u);
    const testing::CallbackRecord& call = recorder.calls[0];
    EXPECT_EQ(call.user, &recorder);
    EXPECT_EQ(call.id, 7);
    EXPECT_EQ(call.value, control.getCurrValue());
    EXPECT_EQ(call.reserved, 0u);
}

TEST_F(QLControlValueTest, OfflineControlRampsButCallsNobody)
{
    // Offline pick-ups still move the value; only the callbacks are skipped.
    control.setOnline(0);
    writeAndPickUp(0.4);
    writeAndPickUp(0.9);
    EXPECT_EQ(control.getCurrValue(), pickedUp(0.9));
    EXPECT_TRUE(recorder.calls.empty());

    // Back online, the next move from 0.9 to 0.1 notifies.
    control.setOnline(1);
    writeAndPickUp(0.1);
    EXPECT_EQ(recorder.calls.size(), 1u);
}

// A pair registers once; removal answers whether it was there; a null function clears the list.
TEST_F(QLControlValueTest, CallbackPairsRegisterOnceAndRemove)
{
    CallbackRecorder second;
    control.setCallback(&CallbackRecorder::record, &second);
    control.setCallback(&CallbackRecorder::record, &recorder);   // already there: not added again

    writeAndPickUp(0.5);
    EXPECT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(second.calls.size(), 1u);

    EXPECT_TRUE(control.removeCallback(&CallbackRecorder::record, &second));
    EXPECT_FALSE(control.removeCallback(&CallbackRecorder::record, &second)) << "already removed";
    writeAndPickUp(0.9);
    EXPECT_EQ(second.calls.size(), 1u);
    EXPECT_EQ(recorder.calls.size(), 2u);

    control.setCallback(&CallbackRecorder::record, &second);
    control.setCallback(nullptr, nullptr);
    writeAndPickUp(0.1);
    EXPECT_EQ(recorder.calls.size(), 2u) << "a null function removes every callback";
    EXPECT_EQ(second.calls.size(), 1u);
}

TEST_F(QLControlValueTest, CallbacksRunNewestFirst)
{
    // Static because the captureless lambdas used as function pointers cannot capture it; cleared
    // so a repeated run starts empty.
    static std::vector<int> order;
    order.clear();
    // The fixture's recorder is removed so that only the two lambdas run.
    control.removeAllCallbacks();
    control.setCallback([](void*, std::uint16_t, std::uint64_t, std::uint64_t) { order.push_back(1); }, nullptr);
    control.setCallback([](void*, std::uint16_t, std::uint64_t, std::uint64_t) { order.push_back(2); }, nullptr);
    writeAndPickUp(0.5);
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST_F(QLControlValueTest, ResetForgetsPendingWritesAndMakesTheControlFresh)
{
    writeAndPickUp(0.5);
    control.setValue(0.9);
    // reset drops the pending 0.9 but keeps the picked-up 0.5 as the last value.
    control.reset();
    EXPECT_EQ(control.handleChange(), 0) << "the pending write is forgotten";
    EXPECT_EQ(control.getLastValue(), pickedUp(0.5));

    // Fresh again: a move far below the threshold sets both ends and notifies.
    writeAndPickUp(0.501);
    EXPECT_EQ(control.getLastValue(), pickedUp(0.501));
    EXPECT_EQ(control.getCurrValue(), pickedUp(0.501));
    // 0.501 is only 0.001 from the notified 0.5, yet the fresh control notifies.
    EXPECT_EQ(recorder.calls.size(), 2u);
}

TEST_F(QLControlValueTest, CopyOwnsItsCallbackList)
{
    control.setLabel(QLString("Volume"));
    writeAndPickUp(0.5);
    control.setValue(0.8);   // pending in the copy too

    // The copy takes the id, values, label, pending write and a callback list of its own.
    QLControlValue copy(control);
    EXPECT_EQ(copy.getId(), 7);
    EXPECT_EQ(copy.getCurrValue(), pickedUp(0.5));
    EXPECT_EQ(copy.getLabel().compareTo("Volume"), 1);
    EXPECT_EQ(copy.getHandle(), 0) << "control values are addressed by id";
    EXPECT_STREQ(copy.getClassName(), "QLControlValue");

    // Removing the pair from the copy answers true and leaves the original's list intact.
    EXPECT_TRUE(copy.removeCallback(&CallbackRecorder::record, &recorder));
    EXPECT_EQ(copy.handleChange(), 1);
    EXPECT_EQ(copy.getCurrValue(), pickedUp(0.8));
    EXPECT_EQ(recorder.calls.size(), 1u) << "the copy's list was emptied, not the original's";

    // The original's pending 0.8 is still there, and its callback still runs.
    EXPECT_EQ(control.handleChange(), 1);
    EXPECT_EQ(recorder.calls.size(), 2u);
}

}   // namespace control_value_test
}   // namespace quorlane
