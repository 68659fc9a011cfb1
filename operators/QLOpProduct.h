#pragma once
// The multiplying mixer operator.

#include <cstdint>

#include "operators/QLVariableInputOperator.h"

namespace quorlane {

/** Multiplies its inputs (1 to 16, set by its record) sample by sample into its output, each
    scaled by its port scalar and by the variable mapped to it (looked up at init(1), read once
    per block and ramped across it). Input 0 always takes part; an unrouted input beyond it is
    skipped rather than zeroing the product. */
class QLOpProduct : public QLVariableInputOperator<QLOpProduct>
{
public:
    enum InPort
    {
        kInFirst = 0   ///< input i is kInFirst + i, for i below the input count
    };
    enum OutPort
    {
        kOutProduct,
        kOutCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x07;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpProduct";
    static constexpr const char* kShortName = "Product";
    // The run of 52 blanks is the text users have always seen.
    static constexpr const char* kDescription =
        "Multiplies all of its inputs (by signal type) and directs"
        "                                                    "
        "the arithmetic product to its output.";
    static constexpr const char* kOutputLabels[] = {"Product Output Signal"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    /** Input i: "Product Input Signal #i ". */
    static constexpr const char* kInputLabelPrefix = "Product Input Signal #";
    /** The most inputs setPortCount takes: more would leave the execution descriptor's 16
        addresses behind. */
    static constexpr int kMaxSettableInputs = kMaxInputs;
    /** init(0) unbinds the control records; init(1) binds them. */
    static constexpr bool kUnbindsAtStop = true;
    /** Every port uses its scalar; every index has the integer range start -1, span 0; the
        integer setter refuses (the count is set through the ports). */
    static constexpr QLOperatorAnswers kAnswers{.portScalars = QLPortScalarUse::all(), .integerRangeStart = -1};

    //==== construction and identity (event thread) ====
    /** The default record (one input); 1 output, 1 input. From one 'op  ' chunk: the stored
        record, folded; 1 output, the record's input count. Allocates. */
    explicit QLOpProduct(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports and control records (records of its own). */
    QLOpProduct(const QLOpProduct& other) = default;
    ~QLOpProduct() override;

    //==== processing (audio thread; never allocates, never locks) ====
    /** Output 0 := input 0 times every routed input i >= 1 (by the descriptor, QLOpExecDesc;
        a null descriptor counts every input as routed), each scaled; nIn below 1 gives
        silence. At most 16 inputs are read. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    /** Whether no used input's gain moves across the block. */
    static bool steadyGains(const GainRamp* gains, const bool* used, int inputs) noexcept;
};

}   // namespace quorlane
