#pragma once
// The multistage time interval sequencer operator.

#include <array>
#include <cstddef>
#include <cstdint>

#include "operators/QLOperatorImpl.h"
#include "operators/QLSequencerStages.h"

namespace quorlane {

class QLOpExecDesc;

/** Runs through up to 16 stages on its own clock. Each stage lasts its stored interval
    (value² seconds) divided by the rate, plus 64 samples, and begins with a pulse of 32
    samples at 1.0 on the pulse output; the stage counter output holds the stage number and
    changes with the pulse. The stages run from the start offset's stage to the end offset's,
    upwards or downwards. All three inputs are control inputs, read once per block from their
    first sample as a magnitude, times the variable mapped to them (no port scalar), and only
    when routed: an unrouted rate reads 1, start 0 and end 1. */
class QLOpTimeSequencer : public QLOperatorImpl<QLOpTimeSequencer>
{
public:
    enum InPort
    {
        kInRate,
        kInStartOffset,
        kInEndOffset,
        kInCount
    };
    enum OutPort
    {
        kOutPulse,
        kOutStage,
        kOutCount
    };
    enum Attribute
    {
        kAttrStageIntervals,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x15;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpTimeSequencer";
    static constexpr const char* kShortName = "Time Sequence";
    static constexpr const char* kDescription = "A multistage triggered time interval sequencer.";
    static constexpr const char* kInputLabels[] = {"Rate Scalar", "Stage Start Offset", "Stage End Offset"};
    static constexpr const char* kOutputLabels[] = {"Output Pulse", "Stage Counter"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    /** No port scalar is applied. */
    static constexpr QLOperatorAnswers kAnswers{.enumCount = 0};
    static constexpr int kStageCount = QLSequencerStages::kStageCount;
    /** Samples of 1.0 that begin every stage. */
    static constexpr std::int32_t kPulseSamples = 32;
    /** Samples every stage lasts beyond its interval. */
    static constexpr int kStageBaseSamples = 64;

    /** The 'attr' record, stored byte for byte (32 bytes). */
    struct Attributes
    {
        QLSequencerStages::Entries stageIntervals;   ///< entry s: s / 32767, its square in seconds
    };
    static_assert(sizeof(Attributes) == 32 && offsetof(Attributes, stageIntervals) == 0,
                  "the 'attr' record is a stored format");

    /** The default record: every interval 0. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; stage 0, nothing counted down; 2 outputs, 3 inputs. From one 'op  '
        chunk: as above with the stored record (a short 'attr' keeps the default bytes it does not
        cover). */
    explicit QLOpTimeSequencer(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports and running state. */
    QLOpTimeSequencer(const QLOpTimeSequencer& other) = default;
    ~QLOpTimeSequencer() override;

    //==== life cycle (event thread) ====
    /** Stage 0, countdown and pulse 0: the next block starts the next stage at once. Never
        allocates. */
    void reset() override;
    /** reset: the stages start again from the first. */
    void restartPattern() noexcept override { reset(); }
    using QLOperator::init;
    /** Only reset: the node's init state is not recorded. Never allocates. */
    void init(std::uint8_t state) override;
    /** Copies the 32-byte record (null keeps it), folds every entry into -32766 to 32766 by its
        remainder and derives the stage values and interval samples (value² × rate). Never
        allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== attributes (event thread) ====
    /** Attribute 0: *out := the 16 stage values, answers 16; otherwise answers 0 and leaves *out. */
    int getAttributeFloatArrayValues(int a, const double** out) override;
    /** Attribute 0: entry i, for i below min(count, 16), := the low 16 bits of
        trunc(values[i] × 32767); 17 for another attribute or for null values with a positive
        count. */
    int setAttributeFloatArrayValues(int a, int count, const double* values) override;

    //==== processing (audio thread; never allocates, never locks) ====
    /** Reads the descriptor (QLOpExecDesc) to tell routed inputs; a null descriptor counts as
        none routed. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

    /** The current stage, 0 to 15. */
    std::int32_t getStage() const noexcept { return stage; }
    /** Samples left of the current stage. */
    std::int32_t getCountdown() const noexcept { return countdown; }
    /** Samples left of the current pulse. */
    std::int32_t getPulse() const noexcept { return pulse; }
    /** A stage's interval in samples at rate 1, value² × the engine rate. */
    double getIntervalSamples(int stageIndex) const noexcept
    {
        return intervalSamples[static_cast<std::size_t>(stageIndex & (kStageCount - 1))];
    }

private:
    friend class QLOperatorImpl<QLOpTimeSequencer>;
    /** The magnitude of the first sample of a routed input times its variable; fallback when
        the input is not routed. */
    double routedInput(int port, int nIn, const double* const* in, const QLOpExecDesc* desc,
                       double fallback) const noexcept;

    Attributes attributes{};

    // derived state
    QLSequencerStages stages;
    std::array<double, kStageCount> intervalSamples{};

    // running state
    std::int32_t stage = 0;
    std::int32_t countdown = 0;
    std::int32_t pulse = 0;
};

}   // namespace quorlane
