/*
 * Collects the input into a fixed window across blocks and, each time the window fills, weights it
 * with the shared Hanning table. It then transforms it in place, asks the shared analyser for the
 * strongest bin below Nyquist and turns that bin into hertz. processIO drives the cycle through
 * fillPosition, which is set back to 0 before analyseWindow overwrites the window, so the next
 * block starts a new window. Every block writes the output: a ramp from lastPitch to the new
 * estimate when a window completes, otherwise lastPitch held. reset and init both restart the
 * window and read the sample rate again.
 */
#include "operators/QLOpPitchTracker.h"

#include <algorithm>
#include <cmath>

#include "dsp/QLFft.h"
#include "dsp/QLLinearRamp.h"
#include "dsp/QLWaveforms.h"

namespace quorlane {

namespace {

constexpr int kHalfWindow = QLOpPitchTracker::kWindowLength / 2;   // complex values in the window

}   // namespace

//==== construction and identity ====

QLOpPitchTracker::QLOpPitchTracker(const QLRenderEngineAttributes* engineAttributes,
                                   const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    sampleRate = engine != nullptr ? engine->sampleRate : 0.0;
    hanning = QLWaveforms::getInstance()->getWavetable(hanningLength, kWaveHanning);
    analyzer = QLSpectrumAnalyzer::getInstance();   // made here, never first on the audio thread
    setPortCounts(kOutCount, kInCount);
}

QLOpPitchTracker::QLOpPitchTracker(const QLOpPitchTracker& other)
    : QLOperatorImpl(other),
      window(other.window),
      fillPosition(other.fillPosition),
      lastPitch(other.lastPitch),
      sampleRate(other.sampleRate),
      hanning(other.hanning),
      hanningLength(other.hanningLength),
      analyzer(other.analyzer)
{
}

QLOpPitchTracker::~QLOpPitchTracker() = default;

//==== life cycle ====

void QLOpPitchTracker::reset()
{
    fillPosition = 0;
    lastPitch = 0.0;
    sampleRate = engine != nullptr ? engine->sampleRate : 0.0;
    // reset has already cleared the position and the rate, and init repeats both. A nonzero init
    // state also zeroes the window.
    init(getInitState());
}

void QLOpPitchTracker::init(std::uint8_t state)
{
    sampleRate = engine != nullptr ? engine->sampleRate : 0.0;
    fillPosition = 0;
    if (state != 0)
        window.fill(0.0);
    QLOperator::init(state);
}

void QLOpPitchTracker::setFixedAttributeInfo(const void*) {}

//==== processing ====

double QLOpPitchTracker::analyseWindow() noexcept
{
    // Hanning weights at a step of table length / window length entries, summed in a double.
    if (hanning != nullptr && hanningLength > 0)
    {
        // With a table of 1024 entries the step is 4, so samples 0, 1 and 2 take entries 0, 4 and
        // 8. The min keeps a rounding drift from reading past the last entry.
        const double step = static_cast<double>(hanningLength) / kWindowLength;
        double position = 0.0;
        for (double& sample : window)
        {
            sample *= hanning[std::min(static_cast<int>(position), hanningLength - 1)];
            position += step;
        }
    }
    QLFft::forward(window.data(), kHalfWindow);
    const int bin = analyzer != nullptr ? analyzer->getUnderNyquistMax(window.data(), kWindowLength) : -1;
    // Bin b gives (128 - b)/128 of half the rate: at 48000 Hz, bin 64 gives 12000 Hz and bin 0
    // gives 24000 Hz. A null analyser counts as bin -1.
    return static_cast<double>(kHalfWindow - bin) / kHalfWindow * sampleRate * 0.5;
}

void QLOpPitchTracker::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (frames > 0)
    {
        // Only as many samples as the window still lacks are kept. When the window fills in
        // mid-block, the rest of that block does not go into the next window.
        const int n = std::min(frames, kWindowLength - fillPosition);
        const double* signal = (nIn > kInSignal && in != nullptr) ? in[kInSignal] : nullptr;
        double* const into = window.data() + fillPosition;
        if (signal != nullptr)
            std::copy_n(signal, n, into);
        else
            std::fill_n(into, n, 0.0);
        fillPosition += n;
    }
    // Checked once, so the ramp branch and the hold branch share the same null and zero-frame
    // guards.
    double* const pitchOut = (nOut > kOutPitch && out != nullptr && frames > 0) ? out[kOutPitch] : nullptr;
    if (fillPosition == kWindowLength)
    {
        fillPosition = 0;
        const double pitch = analyseWindow();
        if (pitchOut != nullptr)
        {
            if (pitch == lastPitch)
                std::fill_n(pitchOut, frames, lastPitch);
            else
            {
                const QLProportionalRamp glide = QLProportionalRamp::across(lastPitch, pitch, frames);
                for (int j = 0; j < frames; ++j)
                    pitchOut[j] = glide.at(j);
            }
        }
        // Stored even when there is no output, so the next ramp starts from this estimate.
        lastPitch = pitch;
    }
    else if (pitchOut != nullptr)
    {
        std::fill_n(pitchOut, frames, lastPitch);
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
