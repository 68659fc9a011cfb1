#include "operators/QLOpPitchTracker.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dsp/QLWaveforms.h"

namespace quorlane {

namespace {

constexpr int kHalfWindow = QLOpPitchTracker::kWindowLength / 2;   // complex values in the window
// 2 pi in single precision, divided in single precision: estimates stay bit for bit the same.
constexpr float kTwoPiSingle = 6.2831855f;

// In-place radix-2 decimation-in-time transform of kHalfWindow complex values (real and
// imaginary parts interleaved) with the forward sign, unnormalised. Indices i and j count from
// 1 over the doubles, as the recurrence is usually written; d[i - 1] holds double i.
void forwardTransform(double* d) noexcept
{
    constexpr int n = QLOpPitchTracker::kWindowLength;
    int j = 1;
    for (int i = 1; i < n; i += 2)
    {
        if (j > i)
        {
            std::swap(d[j - 1], d[i - 1]);
            std::swap(d[j], d[i]);
        }
        int m = kHalfWindow;
        while (m >= 2 && j > m)
        {
            j -= m;
            m /= 2;
        }
        j += m;
    }

    for (int mmax = 2; mmax < n; mmax *= 2)
    {
        const int istep = 2 * mmax;
        const double theta = static_cast<double>(-kTwoPiSingle / static_cast<float>(mmax));
        const double wtemp = std::sin(theta / 2.0);
        const double wpr = -2.0 * wtemp * wtemp;
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (int m = 1; m < mmax; m += 2)
        {
            for (int i = m; i <= n; i += istep)
            {
                const int k = i + mmax;
                const double tempr = wr * d[k - 1] - wi * d[k];
                const double tempi = wr * d[k] + wi * d[k - 1];
                d[k - 1] = d[i - 1] - tempr;
                d[k] = d[i] - tempi;
                d[i - 1] += tempr;
                d[i] += tempi;
            }
            const double previous = wr;
            wr += wr * wpr - wi * wpi;
            wi += wi * wpr + previous * wpi;
        }
    }
}

// The index of the loudest of the first n / 2 complex values (re^2 + im^2), the first of
// equals; -1 when none is above 0 (silence, or a window holding NaN).
int loudestBin(const double* spectrum, int n) noexcept
{
    int loudest = -1;
    double largest = 0.0;
    for (int b = 0; b < n / 2; ++b)
    {
        const double re = spectrum[2 * b];
        const double im = spectrum[2 * b + 1];
        const double power = re * re + im * im;
        if (power > largest)
        {
            largest = power;
            loudest = b;
        }
    }
    return loudest;
}

} // namespace

//==== construction and identity ====

QLOpPitchTracker::QLOpPitchTracker(const QLRenderEngineAttributes* engineAttributes) : QLOperator(engineAttributes)
{
    sampleRate = engine != nullptr ? engine->sampleRate : 0.0;
    hanning = QLWaveforms::getInstance()->getWavetable(hanningLength, kWaveHanning);
    setPortCounts(kOutCount, kInCount);
}

QLOpPitchTracker::QLOpPitchTracker(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperator(engineAttributes, chunk)
{
    sampleRate = engine != nullptr ? engine->sampleRate : 0.0;
    hanning = QLWaveforms::getInstance()->getWavetable(hanningLength, kWaveHanning);
    setPortCounts(kOutCount, kInCount);
}

QLOpPitchTracker::QLOpPitchTracker(const QLOpPitchTracker& other)
    : QLOperator(other),
      window(other.window),
      fillPosition(other.fillPosition),
      lastPitch(other.lastPitch),
      sampleRate(other.sampleRate),
      hanning(other.hanning),
      hanningLength(other.hanningLength)
{
}

QLOpPitchTracker::~QLOpPitchTracker() = default;

QLOperator* QLOpPitchTracker::ptrCopy() const
{
    return new QLOpPitchTracker(*this);
}

const char* QLOpPitchTracker::getClassName() const
{
    return "QLOpPitchTracker";
}

std::int32_t QLOpPitchTracker::getClassId() const
{
    return kClassId;
}

const char* QLOpPitchTracker::getOpShortName() const
{
    return "Pitch Tracker";
}

const char* QLOpPitchTracker::getOpDescription() const
{
    // The run of 53 blanks is the text users have always seen.
    return "Performs a frequency analysis of PCM input signal and generates"
           "                                                     "
           "a control value to represent the dominant frequency in Hz.";
}

//==== life cycle ====

void QLOpPitchTracker::reset()
{
    fillPosition = 0;
    lastPitch = 0.0;
    sampleRate = engine != nullptr ? engine->sampleRate : 0.0;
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

//==== ports ====

QLSmartPtr<QLString> QLOpPitchTracker::getPortLabel(QLIODIR dir, int port) const
{
    if (dir == QLIODIR_INPUT && port == kInSignal)
        return QLSmartPtr<QLString>(new QLString("Input Signal"));
    if (dir == QLIODIR_OUTPUT && port == kOutPitch)
        return QLSmartPtr<QLString>(new QLString("Instant Pitch Value"));
    return QLSmartPtr<QLString>(new QLString(""));
}

//==== attributes ====

int QLOpPitchTracker::getAttributeEnumCount(int)
{
    return 0;
}

//==== processing ====

double QLOpPitchTracker::analyseWindow() noexcept
{
    // Hanning weights at a step of table length / window length entries, summed in a double.
    if (hanning != nullptr && hanningLength > 0)
    {
        const double step = static_cast<double>(hanningLength) / kWindowLength;
        double position = 0.0;
        for (double& sample : window)
        {
            sample *= hanning[std::min(static_cast<int>(position), hanningLength - 1)];
            position += step;
        }
    }
    forwardTransform(window.data());
    const int bin = loudestBin(window.data(), kWindowLength);
    return static_cast<double>(kHalfWindow - bin) / kHalfWindow * sampleRate * 0.5;
}

void QLOpPitchTracker::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (frames > 0)
    {
        const int n = std::min(frames, kWindowLength - fillPosition);
        const double* signal = (nIn > kInSignal && in != nullptr) ? in[kInSignal] : nullptr;
        double* const into = window.data() + fillPosition;
        if (signal != nullptr)
            std::copy_n(signal, n, into);
        else
            std::fill_n(into, n, 0.0);
        fillPosition += n;
    }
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
                for (int j = 0; j < frames; ++j)
                    pitchOut[j] = lastPitch + j * (pitch - lastPitch) / frames;
        }
        lastPitch = pitch;
    }
    else if (pitchOut != nullptr)
    {
        std::fill_n(pitchOut, frames, lastPitch);
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

} // namespace quorlane
