#include "operators/QLOpMidiKeyIn.h"

#include <cmath>
#include <thread>

#include "dsp/QLLinearRamp.h"
#include "network/QLControlValue.h"

namespace quorlane {

namespace {

constexpr QLAttributeInfo kMidiKeyInAttributes[QLOpMidiKeyIn::kAttrCount] = {
    {"Key Transposition", "The detuning transposition for this node, in key key increments.", QLPARAM_INTEGER,
     -24.0, 48.0},
    {"Percussive Mode", "Percussive mode enable, for decaying velocity.", QLPARAM_BOOLEAN},
    {"Velocity Decay Rate", "Percussive mode velocity decay factor.", QLPARAM_CONTINUOUS, 0.0, 4.0},
    {"Rest Velocity Ratio", "Rest velocity as ratio of initial velocity.", QLPARAM_CONTINUOUS, 0.0, 4.0},
};

const QLIRange kTranspositionRange(-24, 48);
const QLFRange kRatioRange(0.0, 4.0);

// Smoothing of both outputs. Operators read from a chunk smooth a little faster than new
// ones; patches have always sounded that way.
constexpr double kDefaultSmoothing = ql_widenFloat(0.3f);
constexpr double kChunkSmoothing = ql_widenFloat(0.4f);

// The decay's base is e in single precision, as the stored decay rates were tuned against.
constexpr double kDecayBase = ql_widenFloat(2.7182817f);

constexpr double kConcertPitch = 440.0;   // Hz of key 69
constexpr int kConcertKey = 69;

}   // namespace

const QLOpMidiKeyIn::Attributes QLOpMidiKeyIn::kDefaultAttributes = {0.0, 0.0, 0, 0, {0, 0, 0}};

//==== note hand-over ====

QLOpMidiKeyIn::NoteHandOver::NoteHandOver(const NoteHandOver& other) noexcept
    : sequence(other.sequence.load(std::memory_order_acquire) & ~1U),
      onCount(other.onCount.load(std::memory_order_relaxed)),
      offCount(other.offCount.load(std::memory_order_relaxed)),
      offAfterOn(other.offAfterOn.load(std::memory_order_relaxed)),
      key(other.key.load(std::memory_order_relaxed)),
      velocity(other.velocity.load(std::memory_order_relaxed)),
      takenOnCount(other.takenOnCount),
      takenOffCount(other.takenOffCount)
{
}

void QLOpMidiKeyIn::NoteHandOver::post(int noteKey, double noteVelocity) noexcept
{
    // Claim the sequence: even to odd. Another writer holds it only for the stores below; the
    // acquire lets this writer see the counts the previous one left.
    std::uint32_t s = sequence.load(std::memory_order_relaxed);
    while ((s & 1U) != 0 || !sequence.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel))
    {
        std::this_thread::yield();
        s = sequence.load(std::memory_order_relaxed);
    }

    // Each field is stored with release, so a reader that sees a new field also sees the odd
    // sequence number when it checks again (a sequence lock without fences, which the thread
    // sanitizer can follow).
    if (noteVelocity > 0.0)
    {
        key.store(noteKey, std::memory_order_release);
        velocity.store(noteVelocity, std::memory_order_release);
        offAfterOn.store(false, std::memory_order_release);
        onCount.store(onCount.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    else
    {
        offAfterOn.store(true, std::memory_order_release);
        offCount.store(offCount.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    sequence.store(s + 2, std::memory_order_release);
}

QLOpMidiKeyIn::NoteHandOver::Taken QLOpMidiKeyIn::NoteHandOver::take() noexcept
{
    Taken taken;
    const std::uint32_t before = sequence.load(std::memory_order_acquire);
    if ((before & 1U) != 0)
        return taken;   // a writer is busy: its note reaches the next block
    // Acquire loads keep the second look at the sequence after every field read.
    const std::uint32_t ons = onCount.load(std::memory_order_acquire);
    const std::uint32_t offs = offCount.load(std::memory_order_acquire);
    const bool offLast = offAfterOn.load(std::memory_order_acquire);
    const std::int32_t storedKey = key.load(std::memory_order_acquire);
    const double storedVelocity = velocity.load(std::memory_order_acquire);
    if (sequence.load(std::memory_order_relaxed) != before)
        return taken;   // torn: try again at the next block

    taken.noteOn = ons != takenOnCount;
    const bool noteOff = offs != takenOffCount;
    taken.noteOffAfterOn = noteOff && (!taken.noteOn || offLast);
    taken.key = storedKey;
    taken.velocity = storedVelocity;
    takenOnCount = ons;
    takenOffCount = offs;
    return taken;
}

//==== construction and identity ====

QLOpMidiKeyIn::QLOpMidiKeyIn(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk),
      pitchSmoother(std::make_unique<QLSignalSmoother>()),
      velocitySmoother(std::make_unique<QLSignalSmoother>())
{
    setAttributeTable(kMidiKeyInAttributes, kAttrCount);
    loadRecord(chunk);
    const double smoothing = chunk ? kChunkSmoothing : kDefaultSmoothing;
    pitchSmoother->setSmoothingFactor(smoothing);
    velocitySmoother->setSmoothingFactor(smoothing);
    setPortCounts(kOutCount, kInCount);
}

QLOpMidiKeyIn::QLOpMidiKeyIn(const QLOpMidiKeyIn& other)
    : QLOperatorImpl(other),
      attributes(other.attributes),
      blockTimeStep(other.blockTimeStep),
      pitchSmoother(cloneOwned(other.pitchSmoother)),
      velocitySmoother(cloneOwned(other.velocitySmoother)),
      notes(other.notes),
      pitch(other.pitch),
      previousPitch(other.previousPitch),
      velocity(other.velocity),
      velocityTarget(other.velocityTarget),
      previousVelocityTarget(other.previousVelocityTarget),
      restLevel(other.restLevel),
      elapsed(other.elapsed),
      pitchControl(other.pitchControl)
{
}

QLOpMidiKeyIn::~QLOpMidiKeyIn() = default;

//==== life cycle ====

void QLOpMidiKeyIn::clearRunningState() noexcept
{
    pitch = 0.0;
    previousPitch = 0.0;
    restLevel = 0.0;
    velocityTarget = 0.0;
    previousVelocityTarget = 0.0;
    elapsed = 0.0;
}

void QLOpMidiKeyIn::reset()
{
    QLOperator::reset();
    clearRunningState();
}

void QLOpMidiKeyIn::clearSmoothing() noexcept
{
    reset();
    pitchSmoother->reset();
    velocitySmoother->reset();
    velocity = 0.0;
}

void QLOpMidiKeyIn::init(std::uint8_t state)
{
    QLOperator::init(state);
    clearRunningState();
    const double rate = engine != nullptr ? engine->sampleRate : 0.0;
    blockTimeStep = rate > 0.0 ? kBlockFrames / rate : 0.0;
}

void QLOpMidiKeyIn::setFixedAttributeInfo(const void* record)
{
    setFixedAttributeInfo_v093(record);
}

void QLOpMidiKeyIn::setFixedAttributeInfo_v093(const void* record)
{
    copyRecord(&attributes, record, sizeof attributes);
    attributes.transposition = wrapToRange(attributes.transposition, kTranspositionRange);
    attributes.decayRate = wrapToRange(attributes.decayRate, kRatioRange);
    attributes.restRatio = wrapToRange(attributes.restRatio, kRatioRange);
    restLevel = attributes.restRatio * velocity;
}

//==== attributes ====

int QLOpMidiKeyIn::getAttributeIntegerValue(int a)
{
    return a == kAttrTransposition ? attributes.transposition : 0;
}

double QLOpMidiKeyIn::getAttributeFloatValue(int a)
{
    if (a == kAttrDecayRate)
        return attributes.decayRate;
    if (a == kAttrRestRatio)
        return attributes.restRatio;
    return 0.0;
}

std::uint8_t QLOpMidiKeyIn::getAttributeBooleanValue(int a)
{
    return a == kAttrPercussive ? attributes.percussive : 0;
}

int QLOpMidiKeyIn::setAttributeIntegerValue(int a, int v)
{
    if (!acceptsInteger(a, v))
        return kRefused;
    attributes.transposition = v;
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

int QLOpMidiKeyIn::setAttributeContinuousValue(int a, double v)
{
    if (!acceptsContinuous(a, v))
        return kRefused;
    if (a == kAttrDecayRate)
        attributes.decayRate = v;
    else
        attributes.restRatio = v;
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

int QLOpMidiKeyIn::setAttributeBooleanValue(int a, std::uint8_t v)
{
    if (a != kAttrPercussive)
        return kRefused;
    attributes.percussive = v;
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== voice hooks ====

void QLOpMidiKeyIn::setActivePartIdentifier(int key, double noteVelocity)
{
    notes.post(key, noteVelocity);
}

void QLOpMidiKeyIn::setPitchControlValue(QLControlValue* control)
{
    pitchControl.control = control;
}

void QLOpMidiKeyIn::applyNoteOn(int key, double noteVelocity) noexcept
{
    std::int64_t k = static_cast<std::int64_t>(key) + attributes.transposition;
    if (k <= 0)
        k = 1;
    // The exponent in single precision: pitches match those patches were made with.
    const float exponent = static_cast<float>(k - kConcertKey) / 12.0f;
    pitch = kConcertPitch * std::exp2(static_cast<double>(exponent));
    velocity = noteVelocity;
    velocityTarget = noteVelocity;
    restLevel = noteVelocity * attributes.restRatio;
    elapsed = 0.0;
}

void QLOpMidiKeyIn::applyNoteOff() noexcept
{
    if (attributes.percussive != 0)
        return;   // the decay runs on
    pitch = 0.0;
    velocityTarget = 0.0;
    elapsed = 0.0;
}

//==== processing ====

void QLOpMidiKeyIn::writeSmoothed(double* block, int port, const QLIndexedRamp& ramp, int frames,
                                  QLSignalSmoother& smoother) noexcept
{
    // A flat ramp of a finite value gives start + 0 in every sample; a smoother that holds at it
    // then gives its state in every sample and keeps it.
    if (ramp.step == 0.0 && std::isfinite(ramp.start) && smoother.holdsAt(ramp.at(0)))
    {
        fillUniform(port, block, frames, smoother.getValue());
        return;
    }
    for (int i = 0; i < frames; ++i)
        block[i] = ramp.at(i);
    smoother.filterInPlace(block, frames);
}

void QLOpMidiKeyIn::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    const NoteHandOver::Taken taken = notes.take();
    if (taken.noteOn)
        applyNoteOn(taken.key, taken.velocity);
    if (taken.noteOffAfterOn)
        applyNoteOff();

    // Bend: a control value of 0.5 leaves the pitch alone; 0 and 1 are an octave down and up.
    double bendPrevious = 1.0;
    double bendCurrent = 1.0;
    if (pitchControl.control != nullptr)
    {
        pitchControl.advance();
        bendPrevious = std::exp2(2.0 * pitchControl.prevValue - 1.0);
        bendCurrent = std::exp2(2.0 * pitchControl.currValue - 1.0);
    }

    double pitchStart = bendPrevious * previousPitch;
    double pitchEnd = bendCurrent * pitch;
    if (attributes.percussive != 0)
    {
        velocityTarget = velocity * std::pow(kDecayBase, -attributes.decayRate * elapsed) + restLevel;
        elapsed += blockTimeStep;
        pitchStart = pitch;
        pitchEnd = pitch;
    }

    if (out != nullptr && frames > 0)
    {
        if (nOut > kOutPitch)
            writeSmoothed(out[kOutPitch], kOutPitch, QLIndexedRamp::across(pitchStart, pitchEnd, frames), frames,
                          *pitchSmoother);
        if (nOut > kOutVelocity)
            writeSmoothed(out[kOutVelocity], kOutVelocity,
                          QLIndexedRamp::across(previousVelocityTarget, velocityTarget, frames), frames,
                          *velocitySmoother);
    }

    previousPitch = pitch;
    previousVelocityTarget = velocityTarget;
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
