#pragma once
// The smoother operator.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/QLSignalSmoother.h"
#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** A one-pole low-pass smoother of its signal input. The smoothing factor input is a control
    input (first sample × port scalar × its variable, once per block): centred at zero it maps
    -1 to 1 onto a smoothing amount of 0 to 1, centred at half it is taken as it is; the amount e
    gives the per-sample factor (1 - e)^5, so 0 passes the signal and values near 1 hold it. */
class QLOpSmoother : public QLOperatorImpl<QLOpSmoother>
{
public:
    enum InPort
    {
        kInSignal,
        kInFactor,
        kInCount
    };
    enum OutPort
    {
        kOutSignal,
        kOutCount
    };
    enum Attribute
    {
        kAttrCenter,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x1B;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpSmoother";
    static constexpr const char* kShortName = "Smoother";
    static constexpr const char* kDescription = "Lowpass signal smoother";
    static constexpr const char* kInputLabels[] = {"Input Signal", "Smoothing Factor"};
    static constexpr const char* kOutputLabels[] = {"Smoother Signal"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    /** Only the factor input uses its scalar; every integer value reads -1; the boolean setter
        answers 1 and changes nothing. */
    static constexpr QLOperatorAnswers kAnswers{.portScalars = QLPortScalarUse::only({kInFactor}),
                                                .enumCount = 0,
                                                .integerValue = -1,
                                                .booleanSetter = QLRESULT_OK};
    // Before 1.3.0 the record meant something else; such an operator starts from the defaults.
    static constexpr std::int64_t kRecordSince = kVersion_1_3_0;

    /** Where the factor input is centred: the enumeration's keys. */
    enum CenterKey : std::int32_t
    {
        kCenterAtZero = 1,
        kCenterAtHalf = 2
    };

    /** The 'attr' record, stored byte for byte (4 bytes; records from 1.3.0 on). */
    struct Attributes
    {
        std::int32_t centerKey;   ///< CenterKey, 1 or 2
    };
    static_assert(sizeof(Attributes) == 4 && offsetof(Attributes, centerKey) == 0,
                  "the 'attr' record is a stored format");

    /** The default record: centred at half. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; 1 output, 2 inputs; no smoother until init(1). From one 'op  ' chunk:
        the stored record from version 1.3.0 on (a short 'attr' keeps the default bytes it does not
        cover); an older chunk's record is not read and the operator takes the default record. 1
        output, 2 inputs. Allocates. */
    explicit QLOpSmoother(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports and state; a smoother of its own. Allocates. */
    QLOpSmoother(const QLOpSmoother& other);
    ~QLOpSmoother() override;

    //==== life cycle (event thread) ====
    /** The smoother's state back to 0 (when there is one). Never allocates. */
    void reset() override;
    using QLOperator::init;
    /** The base init; frees the smoother and with 1 makes a new one. Allocates. */
    void init(std::uint8_t state) override;
    /** Null does nothing; otherwise copies the 4-byte record and folds the key into 1 to 2
        (0 or less gives 2, 3 or more gives 1, the smallest int32 gives 1). Never allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== processing (audio thread; never allocates, never locks) ====
    /** Output 0 := input 0 smoothed with the factor the factor input gives for this block.
        Before init(1) writes silence. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpSmoother>;
    Attributes attributes{};

    // owned DSP objects
    std::unique_ptr<QLSignalSmoother> smoother;   // made by init(1)
};

}   // namespace quorlane
