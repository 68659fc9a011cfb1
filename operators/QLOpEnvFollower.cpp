#include "operators/QLOpEnvFollower.h"

#include <algorithm>

namespace quorlane {

namespace {

constexpr double kDecayStart = ql_widenFloat(0.005f);

// "asignal" is the text users have always seen.
constexpr QLAttributeInfo kAttributeTable[QLOpEnvFollower::kAttrCount] = {
    {"Decay Rate", "A decay factor for following envelope (larger = longer).", QLPARAM_CONTINUOUS, kDecayStart,
     10.0 - kDecayStart, nullptr, 0, true, kDecayStart},
};

const QLFRange kDecayRange(kDecayStart, 10.0 - kDecayStart);

// What an input reads when no block was passed at all.
constexpr double kSilence[QLOperator::kBlockFrames] = {};

} // namespace

const QLOpEnvFollower::Attributes QLOpEnvFollower::kDefaultAttributes = {0.5};

//==== construction and identity ====

QLOpEnvFollower::QLOpEnvFollower(const QLRenderEngineAttributes* engineAttributes) : QLOperator(engineAttributes)
{
    setAttributeTable(kAttributeTable, kAttrCount);
    setFixedAttributeInfo(&kDefaultAttributes);
    setPortCounts(kOutCount, kInCount);
}

QLOpEnvFollower::QLOpEnvFollower(const QLRenderEngineAttributes* engineAttributes,
                                 const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperator(engineAttributes, chunk)
{
    setAttributeTable(kAttributeTable, kAttrCount);
    Attributes stored = kDefaultAttributes;
    readChildRecord(chunk, kChunkAttr, &stored, sizeof stored);
    setFixedAttributeInfo(&stored);
    setPortCounts(kOutCount, kInCount);
}

QLOpEnvFollower::QLOpEnvFollower(const QLOpEnvFollower& other)
    : QLOperator(other), attributes(other.attributes), follower(cloneOwned(other.follower))
{
}

QLOpEnvFollower::~QLOpEnvFollower() = default;

QLOperator* QLOpEnvFollower::ptrCopy() const
{
    return new QLOpEnvFollower(*this);
}

const char* QLOpEnvFollower::getClassName() const
{
    return "QLOpEnvFollower";
}

std::int32_t QLOpEnvFollower::getClassId() const
{
    return kClassId;
}

const char* QLOpEnvFollower::getOpShortName() const
{
    return "Env Follower";
}

const char* QLOpEnvFollower::getOpDescription() const
{
    return "An implementation of a positive value asignal amplitude envelope follower, varying decay time.";
}

//==== life cycle ====

void QLOpEnvFollower::reset()
{
    QLOperator::reset();
    if (follower)
        follower->reset();
}

void QLOpEnvFollower::init(std::uint8_t state)
{
    QLOperator::init(state);
    follower.reset();
    if (state == 0)
        return;
    follower = std::make_unique<QLEnvFollower>();
    follower->init(state, engine != nullptr ? engine->sampleRate : 0.0);
    follower->setDecayFactor(attributes.decayRate);
}

void* QLOpEnvFollower::getStaticAttributes()
{
    return &attributes;
}

std::int32_t QLOpEnvFollower::getStaticAttributesSize() const
{
    return static_cast<std::int32_t>(sizeof(Attributes));
}

void QLOpEnvFollower::setFixedAttributeInfo(const void* record)
{
    copyRecord(&attributes, record, sizeof attributes);
    attributes.decayRate = wrapToRange(attributes.decayRate, kDecayRange);
    if (follower)
        follower->setDecayFactor(attributes.decayRate);
}

//==== ports ====

QLSmartPtr<QLString> QLOpEnvFollower::getPortLabel(QLIODIR dir, int port) const
{
    if (dir == QLIODIR_INPUT && port == kInSignal)
        return QLSmartPtr<QLString>(new QLString("Input Signal"));
    if (dir == QLIODIR_OUTPUT && port == kOutFollower)
        return QLSmartPtr<QLString>(new QLString("Output Follower Signal"));
    return QLSmartPtr<QLString>();
}

//==== attributes ====

QLIRange QLOpEnvFollower::getAttributeIntegerRange(int)
{
    return QLIRange(-1, 0);
}

int QLOpEnvFollower::getAttributeEnumCount(int)
{
    return 0;
}

double QLOpEnvFollower::getAttributeFloatValue(int a)
{
    return a == kAttrDecayRate ? attributes.decayRate : 0.0;
}

int QLOpEnvFollower::setAttributeContinuousValue(int a, double v)
{
    if (!acceptsContinuous(a, v))
        return kRefused;
    attributes.decayRate = v;
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== processing ====

void QLOpEnvFollower::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (nOut > kOutFollower && out != nullptr && frames > 0)
    {
        const double* signal = (in != nullptr && nIn > kInSignal) ? in[kInSignal] : nullptr;
        if (!follower)
            std::fill_n(out[kOutFollower], frames, 0.0);
        else if (signal != nullptr)
            follower->generateEnvelope(out[kOutFollower], signal, frames);
        else
            follower->generateEnvelope(out[kOutFollower], kSilence, std::min(frames, static_cast<int>(kBlockFrames)));
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

} // namespace quorlane
