#pragma once
// The part the two mixing operators (sum and product) share: an input count kept in the record
// and set through the ports, and one ramped control record per input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** The base of an operator class Derived whose inputs, 1 to 16, are counted by its record and
    set through setPortCount; each input is scaled by its port scalar and by the variable mapped
    to it, bound at init, read once per block and ramped across it (inputGain). Besides what
    QLOperatorImpl reads, it answers from Derived's static members:
    - `kInputLabelPrefix`: input i is labelled prefix, i and a blank (the trailing blank is the
      text users have always seen);
    - `kMaxSettableInputs`: the most inputs setPortCount takes;
    - `kUnbindsAtStop`: true where init(0) unbinds the control records; otherwise every init
      binds them, whatever the state.

    Threads as QLOperator: processIO (and inputGain) on the audio thread, the rest on the
    engine's event thread. */
template <class Derived>
class QLVariableInputOperator : public QLOperatorImpl<Derived>
{
public:
    /** The most inputs a record counts, and the control records. */
    static constexpr int kMaxInputs = 16;

    /** The 'attr' record, stored byte for byte (4 bytes). */
    struct Attributes
    {
        std::int32_t inputCount;   ///< number of input ports, 1 to 16
    };
    static_assert(sizeof(Attributes) == 4 && offsetof(Attributes, inputCount) == 0,
                  "the 'attr' record is a stored format");

    /** The default record: one input. */
    static constexpr Attributes kDefaultAttributes{1};

    //==== life cycle (event thread) ====
    /** Control ramps restart from 0. Never allocates. */
    void reset() override
    {
        for (QLControlRecord& record : controls)
            record.clearValues();
        QLOperator::reset();
    }
    using QLOperator::init;
    /** Binds control record i to the variable mapped to input i (with kUnbindsAtStop, only on
        1, and 0 unbinds them all), then the base init. Never allocates. */
    void init(std::uint8_t state) override
    {
        for (int i = 0; i < kMaxInputs; ++i)
        {
            const bool bound = state != 0 || !Derived::kUnbindsAtStop;
            controls[static_cast<std::size_t>(i)].control =
                bound ? this->getVariableControl(this->getInputPortParamNum(i)) : nullptr;
        }
        QLOperator::init(state);
    }
    /** Copies the 4-byte record (null keeps it) and folds the input count into 1 to 16 (0 gives
        15, 17 gives 2, -14 gives 16); a changed count resizes the inputs. Allocates when the
        inputs grow. */
    void setFixedAttributeInfo(const void* record) override
    {
        const std::int32_t previous = attributes.inputCount;
        this->copyRecord(&attributes, record, sizeof attributes);
        attributes.inputCount = wrapToRange(attributes.inputCount, QLIRange(1, kMaxInputs - 1));
        if (attributes.inputCount != previous)
            QLNetNode::setPortCount(QLIODIR_INPUT, attributes.inputCount);
    }

    //==== ports ====
    /** Input i below the count: the prefix, i and a blank; otherwise the class's labels.
        Allocates. */
    QLSmartPtr<QLString> getPortLabel(QLIODIR dir, int port) const override
    {
        if (dir == QLIODIR_INPUT && port >= 0 && port < attributes.inputCount)
        {
            char label[48];
            std::snprintf(label, sizeof label, "%s%d ", Derived::kInputLabelPrefix, port);
            return this->portLabel(label);
        }
        return QLOperatorImpl<Derived>::getPortLabel(dir, port);
    }
    /** Input side only: takes 1 to kMaxSettableInputs inputs other than the current count,
        storing the count in the record too, and answers 1; answers 0 and changes nothing
        otherwise. Allocates when the inputs grow. */
    int setPortCount(QLIODIR dir, int n) override
    {
        if (dir != QLIODIR_INPUT || n < 1 || n > Derived::kMaxSettableInputs || n == this->getPortCount(QLIODIR_INPUT))
            return 0;
        attributes.inputCount = n;
        QLNetNode::setPortCount(QLIODIR_INPUT, n);
        return 1;
    }
    /** Input side: 1 while the input count is below 16. */
    std::uint8_t getPortCountMalleable(QLIODIR dir) override
    {
        return (dir == QLIODIR_INPUT && attributes.inputCount < kMaxInputs) ? 1 : 0;
    }

protected:
    /** The base's construction (from one 'op  ' chunk when chunk is not null). Derived's
        constructor then reads the record (loadRecord) and sets its outputs and the record's
        input count, as every class does: the record is Derived's to read only once Derived
        exists. */
    QLVariableInputOperator(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk)
        : QLOperatorImpl<Derived>(engine, chunk)
    {}
    /** Same record, ports and control records (records of its own). */
    QLVariableInputOperator(const QLVariableInputOperator& other) = default;

    /** Input i's gain for this block: its port scalar times its control record's previous and
        current value (rampedControlGain), i below 16. Audio thread. Never allocates. */
    QLOperator::GainRamp inputGain(int i) noexcept
    {
        return this->rampedControlGain(i, controls[static_cast<std::size_t>(i)]);
    }

    Attributes attributes{};

private:
    friend class QLOperatorImpl<Derived>;

    std::array<QLControlRecord, kMaxInputs> controls{};   // running state
};

}   // namespace quorlane
