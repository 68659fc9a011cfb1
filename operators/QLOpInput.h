#pragma once
// The host input source operator.

#include <cstddef>
#include <cstdint>

#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Copies one channel of the host's audio input to its output. It has no routed inputs:
    instead of them the voice passes the engine's host input blocks, one per host input
    channel, as its inputs. */
class QLOpInput : public QLOperatorImpl<QLOpInput>
{
public:
    enum InPort
    {
        kInCount = 0
    };
    enum OutPort
    {
        kOutSignal,
        kOutCount
    };
    enum Attribute
    {
        kAttrChannel,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x0C;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpInput";
    static constexpr const char* kShortName = "Input";
    static constexpr const char* kDescription = "Input audio signal from OS-routed sources.";
    static constexpr const char* kOutputLabels[] = {"Signal from Input"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    /** The voice runs it from the host's input channels. */
    static constexpr QLOperatorAnswers kAnswers{.role = QLOperatorRole::kHostInput, .integerRangeStart = -1};
    /** The most channels the channel attribute offers. */
    static constexpr std::int32_t kMaxOfferedChannels = 7;

    /** The 'attr' record, stored byte for byte (4 bytes). */
    struct Attributes
    {
        std::int32_t channel;   ///< host input channel, 0 to the host's input count - 1
    };
    static_assert(sizeof(Attributes) == 4 && offsetof(Attributes, channel) == 0, "the 'attr' record is a stored format");

    /** The default record: channel 0. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; 1 output, no inputs. From one 'op  ' chunk: the stored record (a short
        'attr' keeps the default bytes it does not cover), folded into the engine's input channels;
        1 output, no inputs. Allocates. */
    explicit QLOpInput(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    QLOpInput(const QLOpInput& other) = default;
    ~QLOpInput() override;

    //==== life cycle (event thread) ====
    using QLOperator::init;
    /** Does nothing: the operator has no working storage, and its init state stays unset
        (nothing depends on it). Never allocates. */
    void init(std::uint8_t state) override;
    /** Copies the 4-byte record and folds the channel into 0 to h - 1, h being the engine's
        host input channel count, with the integer fold (period h - 1: with 2 inputs channel 5
        gives 0 and -1 gives 1; one input or none makes every channel 0). Never allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== attributes (event thread) ====
    /** Attribute 0: start 0, span min(max(host input channels, 0), 7); start -1, span 0 for
        any other index. The setter takes 0 <= v < that span. */
    QLIRange getAttributeIntegerRange(int a) override;

    //==== processing (audio thread; never allocates, never locks) ====
    /** in holds the nIn host input blocks. Output 0 := block `channel`. The channel is checked
        against the blocks actually passed: with no host blocks nothing is written; a channel
        without a block gives silence. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpInput>;
    /** The host input channel count from the engine settings (0 without an engine). */
    std::int32_t hostInputChannels() const noexcept;

    Attributes attributes{};
};

}   // namespace quorlane
