#pragma once
// The sample-and-hold operator.

#include <cstddef>
#include <cstdint>

#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Captures its signal input on each rising edge of the trigger input (the first sample at
    0.5 or above after one below) and glides its output towards the captured value by 0.1 of
    the gap per sample; an output that became NaN or infinite takes the held value at once
    instead of gliding. No port scalar or variable is applied. */
class QLOpSampleHold : public QLOperatorImpl<QLOpSampleHold>
{
public:
    enum InPort
    {
        kInCapture,
        kInTrigger,
        kInCount
    };
    enum OutPort
    {
        kOutHold,
        kOutCount
    };
    enum Attribute
    {
        kAttrDampingType,   ///< described, not offered
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x16;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpSampleHold";
    static constexpr const char* kShortName = "Sample Hold";
    static constexpr const char* kDescription = "Sample Hold and Capture.";
    static constexpr const char* kInputLabels[] = {"Capture Signal", "Hold Trigger"};
    static constexpr const char* kOutputLabels[] = {"Hold Value"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    /** setAttributeFloatArrayValues's answer, whatever the arguments. */
    static constexpr int kNotHandled = QLRESULT_NOT_HANDLED;
    /** No port uses its scalar; the damping type's row is described but not offered
        (getAttributeCount answers 0) and counts no enumeration values, like every other index;
        the float-array setter answers 21 whatever the arguments. */
    static constexpr QLOperatorAnswers kAnswers{.enumCount = 0, .floatArraySetter = kNotHandled, .listsAttributes = false};

    /** The 'attr' record, stored byte for byte (4 bytes). */
    struct Attributes
    {
        std::int32_t dampingTypeKey;   ///< kept and written again unchanged (not folded); no behaviour
    };
    static_assert(sizeof(Attributes) == 4 && offsetof(Attributes, dampingTypeKey) == 0,
                  "the 'attr' record is a stored format");

    /** The default record: key 0. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; gate low, held and output 0; 1 output, 2 inputs. From one 'op  '
        chunk: as above with the stored record (a short 'attr' keeps the default bytes it does
        not cover). */
    explicit QLOpSampleHold(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports and running state. */
    QLOpSampleHold(const QLOpSampleHold& other) = default;
    ~QLOpSampleHold() override;

    //==== life cycle (event thread) ====
    /** Gate low, held and output 0. Never allocates. */
    void reset() override;
    /** The held value and the output go back to 0, as after a reset, but the trigger's last
        state stays: a trigger that is high now takes no sample until it rises again. */
    void restartPattern() noexcept override;
    using QLOperator::init;
    /** Only reset: the node's init state is not recorded. Never allocates. */
    void init(std::uint8_t state) override;
    /** Copies the 4-byte record (null keeps it); nothing is folded or derived. Never allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== processing (audio thread; never allocates, never locks) ====
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

    /** The captured value. */
    double getHeld() const noexcept { return held; }
    /** The gliding output value. */
    double getOutputValue() const noexcept { return output; }
    /** 1 while the trigger is high. */
    std::uint8_t getGate() const noexcept { return gate; }

private:
    friend class QLOperatorImpl<QLOpSampleHold>;
    Attributes attributes{};

    // running state
    std::uint8_t gate = 0;
    double held = 0.0;
    double output = 0.0;
};

}   // namespace quorlane
