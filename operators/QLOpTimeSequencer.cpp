/*
 * Runs a stage clock that counts samples rather than watching a trigger. Each processIO reads the
 * rate, start and end inputs once and then takes one of two paths. If no pulse is running and no
 * stage boundary falls inside the block, both outputs are filled uniformly. Otherwise it walks the
 * block in runs of pulse-high and pulse-low samples and moves to the next stage whenever the
 * countdown runs out. setFixedAttributeInfo turns the stored entries and the engine sample rate
 * into per-stage sample counts, which are divided by the rate at each stage change. Every path
 * ends in the base processIO.
 */
#include "operators/QLOpTimeSequencer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/QLNumeric.h"
#include "network/QLOpExecDesc.h"

namespace quorlane {

namespace {

// One row, a float array of stage entries; its index matches kAttrStageIntervals.
constexpr QLAttributeInfo kTimeSequencerAttributes[QLOpTimeSequencer::kAttrCount] = {
    {"Stage Intervals", "Sequence Intervals", QLPARAM_FLOAT_ARRAY},
};

// The limits for the rate input. For example, 0 or -3 give 0.01, 100 gives 50 and 2 stays 2.
constexpr double kSlowestRate = ql_widenFloat(0.01f);
constexpr double kFastestRate = 50.0;
// The offsets pick stages 0 to 15: the start by × 15, the end by × 15.999 (single precision).
constexpr double kTimeStartScale = 15.0;
constexpr double kTimeEndScale = ql_widenFloat(15.999f);

/** The rate held to 0.01 to 50; NaN and values below 0.01 give 0.01. */
double limitRate(double rate) noexcept
{
    // The negated comparison is false for NaN as well as for low values, so NaN also gets the
    // slowest rate.
    if (!(rate >= kSlowestRate))
        return kSlowestRate;
    return rate > kFastestRate ? kFastestRate : rate;
}

// Skips absent outputs and empty runs, so the run loop can call it with a zero count or a null
// block without checking first.
void fillRun(double* block, int from, int count, double value) noexcept
{
    if (block != nullptr && count > 0)
        std::fill_n(block + from, count, value);
}

}   // namespace

const QLOpTimeSequencer::Attributes QLOpTimeSequencer::kDefaultAttributes = {};

//==== construction and identity ====

QLOpTimeSequencer::QLOpTimeSequencer(const QLRenderEngineAttributes* engineAttributes,
                                     const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    // The attribute table is set, then the chunk's record is loaded, then the port counts are
    // fixed at 2 outputs and 3 inputs.
    setAttributeTable(kTimeSequencerAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpTimeSequencer::~QLOpTimeSequencer() = default;

//==== life cycle ====

void QLOpTimeSequencer::reset()
{
    // A zero countdown and pulse send the next block down the run loop, which starts a new stage
    // at once. That stage is nextStage(0, …), not necessarily stage 0.
    stage = 0;
    countdown = 0;
    pulse = 0;
}

void QLOpTimeSequencer::init(std::uint8_t)
{
    reset();
}

void QLOpTimeSequencer::setFixedAttributeInfo(const void* record)
{
    // When called from setAttributeFloatArrayValues the record is its own source, so copyRecord
    // skips the copy and only the derived state below is rebuilt.
    copyRecord(&attributes, record, sizeof attributes);
    stages.apply(attributes.stageIntervals);
    // Without an engine every interval is 0, so each stage lasts only its 64 base samples.
    const double rate = engine != nullptr ? engine->sampleRate : 0.0;
    for (int i = 0; i < kStageCount; ++i)
    {
        const double value = stages.value(i);
        // For example, value 0.5 at a sample rate of 48000 gives 0.25 × 48000 = 12000 samples at
        // rate 1.
        intervalSamples[static_cast<std::size_t>(i)] = value * value * rate;
    }
}

//==== attributes ====

int QLOpTimeSequencer::getAttributeFloatArrayValues(int a, const double** out)
{
    return stages.getFloatArray(a, kAttrStageIntervals, out);
}

int QLOpTimeSequencer::setAttributeFloatArrayValues(int a, int count, const double* values)
{
    // Refused requests leave the record and the derived intervals untouched.
    if (!QLSequencerStages::setFloatArray(attributes.stageIntervals, a, kAttrStageIntervals, count, values))
        return kRefused;
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== processing ====

double QLOpTimeSequencer::routedInput(int port, int nIn, const double* const* in, const QLOpExecDesc* desc,
                                      double fallback) const noexcept
{
    // An input counts as routed only if the descriptor gives the port an address and a non-null
    // block is present.
    const bool routed = desc != nullptr && desc->inputAddrs.itemAt(port) >= 0 && port < nIn && in != nullptr
                        && in[port] != nullptr;
    // fabs makes a negative control act as its magnitude. variableFactor is 1 when no variable is
    // mapped, so the raw first sample is used.
    return routed ? std::fabs(in[port][0]) * variableFactor(port) : fallback;
}

void QLOpTimeSequencer::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    const auto* desc = static_cast<const QLOpExecDesc*>(execDesc);
    // Read once per block, so a rate change takes effect only at the next stage change, where the
    // countdown is computed.
    const double rate = limitRate(routedInput(kInRate, nIn, in, desc, 1.0));
    const double start = routedInput(kInStartOffset, nIn, in, desc, 0.0);
    const double end = routedInput(kInEndOffset, nIn, in, desc, 1.0);

    double* pulseOut = (nOut > kOutPulse && out != nullptr) ? out[kOutPulse] : nullptr;
    double* stageOut = (nOut > kOutStage && out != nullptr) ? out[kOutStage] : nullptr;
    // An empty block still goes through the base, so this block's uniform marks are published and
    // cleared.
    if (frames <= 0)
    {
        QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
        return;
    }

    // A block without a stage change is one run of each output.
    if (pulse == 0 && countdown > frames)
    {
        if (pulseOut != nullptr)
        {
            // fillUniform marks the port uniform and can skip the write when the block already
            // holds the value.
            fillUniform(kOutPulse, pulseOut, frames, 0.0);
        }
        if (stageOut != nullptr)
        {
            fillUniform(kOutStage, stageOut, frames, static_cast<double>(stage));
        }
        // It stays positive, because it was larger than frames.
        countdown -= frames;
        QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
        return;
    }

    // Both indices are computed once per block and used by every stage change inside it.
    const std::int32_t startIndex = QLSequencerStages::stageIndex(start * kTimeStartScale);
    const std::int32_t endIndex = QLSequencerStages::stageIndex(end * kTimeEndScale);
    // Every pass writes at least one sample: a stage lasts at least 64 samples and its pulse
    // 32, so the countdown is positive whenever samples are left.
    int written = 0;
    while (written < frames)
    {
        const int left = frames - written;
        // The rest of the running pulse, cut to what is left of the block. It is 0 when no pulse
        // is running.
        const int high = std::min(pulse, left);
        fillRun(pulseOut, written, high, 1.0);
        fillRun(stageOut, written, high, static_cast<double>(stage));
        pulse -= high;
        // Pulse samples also count against the stage, so a stage's length includes its 32-sample
        // pulse.
        countdown -= high;
        written += high;

        // The low run lasts until the stage ends or the block does, whichever comes first.
        const int low = std::min(frames - written, countdown);
        fillRun(pulseOut, written, low, 0.0);
        fillRun(stageOut, written, low, static_cast<double>(stage));
        countdown -= low;
        written += low;

        if (countdown <= 0)
        {
            pulse = kPulseSamples;
            // Each new stage starts with a fresh pulse. For example, an interval of 12000 samples
            // at rate 2 gives 6000 + 64 = 6064 samples before the conversion to an integer.
            stage = QLSequencerStages::nextStage(stage, startIndex, endIndex);
            // At least 64 samples, whatever the rate; a NaN interval (from a NaN engine rate)
            // counts as none.
            countdown = ql_clampToInt32(getIntervalSamples(stage) / rate + kStageBaseSamples, kStageBaseSamples,
                                        std::numeric_limits<std::int32_t>::max(), kStageBaseSamples);
        }
    }
    // Publishes this block's uniform marks, forgets the memos of outputs written sample by sample,
    // and runs any extractors.
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
