#pragma once
// The summing mixer operator.

#include <array>
#include <cstddef>
#include <cstdint>

#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Adds its inputs (1 to 16, set by its record) into its output, each scaled by its port
    scalar and by the variable mapped to it (looked up at init, read once per block and
    ramped across it), and keeps the result below full scale: a block whose RMS exceeds 32768
    is scaled down by a gain ramped from the previous block's. */
class QLOpSum : public QLOperatorImpl<QLOpSum>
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
    /** Control records, one per input that can exist. */
    static constexpr int kMaxInputs = 16;
    /** The most inputs setPortCount takes. */
    static constexpr int kMaxSettableInputs = 15;
    /** RMS above which the limiter scales a block down. */
    static constexpr double kFullScale = 32768.0;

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
    /** The default record; 1 output, 1 input; limiter gain 1. From one 'op  ' chunk: the stored
        record (a short 'attr' keeps the default bytes it does not cover), folded; 1 output, the
        record's input count. Allocates. */
    explicit QLOpSum(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports, limiter gain and control records (records of its own). */
    QLOpSum(const QLOpSum& other) = default;
    ~QLOpSum() override;

    //==== life cycle (event thread) ====
    /** Control ramps restart from 0, limiter gain 1. Never allocates. */
    void reset() override;
    using QLOperator::init;
    /** Binds control record i to the variable mapped to input i (whatever the state), then the
        base init. */
    void init(std::uint8_t state) override;
    /** Copies the 4-byte record (null keeps it) and folds the input count into 1 to 16 (0 gives
        15, 17 gives 2, -14 gives 16); a changed count resizes the inputs. Allocates when the
        inputs grow. */
    void setFixedAttributeInfo(const void* record) override;

    //==== ports ====
    /** Input i: "Mixer Input Signal #i " (with the trailing blank users have always seen);
        output 0: "Mixed Output Signal". */
    QLSmartPtr<QLString> getPortLabel(QLIODIR dir, int port) const override;
    /** Input side only: takes 1 to 15 inputs other than the current count, setting the record
        too, and answers 1; answers 0 and changes nothing otherwise. */
    int setPortCount(QLIODIR dir, int n) override;
    /** Input side: 1 while the input count is below 16. */
    std::uint8_t getPortCountMalleable(QLIODIR dir) override;
    /** 1 for every port. */
    std::uint8_t getUsesPortScalar(int port) override;

    //==== attributes (event thread) ====
    /** 0: the operator has no enumeration. */
    int getAttributeEnumCount(int a) override;
    /** 17: the count is set through the ports. */
    int setAttributeIntegerValue(int a, int v) override;

    //==== processing (audio thread; never allocates, never locks) ====
    /** Output 0 := the sum of the scaled inputs (nIn below 1 gives silence), then limited. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

    /** The limiter's gain at the end of the last block. */
    double getLimiterGain() const noexcept { return limiterGain; }

private:
    friend class QLOperatorImpl<QLOpSum>;
    Attributes attributes{};

    // running state
    std::array<QLControlRecord, kMaxInputs> controls{};
    double limiterGain = 1.0;
};

}   // namespace quorlane
