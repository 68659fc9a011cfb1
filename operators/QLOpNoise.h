#pragma once
// The noise operator.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/QLNoiseGenerator.h"
#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** A noise source. With its interval input unconnected it gives white noise, or a brown walk
    whose steps the deviation input (scaled by the variable mapped to it) sets; with the
    interval input connected it draws a new value every interval (milliseconds) and holds or
    glides to it. The deviation's variable is read at the start of each block; the interval's
    port scalar and variable (looked up at init(1)) are ramped across the block. */
class QLOpNoise : public QLOperatorImpl<QLOpNoise>
{
public:
    enum InPort
    {
        kInDeviation,
        kInInterval,
        kInCount
    };
    enum OutPort
    {
        kOutNoise,
        kOutCount
    };
    enum Attribute
    {
        kAttrNoiseType,
        kAttrInterpolate,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x12;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpNoise";
    static constexpr const char* kShortName = "Noise";
    static constexpr const char* kDescription =
        "A random signal source, which may be either brown or white noise pattern.";
    static constexpr const char* kInputLabels[] = {"Brownian Deviation", "Change Interval"};
    static constexpr const char* kOutputLabels[] = {"Noise Signal"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    /** No port uses its scalar (the deviation ignores it; the interval's is applied anyway);
        the continuous setter answers 1 and changes nothing. */
    static constexpr QLOperatorAnswers kAnswers{.enumCount = 0, .continuousSetter = QLRESULT_OK};
    // Before 1.0.0 the record meant something else; such an operator starts from the defaults.
    static constexpr std::int64_t kRecordSince = kVersion_1_0_0;

    /** The 'attr' record, stored byte for byte (8 bytes; records from 1.0.0 on). */
    struct Attributes
    {
        std::int32_t noiseTypeKey;   ///< QLNoiseType: 1 white, 2 brown
        std::uint8_t interpolate;    ///< 0 holds each drawn value, any other value glides (not folded)
        std::uint8_t unused[3];      ///< written 0, never read
    };
    static_assert(sizeof(Attributes) == 8 && offsetof(Attributes, noiseTypeKey) == 0
                      && offsetof(Attributes, interpolate) == 4,
                  "the 'attr' record is a stored format");

    /** The default record: white, no interpolation. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; 1 output, 2 inputs; no generator until init(1). From one 'op  ' chunk:
        the stored record from version 1.0.0 on (a short 'attr' keeps the default bytes it does not
        cover); an older chunk's record is not read and the operator takes the default record. 1
        output, 2 inputs. Allocates. */
    explicit QLOpNoise(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports and state; a generator of its own. Allocates. */
    QLOpNoise(const QLOpNoise& other);
    ~QLOpNoise() override;

    //==== life cycle (event thread) ====
    /** Once initialised: the generator's reset and the interval ramp restarted from 0.
        Before init(1) nothing. Never allocates. */
    void reset() override;
    /** reset: the noise sequence starts again from its seed. */
    void restartPattern() noexcept override { reset(); }
    using QLOperator::init;
    /** The base init; frees the generator; with 1 makes a new one at the engine rate with the
        record's settings and binds the control of the interval input's variable (unbound with
        0). Allocates. */
    void init(std::uint8_t state) override;
    /** Copies the 8-byte record, folds the key into 1 to 2 (below 1 gives 2, above 2 gives 1)
        and hands type and interpolation to the generator when there is one. Never allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== attributes (event thread) ====
    /** Attribute 0: key 1 for index 0, 2 for any other index; 0 for another attribute. */
    int getAttributeEnumKey(int a, int i) override;
    /** 1 when the key is 2 (brown), else 0. */
    int getAttributeEnumValue(int a) override;
    std::uint8_t getAttributeBooleanValue(int a) override;
    /** Noise type: 17 for another attribute; index 0 sets white, 1 brown, any other index
        changes nothing; answers 1. */
    int setAttributeEnumValue(int a, int index) override;
    /** Interpolate: takes any v for attribute 1. */
    int setAttributeBooleanValue(int a, std::uint8_t v) override;

    //==== processing (audio thread; never allocates, never locks) ====
    /** Reads the descriptor (QLOpExecDesc) to tell whether the interval input is connected;
        a null descriptor counts as unconnected. Before init(1) writes silence. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpNoise>;
    Attributes attributes{};

    // owned DSP objects
    std::unique_ptr<QLNoiseGenerator> generator;   // made by init(1)

    // running state
    QLControlRecord intervalControl;
};

}   // namespace quorlane
