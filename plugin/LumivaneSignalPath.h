#pragma once
// The controller's way into the sounding engine without its lock: the host's blocks (MIDI,
// input, output), the on-screen keyboard's notes and the meters' levels, with the blocks
// counted and the host's mode (offline or real time) followed.

#include <atomic>
#include <cstdint>

#include "plugin/LumivaneMidiLearnHandOver.h"

namespace quorlane {

class LumivaneEngineSlot;
class QLRenderEngine;

/** The signal path of LumivaneController, which owns it. Each call reaches the published
    engine through a use of the engine slot (LumivaneEngineSlot::Use) and does nothing without
    one. While MIDI learn is on (midiLearn), the host's MIDI goes to the learner, not to the
    engine.

    The host may switch between real time and offline in mid-stream, without a new
    preparation (an LV2 host's freewheeling, a VST3 host's process mode): the next block then
    starts the engine's stream afresh (QLRenderEngine::restartStream), so what is rendered after
    the switch does not depend on what was rendered before it.

    Threads: the bridges (midi, input, output) on the audio thread; notes and levels on the
    message thread; the rest on any thread. No call takes the controller's lock, allocates or
    waits; the notes take the engine lock for their walk over the renderers (the engine's
    rule). */
class LumivaneSignalPath
{
public:
    /** engines (borrowed): the engine slot. */
    explicit LumivaneSignalPath(const LumivaneEngineSlot& engines) noexcept : engines(engines) {}

    //==== the host's blocks (audio thread) ====
    /** count raw MIDI bytes of one block (0..256): counted for the MIDI meter, then kept for the
        learner while learning is on, else played. */
    void midi(const std::uint8_t* bytes, int count) noexcept;
    /** frames of channelCount input channels into the engine. */
    void input(float* const* channels, int channelCount, int frames) noexcept;
    /** frames of the engine's output into channelCount channels; counts the block. */
    void output(float* const* channels, int channelCount, int frames) noexcept;

    //==== the host's mode ====
    /** The host renders offline (true) or in real time. */
    void setOffline(bool offline) noexcept { nonRealtime.store(offline); }
    /** A new engine's stream starts: fresh, in the mode the host renders in now. */
    void streamStarts() noexcept;
    /** Whether a patch load now must be in place before the next block: offline, no block yet
        since the stream started, or a switch of mode whose fresh stream the next block starts. */
    bool loadsInPlace() const noexcept;
    /** The blocks rendered so far (the host parameter map reads it). */
    const std::atomic<std::uint64_t>& renders() const noexcept { return renderCount; }

    //==== the window (message thread) ====
    void noteOn(int note, double velocity);
    void noteOff(int note);
    /** The engine's tracked signal level of source (0: the main mix, else a renderer) and
        channel; 0 without an engine. */
    double level(std::int64_t source, int channel) const noexcept;
    /** Takes the MIDI bytes counted since the last call (the MIDI meter). */
    std::int32_t takeMidiByteCount() noexcept { return midiByteCounter.exchange(0); }
    /** MIDI learn: while it is on the host's MIDI goes to its learner, not to the engine. */
    LumivaneMidiLearnHandOver& midiLearn() noexcept { return learn; }

private:
    /** At each bridge call: a switch between real time and offline since the last block starts
        the engine's stream afresh. Audio thread. */
    void followHostMode(QLRenderEngine& engine) noexcept;

    const LumivaneEngineSlot& engines;
    LumivaneMidiLearnHandOver learn;
    std::atomic<bool> nonRealtime{false};
    /** The mode the engine's stream renders in (the audio thread's; set when a stream starts). */
    std::atomic<bool> streamOffline{false};
    std::atomic<std::uint64_t> renderCount{0};
    /** renderCount when the stream started. */
    std::atomic<std::uint64_t> streamStartRender{0};
    std::atomic<std::int32_t> midiByteCounter{0};
};

}   // namespace quorlane
