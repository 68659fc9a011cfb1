#include "interface/QLDataAnimator.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/QLWaveforms.h"
#include "interface/QLPLLWaveformDisplay.h"
#include "interface/QLSpectrogram3d.h"
#include "interface/QLSpectrogramDisplay.h"
#include "interface/QLSpectrumDisplay.h"
#include "interface/QLStrangeAttractor.h"
#include "interface/QLWaveformDisplay.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLRecordingAnimator.h"
#include "tests/interface/QLVisualiserTestSupport.h"

namespace data_animator_test {

using quorlane::QLDataAnimator;
using quorlane::test::QLRecordingAnimator;

constexpr int kSampleRate = 44100;

// The samples 0, 1, 2, ... as doubles, so every sample that arrives names its place.
std::vector<double> countingBlock(double first, int count)
{
    std::vector<double> block(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        block[static_cast<std::size_t>(i)] = first + i;
    return block;
}

//==============================================================================
// The ring holds two intervals of 64-bit samples: rate x 8 x interval x 2 / 1000 bytes.

TEST(QLDataAnimator, RingCapacityHoldsTwoIntervals)
{
    struct Row
    {
        const char* name;
        std::unique_ptr<QLDataAnimator> animator;
        int capacity;
    };
    Row rows[] = {
        {"Waveform", std::make_unique<quorlane::QLWaveformDisplay>(100, kSampleRate, 64), 70560},
        {"PhaseLocked", std::make_unique<quorlane::QLPLLWaveformDisplay>(100, kSampleRate, 146), 70560},
        {"Spectrum", std::make_unique<quorlane::QLSpectrumDisplay>(100, kSampleRate, 512, quorlane::kScaleLinear),
         70560},
        {"Spectrogram",
         std::make_unique<quorlane::QLSpectrogramDisplay>(100, kSampleRate, 256, juce::Rectangle<int>(0, 0, 194, 122),
                                                          quorlane::kScaleLog),
         70560},
        {"Spectrogram3d", std::make_unique<quorlane::QLSpectrogram3d>(100, kSampleRate, 1024, quorlane::kScaleLog),
         70560},
        // 352800 x 12 x 2 / 1000 = 8467.2: not whole samples.
        {"Attractor", std::make_unique<quorlane::QLStrangeAttractor>(12, kSampleRate, 0), 8467},
        {"ZeroInterval", std::make_unique<QLRecordingAnimator>(0, 352800), 0},
        {"NegativeRate", std::make_unique<QLRecordingAnimator>(100, -352800), 0},
        {"BeyondInt", std::make_unique<QLRecordingAnimator>(1000000, std::int64_t{1} << 40),
         std::numeric_limits<int>::max()},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.animator->getRingCapacity(), row.capacity);
        EXPECT_FALSE(row.animator->getPlayMode());
    }
}

//==============================================================================
// The attractor's ring (8467 bytes) ends in the middle of a sample, and after each wrap every
// sample sits at another byte offset. Whatever the block sizes (also ones that end in a part
// of a sample) and wherever the ticks fall, the ticks hand over exactly the samples written,
// whole, aligned, in order.

TEST(QLDataAnimator, SamplesComeBackWholeAcrossWraps)
{
    QLRecordingAnimator animator(12, 8 * kSampleRate);
    ASSERT_EQ(animator.getRingCapacity() % 8, 3);
    animator.init(1);
    animator.setPlayMode(1);
    std::vector<double> expected;
    std::mt19937 random(27);
    double next = 0.0;
    while (expected.size() < 20 * 8467 / 8)   // about twenty wraps
    {
        const int count = std::uniform_int_distribution<int>(1, 400)(random);
        // Never let the ring fill: here nothing may be dropped.
        if ((expected.size() - animator.samples.size() + static_cast<std::size_t>(count)) * 8 > 8467)
            animator.timerCallback();
        const std::vector<double> block = countingBlock(next, count);
        const int extraBytes = std::uniform_int_distribution<int>(0, 7)(random);   // a cut sample at the end
        std::vector<unsigned char> bytes(block.size() * 8 + static_cast<std::size_t>(extraBytes), 0xff);
        std::memcpy(bytes.data(), block.data(), block.size() * 8);
        animator.pushData(bytes.data(), static_cast<int>(bytes.size()));
        expected.insert(expected.end(), block.begin(), block.end());
        next += count;
        if (std::uniform_int_distribution<int>(0, 2)(random) == 0)
            animator.timerCallback();
    }
    animator.timerCallback();
    EXPECT_EQ(animator.samples, expected);
    EXPECT_EQ(animator.partialCalls, 0);
    EXPECT_EQ(animator.misalignedCalls, 0);
}

// A block larger than the free room is cut to whole samples; the rest is lost, not queued.
TEST(QLDataAnimator, AFullRingCutsTheBlockAndDropsTheRest)
{
    QLRecordingAnimator animator(12, 8 * kSampleRate);   // 8467 bytes: 1058 whole samples
    animator.init(1);
    animator.setPlayMode(1);
    const std::vector<double> first = countingBlock(0.0, 1000);
    const std::vector<double> second = countingBlock(1000.0, 100);
    const std::vector<double> third = countingBlock(5000.0, 10);
    animator.pushData(first.data(), 8000);
    animator.pushData(second.data(), 800);   // 58 fit
    animator.timerCallback();
    animator.pushData(third.data(), 80);
    animator.timerCallback();
    std::vector<double> expected = countingBlock(0.0, 1058);
    expected.insert(expected.end(), third.begin(), third.end());
    EXPECT_EQ(animator.samples, expected);
    EXPECT_EQ(animator.calls, 2);
}

// Non-finite samples arrive as silence and huge ones clamped, so no visualiser ever forms an
// infinite coordinate or an integer out of range.
TEST(QLDataAnimator, NonFiniteSamplesArriveAsSilence)
{
    QLRecordingAnimator animator(100, 8 * kSampleRate);
    animator.init(1);
    animator.setPlayMode(1);
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const double block[] = {std::nan(""), kInfinity, -kInfinity, 0.25, 1e300, -1e300, 5e-324};
    animator.pushData(block, sizeof(block));
    animator.timerCallback();
    const std::vector<double> expected = {0.0, 0.0, 0.0, 0.25, QLDataAnimator::kSampleLimit,
                                          -QLDataAnimator::kSampleLimit, 5e-324};
    EXPECT_EQ(animator.samples, expected);
}

// What a visualiser draws from a block with NaN and infinite samples is what it draws from the
// same block with silence in their places: every kind, through the audio side and a tick.
TEST(QLDataAnimator, NonFiniteSamplesDrawLikeSilence)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    std::vector<double> silenced(1400);
    for (std::size_t i = 0; i < silenced.size(); ++i)
        silenced[i] = 0.8 * std::sin(0.07 * static_cast<double>(i)) + 0.1 * std::sin(0.9 * static_cast<double>(i));
    std::vector<double> glitched = silenced;
    for (std::size_t i = 3; i < glitched.size(); i += 97)
    {
        const double glitch = i % 3 == 0 ? std::nan("") : (i % 3 == 1 ? kInfinity : -kInfinity);
        glitched[i] = glitch;
        silenced[i] = 0.0;
    }
    for (int kind = 0; kind < quorlane::test::kVisualiserKinds; ++kind)
    {
        SCOPED_TRACE(kind);
        juce::Image pictures[2];
        const std::vector<double>* blocks[2] = {&silenced, &glitched};
        for (int which = 0; which < 2; ++which)
        {
            const std::unique_ptr<QLDataAnimator> visualiser = quorlane::test::makeVisualiser(kind);
            const quorlane::test::QLScopedVisualiserColours colours(*visualiser);
            visualiser->setSize(194, 122);
            visualiser->init(1);
            visualiser->setPlayMode(1);
            visualiser->pushData(blocks[which]->data(), static_cast<int>(blocks[which]->size() * 8));
            visualiser->timerCallback();
            visualiser->setPlayMode(0);
            pictures[which] = quorlane::test::paintComponent(*visualiser);
        }
        int differing = 0;
        int drawn = 0;
        for (int y = 0; y < pictures[0].getHeight(); ++y)
            for (int x = 0; x < pictures[0].getWidth(); ++x)
            {
                differing += pictures[0].getPixelAt(x, y) != pictures[1].getPixelAt(x, y) ? 1 : 0;
                drawn += pictures[0].getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
            }
        EXPECT_GT(drawn, 0);   // the comparison is between pictures, not two empty images
        EXPECT_EQ(differing, 0);
    }
}

// The audio side stores nothing while the play mode is off, without storage, or from a block
// that holds no whole sample; init(0) drops what was stored; the timer runs with the mode.
TEST(QLDataAnimator, OnlyAPlayingVisualiserWithStorageTakesData)
{
    const std::vector<double> block = countingBlock(1.0, 16);
    QLRecordingAnimator animator(100, 8 * kSampleRate);

    animator.setPlayMode(1);   // no storage yet
    animator.pushData(block.data(), 128);
    animator.timerCallback();
    EXPECT_TRUE(animator.samples.empty());
    EXPECT_EQ(animator.calls, 1);   // a tick always calls, with 0 bytes when nothing came
    EXPECT_TRUE(animator.isTimerRunning());
    EXPECT_EQ(animator.getTimerInterval(), 100);

    animator.init(1);   // stops the play mode
    EXPECT_FALSE(animator.getPlayMode());
    EXPECT_FALSE(animator.isTimerRunning());
    animator.pushData(block.data(), 128);
    animator.timerCallback();
    EXPECT_TRUE(animator.samples.empty());

    animator.setPlayMode(1);
    animator.pushData(nullptr, 128);
    animator.pushData(block.data(), 7);
    animator.pushData(block.data(), -8);
    animator.pushData(block.data(), 16);
    animator.init(0);   // frees what was stored
    animator.init(1);
    animator.setPlayMode(1);
    animator.timerCallback();
    EXPECT_TRUE(animator.samples.empty());

    animator.pushData(block.data(), 24);
    animator.setPlayMode(0);
    animator.pushData(block.data() + 3, 24);   // after the mode was cleared: dropped
    animator.timerCallback();
    EXPECT_EQ(animator.samples, countingBlock(1.0, 3));
}

//==============================================================================
// The shared steps of the spectral visualisers.

TEST(QLDataAnimator, RisingZeroCrossingIsTheFirstStepFromAtMostZeroToAboveZero)
{
    struct Row
    {
        const char* name;
        std::vector<double> samples;
        int crossing;
    };
    const Row rows[] = {
        {"Empty", {}, 0},
        {"OneSample", {1.0}, 1},
        {"PositiveStartIsNoCrossing", {0.5, 0.7, 0.2}, 3},
        {"FromNegative", {-0.5, -0.1, 0.2, 0.4}, 2},
        {"FromZero", {0.0, 0.3}, 1},
        {"FallingIgnored", {0.5, -0.5, 0.5}, 2},
        {"ZeroIsNotAbove", {-1.0, 0.0, 0.0, 1.0}, 3},
        {"Silence", {0.0, 0.0, 0.0}, 3},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(QLDataAnimator::findRisingZeroCrossing(row.samples.data(), static_cast<int>(row.samples.size())),
                  row.crossing);
    }
}

// The magnitudes of the windowed transform equal a direct DFT of the samples windowed by the
// shared Hanning table; the answer is the largest of them.
TEST(QLDataAnimator, MagnitudesMatchADirectTransformOfTheWindowedSamples)
{
    int tableLength = 0;
    const double* hanning = quorlane::QLWaveforms::getInstance()->getWavetable(tableLength, quorlane::kWaveHanning);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (const int fftSize : {4, 16, 256, 1024})
    {
        SCOPED_TRACE(fftSize);
        const int points = fftSize / 2;
        std::vector<double> samples(static_cast<std::size_t>(points));
        for (int i = 0; i < points; ++i)   // a sine on bin 1 plus noise
            samples[static_cast<std::size_t>(i)] = std::sin(2.0 * std::numbers::pi * i / points) + 0.3 * noise(random);

        std::vector<double> work(static_cast<std::size_t>(fftSize), -1.0);
        const double largest = QLDataAnimator::computeMagnitudes(work.data(), samples.data(), fftSize);

        std::vector<double> expected(static_cast<std::size_t>(points));
        for (int k = 0; k < points; ++k)
        {
            std::complex<double> sum = 0.0;
            for (int j = 0; j < points; ++j)
            {
                // The real part of value j is double 2j of the work array.
                const double windowed = samples[static_cast<std::size_t>(j)] * hanning[2 * j * tableLength / fftSize];
                sum += windowed * std::polar(1.0, -2.0 * std::numbers::pi * j * k / points);
            }
            expected[static_cast<std::size_t>(k)] = std::abs(sum);
        }
        const double expectedLargest = *std::max_element(expected.begin(), expected.end());
        // The transform forms its twiddle angles in single precision: close, not exact.
        const double tolerance = 1e-6 * expectedLargest;
        for (int k = 0; k < points; ++k)
            EXPECT_NEAR(work[static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)], tolerance) << "bin " << k;
        EXPECT_NEAR(largest, expectedLargest, tolerance);
    }
    EXPECT_EQ(QLDataAnimator::clampFftSize(512), 512);
    EXPECT_EQ(QLDataAnimator::clampFftSize(1000), 512);
    EXPECT_EQ(QLDataAnimator::clampFftSize(0), 4);
    EXPECT_EQ(QLDataAnimator::clampFftSize(std::numeric_limits<int>::max()), 65536);
}

}   // namespace data_animator_test
