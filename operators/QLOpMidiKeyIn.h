#pragma once
// The MIDI key input operator.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/QLLinearRamp.h"
#include "dsp/QLSignalSmoother.h"
#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Turns the key and velocity that the voice hands it into a pitch in hertz (bent by the
    voice's pitch control, one octave up and down) and a velocity signal. In percussive mode
    the velocity decays exponentially after the note starts towards a rest level, and a note
    off changes nothing. Both outputs are ramped across each block and smoothed. It has no
    inputs; the pitch control is read once per block and ramped. */
class QLOpMidiKeyIn : public QLOperatorImpl<QLOpMidiKeyIn>
{
public:
    enum InPort
    {
        kInCount = 0
    };
    enum OutPort
    {
        kOutPitch,
        kOutVelocity,
        kOutCount
    };
    /** Attribute indices; the table order differs from the record's field order. */
    enum Attribute
    {
        kAttrTransposition,
        kAttrPercussive,
        kAttrDecayRate,
        kAttrRestRatio,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x04;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpMidiKeyIn";
    static constexpr const char* kShortName = "Midi Key In";
    static constexpr const char* kDescription =
        "A midi key-value to frequency value translator, with event velocity and percussive mode.";
    static constexpr const char* kOutputLabels[] = {"Output Pitch in Hz", "Output Midi Key Velocity"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    // Records older than 0.9.3 had another meaning; such an operator keeps the zero record.
    static constexpr std::int64_t kRecordSince = kVersion_0_9_3;

    /** The 'attr' record, stored byte for byte (24 bytes; records from 0.9.3 on). */
    struct Attributes
    {
        double decayRate;             ///< percussive velocity decay per second, 0.0 to 4.0
        double restRatio;             ///< rest velocity as a ratio of the note's velocity, 0.0 to 4.0
        std::int32_t transposition;   ///< keys added to the played key, -24 to 24
        std::uint8_t percussive;      ///< 0 off, any other value on (not folded)
        std::uint8_t unused[3];       ///< written 0, never read
    };
    static_assert(sizeof(Attributes) == 24 && offsetof(Attributes, decayRate) == 0
                      && offsetof(Attributes, restRatio) == 8 && offsetof(Attributes, transposition) == 16
                      && offsetof(Attributes, percussive) == 20,
                  "the 'attr' record is a stored format");

    /** The default record: all zero. */
    static const Attributes kDefaultAttributes;

    /** Hands note events from the thread that plays notes to the audio thread without a lock.
        The writer side (post) keeps the last note-on and counts note-ons and note-offs under a
        sequence number that is odd while it writes; the reader side (take) runs at the start
        of a block, copies a consistent set or, if a write is under way, leaves it for the next
        block. What the reader learns (the newest note-on and whether a note-off came after it)
        is all that the operator's state after applying every event in order depends on.
        Writers serialise among themselves on the sequence number. */
    class NoteHandOver
    {
    public:
        /** What the reader found since its last take. */
        struct Taken
        {
            bool noteOn = false;           ///< a note-on arrived: the newest is (key, velocity)
            bool noteOffAfterOn = false;   ///< a note-off arrived after the newest note-on (or
                                           ///< with no note-on since the last take)
            int key = 0;
            double velocity = 0.0;
        };

        NoteHandOver() = default;
        NoteHandOver(const NoteHandOver& other) noexcept;
        NoteHandOver& operator=(const NoteHandOver&) = delete;

        /** Note on (velocity > 0) or note off. Any thread, lock-free for one writer at a time;
            a second writer waits for the first one's few stores. Never allocates. */
        void post(int key, double velocity) noexcept;
        /** The events since the last take; nothing when none arrived or a write is under way.
            The owner's thread (the audio thread while blocks run). Never allocates. */
        Taken take() noexcept;

    private:
        std::atomic<std::uint32_t> sequence{0};   // odd while a writer writes
        std::atomic<std::uint32_t> onCount{0};
        std::atomic<std::uint32_t> offCount{0};
        std::atomic<bool> offAfterOn{false};
        std::atomic<std::int32_t> key{0};
        std::atomic<double> velocity{0.0};
        std::uint32_t takenOnCount = 0;   // reader side
        std::uint32_t takenOffCount = 0;
    };

    //==== construction and identity (event thread) ====
    /** The all-zero record, smoothers with factor 0.3, no pitch control; 2 outputs. From one
        'op  ' chunk: the stored record when the chunk's version is 0.9.3 or later (a short
        'attr' keeps the zero bytes it does not cover), the all-zero record for an older chunk;
        smoothers with factor 0.4. Allocates. */
    explicit QLOpMidiKeyIn(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record and state, smoothers of its own, the same borrowed pitch control. */
    QLOpMidiKeyIn(const QLOpMidiKeyIn& other);
    ~QLOpMidiKeyIn() override;

    //==== life cycle (event thread) ====
    /** Pitches, rest level and velocity targets := 0, elapsed time := 0; the last velocity,
        the smoothers and notes not yet taken stay. Never allocates. */
    void reset() override;
    /** reset, and what reset keeps goes too: the smoothers start from 0 again and the last
        velocity is 0, as in a key input that never played (a fresh start of the stream).
        Audio thread between blocks, or a caller holding the engine lock. Never allocates. */
    void clearSmoothing() noexcept;
    using QLOperator::init;
    /** The base init, then as reset, with the block time step := 256 / sample rate. */
    void init(std::uint8_t state) override;
    /** Forwards to setFixedAttributeInfo_v093. */
    void setFixedAttributeInfo(const void* record) override;

    //==== attributes (event thread) ====
    int getAttributeIntegerValue(int a) override;
    double getAttributeFloatValue(int a) override;
    std::uint8_t getAttributeBooleanValue(int a) override;
    /** Transposition: takes -24 <= v < 24. */
    int setAttributeIntegerValue(int a, int v) override;
    /** Decay rate and rest ratio: take 0 <= v < 4. */
    int setAttributeContinuousValue(int a, double v) override;
    /** Percussive mode: takes any v and stores it unchanged. */
    int setAttributeBooleanValue(int a, std::uint8_t v) override;

    /** Copies the 24-byte record, folds the transposition into -24 to 24 (30 gives -18) and the
        decay rate and rest ratio into 0 to 4, and sets the rest level to rest ratio × the last
        note-on velocity. Never allocates. */
    virtual void setFixedAttributeInfo_v093(const void* record);

    //==== voice hooks ====
    /** Note on (velocity > 0) or off for key, handed to the next block: a note on sets the
        pitch 440 × 2^((key + transposition - 69) / 12) (keys below 1 count as 1), the velocity
        and rest level and restarts the decay; a note off sets pitch and velocity target to 0
        unless percussive. Any thread that plays notes, lock-free. Never allocates. */
    void setActivePartIdentifier(int key, double velocity) override;
    /** The voice's pitch control (borrowed). Event thread. */
    void setPitchControlValue(QLControlValue* control) override;

    //==== processing (audio thread; never allocates, never locks) ====
    /** Takes the notes handed over since the last block, then writes the pitch to output 0
        (ramped from the previous block's bent pitch to this one's; held without bend in
        percussive mode) and the velocity target to output 1 (ramped), each smoothed. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpMidiKeyIn>;
    void applyNoteOn(int key, double noteVelocity) noexcept;
    void applyNoteOff() noexcept;
    void clearRunningState() noexcept;
    /** One output: the ramp through its smoother into block, a uniform block when a flat
        ramp meets a smoother that holds at it. */
    void writeSmoothed(double* block, int port, const QLIndexedRamp& ramp, int frames,
                       QLSignalSmoother& smoother) noexcept;

    Attributes attributes{};

    // derived state
    double blockTimeStep = 0.0;   // seconds per 256-frame block; 0 until init

    // owned DSP objects
    std::unique_ptr<QLSignalSmoother> pitchSmoother;
    std::unique_ptr<QLSignalSmoother> velocitySmoother;

    // running state (audio thread while blocks run)
    NoteHandOver notes;
    double pitch = 0.0;   // Hz
    double previousPitch = 0.0;
    double velocity = 0.0;   // the last note-on velocity
    double velocityTarget = 0.0;
    double previousVelocityTarget = 0.0;
    double restLevel = 0.0;   // velocity × rest ratio
    double elapsed = 0.0;     // seconds since the last note event
    QLControlRecord pitchControl;
};

}   // namespace quorlane
