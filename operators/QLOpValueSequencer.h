#pragma once
// The multistage triggered value sequencer operator.

#include <cstddef>
#include <cstdint>

#include "operators/QLOperatorImpl.h"
#include "operators/QLSequencerStages.h"

namespace quorlane {

/** Steps through 16 stored values, one stage on each rising edge of the trigger input (the
    first sample at 0.5 or above after one below), from the start offset's stage to the end
    offset's. The stage's value, quantised towards 0 by the quantization input, is the target
    that the output glides to sample by sample at a speed the smoothing input sets; the stage
    counter output holds the stage number. Every input is read sample by sample, routed or not,
    times the variable mapped to it (the trigger has none; no port scalar is applied). */
class QLOpValueSequencer : public QLOperatorImpl<QLOpValueSequencer>
{
public:
    enum InPort
    {
        kInTrigger,
        kInQuantization,
        kInSmoothing,
        kInStartOffset,
        kInEndOffset,
        kInCount
    };
    enum OutPort
    {
        kOutValue,
        kOutStage,
        kOutCount
    };
    enum Attribute
    {
        kAttrStageValues,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x14;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpValueSequencer";
    static constexpr const char* kShortName = "Value Sequence";
    static constexpr const char* kDescription = "A multistage triggered value sequencer.";
    static constexpr const char* kInputLabels[] = {"Step Trigger", "Quantization Factor", "Smoothing Factor",
                                                   "Start Stage Offset", "End Stage Offset"};
    static constexpr const char* kOutputLabels[] = {"Output Value", "Stage Counter"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    /** No port scalar is applied. */
    static constexpr QLOperatorAnswers kAnswers{.enumCount = 0};
    static constexpr int kStageCount = QLSequencerStages::kStageCount;

    /** The 'attr' record, stored byte for byte (40 bytes). */
    struct Attributes
    {
        std::uint8_t unused[8];                   ///< kept and written again, never read
        QLSequencerStages::Entries stageValues;   ///< entry s stands for s / 32767
    };
    static_assert(sizeof(Attributes) == 40 && offsetof(Attributes, stageValues) == 8,
                  "the 'attr' record is a stored format");

    /** The default record: all zero. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; stage 0, gate low, target and output 0; 2 outputs, 5 inputs. From one
        'op  ' chunk: as above with the stored record (a short 'attr' keeps the default bytes it
        does not cover). */
    explicit QLOpValueSequencer(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports and running state. */
    QLOpValueSequencer(const QLOpValueSequencer& other) = default;
    ~QLOpValueSequencer() override;

    //==== life cycle (event thread) ====
    /** Stage 0; gate, target and output stay. Never allocates. */
    void reset() override;
    /** reset, and gate, target and output 0, as after construction. */
    void restartAfresh() noexcept override;
    /** restartAfresh: the next trigger plays stage 1 first. */
    void restartPattern() noexcept override { restartAfresh(); }
    using QLOperator::init;
    /** Only reset: the node's init state is not recorded. Never allocates. */
    void init(std::uint8_t state) override;
    /** Copies the 40-byte record (null keeps it), folds every stage entry into -32766 to 32766
        by its remainder and derives the stage values. Never allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== attributes (event thread) ====
    /** Attribute 0: *out := the 16 stage values, answers 16; otherwise answers 0 and leaves *out. */
    int getAttributeFloatArrayValues(int a, const double** out) override;
    /** Attribute 0: entry i, for i below min(count, 16), := the low 16 bits of
        trunc(values[i] × 32767); 17 for another attribute or for null values with a positive
        count. */
    int setAttributeFloatArrayValues(int a, int count, const double* values) override;

    //==== processing (audio thread; never allocates, never locks) ====
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

    /** The current stage, 0 to 15. */
    std::int32_t getStage() const noexcept { return stage; }
    /** The quantised value of the current stage. */
    double getTarget() const noexcept { return target; }
    /** The smoothed output value. */
    double getOutputValue() const noexcept { return output; }
    /** 1 while the trigger is high. */
    std::uint8_t getGate() const noexcept { return gate; }

private:
    friend class QLOperatorImpl<QLOpValueSequencer>;
    /** Moves to the next stage and takes its quantised value as the target. */
    void step(double startOffset, double endOffset, double quantization) noexcept;

    Attributes attributes{};

    // derived state
    QLSequencerStages stages;

    // running state
    std::uint8_t gate = 0;
    std::int32_t stage = 0;
    double target = 0.0;
    double output = 0.0;
};

}   // namespace quorlane
