#pragma once
// The sampler operator.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/QLResampleLooper.h"
#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Records its signal input while the trigger input is high (above 0.5), passing the signal
    through, and otherwise plays the last recording back as a loop at a variable rate over a
    variable part of it. A rising trigger starts a new recording from the beginning; a recording
    that filled the capacity ends by itself and cannot restart until the trigger has fallen below
    0.25. Trigger, loop start, loop duration and rate are control inputs read once per block from
    their first sample, each times its variable (the loop start only with a variable, the rate's
    port scalar only with one; the other port scalars are not applied). */
class QLOpSampler : public QLOperatorImpl<QLOpSampler>
{
public:
    enum InPort
    {
        kInSignal,
        kInTrigger,
        kInLoopStart,
        kInLoopDuration,
        kInRate,
        kInCount
    };
    enum OutPort
    {
        kOutSignal,
        kOutCount
    };
    enum Attribute
    {
        kAttrCapacity,
        kAttrCount
    };
    /** What the sampler does with its blocks. */
    enum Mode : std::int32_t
    {
        kModeRecording = 0,
        kModePlaying = 1
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x11;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpSampler";
    static constexpr const char* kShortName = "Sampler";
    static constexpr const char* kDescription = "A signal sampler of variant time duration.";
    static constexpr const char* kInputLabels[] = {"Input Signal", "Input Record Trigger", "Input Loop Start Offset",
                                                   "Input Loop Duration", "Input Playback Rate"};
    static constexpr const char* kOutputLabels[] = {"Output Signal"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    /** Every port but the rate's uses its scalar. */
    static constexpr QLOperatorAnswers kAnswers{.portScalars = QLPortScalarUse::allBut({kInRate}), .enumCount = 0};

    /** The 'attr' record, stored byte for byte (8 bytes). */
    struct Attributes
    {
        double capacity;   ///< seconds a recording may take, 0.25 to 10
    };
    static_assert(sizeof(Attributes) == 8 && offsetof(Attributes, capacity) == 0,
                  "the 'attr' record is a stored format");

    /** The default record: 2 seconds. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; 1 output, 5 inputs; no buffer until init(1). From one 'op  ' chunk (a
        short 'attr' keeps the default bytes it does not cover); 1 output, 5 inputs. Allocates. */
    explicit QLOpSampler(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports and state; a buffer of its own holding a copy of the recording, and
        a looper of its own at the same place. Allocates. */
    QLOpSampler(const QLOpSampler& other);
    ~QLOpSampler() override;

    //==== life cycle (event thread) ====
    /** Discards the recording (the buffer zeroed over the capacity) and returns to playing
        with loop start 0, duration 1 and rate 1; makes a looper if there is none and resets
        it. Allocates only the looper. */
    void reset() override;
    using QLOperator::init;
    /** The base init; frees buffer and looper; with 1 allocates a zeroed buffer of
        ceil(10.1 × sample rate) samples, which becomes the capacity, and a new looper; then, on
        or off, the running state as reset leaves it. Allocates. */
    void init(std::uint8_t state) override;
    /** Copies the 8-byte record and folds the capacity into 0.25 to 10 seconds; the capacity
        becomes ceil((capacity + 1) × sample rate) samples, at least 256 and never more than
        the buffer holds once there is one; the buffer is zeroed over it and the recording
        discarded. Never allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== state (the thread that runs the blocks, or the event thread between blocks) ====
    /** Samples one recording may take. */
    std::int32_t getCapacityFrames() const noexcept { return capacityFrames; }
    /** Samples of the current or last recording. */
    std::int32_t getRecordedFrames() const noexcept { return recordedFrames; }
    Mode getMode() const noexcept { return mode; }
    /** 1 once a recording filled the capacity, until the trigger falls below 0.25. */
    std::uint8_t getFull() const noexcept { return full; }
    /** Samples the buffer holds: 0 before init(1). */
    std::int32_t getBufferFrames() const noexcept { return bufferFrames; }

    //==== processing (audio thread; never allocates, never locks) ====
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpSampler>;
    /** The current value of the variable control of port, or fallback when it has none. */
    double variableOr(int port, double fallback) const noexcept;

    Attributes attributes{};

    // derived state
    std::int32_t capacityFrames = 0;   // at most bufferFrames once there is a buffer

    // owned DSP objects and storage
    std::unique_ptr<double[]> buffer;   // made by init(1)
    std::int32_t bufferFrames = 0;
    std::unique_ptr<QLResampleLooper> looper;   // plays from buffer
    bool looperHasSource = false;               // the looper was given the buffer and sourceFrames of it
    std::int32_t sourceFrames = 0;

    // running state
    Mode mode = kModePlaying;
    std::int32_t recordedFrames = 0;
    std::uint8_t full = 0;
    double trigger = 0.0;
    double loopStart = 0.0;      // fraction of the recording
    double loopDuration = 1.0;   // fraction of the rest of the recording
    double rate = 1.0;           // source samples per output sample
};

}   // namespace quorlane
