#pragma once
// The summing mixer operator.

#include <cstdint>

#include "operators/QLVariableInputOperator.h"

namespace quorlane {

/** Adds its inputs (1 to 16, set by its record) into its output, each scaled by its port
    scalar and by the variable mapped to it (looked up at init, read once per block and
    ramped across it), and keeps the result below full scale: a block whose RMS exceeds 32768
    is scaled down by a gain ramped from the previous block's. */
class QLOpSum : public QLVariableInputOperator<QLOpSum>
{
public:
    enum InPort
    {
        kInFirst = 0   ///< input i is kInFirst + i, for i below the input count
    };
    enum OutPort
    {
        kOutMix,
        kOutCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x09;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpSum";
    static constexpr const char* kShortName = "Sum";
    static constexpr const char* kDescription =
        "Adds all of its inputs (by signal type) and directs the arithmetic sum to its output.";
    static constexpr const char* kOutputLabels[] = {"Mixed Output Signal"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    /** Input i: "Mixer Input Signal #i ". */
    static constexpr const char* kInputLabelPrefix = "Mixer Input Signal #";
    /** The most inputs setPortCount takes (a record may count 16). */
    static constexpr int kMaxSettableInputs = 15;
    /** Every init binds the control records, whatever the state. */
    static constexpr bool kUnbindsAtStop = false;
    /** Every port uses its scalar; the operator has no enumeration, so every index counts 0
        values; the integer setter refuses (the count is set through the ports). */
    static constexpr QLOperatorAnswers kAnswers{.portScalars = QLPortScalarUse::all(), .enumCount = 0};
    /** RMS above which the limiter scales a block down. */
    static constexpr double kFullScale = 32768.0;

    //==== construction and identity (event thread) ====
    /** The default record (one input); 1 output, 1 input; limiter gain 1. From one 'op  '
        chunk: the stored record, folded; 1 output, the record's input count. Allocates. */
    explicit QLOpSum(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports, limiter gain and control records (records of its own). */
    QLOpSum(const QLOpSum& other) = default;
    ~QLOpSum() override;

    //==== life cycle (event thread) ====
    /** Control ramps restart from 0, limiter gain 1. Never allocates. */
    void reset() override;

    //==== processing (audio thread; never allocates, never locks) ====
    /** Output 0 := the sum of the scaled inputs (nIn below 1 gives silence), then limited. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

    /** The limiter's gain at the end of the last block. */
    double getLimiterGain() const noexcept { return limiterGain; }

private:
    /** Below this magnitude the RMS of a block, as getRMS rounds it over at most 256 samples, is
        below full scale (its rounding stays far under one part in 10^12). */
    static constexpr double kSurelyBelowFullScale = kFullScale * (1.0 - 1e-9);

    double limiterGain = 1.0;   // running state
};

}   // namespace quorlane
