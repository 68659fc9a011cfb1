#include "operators/QLOpGate.h"

#include <algorithm>
#include <cmath>

#include "core/QLNumeric.h"

namespace quorlane {

namespace {

constexpr const char* kCenterMixLabels[2] = {"Balanced at zero", "Balanced at Half"};

constexpr QLAttributeInfo kGateAttributes[QLOpGate::kAttrCount] = {
    {"Center Mix Pos", "Input position where mix is balanced", QLPARAM_ENUMERATION, 0.0, 0.0, kCenterMixLabels, 2},
};

const QLIRange kCenterMixKeyRange(QLOpGate::kBalancedAtZero, QLOpGate::kBalancedAtHalf - QLOpGate::kBalancedAtZero);

// Every double of this magnitude or more is a whole number.
constexpr double kWholeNumbersFrom = 4503599627370496.0;   // 2^52

/** x - trunc(x), in (-1, 1). Below 2^31 this is the truncation through a 32-bit integer that
    balances always had; above, the 64-bit truncation keeps the true fraction where a 32-bit
    one would be undefined. NaN and infinities count as a balance of 0. */
double balanceFraction(double x) noexcept
{
    if (!(std::fabs(x) < kWholeNumbersFrom))
        return 0.0;
    return x - static_cast<double>(ql_truncToInt64(x));
}

}   // namespace

const QLOpGate::Attributes QLOpGate::kDefaultAttributes = {kBalancedAtZero};

//==== construction and identity ====

QLOpGate::QLOpGate(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kGateAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpGate::~QLOpGate() = default;

//==== life cycle ====

void QLOpGate::setFixedAttributeInfo(const void* record)
{
    if (record == nullptr)
        return;
    copyRecord(&attributes, record, sizeof attributes);
    attributes.centerMixKey = wrapToRange(attributes.centerMixKey, kCenterMixKeyRange);
}

//==== attributes ====

int QLOpGate::getAttributeEnumValue(int a)
{
    return (a == kAttrCenterMix && attributes.centerMixKey == kBalancedAtHalf) ? 1 : 0;
}

int QLOpGate::setAttributeEnumValue(int a, int index)
{
    if (a == kAttrCenterMix)
    {
        if (!acceptsEnumIndex(a, index))
            return kRefused;
        attributes.centerMixKey = index + 1;
    }
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== processing ====

void QLOpGate::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (nOut > kOutMix && out != nullptr && frames > 0)
    {
        double* mix = out[kOutMix];
        const double* a = (nIn > kInSignalA && in != nullptr) ? in[kInSignalA] : nullptr;
        const double* b = (nIn > kInSignalB && in != nullptr) ? in[kInSignalB] : nullptr;
        const double* balance = (nIn > kInBalance && in != nullptr) ? in[kInBalance] : nullptr;
        if (a == nullptr || b == nullptr || balance == nullptr)
        {
            std::fill_n(mix, frames, 0.0);
        }
        else
        {
            const double m = controlFactor(kInBalance);
            if (attributes.centerMixKey == kBalancedAtHalf)
            {
                for (int j = 0; j < frames; ++j)
                {
                    const double e = std::fabs(balanceFraction(balance[j] * m));
                    mix[j] = (1.0 - e) * b[j] + e * a[j];
                }
            }
            else
            {
                for (int j = 0; j < frames; ++j)
                {
                    const double e = (balanceFraction(balance[j] * m) + 1.0) * 0.5;
                    mix[j] = (1.0 - e) * b[j] + e * a[j];
                }
            }
        }
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
