#pragma once
// The envelope follower operator.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/QLEnvFollower.h"
#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Follows the amplitude of its input: the output jumps up to each sample's magnitude and falls
    by the decay rate (units per second) in between. No control input. The follower exists only
    between init(1) and init(0); before that the output is silence. */
class QLOpEnvFollower : public QLOperatorImpl<QLOpEnvFollower>
{
public:
    enum InPort
    {
        kInSignal,
        kInCount
    };
    enum OutPort
    {
        kOutFollower,
        kOutCount
    };
    enum Attribute
    {
        kAttrDecayRate,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x0D;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpEnvFollower";
    static constexpr const char* kShortName = "Env Follower";
    static constexpr const char* kDescription =
        "An implementation of a positive value asignal amplitude envelope follower, varying decay time.";
    static constexpr const char* kInputLabels[] = {"Input Signal"};
    static constexpr const char* kOutputLabels[] = {"Output Follower Signal"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kNull;
    static constexpr QLOperatorAnswers kAnswers{.enumCount = 0, .integerRangeStart = -1};

    /** The 'attr' record, stored byte for byte (8 bytes). */
    struct Attributes
    {
        double decayRate;   ///< fall per second, 0.005 to 10 (larger = longer)
    };
    static_assert(sizeof(Attributes) == 8 && offsetof(Attributes, decayRate) == 0, "the 'attr' record is a stored format");

    /** The default record: decay rate 0.5. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; 1 output, 1 input; no follower until init(1). From one 'op  ' chunk: the
        stored record whatever its version (a short 'attr' keeps the default bytes it does not
        cover), folded; 1 output, 1 input. Allocates. */
    explicit QLOpEnvFollower(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports and state; a follower of its own when the source has one. Allocates. */
    QLOpEnvFollower(const QLOpEnvFollower& other);
    ~QLOpEnvFollower() override;

    //==== life cycle (event thread) ====
    /** The base reset, then the follower's when there is one. Never allocates. */
    void reset() override;
    using QLOperator::init;
    /** The base init; frees the follower; with 1 makes a new one at the engine rate with the
        decay rate. Allocates. */
    void init(std::uint8_t state) override;
    /** Copies the 8-byte record, folds the decay rate into its range and hands it to the
        follower when there is one. Never allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== processing (audio thread; never allocates, never locks) ====
    /** Output 0 := the envelope of input 0; silence without a follower. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpEnvFollower>;
    Attributes attributes{};

    // owned DSP objects
    std::unique_ptr<QLEnvFollower> follower;   // made by init(1)
};

}   // namespace quorlane
