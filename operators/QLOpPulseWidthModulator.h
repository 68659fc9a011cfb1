#pragma once
// The pulse-width modulator operator.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/QLPulseWidthMod.h"
#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** A periodic pulse shaped by one of the shared waveform tables. The frequency input (hertz,
    sample by sample) is scaled by its port scalar and by the variable mapped to it (looked up
    at init(1), read once per block and ramped across it); the pulse width and modulator inputs
    are control inputs read once per block from their first sample, times their variables
    (their port scalars are not applied). */
class QLOpPulseWidthModulator : public QLOperatorImpl<QLOpPulseWidthModulator>
{
public:
    enum InPort
    {
        kInFrequency,
        kInWidth,
        kInModulator,
        kInCount
    };
    enum OutPort
    {
        kOutPulse,
        kOutCount
    };
    enum Attribute
    {
        kAttrPulseType,
        kAttrModulationType,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x17;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpPulseWidthModulator";
    static constexpr const char* kShortName = "PWM";
    static constexpr const char* kDescription = "Pulse Width Modulation Generator";
    static constexpr const char* kInputLabels[] = {"Frequency", "Pulse Width", "Modulator"};
    static constexpr const char* kOutputLabels[] = {"Periodic Pulse"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    /** Every port uses its scalar (only the frequency's is applied). */
    static constexpr QLOperatorAnswers kAnswers{.portScalars = QLPortScalarUse::all(), .enumCount = 0};
    /** Choices of the two enumerations. */
    static constexpr int kPulseTypes = 11;
    static constexpr int kModulationTypes = 3;

    /** The 'attr' record, stored byte for byte (8 bytes). */
    struct Attributes
    {
        std::int32_t pulseTypeKey;        ///< QLWavetableType, 1 to 11
        std::int32_t modulationTypeKey;   ///< QLPulseParamType, 1 to 3
    };
    static_assert(sizeof(Attributes) == 8 && offsetof(Attributes, pulseTypeKey) == 0
                      && offsetof(Attributes, modulationTypeKey) == 4,
                  "the 'attr' record is a stored format");

    /** The default record: square pulse, period locked. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; 1 output, 3 inputs. From one 'op  ' chunk (a short 'attr' keeps the
        default bytes it does not cover); 1 output, 3 inputs. Allocates. */
    explicit QLOpPulseWidthModulator(const QLRenderEngineAttributes* engine,
                                     const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports and state; a pulse generator of its own (same phase). Allocates. */
    QLOpPulseWidthModulator(const QLOpPulseWidthModulator& other);
    ~QLOpPulseWidthModulator() override;

    //==== life cycle (event thread) ====
    /** The frequency control's ramp restarts from 0 (the binding stays); the pulse keeps its
        phase. Never allocates. */
    void reset() override;
    /** reset, and the pulse starts from phase 0 with no smoothing left, as after init. */
    void restartAfresh() noexcept override;
    using QLOperator::init;
    /** The base init, the ramp cleared, the generator's init at the engine rate (phase 0), and
        the control of the frequency input's variable bound. Never allocates. */
    void init(std::uint8_t state) override;
    /** Copies the 8-byte record, folds the pulse key into 1 to 11 (0 gives 10, 12 gives 2) and
        the modulation key into 1 to 3 (0 gives 2, 4 gives 2, 5 gives 1), then gives the
        generator the key's table and mode. Never allocates once the tables exist. */
    void setFixedAttributeInfo(const void* record) override;

    //==== processing (audio thread; never allocates, never locks) ====
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpPulseWidthModulator>;
    Attributes attributes{};

    // owned DSP objects
    std::unique_ptr<QLPulseWidthMod> pulse;   // made by the constructors

    // running state
    QLControlRecord frequencyControl;
};

}   // namespace quorlane
