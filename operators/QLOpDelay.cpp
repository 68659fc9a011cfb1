#include "operators/QLOpDelay.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/QLNumeric.h"
#include "network/QLControlValue.h"

namespace quorlane {

namespace {

constexpr double kScalarStart = ql_widenFloat(0.001f);
constexpr double kScalarEnd = ql_widenFloat(0.99f);

constexpr QLAttributeInfo kDelayAttributes[QLOpDelay::kAttrCount] = {
    // The two blanks after the first full stop are the text users have always seen.
    {ql_field<&QLOpDelay::Attributes::postDelayScalar>, "Post Delay Scalar",
     "After delay signal scaled by this amount.  Should be an attenuation value.", QLPARAM_CONTINUOUS, kScalarStart,
     kScalarEnd - kScalarStart},
    {ql_field<&QLOpDelay::Attributes::maxDelay>, "Max Delay (sec)", "Maximum time duration of delay, in seconds.",
     QLPARAM_CONTINUOUS, 0.0, QLOpDelay::kLongestDelay, nullptr, 0, true, 0.0},
};

/** r clamped to 0 to 1; NaN and values of 0 or below give 0. */
double clampRatio(double r) noexcept
{
    if (!(r > 0.0))
        return 0.0;
    return r > 1.0 ? 1.0 : r;
}

double engineRate(const QLRenderEngineAttributes* engine) noexcept
{
    return engine != nullptr ? engine->sampleRate : 0.0;
}

}   // namespace

const QLOpDelay::Attributes QLOpDelay::kDefaultAttributes = {0.75, 0.25};

//==== construction and identity ====

QLOpDelay::QLOpDelay(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk),
      delayLine(std::make_unique<QLDelayLine>(
          std::max(ql_truncToInt32(kLongestDelay * engineRate(engineAttributes)), 0)))
{
    setAttributeTable(kDelayAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpDelay::QLOpDelay(const QLOpDelay& other)
    : QLOperatorImpl(other),
      attributes(other.attributes),
      maxDelaySamples(other.maxDelaySamples),
      delayLine(cloneOwned(other.delayLine)),
      lastRatio(other.lastRatio)
{
}

QLOpDelay::~QLOpDelay() = default;

//==== life cycle ====

void QLOpDelay::forgetRatio() noexcept
{
    // The delay line's delay no longer follows the last ratio (a reset makes it the whole
    // ring, a new ring keeps the old delay in samples): the next block hands its ratio over.
    lastRatio = std::numeric_limits<double>::quiet_NaN();
}

void QLOpDelay::reset()
{
    QLOperator::reset();
    if (delayLine)
        delayLine->reset();
    forgetRatio();
}

void QLOpDelay::init(std::uint8_t state)
{
    QLOperator::init(state);
    if (delayLine)
        delayLine->init(state, maxDelaySamples);
    forgetRatio();
}

void QLOpDelay::setFixedAttributeInfo(const void* record)
{
    applyRecord(record);

    // The ceiling of seconds × rate can pass the line's capacity, the truncation of 5 s × rate
    // (at a fractional rate, for one); the line holds no more than its capacity.
    const int capacity = std::max(ql_truncToInt32(kLongestDelay * engineRate(engine)), 0);
    maxDelaySamples = ql_clampToInt32(std::ceil(attributes.maxDelay * engineRate(engine)), 0, capacity, 0);
    if (delayLine)
        delayLine->init(getInitState(), maxDelaySamples);
    forgetRatio();
}

//==== processing ====

namespace {

void scale(double* block, int frames, double scalar) noexcept
{
    for (int j = 0; j < frames; ++j)
        block[j] *= scalar;
}

}   // namespace

void QLOpDelay::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    // The ratio's port scalar is not applied; its variable is, and the product is clamped again.
    const double* ratioBlock = (nIn > kInDurationRatio && in != nullptr) ? in[kInDurationRatio] : nullptr;
    double ratio = clampRatio(ratioBlock != nullptr ? ratioBlock[0] : 0.0);
    if (const QLControlValue* control = getVariableControl(getInputPortParamNum(kInDurationRatio)))
        ratio = clampRatio(ratio * control->getCurrValue());
    if (ratio != lastRatio)   // also true while the last ratio is NaN
    {
        delayLine->setDelayDurRatio(ratio);
        lastRatio = ratio;
    }

    if (nOut > kOutSignal && out != nullptr && frames > 0)
    {
        double* delayed = out[kOutSignal];
        const double* signal = (nIn > kInSignal && in != nullptr) ? in[kInSignal] : nullptr;
        if (signal == nullptr)
        {
            std::fill_n(delayed, frames, 0.0);
        }
        else if (frames <= kBlockFrames && inputIsUniform(execDesc, in, kInSignal))
        {
            // One value in, which enters the line as the loop below would make it enter.
            const double value = std::isfinite(signal[0]) ? signal[0] : 0.0;
            if (delayLine->processUniform(frames, value, delayed))
                fillUniform(kOutSignal, delayed, frames, value * attributes.postDelayScalar);
            else
                scale(delayed, frames, attributes.postDelayScalar);
        }
        else
        {
            // The line keeps its input for up to the whole delay: NaN and infinities enter it
            // as silence, so they never come out once the input is finite.
            double finite[kBlockFrames];
            for (int done = 0; done < frames; done += kBlockFrames)
            {
                const int n = std::min(frames - done, static_cast<int>(kBlockFrames));
                copyFinite(finite, signal + done, n);
                delayLine->process(n, finite, delayed + done);
            }
            scale(delayed, frames, attributes.postDelayScalar);
        }
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
