#pragma once
// The spectral tweak operator.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/QLCircularBuffer.h"
#include "dsp/QLFreqTweaker.h"
#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Runs the spectral processor on one or two signals (inputs 0 and 1, whole blocks) in steps of
    256 samples, decoupled from the engine's blocks by three byte FIFOs: the two inputs are
    queued, at most one step runs per block, and its output is queued for the blocks that follow.
    With the engine's blocks of 256 a step runs in every block, from the first, and the output
    follows input 0 by exactly one step (getAddedLatency), the processor's own delay: a step of
    512 would have had to wait for a second block, and held its output three blocks late.
    Input 2 is a control input (first sample times port scalar times variable), the algorithm's
    parameter. A block the output queue cannot fill passes input 0 through dry. The output's
    level is matched to input 0's RMS (capped at 4) by a gain that only ever attenuates, ramped
    across each block from the previous block's gain, unless that gain is more than twice the
    new one (stale, as after a reset or a dry block): the ramp then starts at the new gain, so
    the first processed block is not played at the spectral path's raw level. The processor and
    the FIFOs exist only between init(1) and init(0). */
class QLOpFreqTweaker : public QLOperatorImpl<QLOpFreqTweaker>
{
public:
    enum InPort
    {
        kInSignal,
        kInSecond,
        kInParameter,
        kInCount
    };
    enum OutPort
    {
        kOutTweaked,
        kOutCount
    };
    enum Attribute
    {
        kAttrAlgorithm,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x13;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpFreqTweaker";
    static constexpr const char* kShortName = "Tweaker";
    static constexpr const char* kDescription = "A signal tweak operator.";
    static constexpr const char* kOutputLabels[] = {"Tweaked Signal"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kNull;
    // Before 1.0.0 the record meant something else: such an operator starts as a stretcher.
    static constexpr std::int64_t kRecordSince = kVersion_1_0_0;
    /** Algorithms the enumeration offers: keys 1 to 12 (QLFrequencyShiftType). */
    static constexpr int kAlgorithms = 12;
    /** Inputs 1 and 2 use their scalars (only input 2's is applied); every index counts 12
        enumeration values and reads -1 as an integer; the continuous and boolean setters answer
        1 and change nothing. */
    static constexpr QLOperatorAnswers kAnswers{.portScalars = QLPortScalarUse::only({kInSecond, kInParameter}),
                                                .enumCount = kAlgorithms,
                                                .integerValue = -1,
                                                .continuousSetter = QLRESULT_OK,
                                                .booleanSetter = QLRESULT_OK};
    /** Samples per spectral step (the processor's frames are twice as long). */
    static constexpr int kStepFrames = 256;
    /** Bytes each FIFO holds (2048 samples). */
    static constexpr int kFifoBytes = 16384;

    /** The 'attr' record, stored byte for byte (4 bytes; read from version 1.0.0 on). */
    struct Attributes
    {
        std::int32_t algorithmKey;   ///< QLFrequencyShiftType, 1 to 12; users see index 0 to 11
    };
    static_assert(sizeof(Attributes) == 4 && offsetof(Attributes, algorithmKey) == 0,
                  "the 'attr' record is a stored format");

    /** The default record: stretch. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; 1 output, 3 inputs; no processor until init(1). From one 'op  ' chunk:
        the stored record from version 1.0.0 on (a short 'attr' keeps the default bytes it does not
        cover), folded; an older chunk's record is not read and the operator takes the default
        record. 1 output, 3 inputs. Allocates. */
    explicit QLOpFreqTweaker(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports, gain and state: a processor of its own and FIFOs of its own holding
        the same queued samples. Allocates. */
    QLOpFreqTweaker(const QLOpFreqTweaker& other);
    /** init(0), then the node. */
    ~QLOpFreqTweaker() override;

    //==== life cycle (event thread) ====
    /** Once initialised: resets the processor and empties the FIFOs; gain 1. Before init(1)
        nothing. Never allocates. */
    void reset() override;
    using QLOperator::init;
    /** The base init; frees the processor and the FIFOs; with 1 makes them again (the processor
        with the record's algorithm, the FIFOs mirrored) and initialises them, empty. Allocates. */
    void init(std::uint8_t state) override;
    /** Copies the 4-byte record, folds the key into 1 to 12 (0 gives 11, 13 gives 2) and hands
        it to the processor when initialised. Never allocates. */
    void setFixedAttributeInfo(const void* record) override;

    /** kStepFrames: the output follows input 0 by one step. Any thread. Never allocates. */
    int getAddedLatency() const noexcept override { return kStepFrames; }

    //==== ports ====
    /** Input labels follow the algorithm. */
    QLSmartPtr<QLString> getPortLabel(QLIODIR dir, int port) const override;

    //==== attributes (event thread) ====
    /** key - 1 for keys 1 to 12 on attribute 0, else 0. */
    int getAttributeEnumValue(int a) override;
    /** An index outside 0 to 11 re-applies the record and answers 1; indices 1 to 11 are
        refused; index 0 takes algorithm indices 0 to 11. */
    int setAttributeEnumValue(int a, int index) override;

    /** The output gain the next block starts from. Owner. Never allocates. */
    double getOutputGain() const noexcept { return outputGain; }

    //==== processing (audio thread; never allocates, never locks) ====
    /** Queues the inputs, runs at most one spectral step, and writes the queued output (or the
        dry input 0) into output 0, matched to input 0's level. Before init(1) passes input 0. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpFreqTweaker>;
    void runStep(double parameter) noexcept;

    Attributes attributes{};

    // owned DSP objects, made by init(1)
    std::unique_ptr<QLFreqTweaker> tweaker;
    std::unique_ptr<QLCircularBuffer> signalFifo;   // input 0
    std::unique_ptr<QLCircularBuffer> outputFifo;   // processed samples
    std::unique_ptr<QLCircularBuffer> secondFifo;   // input 1

    // running state
    double outputGain = 1.0;
};

}   // namespace quorlane
