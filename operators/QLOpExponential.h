#pragma once
// The exponential envelope operator.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/QLExponentialPulse.h"
#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** A triggered exponential attack/release pulse. The trigger input is read as a whole block:
    its largest magnitude times its port scalar and its variable (each left out when absent)
    triggers the pulse when at or above the threshold, again in every block it stays there.
    Output 1 is the envelope, output 0 the signal input times it. Every attribute change rebuilds
    the pulse at rest. */
class QLOpExponential : public QLOperatorImpl<QLOpExponential>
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
        kOutModulated,
        kOutEnvelope,
        kOutCount
    };
    enum Attribute
    {
        kAttrAttackVelocity,
        kAttrDecayVelocity,
        kAttrFullOn,
        kAttrFullOff,
        kAttrAttackDuration,
        kAttrReleaseDuration,
        kAttrThreshold,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x10;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpExponential";
    static constexpr const char* kShortName = "Exp-Env";
    static constexpr const char* kDescription = "An exponential envelope generator/filter.";
    static constexpr const char* kInputLabels[] = {"Input Modulated Signal", "Input Trigger Signal"};
    static constexpr const char* kOutputLabels[] = {"Output Modulated Signal", "Output Exponential Envelope"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kNull;
    static constexpr QLOperatorAnswers kAnswers{.enumCount = 0, .integerRangeStart = -1};

    /** The 'attr' record, stored byte for byte (56 bytes). */
    struct Attributes
    {
        double attackVelocity;    ///< power of the attack curve, -10 to 10
        double decayVelocity;     ///< curve of the release, -10 to 10
        double fullOn;            ///< level at the end of the attack, -1 to 1
        double fullOff;           ///< level at rest, -1 to 1
        double attackDuration;    ///< seconds, 0.01 to 5
        double releaseDuration;   ///< seconds, 0.01 to 5
        double threshold;         ///< trigger level, 0.25 to 0.999
    };
    static_assert(sizeof(Attributes) == 56 && offsetof(Attributes, attackVelocity) == 0
                      && offsetof(Attributes, decayVelocity) == 8 && offsetof(Attributes, fullOn) == 16
                      && offsetof(Attributes, fullOff) == 24 && offsetof(Attributes, attackDuration) == 32
                      && offsetof(Attributes, releaseDuration) == 40 && offsetof(Attributes, threshold) == 48,
                  "the 'attr' record is a stored format");

    /** The default record: velocities 0.5, full on 1, full off 0, attack 0.05 s, release 1.5 s,
        threshold 0.9 (0.05 and 0.9 in single precision). */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; 2 outputs, 2 inputs. From one 'op  ' chunk: the stored record whatever
        its version (a short 'attr' keeps the default bytes it does not cover), folded; 2 outputs, 2
        inputs. Allocates. */
    explicit QLOpExponential(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports and pulse state: a pulse of its own that goes on where the source's
        stands. Allocates. */
    QLOpExponential(const QLOpExponential& other);
    ~QLOpExponential() override;

    //==== life cycle (event thread) ====
    /** The base reset, then the pulse's: at rest. Never allocates. */
    void reset() override;
    using QLOperator::init;
    /** The base init, then the pulse's init (at rest). Never allocates. */
    void init(std::uint8_t state) override;
    /** Copies the 56-byte record, folds all seven fields into their ranges and rebuilds the
        pulse from them at the engine rate (lengths trunc(seconds x rate), starting from the
        threshold until its reset puts it at rest), reset and initialised with the operator's
        init state: a sounding pulse falls silent until the next trigger. Allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== processing (audio thread; never allocates, never locks) ====
    /** Triggers on the trigger block's peak, writes the pulse into output 1 and the signal times
        it into output 0. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpExponential>;
    Attributes attributes{};

    // owned DSP objects
    std::unique_ptr<QLExponentialPulse> pulse;   // rebuilt whenever the record is applied
};

}   // namespace quorlane
