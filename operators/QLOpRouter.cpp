/*
 * Sends one signal input to one of sixteen route numbers and crossfades when the route changes. At
 * the start of each block with no fade pending, chooseRoute reads the two address inputs and, if
 * the route differs, processIO starts a fade whose length comes from the max change time and the
 * interval input. It moves the signal linearly from the previous output to the new one.
 * setFixedAttributeInfo derives the address step sizes and the fade limit in samples from the
 * record, and every attribute setter re-runs it.
 */
#include "operators/QLOpRouter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/QLNumeric.h"

namespace quorlane {

namespace {

// Lower bound of both step attributes; the upper bound is its complement.
constexpr double kStepStart = ql_widenFloat(0.01f);
// Converts the max change time from milliseconds to seconds.
constexpr double kMillisecond = ql_widenFloat(0.001f);
// The interval input scales the transition by 0.01 to 1.
constexpr double kShortestInterval = ql_widenFloat(0.01f);

constexpr QLAttributeInfo kRouterAttributes[QLOpRouter::kAttrCount] = {
    {"Max Change Time", "Maximum Re-route transition time in milliseconds.", QLPARAM_INTEGER, 10.0, 9990.0},
    {"Modulo Step Stride", "Step threshold at which routing moves between sets of four output ports.",
     QLPARAM_CONTINUOUS, kStepStart, 1.0 - kStepStart},
    {"Modulo Step Offset", "Step threshold at which routing adds offset of output ports.", QLPARAM_CONTINUOUS,
     kStepStart, 1.0 - kStepStart},
};

/** 1 / (fraction + 1), the sum in 64 bits so that 2147483647 + 1 does not overflow. */
double stepOf(std::int32_t fraction) noexcept
{
    // A fraction of 3 gives a step of 0.25, so the address range splits into bands a quarter wide.
    return 1.0 / static_cast<double>(static_cast<std::int64_t>(fraction) + 1);
}

/** trunc(address / step) mod 4, as its low two bits; the truncation goes through the defined
    conversion, so NaN or an address far beyond int64 picks 0. */
std::int32_t addressIndex(double address, double step) noexcept
{
    // Address 1.1 with step 0.25 gives 4.4, truncated to 4, and 4 & 3 picks 0, so bands repeat
    // every four steps.
    return static_cast<std::int32_t>(ql_truncToInt64(address / step) & 3);
}

}   // namespace

// 100 ms fades; both fractions 1 give steps of 0.5.
const QLOpRouter::Attributes QLOpRouter::kDefaultAttributes = {100, 1, 1};

//==== construction and identity ====

QLOpRouter::QLOpRouter(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kRouterAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpRouter::~QLOpRouter() = default;

//==== life cycle ====

void QLOpRouter::setFixedAttributeInfo(const void* record)
{
    copyRecord(&attributes, record, sizeof attributes);
    strideStep = stepOf(attributes.strideFraction);
    offsetStep = stepOf(attributes.offsetFraction);
    attributes.maxChangeTime =
        wrapToRange(attributes.maxChangeTime, integerRangeOf(kRouterAttributes[kAttrMaxChangeTime]));
    const double rate = engine != nullptr ? engine->sampleRate : 0.0;
    // At 48000 Hz, 100 ms gives 4800 samples; with no engine the rate is 0 and every route change
    // is immediate.
    maxChangeSamples = std::max(ql_truncToInt32(attributes.maxChangeTime * rate * kMillisecond), 0);
    // A fade already running is shortened so it never outlasts the new limit.
    remaining = std::min(remaining, maxChangeSamples);
}

//==== ports ====

QLSmartPtr<QLString> QLOpRouter::getPortLabel(QLIODIR dir, int port) const
{
    if (dir == QLIODIR_OUTPUT)
    {
        char label[48];
        // Port 5 reads "Routed Output #1 - 1": the set of four, then the place in it.
        std::snprintf(label, sizeof label, "Routed Output #%d - %d", port / 4, port % 4);
        return portLabel(label);
    }
    return QLOperatorImpl::getPortLabel(dir, port);
}

//==== attributes ====

int QLOpRouter::getAttributeIntegerValue(int a)
{
    return a == kAttrMaxChangeTime ? attributes.maxChangeTime : QLOperatorImpl::getAttributeIntegerValue(a);
}

double QLOpRouter::getAttributeFloatValue(int a)
{
    if (a == kAttrStride)
        return std::pow(attributes.strideFraction / kFractionScale, 0.25);
    if (a == kAttrOffset)
        return std::pow(attributes.offsetFraction / kFractionScale, 0.25);
    return 0.0;
}

int QLOpRouter::setAttributeIntegerValue(int a, int v)
{
    if (!acceptsInteger(a, v))
        return kRefused;
    attributes.maxChangeTime = v;
    // Re-derives the fade limit from the new time.
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

int QLOpRouter::setAttributeContinuousValue(int a, double v)
{
    if (!acceptsContinuous(a, v))
        return kRefused;
    // v is below 1, so the product stays inside int32.
    const std::int32_t fraction = ql_truncToInt32(v * v * v * v * kFractionScale);
    if (a == kAttrStride)
        attributes.strideFraction = fraction;
    else
        attributes.offsetFraction = fraction;
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== processing ====

std::int32_t QLOpRouter::chooseRoute(int nIn, const double* const* in) const noexcept
{
    const auto firstSample = [&](int port) {
        // Only the magnitude of the first sample counts, so the address is read once per block; an
        // absent input counts as 0.
        return (port < nIn && in != nullptr && in[port] != nullptr) ? std::fabs(in[port][0]) : 0.0;
    };
    const double x = controlFactor(kInAddressX) * firstSample(kInAddressX);
    const double y = controlFactor(kInAddressY) * firstSample(kInAddressY);
    // X band 2 and Y band 1 give route 9.
    return 4 * addressIndex(x, strideStep) + addressIndex(y, offsetStep);
}

double QLOpRouter::intervalScale(int nIn, const double* const* in) const noexcept
{
    const double first = (kInInterval < nIn && in != nullptr && in[kInInterval] != nullptr) ? in[kInInterval][0] : 0.0;
    const double t = variableFactor(kInInterval) * std::fabs(first);
    // Clamped to 0.01 to 1; 0.5 halves the fade, so 4800 samples become 2400.
    if (!(t >= kShortestInterval))   // below 0.01, and NaN
        return kShortestInterval;
    return t > 1.0 ? 1.0 : t;
}

void QLOpRouter::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    // Address changes during a fade are ignored until it ends.
    if (remaining == 0)
    {
        const std::int32_t route = chooseRoute(nIn, in);
        if (route != currentRoute)
        {
            previousRoute = currentRoute;
            currentRoute = route;
            remaining = std::max(ql_truncToInt32(maxChangeSamples * intervalScale(nIn, in)), 0);
            // A fade of 0 samples switches at once; previousRoute is then never written, since n
            // stays 0.
            transitionStep = remaining > 0 ? 1.0 / remaining : 0.0;
            fadeGain = 1.0;
        }
    }

    if (out == nullptr || frames <= 0)
    {
        QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
        return;
    }
    const int outputs = std::min(nOut, static_cast<int>(kOutCount));
    const int n = std::min(remaining, frames);
    // Outputs off the route hold silence, a uniform block; the route's (and, while it fades, the
    // previous one's) are written below over silence.
    for (int p = 0; p < outputs; ++p)
    {
        // Outputs written below are zero-filled as plain buffers rather than marked uniform.
        if (p == currentRoute || (n > 0 && p == previousRoute))
            std::fill_n(out[p], frames, 0.0);
        else
            fillUniform(p, out[p], frames, 0.0);
    }
    const double* signal = (nIn > kInSignal && in != nullptr) ? in[kInSignal] : nullptr;
    // A route beyond the outputs present writes nothing.
    double* current = currentRoute < outputs ? out[currentRoute] : nullptr;
    double* previous = previousRoute < outputs ? out[previousRoute] : nullptr;

    if (n > 0)
    {
        // The previous output's gain falls from f0 to f1 while the current one's rises from
        // 1 - f0 to 1 - f1: the two always sum to 1.
        const double f0 = fadeGain;
        // Starting at 1 with a step of 1/2400, a 512-frame block ends the previous gain at about
        // 0.787.
        const double f1 = f0 - transitionStep * n;
        if (signal != nullptr)
        {
            if (previous != nullptr)
                rampMultiply(previous, signal, n, f0, f1);
            if (current != nullptr)
                rampMultiply(current, signal, n, 1.0 - f0, 1.0 - f1);
        }
        // The gain and count advance even without a signal, so a fade still ends on time.
        fadeGain = f1;
        remaining -= n;
    }
    // The rest of the block goes to the current route at full gain; with no fade it gets the whole
    // block.
    if (signal != nullptr && current != nullptr)
        std::copy(signal + n, signal + frames, current + n);
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
