#pragma once
// The constant source operator.

#include <cstddef>
#include <cstdint>

#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Writes one constant value into every sample of its output. It has no inputs. */
class QLOpConstantPcm : public QLOperatorImpl<QLOpConstantPcm>
{
public:
    enum InPort
    {
        kInCount = 0
    };
    enum OutPort
    {
        kOutValue,
        kOutCount
    };
    enum Attribute
    {
        kAttrValue,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x02;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpConstantPcm";
    static constexpr const char* kShortName = "Constant";
    static constexpr const char* kDescription = "Generation of a constant, unvarying value.";
    static constexpr const char* kOutputLabels[] = {"Output Value"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    static constexpr QLOperatorAnswers kAnswers{.integerRangeStart = -1};

    /** The 'attr' record, stored byte for byte (8 bytes). */
    struct Attributes
    {
        double value;   ///< the output value, 0.0 to 32768.0
    };
    static_assert(sizeof(Attributes) == 8 && offsetof(Attributes, value) == 0, "the 'attr' record is a stored format");

    /** The default record: value 1.0. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; 1 output, no inputs. From one 'op  ' chunk: the stored record (a
        short 'attr' keeps the default bytes it does not cover), folded; 1 output, no inputs.
        Allocates. */
    explicit QLOpConstantPcm(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    QLOpConstantPcm(const QLOpConstantPcm& other) = default;
    ~QLOpConstantPcm() override;

    //==== life cycle (event thread) ====
    /** Copies the 8-byte record and folds the value into 0 to 32768 (40000 gives 7232, -1 gives
        32767). Never allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== attributes (event thread) ====
    double getAttributeFloatValue(int a) override;
    /** Takes 0 <= v < 32768 for attribute 0; 17 otherwise. */
    int setAttributeContinuousValue(int a, double v) override;

    //==== processing (audio thread; never allocates, never locks) ====
    /** Every sample of output 0 := the value (written again only when it changed), a uniform
        block. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpConstantPcm>;
    Attributes attributes{};
};

}   // namespace quorlane
