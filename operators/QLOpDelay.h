#pragma once
// The variable delay operator.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/QLDelayLine.h"
#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Delays its signal input by a fraction of its maximum delay and scales the delayed signal by
    the post delay scalar. The duration ratio input is a control input: its first sample,
    clamped to 0 to 1 and multiplied by the variable mapped to it (its port scalar is not
    applied), is read once per block; a changed ratio moves the delay through the delay line's
    256-sample crossfade. */
class QLOpDelay : public QLOperatorImpl<QLOpDelay>
{
public:
    enum InPort
    {
        kInSignal,
        kInDurationRatio,
        kInCount
    };
    enum OutPort
    {
        kOutSignal,
        kOutCount
    };
    enum Attribute
    {
        kAttrPostDelayScalar,
        kAttrMaxDelay,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x03;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpDelay";
    static constexpr const char* kShortName = "Delay";
    static constexpr const char* kDescription = "A signal delay of variant time duration.";
    static constexpr const char* kInputLabels[] = {"Input Signal", "Duration Ratio"};
    static constexpr const char* kOutputLabels[] = {"Output Signal"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    /** The duration ratio input uses its scalar (which is nevertheless not applied). */
    static constexpr QLOperatorAnswers kAnswers{.portScalars = QLPortScalarUse::only({kInDurationRatio}), .integerRangeStart = -1};
    /** The longest maximum delay, seconds: the delay line holds this much at the engine rate. */
    static constexpr double kLongestDelay = 5.0;

    /** The 'attr' record, stored byte for byte (16 bytes). */
    struct Attributes
    {
        double postDelayScalar;   ///< gain of the delayed signal, 0.001 to 0.99 (single precision)
        double maxDelay;          ///< seconds, 0 to 5
    };
    static_assert(sizeof(Attributes) == 16 && offsetof(Attributes, postDelayScalar) == 0
                      && offsetof(Attributes, maxDelay) == 8,
                  "the 'attr' record is a stored format");

    /** The default record: scalar 0.75, maximum delay 0.25 s. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** A delay line holding 5 s at the engine rate, ratio 1, then the default record; 1 output, 2
        inputs. From one 'op  ' chunk: as above with the stored record, whatever the chunk's version
        (a short 'attr' keeps the default bytes it does not cover). Allocates. */
    explicit QLOpDelay(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports and state; a delay line of its own with the same content. Allocates. */
    QLOpDelay(const QLOpDelay& other);
    ~QLOpDelay() override;

    //==== life cycle (event thread) ====
    /** Clears the delay line and forgets the last ratio, so the next block hands its ratio
        over again (a cleared line delays by its whole length). Never allocates. */
    void reset() override;
    using QLOperator::init;
    /** The base init and the delay line's init with the maximum delay in samples (1 clears
        it); the last ratio is forgotten as in reset. Never allocates. */
    void init(std::uint8_t state) override;
    /** Copies the 16-byte record, folds the maximum delay into 0 to 5 s and the scalar into
        0.001 to 0.99, takes the maximum delay in samples as the ceiling of seconds × rate
        (never beyond the delay line's capacity) and re-initialises the delay line with it; the
        last ratio is forgotten as in reset. Never allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== processing (audio thread; never allocates, never locks) ====
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

    /** The maximum delay in samples, from the last record applied. */
    std::int32_t getMaxDelaySamples() const noexcept { return maxDelaySamples; }
    /** The last ratio handed to the delay line; NaN when none since the last reset, init or
        record. */
    double getLastRatio() const noexcept { return lastRatio; }
    /** The owned delay line, to watch its delay and crossfade. */
    const QLDelayLine& getDelayLine() const noexcept { return *delayLine; }

private:
    friend class QLOperatorImpl<QLOpDelay>;
    void forgetRatio() noexcept;

    Attributes attributes{};

    // derived state
    std::int32_t maxDelaySamples = 0;

    // owned DSP objects
    std::unique_ptr<QLDelayLine> delayLine;   // made by the constructor, kept until destruction

    // running state
    double lastRatio = 1.0;
};

}   // namespace quorlane
