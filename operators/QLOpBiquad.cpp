/*
 * Wraps one biquad filter as an operator whose attribute record picks the filter type; each
 * applied record drops the old filter and builds a new one. For each block, prepareBlock reads
 * centre frequency and Q from the control inputs into the filter and picks the signal input, and
 * processIO then filters that signal into the output. processPair does the same for two operators:
 * it first tries both filters as lanes of one call, and falls back to one call per filter. reset
 * and init set Q and coefficient smoothing again only when the init state is non-zero.
 */
#include "operators/QLOpBiquad.h"

#include <algorithm>

namespace quorlane {

namespace {

constexpr const char* kFilterLabels[QLOpBiquad::kFilterTypes] = {"Lowpass", "Highpass", "Bandpass", "Notch",
                                                                 "Allpass"};

constexpr QLAttributeInfo kBiquadAttributes[QLOpBiquad::kAttrCount] = {
    {"Filter Type", "Filter Type", QLPARAM_ENUMERATION, 0.0, 0.0, kFilterLabels, QLOpBiquad::kFilterTypes},
};

// Bounds of the filter type key, from low-pass to all-pass; setFixedAttributeInfo wraps every
// stored key into them.
const QLIRange kFilterKeyRange(kBiquadLowPass, kBiquadAllPass - kBiquadLowPass);

// The Q every initialised filter starts from, until the first block sets its own.
constexpr double kInitialQ = 0.5;

}   // namespace

const QLOpBiquad::Attributes QLOpBiquad::kDefaultAttributes = {kBiquadBandPass};

//==== construction and identity ====

QLOpBiquad::QLOpBiquad(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kBiquadAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpBiquad::QLOpBiquad(const QLOpBiquad& other)
    : QLOperatorImpl(other), attributes(other.attributes), filter(cloneOwned(other.filter))
{
}

QLOpBiquad::~QLOpBiquad() = default;

//==== life cycle ====

void QLOpBiquad::reset()
{
    QLOperator::reset();
    // Without a filter, because no record has been applied yet, there is nothing more to reset.
    if (!filter)
        return;
    filter->reset();
    // With init state 0 the filter keeps the smoothing and Q its own reset leaves; without an
    // engine there is no rate to derive the smoothing factor from.
    if (getInitState() != 0 && engine != nullptr)
    {
        filter->setSmoothingFactor(1.0 / engine->sampleRate);
        filter->setQ(kInitialQ);
    }
}

void QLOpBiquad::init(std::uint8_t state)
{
    QLOperator::init(state);
    if (!filter)
        return;
    // Without an engine the filter is initialised at rate 0.
    const double rate = engine != nullptr ? engine->sampleRate : 0.0;
    filter->init(state, rate);
    if (state != 0)
    {
        filter->setSmoothingFactor(1.0 / rate);
        filter->setQ(kInitialQ);
    }
}

void QLOpBiquad::setFixedAttributeInfo(const void* record)
{
    copyRecord(&attributes, record, sizeof attributes);
    attributes.filterTypeKey = wrapToRange(attributes.filterTypeKey, kFilterKeyRange);
    // The old filter is dropped with its history and Q; the new one takes the type that the
    // wrapped key names.
    filter = std::make_unique<QLBiquadFilter>();
    filter->setFilterType(static_cast<QLBiquadFilterType>(attributes.filterTypeKey));
    // It is initialised with the operator's current init state but gets no smoothing or Q, which
    // only init and reset set.
    filter->init(getInitState(), engine != nullptr ? engine->sampleRate : 0.0);
}

//==== attributes ====

int QLOpBiquad::getAttributeEnumValue(int a)
{
    // Keys count from 1 and user indices from 0, so key 3 answers 2; an out-of-range key or any
    // other attribute answers 0.
    if (a != kAttrFilterType || attributes.filterTypeKey < 1 || attributes.filterTypeKey > kFilterTypes)
        return 0;
    return attributes.filterTypeKey - 1;
}

int QLOpBiquad::setAttributeEnumValue(int a, int index)
{
    if (a < 0 || a >= getAttributeEnumCount(a))
    {
        setFixedAttributeInfo(&attributes);   // nothing stored; the filter is made afresh
        return QLRESULT_OK;
    }
    if (!acceptsEnumIndex(a, index))
        return kRefused;
    // Index 4 becomes key 5, and applying the record rebuilds the filter with that type.
    attributes.filterTypeKey = index + 1;
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== processing ====

const double* QLOpBiquad::prepareBlock(int nIn, const double** in, int nOut, double** out, int frames) noexcept
{
    // With no usable output, no frames or no filter, nothing is written and null is answered.
    if (!(nOut > kOutSignal && out != nullptr && frames > 0 && filter))
        return nullptr;
    // Control values are read once per block, so frequency and Q change only at block boundaries.
    filter->setCenterFreq(controlInputValue(kInCenterFreq, nIn, in));
    filter->setQ(controlInputValue(kInQ, nIn, in));
    const double* signal = (in != nullptr && nIn > kInSignal) ? in[kInSignal] : nullptr;
    // With no signal input the output is silence and the filter's state is left as it was.
    if (signal == nullptr)
        std::fill_n(out[kOutSignal], frames, 0.0);
    return signal;
}

void QLOpBiquad::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (const double* signal = prepareBlock(nIn, in, nOut, out, frames))
        filter->filterData(out[kOutSignal], signal, frames, 1);
    // The base step runs whether or not anything was filtered.
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

void QLOpBiquad::processPair(QLOpBiquad& first, int nIn1, const double** in1, int nOut1, double** out1,
                             void* execDesc1, QLOpBiquad& second, int nIn2, const double** in2, int nOut2,
                             double** out2, void* execDesc2, int frames) noexcept
{
    // Each filter's parameters are set before either filters, as the two calls would leave
    // them: neither reads the other's parameters or output.
    const double* signal1 = first.prepareBlock(nIn1, in1, nOut1, out1, frames);
    const double* signal2 = second.prepareBlock(nIn2, in2, nOut2, out2, frames);
    QLBiquadFilter* filters[2] = {first.filter.get(), second.filter.get()};
    // A lane without a signal gets no output buffer, matching its null input.
    double* outs[2] = {signal1 != nullptr ? out1[kOutSignal] : nullptr, signal2 != nullptr ? out2[kOutSignal] : nullptr};
    const double* ins[2] = {signal1, signal2};
    // filterLanes is tried only when both operators have a signal; if it answers false, both go
    // through the single-filter path.
    const bool paired = signal1 != nullptr && signal2 != nullptr
                        && QLBiquadFilter::filterLanes(filters, outs, ins, 2, frames, 1, false);
    if (!paired)
    {
        if (signal1 != nullptr)
            first.filter->filterData(out1[kOutSignal], signal1, frames, 1);
        if (signal2 != nullptr)
            second.filter->filterData(out2[kOutSignal], signal2, frames, 1);
    }
    // The base step runs for each operator only after both filters have run.
    first.QLOperator::processIO(nIn1, in1, nOut1, out1, frames, execDesc1);
    second.QLOperator::processIO(nIn2, in2, nOut2, out2, frames, execDesc2);
}

}   // namespace quorlane
