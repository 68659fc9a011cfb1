#pragma once
// The attack-decay-sustain-release envelope operator.

#include <cstddef>
#include <cstdint>

#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** A level-triggered ADSR envelope, computed sample by sample by the operator itself. The trigger
    input is a control input without port scalar: its first sample's magnitude times the value
    of its variable (1 without one) starts the attack when above the trigger threshold, from
    idle or during the release, and starts the release when below 0.01 during attack, decay or
    sustain. Output 1 is the envelope, output 0 the signal input times it. A note rises by
    exactly 1.0 over the attack, falls to the sustain ratio over the decay, holds, and on
    release falls linearly to 0. A trigger during the release starts the attack from the level
    reached, rising at the attack's rate to the peak of 1.0 (not by a whole 1.0 on top of it),
    so the decay and sustain that follow are those of a note started from silence. */
class QLOpAdsrEnvelope : public QLOperatorImpl<QLOpAdsrEnvelope>
{
public:
    enum InPort
    {
        kInSignal,
        kInTrigger,
        kInCount
    };
    enum OutPort
    {
        kOutScaled,
        kOutEnvelope,
        kOutCount
    };
    enum Attribute
    {
        kAttrAttack,
        kAttrDecay,
        kAttrRelease,
        kAttrSustain,
        kAttrThreshold,
        kAttrCount
    };
    /** Where the envelope stands. */
    enum Stage : std::int32_t
    {
        kStageIdle,
        kStageAttack,
        kStageDecay,
        kStageSustain,
        kStageRelease
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x01;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpAdsrEnvelope";
    static constexpr const char* kShortName = "ADSR-Env";
    static constexpr const char* kDescription =
        "A signal-triggered ADSR envelope generator/filter with attack, decay, sustain, release parts.";
    static constexpr const char* kInputLabels[] = {"Input Signal", "Trigger Signal"};
    static constexpr const char* kOutputLabels[] = {"Output Scaled", "Output Envelope"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kNull;
    static constexpr QLOperatorAnswers kAnswers{.enumCount = 0, .integerRangeStart = -1};

    /** The 'attr' record, stored byte for byte (40 bytes). */
    struct Attributes
    {
        double attack;      ///< seconds, 0.001 to 2.0
        double decay;       ///< seconds, 0.001 to 2.0
        double release;     ///< seconds, 0.001 to 15.0
        double sustain;     ///< level held after the decay, as a ratio of the peak, 0.01 to 0.999
        double threshold;   ///< trigger level that starts the attack, 0.01 to 0.999; never folded
    };
    static_assert(sizeof(Attributes) == 40 && offsetof(Attributes, attack) == 0 && offsetof(Attributes, decay) == 8
                      && offsetof(Attributes, release) == 16 && offsetof(Attributes, sustain) == 24
                      && offsetof(Attributes, threshold) == 32,
                  "the 'attr' record is a stored format");

    /** The default record: attack 0.02 s, decay 0.1 s, release 0.5 s, sustain 0.5, threshold 0.6
        (0.02, 0.1 and 0.6 in single precision). */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; 2 outputs, 2 inputs; idle. From one 'op  ' chunk: the stored record
        whatever its version (a short 'attr' keeps the default bytes it does not cover), folded; 2
        outputs, 2 inputs; idle. Allocates. */
    explicit QLOpAdsrEnvelope(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    QLOpAdsrEnvelope(const QLOpAdsrEnvelope& other) = default;
    ~QLOpAdsrEnvelope() override;

    //==== life cycle (event thread) ====
    /** Level 0, idle, position 0; lengths and steps stay. Never allocates. */
    void reset() override;
    using QLOperator::init;
    /** The base init, then as reset. Never allocates. */
    void init(std::uint8_t state) override;
    /** Copies the 40-byte record, folds attack, decay, release and sustain into their ranges
        (the threshold is used as stored), then derives at the engine rate the stage lengths in
        samples, trunc(seconds x rate), and the steps: 1 / attack, (1 - sustain) / decay and
        1 / release. Level, stage and position stay. Never allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== attributes (event thread) ====
    /** The record's field for attributes 0 to 4, else 0.0. */
    double getAttributeFloatValue(int a) override;
    /** Takes start <= v < end of the attribute's range and re-applies the record. */
    int setAttributeContinuousValue(int a, double v) override;

    //==== read-back of the running state (owner) ====
    Stage getStage() const noexcept { return stage; }
    double getLevel() const noexcept { return level; }
    /** Stage lengths in samples. */
    std::int32_t getAttackSamples() const noexcept { return attackSamples; }
    std::int32_t getDecaySamples() const noexcept { return decaySamples; }
    std::int32_t getReleaseSamples() const noexcept { return releaseSamples; }

    //==== processing (audio thread; never allocates, never locks) ====
    /** Decides the stage from the trigger at the block start, writes the envelope into output 1
        and the signal times it into output 0. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpAdsrEnvelope>;
    void writeEnvelope(double* envelope, int frames) noexcept;
    /** Enters the attack at the block start: from idle, the whole attack; from a release that
        still sounds, what is left of the rise to 1.0 at the attack's rate. */
    void startAttack() noexcept;

    Attributes attributes{};

    // derived state
    std::int32_t attackSamples = 0;
    std::int32_t decaySamples = 0;
    std::int32_t releaseSamples = 0;
    double attackStep = 0.0;
    double decayStep = 0.0;
    double releaseStep = 0.0;

    // running state
    double level = 0.0;
    Stage stage = kStageIdle;
    std::int32_t position = 0;    // samples into the stage
    bool retriggered = false;     // the attack under way started from a sounding release
    double retriggerStep = 0.0;   // its step per sample, which ends it at 1.0
};

}   // namespace quorlane
