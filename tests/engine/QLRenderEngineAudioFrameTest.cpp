// The engine's audio frame: host blocks of any size pushed into the input rings, rendered in
// 256-frame blocks and pulled out in the host's format; start-up padding, ring pieces, muting,
// level tracking, refused formats, and rendering that allocates nothing and takes no lock but
// the engine lock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/QLLogger.h"
#include "dsp/QLCompressor.h"
#include "engine/QLRenderEngine.h"
#include "tests/support/QLAllocationCounter.h"
#include "tests/engine/QLRenderEngineTestSupport.h"

namespace quorlane {
namespace render_engine_audio_frame_test {

constexpr int kBlock = QLRenderEngine::kBlockFrames;
constexpr int kSilentLead = 1000;   // frames of silence before the test signal starts
constexpr int kStreamFrames = 20000;
/** The engine's start-up padding (one block) plus the Output operator's look-ahead limiter. */
constexpr int kPatchLatency = kBlock + QLCompressor::kChunk;

/** The known test signal: silence, then fixed-seed noise at a level the output limiter leaves
    alone. Indexed by absolute frame. */
std::vector<float> testSignal(int frames)
{
    std::vector<float> s(static_cast<std::size_t>(frames), 0.0f);
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
    for (int i = kSilentLead; i < frames; ++i)
        s[static_cast<std::size_t>(i)] = noise(random);
    return s;
}

/** An engine with the host-input patch loaded before the first render call (the load needs no
    block: nothing sounds yet), so every host block size starts from the same state. */
class QLPassInputEngine
{
public:
    QLPassInputEngine(double rate, int announced, bool interleaved = false) : h(rate, announced, false)
    {
        if (interleaved)
        {
            QLRenderEngineMediaFormat f = hostFormat(rate, announced);
            f.inputLayout = 1;
            f.outputLayout = 1;
            h.ok = h.ok && h.e().setIoFormat(f) == QLRESULT_OK;
            // Going offline returned the queued start to the pool; queue it again.
            h.ok = h.ok && h.e().startRendererAll(h.renderer) == QLRESULT_ACCEPTED;
        }
        QLLoadCompletion completion;
        h.ok = h.ok && h.queueLoad(QLEngineTestPatches::passInput(h.settings()), completion) == QLRESULT_ACCEPTED;
        for (int pass = 0; pass < 8 && !completion.finished(); ++pass)
            h.e().processEventThreadEvents();
        h.ok = h.ok && completion.finished() && completion.result == QLRESULT_OK;
    }

    /** Pushes signal and pulls the same number of frames in host blocks of `frames`; answers
        channel 0 of the output (kStreamFrames or more). */
    std::vector<float> stream(const std::vector<float>& signal, int frames)
    {
        std::vector<float> out;
        for (int at = 0; at < kStreamFrames; at += frames)
        {
            std::vector<float> block(static_cast<std::size_t>(frames), 0.0f);
            for (int i = 0; i < frames && at + i < static_cast<int>(signal.size()); ++i)
                block[static_cast<std::size_t>(i)] = signal[static_cast<std::size_t>(at + i)];
            EXPECT_EQ(h.pushPull(block, frames), QLRESULT_ACCEPTED);
            out.insert(out.end(), h.output[0].begin(), h.output[0].begin() + frames);
        }
        return out;
    }

    QLEngineHarness h;
};

/** The lag (0 .. 2 x kBlock) at which out best matches signal over [begin, end). */
int bestLag(const std::vector<float>& signal, const std::vector<float>& out, int begin, int end)
{
    int best = -1;
    double bestScore = -1.0;
    for (int lag = 0; lag <= 2 * kBlock; ++lag)
    {
        double score = 0.0;
        for (int t = begin; t < end; ++t)
            score += static_cast<double>(out[static_cast<std::size_t>(t)]) * signal[static_cast<std::size_t>(t - lag)];
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

//==== continuity at every host block size ====

struct BlockCase
{
    const char* name;
    double rate;
    int announced;   // framesPerBuffer of the format
    int frames;      // frames the host passes per call
};

class QLRenderEngineHostBlocks : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P(QLRenderEngineHostBlocks, OutputIsTheReferenceStreamOneBlockLate)
{
    const BlockCase& c = GetParam();
    const std::vector<float> signal = testSignal(kStreamFrames + 8192);

    QLPassInputEngine reference(c.rate, kBlock);
    ASSERT_TRUE(reference.h.ok);
    const std::vector<float> expected = reference.stream(signal, kBlock);
    QLPassInputEngine engine(c.rate, c.announced);
    ASSERT_TRUE(engine.h.ok);
    const std::vector<float> out = engine.stream(signal, c.frames);

    // Start-up padding: one engine block. The first sound comes exactly one block (and the
    // Output operator's limiter chunk) after the first non-zero input frame, whatever the host
    // block size.
    int first = 0;
    while (first < kStreamFrames && out[static_cast<std::size_t>(first)] == 0.0f)
        ++first;
    EXPECT_EQ(first, kSilentLead + kPatchLatency);

    // Continuity: every engine block saw the same input as with host blocks of 256 frames, so
    // the whole stream is the reference bit for bit; a dropped or repeated input or output
    // sample anywhere would shift everything after it.
    for (int i = 0; i < kStreamFrames; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, QLRenderEngineHostBlocks,
    ::testing::Values(BlockCase{"Frames32At44100", 44100.0, 32, 32}, BlockCase{"Frames64At44100", 44100.0, 64, 64},
                      BlockCase{"Frames100At44100", 44100.0, 100, 100},
                      BlockCase{"Frames256At44100", 44100.0, 256, 256},
                      BlockCase{"Frames441At44100", 44100.0, 441, 441},
                      BlockCase{"Frames512At44100", 44100.0, 512, 512},
                      BlockCase{"Frames4096At44100", 44100.0, 4096, 4096},
                      BlockCase{"Frames32At48000", 48000.0, 32, 32}, BlockCase{"Frames64At48000", 48000.0, 64, 64},
                      BlockCase{"Frames100At48000", 48000.0, 100, 100},
                      BlockCase{"Frames256At48000", 48000.0, 256, 256},
                      BlockCase{"Frames441At48000", 48000.0, 441, 441},
                      BlockCase{"Frames512At48000", 48000.0, 512, 512},
                      BlockCase{"Frames4096At48000", 48000.0, 4096, 4096},
                      BlockCase{"Announced256Passes4096", 48000.0, 256, 4096},
                      BlockCase{"Announced64Passes5000", 44100.0, 64, 5000},
                      BlockCase{"Announced512Passes100", 48000.0, 512, 100}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST(QLRenderEngineAudioFrame, ReferenceStreamFollowsTheInputOneBlockLateThroughout)
{
    // The reference of the table above is itself the input, one block (and the limiter's chunk)
    // late, in every stretch.
    const std::vector<float> signal = testSignal(kStreamFrames + 8192);
    QLPassInputEngine reference(48000.0, kBlock);
    ASSERT_TRUE(reference.h.ok);
    const std::vector<float> out = reference.stream(signal, kBlock);
    for (int begin = 4096; begin + 2048 <= kStreamFrames; begin += 2048)
        EXPECT_EQ(bestLag(signal, out, begin, begin + 2048), kPatchLatency) << "from frame " << begin;
}

// Host input that is not a number is taken as silence where the engine reads it: the output is
// the output of the same stream with zeros in those places, bit for bit, so nothing the host
// gets back is NaN or infinite and the sound is back the moment the input is, at every host
// block size and in both layouts.
TEST(QLRenderEngineAudioFrame, NanAndInfiniteHostInputAreSilenceFromTheFirstSample)
{
    constexpr float kNaNF = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfF = std::numeric_limits<float>::infinity();
    const std::vector<float> signal = testSignal(kStreamFrames + 8192);
    std::vector<float> hostile = signal;
    std::vector<float> zeroed = signal;
    // Single samples, runs shorter and longer than a block, at odd places.
    struct Run
    {
        int at, length;
        float value;
    };
    for (const Run run : {Run{kSilentLead + 10, 1, kNaNF}, Run{kSilentLead + 300, 3, kInfF},
                          Run{kSilentLead + 1111, 97, -kInfF}, Run{kSilentLead + 4000, 700, kNaNF},
                          Run{kSilentLead + 9001, 1, -kNaNF}, Run{kSilentLead + 12345, 289, kInfF}})
        for (int i = run.at; i < run.at + run.length; ++i)
        {
            hostile[static_cast<std::size_t>(i)] = run.value;
            zeroed[static_cast<std::size_t>(i)] = 0.0f;
        }

    QLPassInputEngine reference(48000.0, kBlock);
    ASSERT_TRUE(reference.h.ok);
    const std::vector<float> expected = reference.stream(zeroed, kBlock);
    for (const int frames : {1, 37, 256, 1000})
        for (const bool interleaved : {false, true})
        {
            SCOPED_TRACE(std::to_string(frames) + (interleaved ? " frames, interleaved" : " frames"));
            QLPassInputEngine engine(48000.0, frames, interleaved);
            ASSERT_TRUE(engine.h.ok);
            std::vector<float> in(2 * static_cast<std::size_t>(frames));
            std::vector<float> out(2 * static_cast<std::size_t>(frames));
            int mismatches = 0;
            for (int at = 0; at + frames <= kStreamFrames; at += frames)
            {
                const void* inTable[2] = {in.data(), in.data() + frames};
                void* outTable[2] = {out.data(), out.data() + frames};
                for (int i = 0; i < frames; ++i)
                {
                    const float v = hostile[static_cast<std::size_t>(at + i)];
                    in[static_cast<std::size_t>(interleaved ? 2 * i : i)] = v;
                    in[static_cast<std::size_t>(interleaved ? 2 * i + 1 : frames + i)] = v;
                }
                std::int32_t done = 0;
                engine.h.e().pushInput(interleaved ? static_cast<const void*>(in.data()) : inTable, 2, frames, &done);
                ASSERT_EQ(engine.h.e().pullOutput(interleaved ? static_cast<void*>(out.data()) : outTable, 2, frames,
                                                  &done),
                          QLRESULT_ACCEPTED);
                for (int i = 0; i < frames && mismatches < 5; ++i)
                {
                    const float v = out[static_cast<std::size_t>(interleaved ? 2 * i : i)];
                    if (v != expected[static_cast<std::size_t>(at + i)])
                    {
                        ++mismatches;
                        ADD_FAILURE() << "frame " << at + i << ": " << v << ", expected "
                                      << expected[static_cast<std::size_t>(at + i)];
                    }
                }
            }
        }
}

// The renderer's DC filter blocks DC with its corner at one frequency whatever the rate (the one
// its factor gives at 44.1 kHz): a 50 Hz tone, an octave or so above the corner, comes out at the
// same level at every rate, and DC is gone as fast in seconds.
TEST(QLRenderEngineAudioFrame, DcFilterCornerIsTheSameAtEveryRate)
{
    struct Measure
    {
        double toneLevel;   // peak of a 50 Hz tone of peak 0.5, in dB relative to 0.5
        double dcLeft;      // what is left of a DC step of 0.5 after 20 ms
    };
    const auto measure = [](double rate) {
        Measure m{};
        QLPassInputEngine engine(rate, kBlock);
        EXPECT_TRUE(engine.h.ok);
        const int frames = static_cast<int>(rate * 0.4);
        const int settled = static_cast<int>(rate * 0.3);
        std::vector<float> block(kBlock);
        float peak = 0.0f;
        for (int at = 0; at < frames; at += kBlock)
        {
            for (int i = 0; i < kBlock; ++i)
                block[static_cast<std::size_t>(i)] =
                    static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 50.0 * (at + i) / rate));
            engine.h.pushPull(block, kBlock);
            for (int i = 0; i < kBlock; ++i)
                if (at + i - kPatchLatency >= settled)
                    peak = std::max(peak, std::fabs(engine.h.output[0][static_cast<std::size_t>(i)]));
        }
        m.toneLevel = 20.0 * std::log10(peak / 0.5);

        QLPassInputEngine step(rate, kBlock);
        const int stepAt = static_cast<int>(rate * 0.1);
        const int readAt = stepAt + static_cast<int>(rate * 0.02) + kPatchLatency;
        for (int at = 0; at <= readAt; at += kBlock)
        {
            for (int i = 0; i < kBlock; ++i)
                block[static_cast<std::size_t>(i)] = at + i >= stepAt ? 0.5f : 0.0f;
            step.h.pushPull(block, kBlock);
            if (readAt >= at && readAt < at + kBlock)
                m.dcLeft = step.h.output[0][static_cast<std::size_t>(readAt - at)];
        }
        return m;
    };
    const Measure reference = measure(44100.0);
    // Some 35 Hz: 50 Hz loses about 1.8 dB, and 20 ms leave about 1 % of a step.
    EXPECT_NEAR(reference.toneLevel, -1.8, 0.2);
    EXPECT_NEAR(reference.dcLeft, 0.5 * std::exp(-0.02 * 44100.0 * -std::log(0.995)), 1e-3);
    for (const double rate : {22050.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        const Measure m = measure(rate);
        EXPECT_NEAR(m.toneLevel, reference.toneLevel, 0.05);
        EXPECT_NEAR(m.dcLeft, reference.dcLeft, 2e-3);
    }
}

TEST(QLRenderEngineAudioFrame, InterleavedHostBuffersCarryTheSameStream)
{
    const std::vector<float> signal = testSignal(kStreamFrames + 8192);
    QLPassInputEngine reference(48000.0, kBlock);
    QLPassInputEngine engine(48000.0, 100, true);
    ASSERT_TRUE(reference.h.ok && engine.h.ok);
    const std::vector<float> expected = reference.stream(signal, kBlock);
    std::vector<float> interleavedIn(2 * 4096);
    std::vector<float> interleavedOut(2 * 4096);
    int at = 0;
    for (const int frames : {100, 4096, 100, 3000, 77})   // more than announced, in pieces
    {
        for (int i = 0; i < frames; ++i)
        {
            interleavedIn[static_cast<std::size_t>(2 * i)] = signal[static_cast<std::size_t>(at + i)];
            interleavedIn[static_cast<std::size_t>(2 * i + 1)] = 0.0f;
        }
        std::int32_t done = 0;
        ASSERT_EQ(engine.h.e().pushInput(interleavedIn.data(), 2, frames, &done), QLRESULT_OK);
        EXPECT_EQ(done, frames);
        ASSERT_EQ(engine.h.e().pullOutput(interleavedOut.data(), 2, frames, &done), QLRESULT_ACCEPTED);
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(interleavedOut[static_cast<std::size_t>(2 * i)], expected[static_cast<std::size_t>(at + i)])
                << "frame " << at + i;
        at += frames;
    }
}

//==== output ring bookkeeping ====

struct BacklogCase
{
    const char* name;
    int announced;
    int frames;
};

class QLRenderEngineOutputBacklog : public ::testing::TestWithParam<BacklogCase>
{
};

TEST_P(QLRenderEngineOutputBacklog, RendersWholeBlocksOnlyWhenTheRingRunsShort)
{
    const BacklogCase& c = GetParam();
    QLEngineHarness h(48000.0, c.announced, false);
    ASSERT_TRUE(h.ok);
    const std::vector<float> silence(static_cast<std::size_t>(c.frames), 0.0f);
    std::int64_t pulled = 0;
    for (int call = 1; call <= 40; ++call)
    {
        ASSERT_EQ(h.pushPull(silence, c.frames), QLRESULT_ACCEPTED);
        pulled += c.frames;
        const std::int64_t rendered = (pulled + kBlock - 1) / kBlock * kBlock;   // whole blocks, no more
        EXPECT_EQ(h.e().getOutputBacklogFrames(), rendered - pulled) << "call " << call;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, QLRenderEngineOutputBacklog,
                         ::testing::Values(BacklogCase{"Frames64", 64, 64}, BacklogCase{"Frames100", 100, 100},
                                           BacklogCase{"Frames300", 300, 300}, BacklogCase{"Frames4096", 4096, 4096},
                                           BacklogCase{"Announced256Passes4096", 256, 4096},
                                           BacklogCase{"Announced32Passes9999", 32, 9999}),
                         [](const ::testing::TestParamInfo<BacklogCase>& info) { return std::string(info.param.name); });

TEST(QLRenderEngineAudioFrame, FirstCallOfSixtyFourFramesKeepsThreeQuartersOfABlock)
{
    QLEngineHarness h(44100.0, 64, false);
    ASSERT_TRUE(h.ok);
    const std::vector<float> silence(64, 0.0f);
    for (const int expected : {192, 128, 64, 0, 192})
    {
        ASSERT_EQ(h.pushPull(silence, 64), QLRESULT_ACCEPTED);
        EXPECT_EQ(h.e().getOutputBacklogFrames(), expected);
    }
}

//==== host calls and channels ====

TEST(QLRenderEngineAudioFrame, PushInputReportsTheFramesItTook)
{
    QLEngineHarness h(48000.0, 256, false);
    ASSERT_TRUE(h.ok);
    // 12288 samples per input ring, of which one block minus the resampler's frame is padding.
    const int room = 12288 - QLRenderEngine::kInputPadFrames;
    std::vector<float> big(20000, 0.5f);
    const void* table[2] = {big.data(), big.data()};
    std::int32_t done = -1;
    EXPECT_EQ(h.e().pushInput(table, 2, 20000, &done), QLRESULT_OK);
    EXPECT_EQ(done, room);
    EXPECT_EQ(h.e().getInputBacklogFrames(0), 12288);
    EXPECT_EQ(h.e().pushInput(table, 2, 10, &done), QLRESULT_OK);
    EXPECT_EQ(done, 0);   // full: nothing taken, nothing overwritten
    EXPECT_EQ(h.e().pushInput(table, 2, 0, &done), QLRESULT_OK);
    EXPECT_EQ(done, 0);
}

TEST(QLRenderEngineAudioFrame, PushInputWritesOnlyTheEnginesChannels)
{
    QLEngineHarness h(48000.0, 256, false);
    ASSERT_TRUE(h.ok);
    std::vector<float> channel(256, 0.25f);
    const void* four[4] = {channel.data(), channel.data(), channel.data(), channel.data()};
    std::int32_t done = 0;
    EXPECT_EQ(h.e().pushInput(four, 4, 256, &done), QLRESULT_OK);
    EXPECT_EQ(done, 256);
    EXPECT_EQ(h.e().getInputBacklogFrames(0), QLRenderEngine::kInputPadFrames + 256);
    EXPECT_EQ(h.e().getInputBacklogFrames(1), QLRenderEngine::kInputPadFrames + 256);
}

TEST(QLRenderEngineAudioFrame, PullingOneChannelConvertsChannelZeroAndDrainsTheOthers)
{
    QLEngineHarness h(48000.0, 100, false);
    ASSERT_TRUE(h.ok);
    std::vector<float> left(100, 7.0f);
    std::vector<float> right(100, 7.0f);
    void* table[2] = {left.data(), right.data()};
    for (int call = 0; call < 200; ++call)   // far more than the rings hold
    {
        std::int32_t done = 0;
        ASSERT_EQ(h.e().pullOutput(table, 1, 100, &done), QLRESULT_ACCEPTED);
        EXPECT_EQ(done, 100);
    }
    EXPECT_EQ(left[0], 0.0f);    // converted (no patch: silence)
    EXPECT_EQ(right[0], 7.0f);   // not the host's channel: untouched
    EXPECT_LT(h.e().getOutputBacklogFrames(), kBlock);
}

TEST(QLRenderEngineAudioFrame, PullBeforeInitAnswersNotReadyAndTouchesNothing)
{
    QLRenderEngine engine(0);
    std::vector<float> left(64, 3.0f);
    void* table[2] = {left.data(), left.data()};
    std::int32_t done = -5;
    EXPECT_EQ(engine.pullOutput(table, 2, 64, &done), QLRESULT_NOT_READY);
    EXPECT_EQ(done, -5);
    EXPECT_EQ(left[0], 3.0f);
}

TEST(QLRenderEngineAudioFrame, MutedOutputGivesZerosWhileTheRenderersRunOn)
{
    const std::vector<float> signal = testSignal(kStreamFrames + 8192);
    QLPassInputEngine reference(48000.0, kBlock);
    QLPassInputEngine muted(48000.0, kBlock);
    ASSERT_TRUE(reference.h.ok && muted.h.ok);
    const std::vector<float> expected = reference.stream(signal, kBlock);
    muted.h.e().setMutedAudioOutput(1);
    std::vector<float> out;
    for (int at = 0; at < kStreamFrames; at += kBlock)
    {
        if (at == 40 * kBlock)
            muted.h.e().setMutedAudioOutput(0);
        const std::vector<float> block(signal.begin() + at, signal.begin() + at + kBlock);
        ASSERT_EQ(muted.h.pushPull(block, kBlock), QLRESULT_ACCEPTED);
        out.insert(out.end(), muted.h.output[0].begin(), muted.h.output[0].begin() + kBlock);
    }
    for (int i = 0; i < 40 * kBlock; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0f);
    for (int i = 40 * kBlock; i < kStreamFrames; ++i)   // the render state advanced meanwhile
        ASSERT_EQ(out[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]) << i;
}

TEST(QLRenderEngineAudioFrame, MutedInputFeedsSilenceAndStillDrainsTheRings)
{
    const std::vector<float> signal = testSignal(kStreamFrames + 8192);
    QLPassInputEngine engine(48000.0, kBlock);
    ASSERT_TRUE(engine.h.ok);
    engine.h.e().setMutedAudioInput(1);
    const std::vector<float> out = engine.stream(signal, kBlock);
    EXPECT_EQ(peakLevel(out, 0, out.size()), 0.0f);
    EXPECT_EQ(engine.h.e().getInputBacklogFrames(0), QLRenderEngine::kInputPadFrames);
}

/** A host sample type and layout, with the bytes of one silent sample. */
struct SilenceCase
{
    const char* name;
    std::int32_t type;
    std::int32_t layout;
    std::vector<std::uint8_t> silent;   // one sample, little-endian
};

class QLRenderEngineMutedFormat : public ::testing::TestWithParam<SilenceCase>
{
};

TEST_P(QLRenderEngineMutedFormat, MutedOutputIsTheTypesSilence)
{
    const SilenceCase& c = GetParam();
    QLEngineHarness h(48000.0, kBlock, false);
    ASSERT_TRUE(h.ok);
    QLRenderEngineMediaFormat f = hostFormat(48000.0, kBlock);
    f.outputSampleType = c.type;
    f.outputLayout = c.layout;
    ASSERT_EQ(h.e().setIoFormat(f), QLRESULT_OK);
    h.e().setMutedAudioOutput(1);

    constexpr int kFrames = 100;
    const std::size_t sampleBytes = c.silent.size();
    const bool interleaved = c.layout == 1;
    // Filled with a pattern no type's silence has, so every byte the mute leaves is seen.
    std::vector<std::uint8_t> left(kFrames * sampleBytes * 2, 0x55);
    std::vector<std::uint8_t> right(kFrames * sampleBytes, 0x55);
    void* table[2] = {left.data(), right.data()};
    std::int32_t done = 0;
    ASSERT_EQ(h.e().pullOutput(interleaved ? static_cast<void*>(left.data()) : static_cast<void*>(table), 2, kFrames,
                               &done),
              QLRESULT_ACCEPTED);
    const std::size_t samples = interleaved ? 2 * kFrames : kFrames;
    for (std::size_t k = 0; k < samples; ++k)
        for (std::size_t b = 0; b < sampleBytes; ++b)
            ASSERT_EQ(left[k * sampleBytes + b], c.silent[b]) << "sample " << k << " byte " << b;
    if (!interleaved)
    {
        for (std::size_t k = 0; k < kFrames * sampleBytes; ++k)
            ASSERT_EQ(right[k], c.silent[k % sampleBytes]) << "right byte " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, QLRenderEngineMutedFormat,
    ::testing::Values(SilenceCase{"Unsigned8Interleaved", 1, 1, {0x80}}, SilenceCase{"Unsigned8Multimono", 1, 2, {0x80}},
                      SilenceCase{"Signed8Multimono", 2, 2, {0x00}}, SilenceCase{"Signed16Interleaved", 4, 1, {0, 0}},
                      SilenceCase{"Signed32Multimono", 5, 2, {0, 0, 0, 0}},
                      SilenceCase{"Float32Interleaved", 6, 1, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

//==== formats ====

struct FormatCase
{
    const char* name;
    void (*spoil)(QLRenderEngineMediaFormat&);
};

class QLRenderEngineRefusedFormat : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(QLRenderEngineRefusedFormat, AnswersBadArgumentAndChangesNothing)
{
    QLEngineHarness h(48000.0, 512, false);
    ASSERT_TRUE(h.ok);
    const std::vector<float> tone(512, 0.0f);
    ASSERT_EQ(h.pushPull(tone, 100), QLRESULT_ACCEPTED);
    const int backlog = h.e().getOutputBacklogFrames();

    QLRenderEngineMediaFormat bad = hostFormat(96000.0, 64);
    bad.inputChannels = 1;
    GetParam().spoil(bad);
    EXPECT_EQ(h.e().setIoFormat(bad), QLRESULT_BAD_ARGUMENT);

    EXPECT_EQ(h.e().getIoFormat().engineRate, 48000.0);
    EXPECT_EQ(h.e().getIoFormat().framesPerBuffer, 512);
    EXPECT_EQ(h.e().getAttributes().sampleRate, 48000.0);
    EXPECT_EQ(h.e().getAttributes().inputChannels, 2);
    EXPECT_EQ(h.e().getOutputBacklogFrames(), backlog);   // still online, rings kept
    EXPECT_EQ(h.pushPull(tone, 100), QLRESULT_ACCEPTED);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLRenderEngineRefusedFormat,
    ::testing::Values(FormatCase{"InputTypeThree", [](QLRenderEngineMediaFormat& f) { f.inputSampleType = 3; }},
                      FormatCase{"InputTypeOne", [](QLRenderEngineMediaFormat& f) { f.inputSampleType = 1; }},
                      FormatCase{"OutputTypeSeven", [](QLRenderEngineMediaFormat& f) { f.outputSampleType = 7; }},
                      FormatCase{"OutputLayoutZero", [](QLRenderEngineMediaFormat& f) { f.outputLayout = 0; }},
                      FormatCase{"InputLayoutThree", [](QLRenderEngineMediaFormat& f) { f.inputLayout = 3; }},
                      FormatCase{"ThreeInputChannels", [](QLRenderEngineMediaFormat& f) { f.inputChannels = 3; }},
                      FormatCase{"NegativeInputChannels", [](QLRenderEngineMediaFormat& f) { f.inputChannels = -1; }},
                      FormatCase{"NoOutputChannels", [](QLRenderEngineMediaFormat& f) { f.outputChannels = 0; }},
                      FormatCase{"NineOutputChannels", [](QLRenderEngineMediaFormat& f) { f.outputChannels = 9; }},
                      FormatCase{"ZeroEngineRate", [](QLRenderEngineMediaFormat& f) { f.engineRate = 0.0; }},
                      FormatCase{"NanInputRate",
                                 [](QLRenderEngineMediaFormat& f) { f.inputRate = std::numeric_limits<double>::quiet_NaN(); }},
                      FormatCase{"RingsBeyondInt32", [](QLRenderEngineMediaFormat& f) { f.framesPerBuffer = 6000000; }}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(QLRenderEngineAudioFrame, AcceptedFormatOnAnInitialisedEngineRebuildsTheRings)
{
    QLEngineHarness h(48000.0, 256, false);
    ASSERT_TRUE(h.ok);
    ASSERT_EQ(h.pushPull(std::vector<float>(256, 0.0f), 64), QLRESULT_ACCEPTED);
    EXPECT_EQ(h.e().getOutputBacklogFrames(), 192);
    ASSERT_EQ(h.e().setIoFormat(hostFormat(44100.0, 300)), QLRESULT_OK);
    EXPECT_EQ(h.e().getAttributes().sampleRate, 44100.0);
    EXPECT_EQ(h.e().getOutputBacklogFrames(), 0);
    EXPECT_EQ(h.e().getInputBacklogFrames(0), QLRenderEngine::kInputPadFrames);
    EXPECT_EQ(h.pushPull(std::vector<float>(300, 0.0f), 300), QLRESULT_ACCEPTED);
    EXPECT_EQ(h.e().getOutputBacklogFrames(), 2 * kBlock - 300);
}

TEST(QLRenderEngineAudioFrame, ResetKeepsTheOneBlockLag)
{
    const std::vector<float> signal = testSignal(kStreamFrames + 8192);
    QLPassInputEngine engine(48000.0, 100);
    ASSERT_TRUE(engine.h.ok);
    engine.stream(signal, 100);   // some state to clear
    engine.h.e().reset();
    EXPECT_EQ(engine.h.e().getOutputBacklogFrames(), 0);
    EXPECT_EQ(engine.h.e().getInputBacklogFrames(0), QLRenderEngine::kInputPadFrames);
    const std::vector<float> out = engine.stream(signal, 100);
    EXPECT_EQ(bestLag(signal, out, 8192, 8192 + 4096), kPatchLatency);
}

//==== input level tracking ====

class QLRenderEngineLevels : public ::testing::Test
{
protected:
    QLEngineHarness h{48000.0, 256, false};

    /** Pushes span (channel 0) and renders enough blocks for it to pass the padding. */
    void feed(const std::vector<float>& span)
    {
        h.pushPull(span, static_cast<int>(span.size()));
        h.pushPull(std::vector<float>(span.size(), 0.0f), static_cast<int>(span.size()));
    }
};

TEST_F(QLRenderEngineLevels, HighestInputSinceTheLastReadThenZero)
{
    ASSERT_TRUE(h.ok);
    ASSERT_EQ(h.e().setActivatedMainMixLevelTracking(1), QLRESULT_OK);
    std::vector<float> span(256, 0.0f);
    span[10] = 0.5f;
    span[11] = -0.8f;
    feed(span);
    double level = -1.0;
    ASSERT_EQ(h.e().getTrackedSignalLevel(0, 0, &level), QLRESULT_OK);
    // The stored entry is the level in fractions of 2147483647, truncated.
    const double stored = std::trunc(std::fabs(static_cast<double>(-0.8f)) * 2147483647.0);
    EXPECT_EQ(level, stored / 2147483647.0);
    ASSERT_EQ(h.e().getTrackedSignalLevel(0, 0, &level), QLRESULT_OK);
    EXPECT_EQ(level, 0.0);   // cleared by the read; no new input since
    ASSERT_EQ(h.e().getTrackedSignalLevel(0, 1, &level), QLRESULT_OK);
    EXPECT_EQ(level, 0.0);   // channel 1 only had silence
}

TEST_F(QLRenderEngineLevels, NanAndOverloadedInputs)
{
    ASSERT_TRUE(h.ok);
    h.e().setActivatedMainMixLevelTracking(1);
    feed(std::vector<float>(256, std::numeric_limits<float>::quiet_NaN()));
    double level = -1.0;
    ASSERT_EQ(h.e().getTrackedSignalLevel(0, 0, &level), QLRESULT_OK);
    EXPECT_EQ(level, 0.0);   // a span of NaN stores nothing
    feed(std::vector<float>(256, -3.0f));
    ASSERT_EQ(h.e().getTrackedSignalLevel(0, 0, &level), QLRESULT_OK);
    EXPECT_EQ(level, 1.0);   // above full scale reads as full scale
}

TEST_F(QLRenderEngineLevels, AnswersOfTheLevelRead)
{
    ASSERT_TRUE(h.ok);
    double level = -1.0;
    EXPECT_EQ(h.e().getTrackedSignalLevel(0, 0, nullptr), QLRESULT_BAD_ARGUMENT);
    EXPECT_EQ(h.e().getTrackedSignalLevel(0, 0, &level), QLRESULT_OK);   // tracking off: nothing written
    EXPECT_EQ(level, -1.0);
    EXPECT_EQ(h.e().getTrackedSignalLevel(h.e().getHandle(), 0, &level), QLRESULT_NOT_READY);
    feed(std::vector<float>(256, 0.5f));         // not tracked while off
    h.e().setActivatedMainMixLevelTracking(7);   // any non-zero value is on
    EXPECT_EQ(h.e().getTrackedSignalLevel(0, 0, &level), QLRESULT_OK);
    EXPECT_EQ(level, 0.0);
    EXPECT_EQ(h.e().getTrackedSignalLevel(0, 2, &level), QLRESULT_OUT_OF_RANGE);
    EXPECT_EQ(h.e().getTrackedSignalLevel(0, -1, &level), QLRESULT_OUT_OF_RANGE);
    EXPECT_EQ(h.e().getTrackedSignalLevel(h.e().getHandle(), 2, &level), QLRESULT_OUT_OF_RANGE);
    level = -1.0;
    EXPECT_EQ(h.e().getTrackedSignalLevel(h.e().getHandle(), 1, &level), QLRESULT_OK);
    EXPECT_EQ(level, 0.0);   // the engine keeps no level of its own mix
    EXPECT_EQ(h.e().getTrackedSignalLevel(h.renderer + 1, 0, &level), QLRESULT_INVALID_HANDLE);
}

//==== real-time safety ====

TEST(QLRenderEngineAudioFrame, PushAndPullAllocateNothingFromTheFirstCall)
{
    QLEngineHarness h(48000.0, 256, false);
    ASSERT_TRUE(h.ok);
    QLLoadCompletion completion;
    ASSERT_EQ(h.queueLoad(QLEngineTestPatches::tone(h.settings(), 440.0), completion), QLRESULT_ACCEPTED);
    h.e().processEventThreadEvents();
    ASSERT_TRUE(completion.finished());
    h.ensure(4096);
    const std::vector<float> in(4096, 0.125f);
    const void* inTable[2] = {in.data(), in.data()};
    void* outTable[2] = {h.output[0].data(), h.output[1].data()};
    const std::uint8_t controlChange[] = {0xB0, 0x07, 0x40};
    std::int32_t done = 0;

    QLAllocationCounter count;   // from the very first render call: the renderer starts in it
    for (int call = 0; call < 2000; ++call)
    {
        const int frames = (call % 5 == 4) ? 4096 : 32 + (call * 37) % 480;
        h.e().processMidi(controlChange, 3);
        h.e().setControllerValue(1, (call % 10) / 10.0);
        h.e().pushInput(inTable, 2, frames, &done);
        ASSERT_EQ(h.e().pullOutput(outTable, 2, frames, &done), QLRESULT_ACCEPTED);
    }
    EXPECT_EQ(count.getAllocations(), 0);
    EXPECT_EQ(count.getFrees(), 0);
}

// The audio thread may take the engine lock and no other. A host calls the render path, its MIDI
// (notes on mapped keys, mapped controllers, all notes off) and, in VST3 and LV2, its parameter
// changes on the audio thread; none of them may take another lock, with logging on or off, also
// while the window moves a control between the calls.
TEST(QLRenderEngineAudioFrame, RenderMidiAndParameterCallsTakeNoLockButTheEngineLock)
{
    if (!QLAllocationCounter::canCountLocks())
        GTEST_SKIP() << "locks are not counted under ThreadSanitizer";
    QLEngineHarness h(48000.0, 256, false);
    ASSERT_TRUE(h.ok);
    QLLoadCompletion completion;
    ASSERT_EQ(h.queueLoad(QLEngineTestPatches::midiKeyTone(h.settings()), completion), QLRESULT_ACCEPTED);
    h.e().processEventThreadEvents();
    ASSERT_TRUE(completion.finished());
    // Keys, controllers 0..15 and parameters 0..15 of every channel drive the renderer.
    ASSERT_EQ(h.e().midiPromiscuousMapToRenderer(h.renderer), QLRESULT_OK);
    h.ensure(512);
    const std::vector<float> in(512, 0.125f);
    const void* inTable[2] = {in.data(), in.data()};
    void* outTable[2] = {h.output[0].data(), h.output[1].data()};
    std::int32_t done = 0;
    h.e().pushInput(inTable, 2, 256, &done);
    ASSERT_EQ(h.e().pullOutput(outTable, 2, 256, &done), QLRESULT_ACCEPTED);   // the renderer's start

    QLRenderEngineAttributes& attributes = h.e().getAttributes();
    const void* engineMutex = QLAllocationCounter::mutexLockedBy([&] {
        attributes.engineLock.lock();
        attributes.engineLock.unlock();
    });
    ASSERT_NE(engineMutex, nullptr);
    {
        QLAllocationCounter probe;   // the check tells another lock from the engine lock
        std::mutex other;
        other.lock();
        other.unlock();
        attributes.engineLock.lock();
        attributes.engineLock.unlock();
        ASSERT_EQ(probe.getLocks(), 2);
        ASSERT_EQ(probe.getLocksExcept(engineMutex), 1);
    }

    for (const bool logging : {false, true})
    {
        SCOPED_TRACE(logging ? "logging on" : "logging off");
        std::FILE* log = nullptr;
        if (logging)
        {
            log = std::tmpfile();
            ASSERT_NE(log, nullptr);
            QL_LOG_TO_STREAM(log);   // from here on for the rest of the program, into a scratch file
        }
        const long logged = log != nullptr ? std::ftell(log) : 0;
        QLAllocationCounter count;
        for (int call = 0; call < 64; ++call)
        {
            const auto key = static_cast<std::uint8_t>(48 + call % 24);
            const auto value = static_cast<std::uint8_t>(call * 2);
            const std::uint8_t bytes[] = {0x90, key, 0x64, 0xB0, static_cast<std::uint8_t>(call % 16), value,
                                          0xB1, 0x03, value, 0x80, key, 0x00, 0x91, key, 0x40};
            ASSERT_EQ(h.e().processMidi(bytes, static_cast<std::int32_t>(sizeof bytes)), QLRESULT_SUCCESS);
            if (call % 16 == 15)
            {
                const std::uint8_t allOff[] = {0xB1, 0x7B, 0x00, 0xB0, 0x78, 0x00};
                h.e().processMidi(allOff, static_cast<std::int32_t>(sizeof allOff));
            }
            h.e().setExternalParameterValue(call % 16, (call % 10) / 10.0);
            h.e().setControllerValue(1, (call % 7) / 7.0);   // as the window moves the main gain
            h.e().pushInput(inTable, 2, 256, &done);
            ASSERT_EQ(h.e().pullOutput(outTable, 2, 256, &done), QLRESULT_ACCEPTED);
        }
        EXPECT_EQ(count.getLocksExcept(engineMutex), 0);
        EXPECT_GT(count.getLocks(), 0) << "the render calls take the engine lock";
        if (log != nullptr)
        {
            EXPECT_EQ(std::ftell(log), logged) << "nothing is logged on the audio thread";
        }
    }
}

}   // namespace render_engine_audio_frame_test
}   // namespace quorlane
