#include "operators/QLOpSampleHold.h"

#include <algorithm>
#include <cmath>

namespace quorlane {

namespace {

constexpr double kTriggerHigh = 0.5;
// The output moves by this part of the gap to the held value per sample.
constexpr double kGlide = ql_widenFloat(0.1f);

// What an input reads when no block was passed at all.
constexpr double kSilence[QLOperator::kBlockFrames] = {};

bool isHigh(double trigger) noexcept
{
    return trigger >= kTriggerHigh;   // NaN is low
}

} // namespace

const QLOpSampleHold::Attributes QLOpSampleHold::kDefaultAttributes = {0};

//==== construction and identity ====

QLOpSampleHold::QLOpSampleHold(const QLRenderEngineAttributes* engineAttributes) : QLOperator(engineAttributes)
{
    setFixedAttributeInfo(&kDefaultAttributes);
    setPortCounts(kOutCount, kInCount);
}

QLOpSampleHold::QLOpSampleHold(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperator(engineAttributes, chunk)
{
    Attributes stored = kDefaultAttributes;
    readChildRecord(chunk, kChunkAttr, &stored, sizeof stored);
    setFixedAttributeInfo(&stored);
    setPortCounts(kOutCount, kInCount);
}

QLOpSampleHold::~QLOpSampleHold() = default;

QLOperator* QLOpSampleHold::ptrCopy() const
{
    return new QLOpSampleHold(*this);
}

const char* QLOpSampleHold::getClassName() const
{
    return "QLOpSampleHold";
}

std::int32_t QLOpSampleHold::getClassId() const
{
    return kClassId;
}

const char* QLOpSampleHold::getOpShortName() const
{
    return "Sample Hold";
}

const char* QLOpSampleHold::getOpDescription() const
{
    return "Sample Hold and Capture.";
}

//==== life cycle ====

void QLOpSampleHold::reset()
{
    gate = 0;
    held = 0.0;
    output = 0.0;
}

void QLOpSampleHold::init(std::uint8_t)
{
    reset();
}

void* QLOpSampleHold::getStaticAttributes()
{
    return &attributes;
}

std::int32_t QLOpSampleHold::getStaticAttributesSize() const
{
    return static_cast<std::int32_t>(sizeof(Attributes));
}

void QLOpSampleHold::setFixedAttributeInfo(const void* record)
{
    copyRecord(&attributes, record, sizeof attributes);
}

//==== ports ====

QLSmartPtr<QLString> QLOpSampleHold::getPortLabel(QLIODIR dir, int port) const
{
    if (dir == QLIODIR_INPUT && port == kInCapture)
        return QLSmartPtr<QLString>(new QLString("Capture Signal"));
    if (dir == QLIODIR_INPUT && port == kInTrigger)
        return QLSmartPtr<QLString>(new QLString("Hold Trigger"));
    if (dir == QLIODIR_OUTPUT && port == kOutHold)
        return QLSmartPtr<QLString>(new QLString("Hold Value"));
    return QLSmartPtr<QLString>(new QLString(""));
}

std::uint8_t QLOpSampleHold::getUsesPortScalar(int)
{
    return 0;
}

//==== attributes ====

const char* QLOpSampleHold::getAttributeLabel(int a)
{
    return a == 0 ? "Damping Type" : nullptr;
}

const char* QLOpSampleHold::getAttributeDescription(int a)
{
    return a == 0 ? "Damping Filter Type for Value Transitions" : nullptr;
}

QLParameterType QLOpSampleHold::getAttributeType(int a)
{
    return a == 0 ? QLPARAM_ENUMERATION : static_cast<QLParameterType>(0);
}

int QLOpSampleHold::getAttributeEnumCount(int)
{
    return 0;
}

int QLOpSampleHold::setAttributeFloatArrayValues(int, int, const double*)
{
    return kNotHandled;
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
    for (int j = 0; j < n; ++j)
    {
        if (gate != 0 && !isHigh(trigger[j]))
        {
            gate = 0;
        }
        else if (gate == 0 && isHigh(trigger[j]))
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

} // namespace quorlane
