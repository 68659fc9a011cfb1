#pragma once
// The pass-through operator.

#include <cstdint>

#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Copies its one input to its one output, scaled by the input's port scalar and by the
    variable mapped to it (looked up at init(1), read once per block and ramped across it).
    The patch reader also puts one in place of a layer's second output operator. Its
    class-name string is "QLOpWire"; patches know the class by its id. It has no record. */
class QLOpPassThrough : public QLOperatorImpl<QLOpPassThrough>
{
public:
    enum InPort
    {
        kInSignal,
        kInCount
    };
    enum OutPort
    {
        kOutSignal,
        kOutCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x0B;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpWire";
    static constexpr const char* kShortName = "Thru";
    static constexpr const char* kDescription = "An inactive operator, which simply copies its input to its output";
    static constexpr const char* kInputLabels[] = {"Input Signal"};
    static constexpr const char* kOutputLabels[] = {"Output Signal"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    static constexpr QLOperatorAnswers kAnswers{.portScalars = QLPortScalarUse::all(), .enumCount = 0};

    //==== construction and identity (event thread) ====
    /** 1 output, 1 input. From one 'op  ' chunk ('attr' is not read: the class has no record).
        Allocates. */
    explicit QLOpPassThrough(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    QLOpPassThrough(const QLOpPassThrough& other) = default;
    ~QLOpPassThrough() override;

    //==== life cycle (event thread) ====
    /** The control ramp restarts from 0. Never allocates. */
    void reset() override;
    using QLOperator::init;
    /** With 1 binds the control of the input's variable; then the base init. */
    void init(std::uint8_t state) override;

    //==== processing (audio thread; never allocates, never locks) ====
    /** Output 0 := input 0 × the ramped gain; nIn below 1 gives silence. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpPassThrough>;
    QLControlRecord control;
};

}   // namespace quorlane
