#pragma once
// The wavetable oscillator operator.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/QLOscillator.h"
#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Plays one of the shared waveform tables at the frequency its input gives sample by sample
    (hertz), scaled by the input's port scalar and by the variable control mapped to it; the
    control is looked up at init(1), read once per block and ramped across it. */
class QLOpOscillator : public QLOperatorImpl<QLOpOscillator>
{
public:
    enum InPort
    {
        kInFrequency,
        kInCount
    };
    enum OutPort
    {
        kOutSignal,
        kOutCount
    };
    enum Attribute
    {
        kAttrFunctionType,
        kAttrPhase,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x05;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpOscillator";
    static constexpr const char* kShortName = "Oscillator";
    // The two blanks after the first full stop are the text users have always seen.
    static constexpr const char* kDescription =
        "An oscillating waveform generator.  Available waveforms are SINE, SQUARE, SAWTOOTH, TRIANGLE.";
    static constexpr const char* kInputLabels[] = {"Frequency Signal"};
    static constexpr const char* kOutputLabels[] = {"Output Signal"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    static constexpr QLOperatorAnswers kAnswers{.portScalars = QLPortScalarUse::all(), .enumCount = 0};
    /** Waveforms the enumeration offers (keys 1 to 4); stored keys 5 to 11 select the other tables. */
    static constexpr int kOfferedWaveforms = 4;

    /** The 'attr' record, stored byte for byte (16 bytes; records from 0.9.3 on). */
    struct Attributes
    {
        double phase;               ///< start phase as a fraction of the period, folded into 0 to 1
        std::int32_t functionKey;   ///< QLWavetableType, 1 to 11
        std::uint8_t unused[4];     ///< written 0, never read
    };
    static_assert(sizeof(Attributes) == 16 && offsetof(Attributes, phase) == 0
                      && offsetof(Attributes, functionKey) == 8,
                  "the 'attr' record is a stored format");

    /** The record written before 0.9.3: the same fields in another order. */
    struct AttributesBefore093
    {
        std::int32_t functionKey;
        std::uint8_t unused[4];
        double phase;
    };
    static_assert(sizeof(AttributesBefore093) == 16 && offsetof(AttributesBefore093, functionKey) == 0
                      && offsetof(AttributesBefore093, phase) == 8,
                  "an older stored format");

    /** The default record: phase 0, sine. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; 1 output, 1 input. From one 'op  ' chunk: the record in the current
        layout from version 0.9.3 on, in the older layout before (a short 'attr' keeps the default
        bytes it does not cover); 1 output, 1 input. Allocates. */
    explicit QLOpOscillator(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports and state; an oscillator of its own. Allocates. */
    QLOpOscillator(const QLOpOscillator& other);
    ~QLOpOscillator() override;

    //==== life cycle (event thread) ====
    /** The oscillator's reset; the control's ramp restarts from 0 (the binding stays). Never
        allocates. */
    void reset() override;
    using QLOperator::init;
    /** The base init, the oscillator's init with the engine rate, and with 1 the control of
        the frequency input's variable bound (unbound with 0). */
    void init(std::uint8_t state) override;
    /** Copies the 16-byte record, folds the key into 1 to 11 (12 gives 2, 0 gives 10) and the
        phase into 0 to 1 (not the attribute's 0 to pi: 3.0 gives 0, 2.5 gives 0.5), then
        rebuilds the oscillator for the key's table with that phase. Allocates. */
    void setFixedAttributeInfo(const void* record) override;

    /** Applies a record in the layout before 0.9.3 (AttributesBefore093; null re-applies the
        own record). Allocates. */
    virtual void setFixedAttributeInfo_pre_00_09_03(const void* old);

    //==== processing (audio thread; never allocates, never locks) ====
    /** Output 0 := the waveform at the frequency of input 0 × k, k being the port scalar times
        the control, ramped from the previous block's value. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpOscillator>;
    Attributes attributes{};

    // owned DSP objects
    std::unique_ptr<QLOscillator> oscillator;   // rebuilt whenever the record is applied

    // running state
    QLControlRecord frequencyControl;
};

}   // namespace quorlane
