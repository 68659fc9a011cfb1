#pragma once
// One active part (a note) of a renderer: the voice that plays it, its key, intensity and
// play state.

#include <atomic>
#include <cstdint>

namespace quorlane {

/** One active part of a QLPatchRenderer: the voice index that plays it, the play state, the
    part code (the key) and the intensity (the velocity, kept in single precision). Not an
    object of the object model (no handle); shared through QLSmartPtr.

    Play states (PlayState): sounding (set at construction), in its tail (released, sounding
    until its operators report the sustain completed), ended (its voice is handed back at the
    next block). The renderer also plays a part in state 2 as a sounding one and ends one in
    state 3 as an ended one; nothing in this system sets either.

    Threads: the play state is atomic because a part released from the thread that plays notes
    is read by the audio thread's walk over the parts; the renderer guards the rest. Never
    allocates. */
class QLRendererPartDesc
{
public:
    /** A part's play state; the numbers are the stored values. */
    enum PlayState : std::int32_t
    {
        kPlayStateEnded = 0,        ///< its voice is handed back at the next block
        kPlayStateSounding = 1,     ///< set at construction and by restart
        kPlayStateSustaining = 2,   ///< sounds as kPlayStateSounding does; nothing sets it
        kPlayStateStopped = 3,      ///< ends as kPlayStateEnded does; nothing sets it
        kPlayStateTail = 4,         ///< released, sounding until its operators report the sustain completed
    };

    /** A sounding part (kPlayStateSounding) of the given key and intensity on voice voiceIndex. */
    QLRendererPartDesc(std::int32_t partCode, double intensity, std::int32_t voiceIndex);
    QLRendererPartDesc(const QLRendererPartDesc&) = delete;
    QLRendererPartDesc& operator=(const QLRendererPartDesc&) = delete;

    //==== virtual operations, in slot order ====
    virtual ~QLRendererPartDesc();
    /** "QLRendererPartDesc". Any thread. Never allocates. */
    virtual const char* getClassName() const;
    /** The play state. Any thread, lock-free. */
    virtual PlayState getPlayState() const;
    /** The index of the voice that plays the part. Any thread. */
    virtual std::int32_t getSourceIndex() const;
    /** The intensity, widened from single precision. Any thread. */
    virtual double getIntensity() const;
    /** The part code (the key). Any thread. */
    virtual std::int32_t getPartCode() const;
    /** Stores the intensity in single precision. */
    virtual void setDynamicIntensity(double intensity);
    /** Stores the part code. */
    virtual void setDynamicPartCode(int partCode);
    /** Play state := kPlayStateTail (released). Any thread, lock-free. */
    virtual void startTail();
    /** Play state := kPlayStateEnded. Any thread, lock-free. */
    virtual void endTail();

    /** Makes the record a fresh sounding part again; the renderer reuses one record per voice
        so that starting a part never allocates. Never allocates. */
    void restart(std::int32_t partCode, double intensity, std::int32_t voiceIndex);

private:
    std::atomic<std::int32_t> voiceIndex;
    std::atomic<std::int32_t> playState{kPlayStateSounding};
    std::atomic<std::int32_t> partCode;
    std::atomic<float> intensity;
};

}   // namespace quorlane
