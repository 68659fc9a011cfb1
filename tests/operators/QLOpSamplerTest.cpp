// The sampler operator: identity and attributes, the fold of its capacity and the sample counts
// it gives, setter answers, the chunk, recording while the trigger is high, the full-capacity
// latch, loop range and rate, and the buffer bounds when a recording fills all of it.

#include "operators/QLOpSampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_sampler_test {

using namespace optest;

using Record = QLOpSampler::Attributes;

constexpr double kMinRate = 0.05000000074505806;   // 0.05 in single precision

/** Block `block` of a rising ramp: sample i holds i + 1 (never 0, so silence shows). */
Block rampBlock(int block)
{
    Block values(kFrames);
    for (int j = 0; j < kFrames; ++j)
        values[static_cast<std::size_t>(j)] = block * kFrames + j + 1.0;
    return values;
}

/** A sampler with its runner and its inputs: the signal a rising ramp (sample i holds i + 1),
    loop duration 1 and rate 1 unless a test changes them. */
class QLOpSamplerTest : public ::testing::Test
{
protected:
    explicit QLOpSamplerTest(double rate = kSampleRate) : engine(rate) {}

    void start()
    {
        op = std::make_unique<QLOpSampler>(engine.get());
        op->setVariableControlValues(controls.vector());
    }
    /** init(1) and a runner with the default inputs. */
    void initAndRun()
    {
        op->init(1);
        runner = std::make_unique<QLTestBlockRunner>(*op);
        runner->setInput(QLOpSampler::kInLoopDuration, constantBlock(1.0));
        runner->setInput(QLOpSampler::kInRate, constantBlock(1.0));
    }
    /** One block with the trigger at value and the signal's ramp block `signalBlock`. */
    void block(double triggerValue, int signalBlock)
    {
        runner->setInput(QLOpSampler::kInTrigger, constantBlock(triggerValue));
        runner->setInput(QLOpSampler::kInSignal, rampBlock(signalBlock));
        runner->runBlock();
    }
    const Block& output() const { return runner->output(QLOpSampler::kOutSignal); }

    QLTestEngine engine;
    QLTestControls controls;
    std::unique_ptr<QLOpSampler> op;
    std::unique_ptr<QLTestBlockRunner> runner;
};

// Ports and attributes are rows of the conformance table.
TEST_F(QLOpSamplerTest, ConstructedPlayingWithNothingRecorded)
{
    start();
    EXPECT_EQ(recordOf<Record>(*op).capacity, 2.0);

    // Constructed: playing, nothing recorded, no buffer; capacity from the record.
    EXPECT_EQ(op->getMode(), QLOpSampler::kModePlaying);
    EXPECT_EQ(op->getRecordedFrames(), 0);
    EXPECT_EQ(op->getFull(), 0);
    EXPECT_EQ(op->getBufferFrames(), 0);
    EXPECT_EQ(op->getCapacityFrames(), 144000);   // ceil((2 + 1) × 48000)
}

struct CapacityFoldCase
{
    const char* name;
    double stored;
    double capacity;
    std::int32_t frames;   // before init, at 48 kHz
};

class QLOpSamplerFold : public QLOpSamplerTest, public ::testing::WithParamInterface<CapacityFoldCase>
{};

TEST_P(QLOpSamplerFold, CapacityFoldsIntoItsRangeAndGivesItsSamples)
{
    const CapacityFoldCase& c = GetParam();
    const std::unique_ptr<QLOpSampler> loaded = readWithStoredAttr<QLOpSampler>(engine.get(), Record{c.stored});
    EXPECT_DOUBLE_EQ(recordOf<Record>(*loaded).capacity, c.capacity);
    EXPECT_EQ(loaded->getCapacityFrames(), c.frames);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpSamplerFold,
                         ::testing::Values(CapacityFoldCase{"SmallestKept", 0.25, 0.25, 60000},
                                           CapacityFoldCase{"LargestKept", 10.0, 10.0, 528000},
                                           CapacityFoldCase{"BelowWrapsFromTheTop", 0.1, 9.85, 520800},
                                           CapacityFoldCase{"AboveWrapsFromTheBottom", 12.0, 2.25, 156000},
                                           CapacityFoldCase{"NanGivesTheStart", std::nan(""), 0.25, 60000},
                                           CapacityFoldCase{"HugeGivesTheEnd", 5e9, 10.0, 528000}),
                         RowName());

struct CapacitySetterCase
{
    const char* name;
    int attribute;
    double value;
    int answer;
    double capacityAfter;
};

class QLOpSamplerSetter : public QLOpSamplerTest, public ::testing::WithParamInterface<CapacitySetterCase>
{};

TEST_P(QLOpSamplerSetter, AnswersAndStores)
{
    const CapacitySetterCase& c = GetParam();
    start();
    EXPECT_EQ(op->setAttributeContinuousValue(c.attribute, c.value), c.answer);
    EXPECT_EQ(recordOf<Record>(*op).capacity, c.capacityAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpSamplerSetter,
                         ::testing::Values(CapacitySetterCase{"OneSecondTaken", 0, 1.0, 1, 1.0},
                                           CapacitySetterCase{"StartTaken", 0, 0.25, 1, 0.25},
                                           CapacitySetterCase{"JustBelowTenTaken", 0, 9.999, 1, 9.999},
                                           CapacitySetterCase{"TenRefused", 0, 10.0, 17, 2.0},
                                           CapacitySetterCase{"BelowStartRefused", 0, 0.2, 17, 2.0},
                                           CapacitySetterCase{"NanRefused", 0, std::nan(""), 17, 2.0},
                                           CapacitySetterCase{"OtherAttributeRefused", 1, 1.0, 17, 2.0}),
                         RowName());

TEST_F(QLOpSamplerTest, OtherSettersRefuse)
{
    start();
    EXPECT_EQ(op->setAttributeEnumValue(0, 0), 17);
    EXPECT_EQ(op->setAttributeIntegerValue(0, 1), 17);
    EXPECT_EQ(op->setAttributeBooleanValue(0, 1), 17);
}

TEST_F(QLOpSamplerTest, ChunkRoundTripKeepsTheRecord)
{
    start();
    ASSERT_EQ(op->setAttributeContinuousValue(0, 3.5), 1);
    op->setInputPortScalar(QLOpSampler::kInRate, 2.0);
    op->setInputPortParamNum(QLOpSampler::kInTrigger, 4);
    const std::vector<std::uint8_t> packed = packChunk(op->getRiff());
    QLOpSampler loaded(engine.get(), parseChunk(packed));
    EXPECT_EQ(recordOf<Record>(loaded).capacity, 3.5);
    EXPECT_EQ(loaded.getInputPortScalar(QLOpSampler::kInRate), 2.0);
    EXPECT_EQ(loaded.getInputPortParamNum(QLOpSampler::kInTrigger), 4);
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);

    QLOpSampler empty(engine.get(), withChild(op->getRiff(), QLOperator::kChunkAttr,
                                              dataChunk(QLOperator::kChunkAttr, {})));
    EXPECT_EQ(recordOf<Record>(empty).capacity, 2.0);   // a short 'attr' keeps the default
}

class QLOpSampler44k : public QLOpSamplerTest
{
protected:
    QLOpSampler44k() : QLOpSamplerTest(44100.0) {}
};

TEST_F(QLOpSampler44k, InitSizesTheBufferForTheLongestCapacity)
{
    start();
    op->init(1);
    EXPECT_EQ(op->getBufferFrames(), 445411);   // ceil(10.100000381469727 × 44100)
    EXPECT_EQ(op->getCapacityFrames(), 445411);
    ASSERT_EQ(op->setAttributeContinuousValue(0, 1.0), 1);
    EXPECT_EQ(op->getCapacityFrames(), 88200);   // ceil(2 × 44100)
    op->init(0);
    EXPECT_EQ(op->getBufferFrames(), 0);
}

TEST_F(QLOpSamplerTest, RecordsWhileTheTriggerIsHighThenLoopsTheRecording)
{
    start();
    initAndRun();
    for (int b = 0; b < 10; ++b)
    {
        block(1.0, b);
        ASSERT_EQ(output(), rampBlock(b)) << b;   // passed through while recording
        ASSERT_EQ(op->getMode(), QLOpSampler::kModeRecording);
    }
    block(0.5, 10);   // the block in which the trigger falls is still recorded
    EXPECT_EQ(output(), rampBlock(10));
    EXPECT_EQ(op->getRecordedFrames(), 11 * kFrames);
    EXPECT_EQ(op->getMode(), QLOpSampler::kModePlaying);

    // Playback from the start of the recording at rate 1, then around the loop.
    for (int b = 0; b < 11; ++b)
    {
        block(0.0, 50 + b);
        ASSERT_EQ(output(), rampBlock(b)) << b;
    }
    block(0.0, 99);
    EXPECT_EQ(output(), rampBlock(0));
}

TEST_F(QLOpSamplerTest, ARisingTriggerStartsANewRecordingFromTheBeginning)
{
    start();
    initAndRun();
    block(1.0, 0);
    block(1.0, 1);
    block(0.0, 2);
    ASSERT_EQ(op->getRecordedFrames(), 3 * kFrames);
    block(0.0, 3);   // playing: the loop position moves on to 256
    block(0.7, 5);
    EXPECT_EQ(op->getMode(), QLOpSampler::kModeRecording);
    EXPECT_EQ(op->getRecordedFrames(), kFrames);
    block(0.2, 6);
    EXPECT_EQ(op->getRecordedFrames(), 2 * kFrames);
    // The new recording (signal blocks 5 and 6) plays from where the position stood.
    block(0.0, 7);
    EXPECT_EQ(output(), rampBlock(6));
    block(0.0, 8);
    EXPECT_EQ(output(), rampBlock(5));
}

TEST_F(QLOpSamplerTest, TriggerIsScaledByItsVariable)
{
    start();
    op->setInputPortParamNum(QLOpSampler::kInTrigger, 2);
    op->setInputPortScalar(QLOpSampler::kInTrigger, 0.0);   // not applied
    controls.set(2, 0.25);
    initAndRun();
    block(1.9, 0);   // 0.475: not high
    EXPECT_EQ(op->getMode(), QLOpSampler::kModePlaying);
    block(2.1, 0);   // 0.525
    EXPECT_EQ(op->getMode(), QLOpSampler::kModeRecording);
}

class QLOpSamplerLowRate : public QLOpSamplerTest
{
protected:
    // A low rate keeps whole-buffer recordings short: the buffer holds ceil(10.1 × 1000) samples.
    QLOpSamplerLowRate() : QLOpSamplerTest(1000.0) {}
};

TEST_F(QLOpSamplerLowRate, AFullRecordingLatchesUntilTheTriggerFallsBelowAQuarter)
{
    start();
    initAndRun();
    ASSERT_EQ(op->setAttributeContinuousValue(0, 0.25), 1);
    ASSERT_EQ(op->getCapacityFrames(), 1250);
    for (int b = 0; b < 4; ++b)
        block(1.0, b);
    block(1.0, 4);   // 226 samples fit
    EXPECT_EQ(op->getRecordedFrames(), 1250);
    EXPECT_EQ(op->getFull(), 1);
    EXPECT_EQ(op->getMode(), QLOpSampler::kModePlaying);   // although the trigger is high
    Block partial = rampBlock(4);
    std::fill(partial.begin() + 226, partial.end(), 0.0);
    EXPECT_EQ(output(), partial);

    for (double trigger : {1.0, 0.4, 0.9, 0.25})   // not below 0.25: still latched
    {
        block(trigger, 10);
        EXPECT_EQ(op->getMode(), QLOpSampler::kModePlaying) << trigger;
        EXPECT_EQ(op->getFull(), 1) << trigger;
    }
    block(0.2, 10);
    EXPECT_EQ(op->getFull(), 0);
    block(0.9, 10);
    EXPECT_EQ(op->getMode(), QLOpSampler::kModeRecording);
    EXPECT_EQ(op->getRecordedFrames(), kFrames);
}

TEST_F(QLOpSamplerLowRate, ACapacityBeyondTheBufferRecordsToItsEndAndPlaysInsideIt)
{
    // 9.9 s asks for ceil(10.9 × 1000) = 10900 samples; the buffer holds 10101. The recording
    // fills the buffer exactly and every rate plays inside it (AddressSanitizer checks).
    start();
    initAndRun();
    ASSERT_EQ(op->getBufferFrames(), 10101);
    ASSERT_EQ(op->setAttributeContinuousValue(0, 9.9), 1);
    EXPECT_EQ(op->getCapacityFrames(), 10101);
    int b = 0;
    while (op->getFull() == 0 && b < 100)
        block(1.0, b++);
    EXPECT_EQ(op->getRecordedFrames(), 10101);
    EXPECT_EQ(b, 40);
    for (double rate : {1.0, 16.0, 0.05, 3.7})
    {
        runner->setInput(QLOpSampler::kInRate, constantBlock(rate));
        for (int k = 0; k < 50; ++k)
        {
            block(1.0, 0);   // still latched: plays
            for (double sample : output())
                ASSERT_TRUE(sample >= 1.0 && sample <= 10101.0) << rate << " " << sample;
        }
    }

    // A stored record with that capacity, applied after init, is held to the buffer as well.
    const Record longest{10.0};
    op->setFixedAttributeInfo(&longest);
    EXPECT_EQ(op->getCapacityFrames(), 10101);
    EXPECT_EQ(op->getRecordedFrames(), 0);
}

TEST_F(QLOpSamplerLowRate, CapacityChangeDiscardsTheRecordingAndZeroesOnlyTheCapacity)
{
    start();
    initAndRun();
    for (int b = 0; b < 8; ++b)
        block(1.0, b);
    block(0.0, 8);
    ASSERT_EQ(op->getRecordedFrames(), 9 * kFrames);
    ASSERT_EQ(op->setAttributeContinuousValue(0, 0.25), 1);   // 1250 samples zeroed
    EXPECT_EQ(op->getRecordedFrames(), 0);
    // The looper still plays the last recording's length: zeros up to 1250, the old samples after.
    runner->setInput(QLOpSampler::kInRate, constantBlock(1.0));
    for (int k = 0; k < 4; ++k)
        block(0.0, 0);
    Block tail(kFrames, 0.0);
    block(0.0, 0);   // samples 1024 to 1279
    for (int j = 1250 - 1024; j < kFrames; ++j)
        tail[static_cast<std::size_t>(j)] = 1024 + j + 1.0;
    EXPECT_EQ(output(), tail);
}

struct LoopCase
{
    const char* name;
    double startInput;
    int startVariable;   // -1: none
    double durationInput;
    double expectedFirst;   // first sample of the seventh playback block
};

class QLOpSamplerLoop : public QLOpSamplerTest, public ::testing::WithParamInterface<LoopCase>
{};

// Five blocks recorded (samples 1 to 1280), then seven played at rate 1: the first pass runs
// from the start to the loop's end, then the position circles in the loop; the seventh block
// shows where 1536 frames of playback have taken it.
TEST_P(QLOpSamplerLoop, LoopRangeFollowsStartAndDuration)
{
    const LoopCase& c = GetParam();
    start();
    op->setInputPortParamNum(QLOpSampler::kInLoopStart, c.startVariable);
    if (c.startVariable >= 0)
        controls.set(c.startVariable, 1.0);
    initAndRun();
    runner->setInput(QLOpSampler::kInLoopStart, constantBlock(c.startInput));
    runner->setInput(QLOpSampler::kInLoopDuration, constantBlock(c.durationInput));
    for (int b = 0; b < 4; ++b)
        block(1.0, b);
    block(0.0, 4);
    ASSERT_EQ(op->getRecordedFrames(), 1280);
    for (int b = 0; b < 7; ++b)
        block(0.0, 9);
    EXPECT_EQ(output()[0], c.expectedFirst);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpSamplerLoop,
    ::testing::Values(LoopCase{"WholeRecording", 0.0, -1, 1.0, 257.0},   // 1536 - 1280
                      // Without a variable the loop start input has no effect.
                      LoopCase{"StartWithoutVariableIgnored", 0.5, -1, 1.0, 257.0},
                      // Loop 640 to 1280: back to 640 after 1280 frames, 256 more.
                      LoopCase{"StartWithVariable", 0.5, 3, 1.0, 897.0},
                      // Loop 640 to 800 (a quarter of the 640 after the start): 736 frames in it.
                      LoopCase{"StartAndQuarterDuration", 0.5, 3, 0.25, 737.0},
                      // Loop 0 to 960: 1536 - 960.
                      LoopCase{"ThreeQuarterDuration", 0.0, -1, 0.75, 577.0},
                      LoopCase{"DurationBelowAHundredthIsSilent", 0.0, -1, 0.005, 0.0},
                      LoopCase{"StartAfterNinetyNineHundredthsIsSilent", 0.995, 3, 1.0, 0.0},
                      LoopCase{"NegativeDurationIsSilent", 0.0, -1, -2.0, 0.0}),
    RowName());

struct RateCase
{
    const char* name;
    double input;
    double scalar;
    int variable;   // -1: none
    double control;
    double rate;
};

class QLOpSamplerRate : public QLOpSamplerTest, public ::testing::WithParamInterface<RateCase>
{};

// A recorded ramp played from its start at rate r gives samples 1, 1 + r, 1 + 2r, ...
TEST_P(QLOpSamplerRate, RateIsLimitedAndScaledOnlyWithAVariable)
{
    const RateCase& c = GetParam();
    start();
    op->setInputPortScalar(QLOpSampler::kInRate, c.scalar);
    op->setInputPortParamNum(QLOpSampler::kInRate, c.variable);
    if (c.variable >= 0)
        controls.set(c.variable, c.control);
    initAndRun();
    for (int b = 0; b < 20; ++b)
        block(1.0, b);
    block(0.0, 20);
    runner->setInput(QLOpSampler::kInRate, constantBlock(c.input));
    block(0.0, 0);
    EXPECT_NEAR(output()[1] - output()[0], c.rate, 1e-9);
    EXPECT_NEAR(output()[200] - output()[0], 200 * c.rate, 1e-7);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpSamplerRate,
                         ::testing::Values(RateCase{"ZeroGivesTheMinimum", 0.0, 1.0, -1, 0.0, kMinRate},
                                           RateCase{"HundredGivesSixteen", 100.0, 1.0, -1, 0.0, 16.0},
                                           RateCase{"NegativeGivesTheMinimum", -2.0, 1.0, -1, 0.0, kMinRate},
                                           RateCase{"NanGivesTheMinimum", std::nan(""), 1.0, -1, 0.0, kMinRate},
                                           RateCase{"ScalarIgnoredWithoutVariable", 2.0, 3.0, -1, 0.0, 2.0},
                                           RateCase{"ScalarAndVariableApply", 2.0, 3.0, 1, 1.0, 6.0}),
                         RowName());

TEST_F(QLOpSamplerTest, ResetDiscardsTheRecording)
{
    start();
    initAndRun();
    block(1.0, 0);
    block(0.0, 1);
    block(0.0, 2);
    ASSERT_NE(output(), silenceBlock());
    op->reset();
    EXPECT_EQ(op->getRecordedFrames(), 0);
    EXPECT_EQ(op->getMode(), QLOpSampler::kModePlaying);
    block(0.0, 3);
    EXPECT_EQ(output(), silenceBlock());
}

TEST_F(QLOpSamplerTest, BeforeInitNothingIsRecordedAndTheOutputIsSilent)
{
    start();
    QLTestBlockRunner early(*op);
    early.setInput(QLOpSampler::kInSignal, constantBlock(0.5));
    early.setInput(QLOpSampler::kInTrigger, constantBlock(1.0));
    early.setInput(QLOpSampler::kInLoopDuration, constantBlock(1.0));
    early.runBlocks(2);
    EXPECT_EQ(early.output(0), silenceBlock());
    EXPECT_EQ(op->getRecordedFrames(), 0);
    early.setInput(QLOpSampler::kInTrigger, constantBlock(0.0));
    early.runBlocks(2);
    EXPECT_EQ(early.output(0), silenceBlock());
    op->reset();   // makes a looper, still without a buffer
    early.runBlock();
    EXPECT_EQ(early.output(0), silenceBlock());
}

TEST_F(QLOpSamplerTest, CopyPlaysItsOwnCopyOfTheRecording)
{
    start();
    initAndRun();
    block(1.0, 0);
    block(1.0, 1);
    block(0.0, 2);
    block(0.0, 3);   // playing: position at 256
    const std::unique_ptr<QLOperator> copy(op->ptrCopy());
    QLTestBlockRunner copyRunner(*copy);
    copyRunner.setInput(QLOpSampler::kInLoopDuration, constantBlock(1.0));
    copyRunner.setInput(QLOpSampler::kInRate, constantBlock(1.0));

    // The source records something else and is destroyed; the copy plays the old recording
    // on from where the source stood, from its own buffer.
    block(1.0, 7);
    block(0.0, 8);
    runner.reset();
    op.reset();
    copyRunner.runBlock();
    EXPECT_EQ(copyRunner.output(0), rampBlock(1));
    copyRunner.runBlock();
    EXPECT_EQ(copyRunner.output(0), rampBlock(2));
}

TEST_F(QLOpSamplerTest, BlocksAllocateNothing)
{
    start();
    op->setInputPortParamNum(QLOpSampler::kInLoopStart, 1);
    op->setInputPortParamNum(QLOpSampler::kInRate, 2);
    controls.set(1, 0.25);
    controls.set(2, 1.0);
    initAndRun();
    runner->setInput(QLOpSampler::kInSignal, rampBlock(0));
    runner->setInput(QLOpSampler::kInTrigger, constantBlock(1.0));
    long allocations = allocationsDuring([&] { runner->runBlocks(2); });   // recording
    runner->setInput(QLOpSampler::kInTrigger, constantBlock(0.0));
    allocations += allocationsDuring([&] { runner->runBlocks(2); });   // playing
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(op->getRecordedFrames(), 3 * kFrames);
}

}   // namespace op_sampler_test
}   // namespace quorlane
