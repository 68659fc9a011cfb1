/*
 * Runs an envelope follower over its single input and writes the result to its single output, with
 * one decay-rate attribute. Construction installs the attribute table, loads the stored record and
 * sets the port counts. init() discards any follower and builds a new one only for a nonzero
 * state, and setFixedAttributeInfo() passes the decay rate to that follower. processIO() writes
 * silence until a follower exists.
 */
#include "operators/QLOpEnvFollower.h"

#include <algorithm>

namespace quorlane {

namespace {

// The decay range runs from the single-precision 0.005 to exactly 10, since the span is 10 minus
// this start.
constexpr double kDecayStart = ql_widenFloat(0.005f);

// "asignal" is the text users have always seen.
constexpr QLAttributeInfo kEnvFollowerAttributes[QLOpEnvFollower::kAttrCount] = {
    {ql_field<&QLOpEnvFollower::Attributes::decayRate>, "Decay Rate",
     "A decay factor for following envelope (larger = longer).", QLPARAM_CONTINUOUS, kDecayStart, 10.0 - kDecayStart,
     nullptr, 0, true, kDecayStart},
};

}   // namespace

const QLOpEnvFollower::Attributes QLOpEnvFollower::kDefaultAttributes = {0.5};

//==== construction and identity ====

QLOpEnvFollower::QLOpEnvFollower(const QLRenderEngineAttributes* engineAttributes,
                                 const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kEnvFollowerAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpEnvFollower::QLOpEnvFollower(const QLOpEnvFollower& other)
    : QLOperatorImpl(other), attributes(other.attributes), follower(cloneOwned(other.follower))
{
}

QLOpEnvFollower::~QLOpEnvFollower() = default;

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
    // Every init frees the follower, so after init(0) processIO writes silence.
    follower.reset();
    if (state == 0)
        return;
    follower = std::make_unique<QLEnvFollower>();
    // Without an engine the follower is initialised at rate 0.
    follower->init(state, engine != nullptr ? engine->sampleRate : 0.0);
    follower->setDecayFactor(attributes.decayRate);
}

void QLOpEnvFollower::setFixedAttributeInfo(const void* record)
{
    applyRecord(record);
    // Without a follower the new rate is kept in the record and picked up by the next init(1).
    if (follower)
        follower->setDecayFactor(attributes.decayRate);
}

//==== processing ====

void QLOpEnvFollower::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (nOut > kOutFollower && out != nullptr && frames > 0)
    {
        // A null input array or too few inputs counts as a missing signal.
        const double* signal = (in != nullptr && nIn > kInSignal) ? in[kInSignal] : nullptr;
        if (!follower)
            std::fill_n(out[kOutFollower], frames, 0.0);
        else if (signal != nullptr)
            follower->generateEnvelope(out[kOutFollower], signal, frames);
        else
            follower->generateEnvelope(out[kOutFollower], kSilence, std::min(frames, static_cast<int>(kBlockFrames)));
    }
    // The base processIO runs even when the guard above skipped the output.
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
