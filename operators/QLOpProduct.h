#pragma once
// The multiplying mixer operator.

#include <array>
#include <cstddef>
#include <cstdint>

#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Multiplies its inputs (1 to 16, set by its record) sample by sample into its output, each
    scaled by its port scalar and by the variable mapped to it (looked up at init(1), read once
    per block and ramped across it). Input 0 always takes part; an unrouted input beyond it is
    skipped rather than zeroing the product. */
class QLOpProduct : public QLOperatorImpl<QLOpProduct>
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
    /** Inputs an execution descriptor addresses, and control records. */
    static constexpr int kMaxInputs = 16;

    /** The 'attr' record, stored byte for byte (4 bytes). */
    struct Attributes
    {
        std::int32_t inputCount;   ///< number of input ports, 1 to 16
    };
    static_assert(sizeof(Attributes) == 4 && offsetof(Attributes, inputCount) == 0,
                  "the 'attr' record is a stored format");

    /** The default record: one input. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; 1 output, 1 input. From one 'op  ' chunk: the stored record (a short
        'attr' keeps the default bytes it does not cover), folded; 1 output, the record's input
        count. Allocates. */
    explicit QLOpProduct(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports and control records (records of its own). */
    QLOpProduct(const QLOpProduct& other) = default;
    ~QLOpProduct() override;

    //==== life cycle (event thread) ====
    /** Control ramps restart from 0. Never allocates. */
    void reset() override;
    using QLOperator::init;
    /** Unbinds every control record; with 1 binds record i to the variable mapped to input i;
        then the base init. */
    void init(std::uint8_t state) override;
    /** Copies the 4-byte record (null keeps it) and folds the input count into 1 to 16 (0 gives
        15, 17 gives 2); a changed count resizes the inputs. Allocates when the inputs grow. */
    void setFixedAttributeInfo(const void* record) override;

    //==== ports ====
    /** Input i: "Product Input Signal #i " (trailing blank); output 0: "Product Output Signal". */
    QLSmartPtr<QLString> getPortLabel(QLIODIR dir, int port) const override;
    /** Input side only: takes 1 to 16 inputs other than the current count, setting the record
        too, and answers 1; answers 0 and changes nothing otherwise. More than 16 inputs would
        leave the execution descriptor's 16 addresses behind, so they are refused. */
    int setPortCount(QLIODIR dir, int n) override;
    /** Input side: 1 while the input count is below 16. */
    std::uint8_t getPortCountMalleable(QLIODIR dir) override;
    /** 1 for every port. */
    std::uint8_t getUsesPortScalar(int port) override;

    //==== attributes (event thread) ====
    /** Start -1, span 0 for every index. */
    QLIRange getAttributeIntegerRange(int a) override;
    /** 17: the count is set through the ports. */
    int setAttributeIntegerValue(int a, int v) override;

    //==== processing (audio thread; never allocates, never locks) ====
    /** Output 0 := input 0 times every routed input i >= 1 (by the descriptor, QLOpExecDesc;
        a null descriptor counts every input as routed), each scaled; nIn below 1 gives
        silence. At most 16 inputs are read. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpProduct>;
    Attributes attributes{};

    // running state
    std::array<QLControlRecord, kMaxInputs> controls{};
};

}   // namespace quorlane
