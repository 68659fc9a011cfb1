#pragma once
// The biquad filter operator.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/QLBiquadFilter.h"
#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Runs one biquad filter on its signal input (3) with normalising on. Centre frequency (input
    0, hertz) and Q (input 1) are control inputs: the first sample of each block times its port
    scalar and its variable. Input 2 is never read. */
class QLOpBiquad : public QLOperatorImpl<QLOpBiquad>
{
public:
    enum InPort
    {
        kInCenterFreq,
        kInQ,
        kInUnused,
        kInSignal,
        kInCount
    };
    enum OutPort
    {
        kOutSignal,
        kOutCount
    };
    enum Attribute
    {
        kAttrFilterType,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x0F;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpBiquad";
    static constexpr const char* kShortName = "Biquad";
    static constexpr const char* kDescription = "Biquad IIR Filter";
    // The trailing blank of the first label is the text users have always seen.
    static constexpr const char* kInputLabels[] = {"Center Frequency ", "Q", "Unused", "Input Signal"};
    static constexpr const char* kOutputLabels[] = {"Output Signal"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kNull;
    /** Every port but the signal input uses its scalar (the unused input 2 included). */
    static constexpr QLOperatorAnswers kAnswers{.portScalars = QLPortScalarUse::allBut({kInSignal}), .enumCount = 0};
    /** Filter types the enumeration offers: keys 1 to 5. */
    static constexpr int kFilterTypes = 5;

    /** The 'attr' record, stored byte for byte (4 bytes). */
    struct Attributes
    {
        std::int32_t filterTypeKey;   ///< QLBiquadFilterType, 1 to 5; users see index 0 to 4
    };
    static_assert(sizeof(Attributes) == 4 && offsetof(Attributes, filterTypeKey) == 0,
                  "the 'attr' record is a stored format");

    /** The default record: band-pass. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record (which makes the filter); 1 output, 4 inputs. From one 'op  ' chunk: the
        stored record whatever its version (a short 'attr' keeps the default bytes it does not
        cover), folded; 1 output, 4 inputs. Allocates. */
    explicit QLOpBiquad(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports and state; a filter of its own. Allocates. */
    QLOpBiquad(const QLOpBiquad& other);
    ~QLOpBiquad() override;

    //==== life cycle (event thread) ====
    /** The base reset and the filter's; once initialised, also the gliding coefficients and Q 0.5
        of init(1). Never allocates. */
    void reset() override;
    using QLOperator::init;
    /** The base init and the filter's at the engine rate; with 1 the coefficients glide by
        1 / rate per sample and Q starts at 0.5. The filter itself stays with 0. Never allocates. */
    void init(std::uint8_t state) override;
    /** Copies the 4-byte record, folds the key into 1 to 5 (0 gives 4, 6 gives 2) and makes a new
        filter of that type, initialised with the operator's init state; its coefficients jump
        until the next init(1) or reset. Allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== attributes (event thread) ====
    /** key - 1 for keys 1 to 5, else 0. */
    int getAttributeEnumValue(int a) override;
    /** An attribute index outside the enumeration's count re-applies the record and answers 1
        (every index but 0); index 0 takes type indices 0 to 4. */
    int setAttributeEnumValue(int a, int index) override;

    /** The filter, for reading its settings back. Owner. Never allocates. */
    const QLBiquadFilter* getFilter() const noexcept { return filter.get(); }

    //==== processing (audio thread; never allocates, never locks) ====
    /** Sets centre frequency and Q from the control inputs, then filters input 3 into output 0. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;
    /** first.processIO and then second.processIO with the same arguments and the same results,
        for a second operator that does not read the first's output in this block: the two
        filters run side by side (QLBiquadFilter::filterLanes), their chains overlapping. A
        voice calls it for two biquads it runs one after the other. Audio thread. Never
        allocates. */
    static void processPair(QLOpBiquad& first, int nIn1, const double** in1, int nOut1, double** out1, void* execDesc1,
                            QLOpBiquad& second, int nIn2, const double** in2, int nOut2, double** out2,
                            void* execDesc2, int frames) noexcept;

private:
    /** processIO's first part: the control inputs set the filter; answers the signal to filter
        into out[0], or null when processIO writes silence (or nothing). */
    const double* prepareBlock(int nIn, const double** in, int nOut, double** out, int frames) noexcept;

    friend class QLOperatorImpl<QLOpBiquad>;
    Attributes attributes{};

    // owned DSP objects
    std::unique_ptr<QLBiquadFilter> filter;   // rebuilt whenever the record is applied
};

}   // namespace quorlane
