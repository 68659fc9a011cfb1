#include "operators/QLOpSampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "core/QLNumeric.h"
#include "network/QLControlValue.h"

namespace quorlane {

namespace {

constexpr double kMinCapacity = 0.25;
constexpr double kMaxCapacity = 10.0;

constexpr QLAttributeInfo kSamplerAttributes[QLOpSampler::kAttrCount] = {
    {ql_field<&QLOpSampler::Attributes::capacity>, "Sampler time capacity",
     "Time capacity of sampler, in seconds at default sample rate.", QLPARAM_CONTINUOUS, kMinCapacity,
     kMaxCapacity - kMinCapacity},
};

// The buffer holds the longest capacity plus a margin, in single precision as it always was
// (10.100000381469727 s); a recording asks for its capacity plus one second.
constexpr double kBufferSeconds = ql_widenFloat(10.1f);
constexpr double kCapacityMarginSeconds = 1.0;
// A recording takes at least one block.
constexpr std::int32_t kMinCapacityFrames = QLOperator::kBlockFrames;

constexpr double kMinRate = ql_widenFloat(0.05f);
constexpr double kMaxRate = 16.0;
// Playback stops when the loop starts this late or spans this little.
constexpr double kLatestLoopStart = 0.99;
constexpr double kShortestLoop = 0.01;

constexpr double kSamplerTriggerHigh = 0.5;
constexpr double kTriggerLow = 0.25;

// ceil(seconds × rate) samples, 0 for a rate that is not a positive number, at most the
// largest int32 (the sample counts are 32-bit).
std::int32_t framesFor(double seconds, double rate) noexcept
{
    if (!(rate > 0.0))
        return 0;
    return ql_clampToInt32(std::ceil(seconds * rate), 0, std::numeric_limits<std::int32_t>::max(), 0);
}

// 0 to 1; negative values and NaN give 0.
double unitFraction(double v) noexcept
{
    return v > 0.0 ? std::min(v, 1.0) : 0.0;
}

}   // namespace

const QLOpSampler::Attributes QLOpSampler::kDefaultAttributes = {2.0};

//==== construction and identity ====

QLOpSampler::QLOpSampler(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kSamplerAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpSampler::QLOpSampler(const QLOpSampler& other)
    : QLOperatorImpl(other),
      attributes(other.attributes),
      capacityFrames(other.capacityFrames),
      bufferFrames(other.bufferFrames),
      looperHasSource(other.looperHasSource),
      sourceFrames(other.sourceFrames),
      mode(other.mode),
      recordedFrames(other.recordedFrames),
      full(other.full),
      trigger(other.trigger),
      loopStart(other.loopStart),
      loopDuration(other.loopDuration),
      rate(other.rate)
{
    if (other.buffer)
    {
        buffer = std::make_unique<double[]>(static_cast<std::size_t>(bufferFrames));
        std::copy_n(other.buffer.get(), bufferFrames, buffer.get());
    }
    if (other.looper)
    {
        // The copied looper still reads the source's buffer: point it at the copy's own.
        looper = std::make_unique<QLResampleLooper>(*other.looper);
        looper->setSourceBuffer(looperHasSource ? buffer.get() : nullptr, looperHasSource ? sourceFrames : 0);
    }
}

QLOpSampler::~QLOpSampler() = default;

//==== life cycle ====

void QLOpSampler::reset()
{
    QLOperator::reset();
    if (buffer)
        std::fill_n(buffer.get(), capacityFrames, 0.0);
    trigger = 0.0;
    loopStart = 0.0;
    loopDuration = 1.0;
    mode = kModePlaying;
    rate = 1.0;
    recordedFrames = 0;
    full = 0;
    if (!looper)
        looper = std::make_unique<QLResampleLooper>();
    looper->reset();
}

void QLOpSampler::init(std::uint8_t state)
{
    QLOperator::init(state);
    looper.reset();
    looperHasSource = false;
    sourceFrames = 0;
    buffer.reset();
    bufferFrames = 0;
    if (state != 0)
    {
        // Not thrown at the host for an absurd sample rate: without a buffer the sampler
        // records nothing and plays silence.
        const std::int32_t frames = framesFor(kBufferSeconds, engine != nullptr ? engine->sampleRate : 0.0);
        buffer.reset(new (std::nothrow) double[static_cast<std::size_t>(frames)]());
        bufferFrames = buffer ? frames : 0;
        capacityFrames = bufferFrames;
        looper = std::make_unique<QLResampleLooper>();
        looper->reset();
    }
    trigger = 0.0;
    loopStart = 0.0;
    loopDuration = 1.0;
    mode = kModePlaying;
    rate = 1.0;
    full = 0;
    recordedFrames = 0;
}

void QLOpSampler::setFixedAttributeInfo(const void* record)
{
    applyRecord(record);
    capacityFrames = std::max(framesFor(attributes.capacity + kCapacityMarginSeconds, engine != nullptr ? engine->sampleRate : 0.0),
                              kMinCapacityFrames);
    // Capacities above 9.1 s ask for more than the buffer holds: a recording stops at its end.
    if (buffer)
    {
        capacityFrames = std::min(capacityFrames, bufferFrames);
        std::fill_n(buffer.get(), capacityFrames, 0.0);
    }
    recordedFrames = 0;
}

//==== processing ====

double QLOpSampler::variableOr(int port, double fallback) const noexcept
{
    const QLControlValue* control = getVariableControl(getInputPortParamNum(port));
    return control != nullptr ? control->getCurrValue() : fallback;
}

void QLOpSampler::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    const auto first = [&](int port) noexcept {
        return (nIn > port && in != nullptr && in[port] != nullptr) ? in[port][0] : 0.0;
    };
    // The loop start reads 0 without a variable; the rate's port scalar counts only with one.
    const double triggerFactor = variableOr(kInTrigger, 1.0);
    const double startFactor = variableOr(kInLoopStart, 0.0);
    const double durationFactor = variableOr(kInLoopDuration, 1.0);
    const QLControlValue* rateControl = getVariableControl(getInputPortParamNum(kInRate));
    const double rateFactor = rateControl != nullptr ? rateControl->getCurrValue() * getInputPortScalar(kInRate) : 1.0;

    trigger = triggerFactor * first(kInTrigger);
    if (trigger > kSamplerTriggerHigh)
    {
        if (mode != kModeRecording && full == 0)
        {
            mode = kModeRecording;   // a new recording from the beginning
            recordedFrames = 0;
        }
    }
    else if (trigger < kTriggerLow)
    {
        full = 0;
    }

    loopStart = unitFraction(startFactor * first(kInLoopStart));
    loopDuration = unitFraction(durationFactor * first(kInLoopDuration));
    rate = rateFactor * first(kInRate);
    rate = rate > kMinRate ? std::min(rate, kMaxRate) : kMinRate;   // NaN gives the minimum too

    const std::int32_t recorded = recordedFrames;
    const std::int32_t loopOffset = ql_truncToInt32(loopStart * recorded);
    const std::int32_t loopLength = std::max(ql_truncToInt32(loopDuration * (recorded - loopOffset)), 0);
    if (looper)
        looper->setActiveFrameRange(QLIRange(loopOffset, loopLength));

    double* const output = (nOut > kOutSignal && out != nullptr && frames > 0) ? out[kOutSignal] : nullptr;
    if (mode == kModePlaying)
    {
        if (output != nullptr)
        {
            if (looper && loopStart <= kLatestLoopStart && loopDuration >= kShortestLoop)
                looper->getResampledToBuffer(output, frames, rate, 1, 0);
            else
                std::fill_n(output, frames, 0.0);
        }
    }
    else if (mode == kModeRecording)
    {
        const int blockFrames = std::max(frames, 0);
        const std::int32_t room = buffer ? std::max(capacityFrames - recordedFrames, 0) : 0;
        const int taken = std::min(room, blockFrames);
        const double* signal = (nIn > kInSignal && in != nullptr) ? in[kInSignal] : nullptr;
        if (taken > 0)
        {
            // The recording loops for as long as it is kept: NaN and infinities are recorded as
            // silence, so they never come out once the input is finite.
            double* const into = buffer.get() + recordedFrames;
            copyFinite(into, signal, taken);
            if (output != nullptr)
                std::copy_n(into, taken, output);
        }
        if (output != nullptr)
            std::fill_n(output + taken, blockFrames - taken, 0.0);
        recordedFrames += taken;
        if (buffer && recordedFrames >= capacityFrames)
            full = 1;
        // A NaN trigger is not high: it ends the recording too.
        if (!(trigger > kSamplerTriggerHigh) || full != 0)
        {
            mode = kModePlaying;   // playback of the new recording begins with the next block
            if (looper)
            {
                looper->setSourceBuffer(buffer.get(), recordedFrames);
                looperHasSource = true;
                sourceFrames = recordedFrames;
            }
        }
    }
    else if (output != nullptr)
    {
        std::fill_n(output, frames, 0.0);
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
