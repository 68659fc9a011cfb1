#pragma once
// The patch's output operator.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/QLCompressor.h"
#include "operators/QLOperatorImpl.h"

namespace quorlane {

class QLSurroundMixer;

/** The patch's output: what a patch routes into it is what the voice hears. Per block it mixes
    the mono input equally into every output channel and up to three panned channel groups
    (signal, left-right pan position, front-back position) through the surround mixer, scales
    everything by the pre-compression volume and by a gain envelope (rising from 0 after init,
    jumping to 1 on a note, falling after the part is switched off), limits each channel with
    its own compressor and ADDS the result into the voice's output blocks. It has no outputs of
    its own; the voice passes its channel blocks as the output blocks.
    Control inputs: each group's signal gain and pan position are also scaled by the variable
    control mapped to the signal and pan ports (read once per block, ramped across it); port
    scalars are not applied. */
class QLOpOutput : public QLOperatorImpl<QLOpOutput>
{
public:
    /** Input ports: the mono input, then per group g four ports starting at
        kInGroupSignal + kPortsPerGroup × g. */
    enum InPort
    {
        kInMono = 0,
        kInGroupSignal = 1,      ///< group 0's signal
        kInGroupPan = 2,         ///< group 0's left-right position (0 left, 1 right)
        kInGroupFrontBack = 3,   ///< group 0's front-back position, used with more than two channels
        kInGroupUnused = 4,      ///< not read
    };
    static constexpr int kPortsPerGroup = 4;
    /** Output ports: none. */
    enum OutPort
    {
        kOutCount = 0
    };
    /** The most panned groups, and the input count they give (4 × 3 + 1). */
    static constexpr int kMaxGroups = 3;
    /** The most engine output channels the operator mixes. */
    static constexpr int kMaxChannels = 8;
    /** Pan-control and gain-control records each; only the first kMaxGroups are ever bound. */
    static constexpr int kControlRecords = 16;
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 6;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpOutput";
    static constexpr const char* kShortName = "Output";
    // The two blanks after the first full stop are the text users have always seen.
    static constexpr const char* kDescription =
        "A signal output for a patch.  Signal directed to this operator is what will be mixed and heard/seen.";
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    /** No index is an integer (range start -1, span 0); the integer and boolean setters answer
        1 and change nothing. */
    static constexpr QLOperatorAnswers kAnswers{.integerRangeStart = -1, .integerSetter = QLRESULT_OK, .booleanSetter = QLRESULT_OK};
    /** setAttributeContinuousValue's answer for an index or a value it refuses. */
    static constexpr int kOutOfRange = 24;

    /** Attribute indices. */
    enum Attribute
    {
        kAttrRiseTime,
        kAttrReleaseTime,
        kAttrPreVolume,
        kAttrRolloff,
        kAttrThreshold,
        kAttrCount
    };

    /** The 'attr' record, stored byte for byte (40 bytes). A fixed-point field f stands for
        start + f / 2147483647 × span of its attribute's range. */
    struct Attributes
    {
        double riseTime;                   ///< seconds from gain 0 to 1; 0.05 to 10.0
        double releaseTime;                ///< seconds from gain 1 to 0 after part off; 0.05 to 10.0
        std::int32_t groupCount;           ///< panned channel groups, 0 to 3
        std::int32_t preVolumeFraction;    ///< signed fixed point of the pre-compression volume, 0.001 to 1.0
        std::int32_t spare;                ///< written 0x7FFFFFFF, never read
        std::uint32_t rolloffFraction;     ///< unsigned fixed point of the compressor roll-off, 0 to 4.0 s
        std::uint32_t thresholdFraction;   ///< unsigned fixed point of the compressor threshold, 0.1 to 0.99
        std::uint8_t evolveCopy;           ///< 1 in records built here and whenever the evolve flag is set
        std::uint8_t padding[3];           ///< zero in records built here
    };
    static_assert(sizeof(Attributes) == 40 && offsetof(Attributes, riseTime) == 0
                      && offsetof(Attributes, releaseTime) == 8 && offsetof(Attributes, groupCount) == 16
                      && offsetof(Attributes, preVolumeFraction) == 20 && offsetof(Attributes, spare) == 24
                      && offsetof(Attributes, rolloffFraction) == 28 && offsetof(Attributes, thresholdFraction) == 32
                      && offsetof(Attributes, evolveCopy) == 36,
                  "the 'attr' record is a stored format");

    /** The record of versions 0.9.3 to 1.0.0 (24 bytes): group count at 0, one time at 16. */
    struct AttributesBefore101
    {
        std::int32_t groupCount;
        std::uint8_t unused[12];
        double time;   ///< seconds, both rise and release
    };
    static_assert(sizeof(AttributesBefore101) == 24 && offsetof(AttributesBefore101, time) == 16,
                  "an older stored format");

    /** The other older layout (24 bytes): one time at 8, group count at 16. */
    struct AttributesOther093
    {
        std::uint8_t unused[8];
        double time;   ///< seconds, both rise and release
        std::int32_t groupCount;
        std::uint8_t unusedTail[4];
    };
    static_assert(sizeof(AttributesOther093) == 24 && offsetof(AttributesOther093, time) == 8
                      && offsetof(AttributesOther093, groupCount) == 16,
                  "an older stored format");

    /** The default record: rise and release 0.05 s, one group, volume 1.0, roll-off 3.8 s,
        threshold about 0.723, evolve copy 1. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** Default settings: the default record, inputs 5, outputs 0. From one 'op  ' chunk, by the
        chunk's version number N: below 0.9.3 the stored record is not applied (the default record
        is); up to 1.0.0 it is converted from the 24-byte layout; from 1.0.1 on it is the 40-byte
        record. A short 'attr' keeps the default bytes it does not cover. Inputs 4 × group count +
        1, outputs 0. Allocates. */
    explicit QLOpOutput(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports, settings and running state; its own mix buffers, compressors and
        control records. Allocates. */
    QLOpOutput(const QLOpOutput& other);
    ~QLOpOutput() override;

    //==== life cycle (event thread) ====
    /** Clears the control values and the part-off count; the gain stays. Never allocates. */
    void reset() override;
    using QLOperator::init;
    /** Clears the part-off flag and count, the gain (to 0) and the control bindings; derives the
        rise and release steps (gain change per 256-frame block); frees the mix buffers and
        compressors. With 1: one mix buffer and one compressor per engine output channel (at
        most 8), the group controls bound to the variables mapped to their ports, and the
        surround mixer fetched, so nothing is first built on the audio thread. Allocates. */
    void init(std::uint8_t state) override;
    /** Copies the 40-byte record (null zeroes it), folds the group count into 0 to 3 and the
        times into 0.05 to 10 s, resizes the inputs when the group count changed, folds the three
        fixed-point fields into their ranges (storing the folded fraction back and the value as
        the run-time setting), sets the evolve copy when the evolve flag is set, and hands the
        run-time compressor settings to initialised compressors. The rise and release steps
        follow at the next init(1). */
    void setFixedAttributeInfo(const void* record) override;

    //==== ports ====
    QLSmartPtr<QLString> getPortLabel(QLIODIR dir, int port) const override;
    /** Input side only: n is rounded up to the next count 4k + 1 (n below 1 gives 1); counts
        above 15, and n equal to the current count, are ignored. Answers 0. */
    int setPortCount(QLIODIR dir, int n) override;
    /** 1 for the input side while the group count is below 4 (always), 0 otherwise. */
    std::uint8_t getPortCountMalleable(QLIODIR dir) override;

    //==== attributes (event thread) ====
    /** The stored seconds for 0 and 1, the value of the record's fraction for 2 to 4 (not the
        run-time settings); 0.0 otherwise. */
    double getAttributeFloatValue(int a) override;
    /** Takes start <= v < start + span (so a range's end cannot be set): 0 and 1 store the
        seconds, 2 to 4 the fraction trunc((v - start) × 2147483647 / span); the record is then
        re-applied; answers 1. Answers 24 for any other value or index. */
    int setAttributeContinuousValue(int a, double v) override;

    /** Applies a record of versions 0.9.3 to 1.0.0 (AttributesBefore101, 24 bytes; null reads
        as zeros): both times from its time, its group count, and the default fixed-point
        fields. */
    virtual void setFixedAttributeInfo_pre_00_09_03(const void* old);
    /** The same from the AttributesOther093 layout. */
    virtual void setFixedAttributeInfo_00_09_03(const void* old);

    //==== voice hooks (any thread that plays notes; lock-free) ====
    /** setPartIntensity(velocity). */
    void setActivePartIdentifier(int key, double velocity) override;
    /** Jumps the gain to 1.0 whatever the argument. The jump is handed to the next block, which
        starts from 1.0, so a note-on during a block is never lost. */
    void setPartIntensity(double intensity) override;
    /** Sets the part-off flag and counts the call: the gain falls from the next block on. */
    void setPartOff() override;
    /** 1 when the part was switched off and the gain has reached 0 (and no jump is pending). */
    std::uint8_t getSustainCompleted() override;
    /** Takes the part's release back: the gain stops falling and rises from where it stands
        over the rise time, as a new part's does, without the jump a part identifier brings (a
        new key taking over a sounding release or a held note). Any thread that plays notes,
        lock-free. */
    void resume() noexcept;
    /** Cuts the output at once: the gain drops to 0 (a later part rises from silence, as after
        init), a pending jump and the part-off count go, and every channel's limiter forgets what
        it held back, so nothing that sounded before is heard after. Audio thread between blocks,
        or a caller holding the engine lock. Never allocates. */
    void silence() noexcept;

    //==== compressor and volume settings (any thread, lock-free) ====
    // Each stores one atomic double; the audio thread hands threshold and roll-off to the
    // compressors at the start of its next block. They never touch the compressors, lock or
    // allocate, so they may be called from any thread, the audio thread included. The one
    // thing a caller must guarantee is that the operator lives across the call: a patch swap
    // deletes the old operators on the event thread, so an owner that takes the settings on
    // the message thread keeps them itself and hands them to its output operators where they
    // cannot be deleted meanwhile (at a block start on the audio thread, or under its own
    // edit lock), never through a pointer read on the message thread.
    /** Threshold clamped into 0.1 to 0.99 (single-precision ends; NaN gives 0.1). The record is
        not changed. */
    void setCompressorThreshold(double v) noexcept;
    /** Roll-off in seconds clamped into 0 to 4 (NaN gives 0). */
    void setCompressorRolloff(double v) noexcept;
    /** Pre-compression volume clamped into 0.001 to 1 (NaN gives 0.001), used from the next
        block on. */
    void setCompressorPreVolume(double v) noexcept;
    double getCompressorThreshold() const noexcept { return runtimeThreshold.load(std::memory_order_relaxed); }
    double getCompressorRolloff() const noexcept { return runtimeRolloff.load(std::memory_order_relaxed); }
    double getCompressorPreVolume() const noexcept { return runtimePreVolume.load(std::memory_order_relaxed); }

    //==== processing (audio thread; never allocates, never locks) ====
    /** Mixes, scales, limits and adds into out[0 .. nOut - 1] (channels beyond those made at
        init are left alone). frames at most 256 (more is cut to 256) and a multiple of 32. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpOutput>;
    void applyCompressorSettings(double rolloff, double threshold) noexcept;
    void freeWorkingStorage() noexcept;
    /** True when mixing signal at a volume ramping from volumeStart to volumeEnd would leave
        the mix's bits as they are: signal is the silence block and the volumes are finite.
        Audio thread. Never allocates. */
    bool isSilentGroup(const double* signal, double volumeStart, double volumeEnd) const noexcept;
    /** Builds the current record from an older one's group count and time and applies it. */
    void applyConvertedRecord(std::int32_t groupCount, double time);

    Attributes attributes{};

    // derived state
    double riseStep = 0.0;      // gain change per block while rising
    double releaseStep = 0.0;   // gain change per block while releasing
    std::atomic<double> runtimeRolloff{1.0};
    std::atomic<double> runtimeThreshold{0.5};
    std::atomic<double> runtimePreVolume{1.0};
    static_assert(std::atomic<double>::is_always_lock_free);

    // owned working storage, made at init(1)
    int channelCount = 0;
    std::array<std::unique_ptr<double[]>, kMaxChannels> mixBuffers;
    std::array<double*, kMaxChannels> mixPointers{};
    std::array<std::unique_ptr<QLCompressor>, kMaxChannels> compressors;
    QLSurroundMixer* mixer = nullptr;   // the process-wide mixer, fetched at init(1)
    std::array<QLControlRecord, kControlRecords> panControls{};
    std::array<QLControlRecord, kControlRecords> gainControls{};

    // running state
    double gain = 0.0;                           // envelope gain at the end of the last block
    double blockPreVolume = -1.0;                // pre-volume at the end of the last block; -1: none since init
    std::atomic<std::int32_t> partOffCount{0};   // setPartOff calls since init or reset
    std::atomic<bool> pendingFullGain{false};    // a note-on's jump to 1.0, taken by the next block
    double appliedRolloff = 0.0;                 // what the compressors last got (audio thread)
    double appliedThreshold = 0.0;
};

}   // namespace quorlane
