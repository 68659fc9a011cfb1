#pragma once
// The A/B cross-fading gate operator.

#include <cstddef>
#include <cstdint>

#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Cross-fades sample by sample between signal A and signal B by the balance input, times its
    port scalar and the variable mapped to it (read once per block). Only the fractional part
    f of the scaled balance counts: "Balanced at zero" gives A the weight (f + 1) / 2, so 0 is
    an equal mix and the balance runs from B (towards -1) to A (towards +1); "Balanced at
    Half" gives A the weight |f|, so 0 is B alone and 0.5 an equal mix. */
class QLOpGate : public QLOperatorImpl<QLOpGate>
{
public:
    enum InPort
    {
        kInSignalA,
        kInSignalB,
        kInBalance,
        kInCount
    };
    enum OutPort
    {
        kOutMix,
        kOutCount
    };
    enum Attribute
    {
        kAttrCenterMix,
        kAttrCount
    };
    /** Keys of the centre mix enumeration. */
    enum CenterMixKey : std::int32_t
    {
        kBalancedAtZero = 1,
        kBalancedAtHalf = 2
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x1A;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpGate";
    static constexpr const char* kShortName = "Gate";
    static constexpr const char* kDescription = "An A/B continuous signal gate.";
    static constexpr const char* kInputLabels[] = {"Signal A", "Signal B", "A/B Mix Balance"};
    static constexpr const char* kOutputLabels[] = {"Gate-mixed Signal"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    // Before 1.3.0 the record was not kept; such a gate starts balanced at zero.
    static constexpr std::int64_t kRecordSince = kVersion_1_3_0;
    /** The balance input uses its scalar; an index that is not the enumeration counts 0
        values and every integer value reads -1; the boolean setter answers 1 and changes
        nothing; the enumeration setter re-applies the record for such an index and answers 1. */
    static constexpr QLOperatorAnswers kAnswers{.portScalars = QLPortScalarUse::only({kInBalance}),
                                                .enumCount = 0,
                                                .integerValue = -1,
                                                .enumSetter = QLRESULT_OK,
                                                .booleanSetter = QLRESULT_OK};

    /** The 'attr' record, stored byte for byte (4 bytes; records from 1.3.0 on). */
    struct Attributes
    {
        std::int32_t centerMixKey;   ///< CenterMixKey, 1 or 2
    };
    static_assert(sizeof(Attributes) == 4 && offsetof(Attributes, centerMixKey) == 0,
                  "the 'attr' record is a stored format");

    /** The default record: balanced at zero. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; 1 output, 3 inputs. Never allocates beyond the node. From one 'op  '
        chunk: the stored record from version 1.3.0 on (a short 'attr' keeps the default bytes it
        does not cover); an older chunk's record is not read and the operator keeps the default
        record. 1 output, 3 inputs. */
    explicit QLOpGate(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    QLOpGate(const QLOpGate& other) = default;
    ~QLOpGate() override;

    //==== life cycle (event thread) ====
    /** Null changes nothing; otherwise copies the 4-byte record and folds the key into 1 to 2
        (below 1 gives 2, above 2 gives 1, the smallest int32 gives 1). Never allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== processing (audio thread; never allocates, never locks) ====
    /** Output 0 := (1 - e) × B + e × A per sample, e the weight of A given above. A balance
        that is not finite counts as 0; one of 2^52 or more, a whole number, likewise. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpGate>;
    Attributes attributes{};
};

}   // namespace quorlane
