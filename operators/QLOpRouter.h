#pragma once
// The sixteen-way signal router operator.

#include <cstddef>
#include <cstdint>

#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Sends its signal input to one of 16 outputs; the others are silent. The X address picks
    one of four sets of four outputs, the Y address the output within the set: output
    4 × (trunc(|X| / stride step) mod 4) + (trunc(|Y| / offset step) mod 4). Both addresses are
    control inputs read from the first sample of the block, times their port scalars and
    variables. When the chosen output changes, the signal cross-fades linearly from the old
    output to the new one over the maximum change time scaled by the interval input (its first
    sample times its variable, no scalar, held to 0.01 to 1); no new choice is taken until the
    fade ends. Routes and fade survive init and reset. */
class QLOpRouter : public QLOperatorImpl<QLOpRouter>
{
public:
    enum InPort
    {
        kInSignal,
        kInAddressX,
        kInAddressY,
        kInInterval,
        kInCount
    };
    /** Output i carries routed output i div 4 - i mod 4. */
    enum OutPort
    {
        kOutFirst = 0,
        kOutCount = 16
    };
    enum Attribute
    {
        kAttrMaxChangeTime,
        kAttrStride,
        kAttrOffset,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x18;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpRouter";
    static constexpr const char* kShortName = "Router";
    static constexpr const char* kDescription = "A multi-output signal router.";
    static constexpr const char* kInputLabels[] = {"Input Signal", "Route Address X", "Route Address Y",
                                                   "Interval Scalar"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    /** The two address inputs use their scalars; an index other than the change time has the
        integer range start -1, span 0 and reads -1 as an integer. */
    static constexpr QLOperatorAnswers kAnswers{.portScalars = QLPortScalarUse::only({kInAddressX, kInAddressY}),
                                                .enumCount = 0,
                                                .integerRangeStart = -1,
                                                .integerValue = -1};

    /** The 'attr' record, stored byte for byte (12 bytes). */
    struct Attributes
    {
        std::int32_t maxChangeTime;    ///< longest transition, milliseconds, 10 to 10000
        std::int32_t strideFraction;   ///< v⁴ × 2147483647 for the stride value v (not folded)
        std::int32_t offsetFraction;   ///< v⁴ × 2147483647 for the offset value v (not folded)
    };
    static_assert(sizeof(Attributes) == 12 && offsetof(Attributes, maxChangeTime) == 0
                      && offsetof(Attributes, strideFraction) == 4 && offsetof(Attributes, offsetFraction) == 8,
                  "the 'attr' record is a stored format");

    /** The default record: 100 ms, both fractions 1 (steps of 0.5). */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; route 0, no transition; 16 outputs, 4 inputs. From one 'op  ' chunk: as
        above with the stored record (a short 'attr' keeps the default bytes it does not cover). */
    explicit QLOpRouter(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports, routes and transition. */
    QLOpRouter(const QLOpRouter& other) = default;
    ~QLOpRouter() override;

    //==== life cycle (event thread) ====
    /** Copies the 12-byte record (null keeps it), derives both steps as 1 / (fraction + 1),
        folds the maximum change time into 10 to 10000 (9 gives 9999, 20000 gives 20), takes
        the maximum change in samples and shortens a running transition to it. Never allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== ports ====
    /** Inputs by the table; output i: "Routed Output #" i div 4 " - " i mod 4, for any i. */
    QLSmartPtr<QLString> getPortLabel(QLIODIR dir, int port) const override;

    //==== attributes (event thread) ====
    /** Attributes 1 and 2: (fraction / 2147483647)^0.25; 0 otherwise. */
    double getAttributeFloatValue(int a) override;
    /** Stride or offset: takes 0.01 to below 1 and stores trunc(v⁴ × 2147483647). */
    int setAttributeContinuousValue(int a, double v) override;

    //==== processing (audio thread; never allocates, never locks) ====
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

    /** The output that carries the signal. */
    std::int32_t getCurrentRoute() const noexcept { return currentRoute; }
    /** The output being faded out during a transition. */
    std::int32_t getPreviousRoute() const noexcept { return previousRoute; }
    /** Samples left of the running transition; 0 when none runs. */
    std::int32_t getRemainingTransition() const noexcept { return remaining; }
    /** The maximum change time in samples. */
    std::int32_t getMaxChangeSamples() const noexcept { return maxChangeSamples; }
    double getStrideStep() const noexcept { return strideStep; }
    double getOffsetStep() const noexcept { return offsetStep; }

private:
    friend class QLOperatorImpl<QLOpRouter>;
    /** The output the addresses of this block choose. */
    std::int32_t chooseRoute(int nIn, const double* const* in) const noexcept;
    /** The interval input's scale of the transition, 0.01 to 1. */
    double intervalScale(int nIn, const double* const* in) const noexcept;

    Attributes attributes{};

    // derived state
    double strideStep = 0.5;
    double offsetStep = 0.5;
    std::int32_t maxChangeSamples = 0;

    // running state
    std::int32_t currentRoute = 0;
    std::int32_t previousRoute = 0;
    std::int32_t remaining = 0;
    double transitionStep = 0.0;
    double fadeGain = 1.0;
};

}   // namespace quorlane
