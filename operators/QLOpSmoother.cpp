/*
 * Implements the smoother operator. The record holds one centre key, which is folded into 1 to 2
 * whenever it is applied. init(1) builds a fresh smoother, and processIO drives it once per block
 * with a factor taken from the factor input. reset only clears the smoother's state. Before
 * init(1), and after init(0), processIO writes silence.
 */
#include "operators/QLOpSmoother.h"

#include <algorithm>
#include <cmath>

namespace quorlane {

namespace {

constexpr const char* kCenterLabels[2] = {"Center at zero", "Center at Half"};

constexpr QLAttributeInfo kSmootherAttributes[QLOpSmoother::kAttrCount] = {
    {"Center Smooth Pos", "Center smoothing position", QLPARAM_ENUMERATION, 0.0, 0.0, kCenterLabels, 2},
};

// Spans from kCenterAtZero across a width of 1, so the fold keeps only keys 1 and 2.
const QLIRange kCenterKeyRange(QLOpSmoother::kCenterAtZero, QLOpSmoother::kCenterAtHalf - QLOpSmoother::kCenterAtZero);

// The largest smoothing amount, in single precision as stored patches were tuned with it: the
// factor never reaches 0, so the output never freezes completely.
constexpr double kMaxAmount = ql_widenFloat(0.9999f);

}   // namespace

const QLOpSmoother::Attributes QLOpSmoother::kDefaultAttributes = {kCenterAtHalf};

//==== construction and identity ====

QLOpSmoother::QLOpSmoother(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kSmootherAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpSmoother::QLOpSmoother(const QLOpSmoother& other)
    : QLOperatorImpl(other), attributes(other.attributes), smoother(cloneOwned(other.smoother))
{
}

QLOpSmoother::~QLOpSmoother() = default;

//==== life cycle ====

void QLOpSmoother::reset()
{
    QLOperator::reset();
    if (smoother)
        smoother->reset();
}

void QLOpSmoother::init(std::uint8_t state)
{
    QLOperator::init(state);
    // The old smoother is dropped first, so init(0) leaves none and processIO falls back to
    // silence.
    smoother.reset();
    if (state != 0)
    {
        smoother = std::make_unique<QLSignalSmoother>();
        smoother->init(1);
    }
}

void QLOpSmoother::setFixedAttributeInfo(const void* record)
{
    if (record == nullptr)
        return;
    copyRecord(&attributes, record, sizeof attributes);
    attributes.centerKey = wrapToRange(attributes.centerKey, kCenterKeyRange);
}

//==== attributes ====

int QLOpSmoother::getAttributeEnumValue(int a)
{
    if (a != kAttrCenter || (attributes.centerKey != kCenterAtZero && attributes.centerKey != kCenterAtHalf))
        return 0;
    // The enumeration index is the key minus 1: kCenterAtZero gives 0 and kCenterAtHalf gives 1.
    return attributes.centerKey - 1;
}

int QLOpSmoother::setAttributeEnumValue(int a, int index)
{
    if (!acceptsEnumIndex(a, index))
        return kRefused;
    // This inverts getAttributeEnumValue. Routing through setFixedAttributeInfo folds any key
    // outside 1 to 2.
    attributes.centerKey = index + 1;
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== processing ====

void QLOpSmoother::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (nOut > kOutSignal && out != nullptr && frames > 0)
    {
        double amount = controlInputValue(kInFactor, nIn, in);
        if (attributes.centerKey == kCenterAtZero)
            amount = (amount + 1.0) * 0.5;
        amount = amount > 0.0 ? std::min(amount, kMaxAmount) : 0.0;   // NaN gives 0 too
        const double* signal = (nIn > kInSignal && in != nullptr) ? in[kInSignal] : nullptr;
        if (!smoother || signal == nullptr)
        {
            std::fill_n(out[kOutSignal], frames, 0.0);
        }
        else
        {
            // An amount of 0.5 gives 0.5^5 = 0.03125, while 0 gives 1 and passes the signal
            // through unchanged.
            smoother->setSmoothingFactor(std::pow(1.0 - amount, 5.0));
            // A uniform signal that the smoother has reached holds it in every frame.
            if (inputIsUniform(execDesc, in, kInSignal) && smoother->holdsAt(signal[0]))
                fillUniform(kOutSignal, out[kOutSignal], frames, smoother->getValue());
            else
                smoother->filterData(out[kOutSignal], signal, frames);
        }
    }
    // Runs after the output is written on every path, silent ones included.
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
