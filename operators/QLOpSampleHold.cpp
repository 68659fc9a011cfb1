#include "operators/QLOpSampleHold.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorlane {

namespace {

constexpr double kHoldTriggerHigh = 0.5;
// The output moves by this part of the gap to the held value per sample.
constexpr double kGlide = ql_widenFloat(0.1f);

// The damping type the record carries is described, though the operator offers no attribute.
constexpr QLAttributeInfo kSampleHoldAttributes[QLOpSampleHold::kAttrCount] = {
    {"Damping Type", "Damping Filter Type for Value Transitions", QLPARAM_ENUMERATION},
};

bool holdTriggerIsHigh(double trigger) noexcept
{
    return trigger >= kHoldTriggerHigh;   // NaN is low
}

}   // namespace

const QLOpSampleHold::Attributes QLOpSampleHold::kDefaultAttributes = {0};

//==== construction and identity ====

QLOpSampleHold::QLOpSampleHold(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kSampleHoldAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpSampleHold::~QLOpSampleHold() = default;

//==== life cycle ====

void QLOpSampleHold::reset()
{
    gate = 0;
    held = 0.0;
    output = 0.0;
}

void QLOpSampleHold::restartPattern() noexcept
{
    held = 0.0;
    output = 0.0;
}

void QLOpSampleHold::init(std::uint8_t)
{
    reset();
}

void QLOpSampleHold::setFixedAttributeInfo(const void* record)
{
    copyRecord(&attributes, record, sizeof attributes);
}

//==== processing ====

void QLOpSampleHold::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    const auto input = [&](int port) {
        return (port < nIn && in != nullptr && in[port] != nullptr) ? in[port] : kSilence;
    };
    const double* capture = input(kInCapture);
    const double* trigger = input(kInTrigger);
    double* hold = (nOut > kOutHold && out != nullptr) ? out[kOutHold] : nullptr;
    const int n = std::min(frames, static_cast<int>(kBlockFrames));
    if (n > 0 && std::isfinite(output))
    {
        // A block in which the trigger never moves the gate, with the glide at rest on the held
        // value, holds the output in every frame.
        const bool high = gate != 0;
        bool moves = false;
        for (int j = 0; j < n; ++j)
            moves |= holdTriggerIsHigh(trigger[j]) != high;
        const double next = output + (held - output) * kGlide;
        if (!moves && std::memcmp(&next, &output, sizeof next) == 0)
        {
            if (hold != nullptr)
            {
                fillUniform(kOutHold, hold, n, output);
            }
            QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
            return;
        }
    }
    for (int j = 0; j < n; ++j)
    {
        if (gate != 0 && !holdTriggerIsHigh(trigger[j]))
        {
            gate = 0;
        }
        else if (gate == 0 && holdTriggerIsHigh(trigger[j]))
        {
            gate = 1;
            // A held NaN or infinity would stay until the next capture, long after the input
            // is finite again: it is held as 0.
            held = std::isfinite(capture[j]) ? capture[j] : 0.0;
        }
        // A glide cannot start from NaN or infinity (a step between the two largest values of
        // opposite sign overflows), and from there it would never end: the output takes the
        // held value, always finite, at once.
        if (std::isfinite(output))
            output += (held - output) * kGlide;
        else
            output = held;
        if (hold != nullptr)
            hold[j] = output;
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
