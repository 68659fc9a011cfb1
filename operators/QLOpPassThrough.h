#pragma once
// The pass-through operator.

#include <cstdint>

#include "operators/QLOperator.h"

namespace quorlane {

/** Copies its one input to its one output, scaled by the input's port scalar and by the
    variable mapped to it (looked up at init(1), read once per block and ramped across it).
    The patch reader also puts one in place of a layer's second output operator. Its
    class-name string is "QLOpWire"; patches know the class by its id. It has no record. */
class QLOpPassThrough : public QLOperator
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

    //==== construction and identity (event thread) ====
    /** 1 output, 1 input. Allocates. */
    explicit QLOpPassThrough(const QLRenderEngineAttributes* engine);
    /** From one 'op  ' chunk ('attr' is not read: the class has no record). Allocates. */
    QLOpPassThrough(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk);
    QLOpPassThrough(const QLOpPassThrough& other) = default;
    ~QLOpPassThrough() override;

    QLOperator* ptrCopy() const override;
    /** "QLOpWire". */
    const char* getClassName() const override;
    std::int32_t getClassId() const override;
    /** "Thru". */
    const char* getOpShortName() const override;
    const char* getOpDescription() const override;

    //==== life cycle (event thread) ====
    /** The control ramp restarts from 0. Never allocates. */
    void reset() override;
    using QLOperator::init;
    /** With 1 binds the control of the input's variable; then the base init. */
    void init(std::uint8_t state) override;

    //==== ports ====
    QLSmartPtr<QLString> getPortLabel(QLIODIR dir, int port) const override;
    /** 1 for every port. */
    std::uint8_t getUsesPortScalar(int port) override;
    /** 0: the operator has no enumeration. */
    int getAttributeEnumCount(int a) override;

    //==== processing (audio thread; never allocates, never locks) ====
    /** Output 0 := input 0 × the ramped gain; nIn below 1 gives silence. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    QLControlRecord control;
};

} // namespace quorlane
