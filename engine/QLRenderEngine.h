#pragma once
// The render engine: the one object through which the application drives audio. It owns the
// settings record, the event manager and its event thread, the control, MIDI, host-parameter
// and renderer managers, the host input and output rings, and answers small result codes.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/QLEvent.h"
#include "core/QLEventManager.h"
#include "core/QLObject.h"
#include "core/QLTypes.h"
#include "core/QLVector.h"
#include "dsp/QLCircularBuffer.h"
#include "dsp/QLPcmResampler.h"
#include "dsp/QLVectorizedFuncs.h"
#include "engine/QLPatchAccessorProxy.h"
#include "engine/QLPatchRenderer.h"
#include "network/QLControlValue.h"
#include "network/QLRenderEngineAttributes.h"
#include "operators/QLOperator.h"

namespace quorlane {

class QLControlManager;
class QLEventThread;
class QLMidiManager;
class QLMidiNoteReceiver;
class QLParameterManager;
class QLRendererManager;

/** The host side of the engine's audio: rates, block size, channel counts, layouts and sample
    types. A plain value; every field is the caller's.
    Layouts: 1 interleaved (one buffer, samples of all channels alternating), 2 one buffer per
    channel (the data argument is then a table of channel pointers).
    Input sample types: 2 signed 8-bit, 4 signed 16-bit, 5 signed 32-bit, 6 32-bit float;
    output sample types: those and 1 unsigned 8-bit. */
struct QLRenderEngineMediaFormat
{
    double inputRate = 44100.0;           ///< host input rate, Hz
    double engineRate = 44100.0;          ///< rendering rate, Hz
    std::int32_t framesPerBuffer = 256;   ///< the host block size announced; sizes the rings
    std::int32_t inputChannels = 2;
    std::int32_t inputLayout = 2;
    std::int32_t inputSampleType = 6;
    std::int32_t outputChannels = 2;
    std::int32_t outputLayout = 2;
    std::int32_t outputSampleType = 6;
};

/** The render engine (see the file comment).

    Life cycle: construct (default format, managers present, offline) -> setIoFormat with the
    host format -> init(1) (353 controls, the main gain control held, everything online, the
    event thread started) -> renderers, controls, maps, patch loads; pullOutput renders while
    initialised -> init(0) or destruction.

    Audio frame: pushInput copies host input into one ring of doubles per input channel;
    pullOutput renders fixed 256-frame blocks until the output rings hold the host block, then
    converts it into the host's format. The rings decouple the host's block size from the
    engine's. Going online primes each input ring with one engine block of silence, so a block
    always finds its input whatever the host block size: at equal rates the output lags the
    input by exactly kBlockFrames frames (kInputPadFrames of padding and the resampler's one).
    A host block larger than the output ring can hold is rendered and converted in pieces.

    Threads and locks: the engine lock (in the settings record) is held by pullOutput for its
    whole length and by the calls that say so; pushInput, control writes and level reads take
    none. Notes change the renderers' parts under it, held only for the change: processMidi
    takes it once per host note, the keyboard's note calls once per note. Work for a particular thread goes through events: patch
    loads on the event thread (category 5), renderer start and reset-all at the start of the
    next render call (category 4). The event thread is always stopped before the engine lock
    is taken, because its handlers take that lock around a patch swap.
    An engine is never copied. */
class QLRenderEngine : public QLObject
{
public:
    /** Frames of one engine block. */
    static constexpr int kBlockFrames = QLRenderEngineAttributes::kBlockFrames;
    /** Input channels the engine takes (two resamplers, two level entries). */
    static constexpr int kMaxInputChannels = 2;
    /** Output channels the renderers can mix. */
    static constexpr int kMaxOutputChannels = 8;
    /** Level entries of the host input. */
    static constexpr int kPeakEntries = 2;
    /** Silence put into each input ring when the engine goes online: with the resampler's one
        frame of lag, one engine block. */
    static constexpr int kInputPadFrames = kBlockFrames - 1;
    /** External (host) parameters. */
    static constexpr int kExternalParameterCount = 32;

    //==== life cycle (message thread) ====
    /** In this order: the settings record, the operator factories, an event manager with
        consumer categories 5 and 4, the event thread when withEventThread is non-zero, the
        control, MIDI, parameter and renderer managers (each added to the event manager's
        handlers), the default format, the resamplers and the level entries. Offline.
        Allocates. */
    explicit QLRenderEngine(std::uint8_t withEventThread);
    QLRenderEngine(const QLRenderEngine&) = delete;
    QLRenderEngine& operator=(const QLRenderEngine&) = delete;
    /** Stops the event thread, then deletes the managers (renderer, parameter, MIDI, control),
        the event manager and the rings. No other thread may use the engine meanwhile. Message
        thread. */
    ~QLRenderEngine() override;

    /** Null: an engine is never copied. Any thread. Never allocates. */
    QLObject* ptrCopy() const override;
    /** "QLRenderEngine". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** The event manager's reset; under the engine lock the renderer manager's; the control
        manager's; the resamplers and every ring (the input rings primed again with their
        padding, so the output keeps its one-block lag). No render call may run on another thread
        without the lock meanwhile (pushInput). Message thread. Never allocates. Takes the engine
        lock. */
    void reset() override;
    /** Starts the audio stream afresh, as after init(1), keeping the patches, controls and maps:
        every note ends at once (all sound off, the Output operators silenced), every renderer's
        running state and the mix are cleared, and the resamplers and rings start again (the
        input rings primed with their padding, the next block starting at the next frame). What
        is rendered from here on depends on nothing rendered before. For the thread that renders,
        between render calls (a host that switches between real time and offline mid-stream).
        Takes the engine lock. Never allocates. */
    void restartStream() noexcept;
    /** on: event manager up, the renderer manager registered with it (again, after an
        init(0)), 353 controls, renderers initialised, the main gain control held, everything
        online, the event thread started. 0: renderers and controls released, the renderer
        manager unregistered, the event manager down. The event thread is stopped before the
        engine lock is taken. Message thread. Takes the engine lock. Allocates. */
    void init(std::uint8_t on) override;
    /** Sets the renderer, control and event managers on- or offline and (re)primes the rings
        and work blocks. Caller holds the engine lock and has stopped the event thread (init
        and setIoFormat do both). Allocates (ring storage). */
    virtual void setSystemOnline(std::uint8_t on);

    /** The node type reported to the interface for an operator class id (1 for unknown
        ids). Any thread. Never allocates. */
    static std::int32_t getExternalNodeType(std::int32_t classId) noexcept;

    //==== audio frame ====
    /** Checks the whole format first and answers QLRESULT_BAD_ARGUMENT (11), changing
        nothing, for a sample type or layout not listed, a rate that is not a positive finite
        number, a channel count outside 0..kMaxInputChannels (input) or 1..kMaxOutputChannels
        (output) or a block size whose rings would not fit in int32. Otherwise takes the
        engine offline (when initialised), applies rates and channel counts, clears the
        silence buffer, picks the converters, makes new rings (input 48 host blocks or 12288
        samples, output 6 host blocks or 1536 samples), and brings it online again: 1.
        Message thread, before init(1) or with no host call running. Takes the engine lock.
        Allocates. */
    QLRESULT setIoFormat(const QLRenderEngineMediaFormat& format);
    /** The format last accepted. Message thread. Never allocates. */
    const QLRenderEngineMediaFormat& getIoFormat() const { return ioFormat; }
    /** Converts host input into the input rings of channels 0 .. min(channels, input
        channels) - 1. data is in the format's input layout and type, holding `channels`
        channels; NaN and infinities of float input enter the rings as 0, so no renderer ever
        reads one. A full ring drops the rest of that channel's block. *done (when not null)
        receives the frames actually taken: the smallest count over the channels written (all
        frames when no channel is written). Answers 1. Host audio thread, before pullOutput;
        never concurrently with setIoFormat. Lock-free. Never allocates. */
    QLRESULT pushInput(const void* data, std::int32_t channels, std::int32_t frames, std::int32_t* done) noexcept;
    /** The render call: pumps category 4 (engine events and control pick-up), renders 256-frame
        blocks until the output rings hold the host block (in pieces when the block is larger
        than the rings) and converts it for output channels 0 .. min(channels, output
        channels) - 1 (zeros while the output is muted); closes the control ramps. *done
        receives frames. QLRESULT_ACCEPTED (6); QLRESULT_NOT_READY (19) before init(1).
        Host audio thread. Takes the engine lock for its whole length. Never allocates. */
    QLRESULT pullOutput(void* data, std::int32_t channels, std::int32_t frames, std::int32_t* done) noexcept;
    /** The renderers read silence instead of the host input (the rings still fill and drain).
        Any thread, lock-free. Answers 1. */
    QLRESULT setMutedAudioInput(std::uint8_t muted);
    /** The host buffer receives zeros; the renderers keep running. Any thread, lock-free. 1. */
    QLRESULT setMutedAudioOutput(std::uint8_t muted);
    /** Input level tracking on (any non-zero value) or off. Any thread, lock-free. 1. */
    QLRESULT setActivatedMainMixLevelTracking(std::uint8_t on);
    /** Handle 0: the highest input level of channel since the last read, in [0, 1], then
        cleared (1; nothing written and 1 while tracking is off; 13 for a channel outside
        0..1). The engine's own handle: 0.0 (19 while tracking is off, 13 bad channel). Any
        other handle: that renderer's last output level (12 for no such renderer). 11 for a
        null out. Any thread, lock-free. Never allocates. */
    QLRESULT getTrackedSignalLevel(std::int64_t handle, std::int32_t channel, double* out);

    //==== controls (any thread unless stated) ====
    /** Writes the control through the control manager's lock-free path (no mail, no log line);
        the next render call picks it up. 1. Any thread, lock-free. Never allocates. */
    QLRESULT setControllerValue(std::uint16_t id, double value);
    /** The current value (ramp end, as of the last render call) of a held control: 11 null out,
        12 control not in use, else 1. Any thread, lock-free. Never allocates. */
    QLRESULT getControllerValue(std::uint16_t id, double* out);
    /** Registers fn on control id (runs on the audio thread): 12 bad id, else 1. Takes the
        engine lock. Allocates. */
    QLRESULT registerControlCallback(std::uint16_t id, QLControlChangedFunc fn, void* user);
    /** 12 when the pair was not registered, else 1. Takes the engine lock. */
    QLRESULT unregisterControlCallback(std::uint16_t id, QLControlChangedFunc fn, void* user);
    /** Writes the main gain control id: 11 null out, else QLRESULT_SUCCESS (7). The render
        path does not apply it; the application does. Any thread. Never allocates. */
    QLRESULT getMainGainControlHandle(std::uint16_t* out) const;
    /** The parameter manager's setParameterValue: 13 for an index outside 0..31, else 1. The
        host's parameter thread (the audio thread in VST3 and LV2 hosts); the values take
        effect at the next render call. Lock-free, writes no log line. Never allocates. */
    QLRESULT setExternalParameterValue(std::int32_t index, double value);
    /** The stored parameter value: 11 null out, 13 index outside 0..31, else 1. Any thread,
        lock-free. Never allocates. */
    QLRESULT getExternalParameterValue(std::int32_t index, double* out);

    //==== MIDI ====
    /** Host MIDI bytes of one block: mapped control changes become control values, and each
        note plays on every renderer that its (channel, key) maps to: a note-on of velocity v
        above 0 starts the part of its key at v / 127, a note-off or a note-on of velocity 0
        stops it; controllers 123 and 120 end every sounding note (QLRendererManager::
        endAllNotesLocked). A note takes effect at the next block the engine renders.
        QLRESULT_SUCCESS (7). Audio thread, not inside pullOutput; takes the engine lock for
        each note and no other lock, writes no log line. Never allocates. */
    QLRESULT processMidi(const void* bytes, std::int32_t count) noexcept;
    /** (channel, controller) drives control id only: 13 channel outside 0..15 or controller
        outside 0..255, 9 refused, else 1. Resets the MIDI note counts whatever the answer.
        Message thread. Allocates. */
    QLRESULT midiMapSetCCToControlValue(std::uint16_t id, std::int32_t unused, std::int32_t channel,
                                        std::int32_t controller);
    /** As midiMapSetCCToControlValue, adding a map after the pair's others; logs it. Message
        thread (or the audio thread while learning). Allocates. */
    QLRESULT midiMapAddCCToControlValue(std::uint16_t id, std::int32_t unused, std::int32_t channel,
                                        std::int32_t controller);
    /** Removes every controller map of id: 12 control not in use, else 1. Message thread.
        Never allocates. */
    QLRESULT midiUnmapAllCCFromControlValue(std::uint16_t id);
    /** Keys low..high (only low when high < low) of channel drive the renderer: 13 channel
        outside 0..15, low negative, high above 127 or a key refused; 12 no such renderer;
        else 1. Resets the MIDI note counts whatever the answer. Message thread. Allocates. */
    QLRESULT midiMapAddKeysToRenderer(std::int32_t channel, std::int32_t lowKey, std::int32_t highKey,
                                      std::int64_t renderer);
    /** Removes every key map of the renderer: 12 no such renderer, else 1. Message thread.
        Never allocates. */
    QLRESULT midiUnmapAllKeysFromRenderer(std::int64_t renderer);
    /** On every channel controller i drives the renderer's variable i and every key the
        renderer; host parameter i drives variable i: 12 no such renderer, else 1. Message thread,
        while no host parameter is set. Allocates. */
    QLRESULT midiPromiscuousMapToRenderer(std::int64_t renderer);
    /** Where control id is mapped: 11 a null pointer, 12 not mapped, else 1. Message thread.
        Never allocates. */
    QLRESULT getMidiCCMappedTo(std::uint16_t id, std::int32_t* channel, std::int32_t* controller);
    /** MIDI learn of a controller for control id from raw bytes: 6 when nothing was mapped,
        else the answer of midiMapAddCCToControlValue; writes the third field, channel,
        controller and the bytes consumed through the pointers that are not null. Resets the
        MIDI note counts. Allocates. */
    QLRESULT mapMidiContinousControllerFromData(std::uint16_t id, const void* bytes, std::int32_t count,
                                                std::int32_t* third, std::int32_t* channel,
                                                std::int32_t* controller, std::int32_t* consumed);
    /** MIDI learn of keys for the renderer from raw bytes: QLRESULT_PENDING (2) when nothing
        was learned, else the answer of midiMapAddKeysToRenderer. Allocates. */
    QLRESULT mapMidiKeysTo(std::int64_t renderer, const void* bytes, std::int32_t count);
    /** Every renderer starts the part of key. 1. Any thread that does not hold the engine lock;
        takes it for the walk over the renderers. Never allocates. */
    QLRESULT sendAllChanMidiNoteOn(std::int32_t key, double velocity);
    /** Every renderer ends the part of key. 1. Any thread that does not hold the engine lock;
        takes it for the walk over the renderers. Never allocates. */
    QLRESULT sendAllChanMidiNoteOff(std::int32_t key);

    //==== renderers (message thread) ====
    /** A new renderer with maxParts voices: 22 when the manager is full (nothing written),
        9 when none was made (0 written), else 1 with its handle written (when handle is not
        null). Takes the engine lock. Allocates. */
    QLRESULT newRenderer(std::int32_t unused, std::int32_t maxParts, std::uint8_t persistent, std::int64_t* handle);
    /** The id of the renderer's "Volume" control, 0 for no such renderer: 11 null out, else 1.
        Message thread. Never allocates. */
    QLRESULT getRendererGainControlHandle(std::int64_t renderer, std::uint16_t* out) const;
    /** The renderer's number of variables: 11 null out, 12 no such renderer, else 1. Message
        thread. Never allocates. */
    QLRESULT getRendererVariableCount(std::int64_t renderer, std::int32_t* out) const;
    /** Variable index's control id and whether the loaded patch uses it: 11 a null pointer,
        9 no control (id 0 written), else 1. Takes the engine lock. */
    QLRESULT getRendererVariableInfo(std::int64_t renderer, std::int32_t index, std::uint16_t* id,
                                     std::uint8_t* active);
    /** Frames by which the renderer's loaded patches follow the host's input beyond the
        engine's own block (QLPatchRenderer::getPatchLatency): 11 for a null out, else 1 (0
        written for no such renderer). Any thread. Never allocates. */
    QLRESULT getRendererPatchLatency(std::int64_t renderer, std::int32_t* frames) const;
    /** The renderer's output compressor settings: 12 no such renderer, else the renderer
        manager's answer (getters: 11 null out first). Any thread. Never allocates. */
    QLRESULT setRendererCompressorThreshold(std::int64_t renderer, double value);
    QLRESULT setRendererCompressorRolloff(std::int64_t renderer, double value);
    QLRESULT setRendererCompressorPreVolume(std::int64_t renderer, double value);
    QLRESULT getRendererCompressorThreshold(std::int64_t renderer, double* out) const;
    QLRESULT getRendererCompressorRolloff(std::int64_t renderer, double* out) const;
    QLRESULT getRendererCompressorPreVolume(std::int64_t renderer, double* out) const;
    /** The renderer's output level tracking: 12 no such renderer or refused, else 1. Any
        thread, lock-free. Never allocates. */
    QLRESULT setActivatedRendererLevelTracking(std::int64_t renderer, std::uint8_t on);
    /** The renderer manager's extractor registration and its answer. Takes the engine lock.
        Allocates. */
    std::int32_t registerInternalSignalExtractor(std::int64_t renderer, std::int32_t slot, std::int64_t node,
                                                 QLIODIR dir, std::int32_t port, QLSignalExtractorFunc fn,
                                                 void* user);
    /** The renderer manager's extractor removal and its answer. Takes the engine lock. */
    std::int32_t unregisterInternalSignalExtractor(std::int64_t renderer, std::int32_t slot, std::int64_t node,
                                                   QLIODIR dir, std::int32_t port, QLSignalExtractorFunc fn,
                                                   void* user);

    //==== patches and events (message thread) ====
    /** Queues an asynchronous patch load of a copy of the bytes into the renderer's slot,
        fading an old patch over ceil(sampleRate x fadeSeconds / 256) blocks (a fade of 0 cuts it,
        so the swap never waits for a rendered block): 14 null bytes or count <= 0, 9 no such renderer, 22 no free event, else QLRESULT_ACCEPTED (6). The
        outcome comes later on the event thread as completion(user, renderer, d3, d4, result).
        Allocates. */
    QLRESULT loadPatchDesc(const std::uint8_t* bytes, std::int32_t count, std::int64_t renderer, std::int32_t slot,
                           double fadeSeconds, QLEventCompletionFunc completion, void* user, std::int64_t unused,
                           void* d3, void* d4);
    /** Blocks of 256 frames that a fade of seconds lasts at sampleRate, rounded up: 0.25 s at
        48000 Hz is 47 blocks. 0 for a fade that is not a positive finite number. Never
        allocates. */
    static std::int32_t getFadeBlocks(double sampleRate, double seconds) noexcept;
    /** Queues the renderer's start for the next render call: 12 no such renderer, 22 no free
        event, else 6. Any thread. Never allocates. */
    QLRESULT startRendererAll(std::int64_t renderer);
    /** Queues a reset of every renderer for the next render call: 22 no free event, else 1.
        Any thread. Never allocates. */
    QLRESULT resetAll();
    /** fn(user, renderer, proxy handle, 0) after each patch change of patchIndex, on the event
        thread: 12 refused, else 1. Takes the engine lock. Allocates. */
    QLRESULT registerPatchAlteredCallback(std::int64_t renderer, std::int32_t patchIndex, std::uint8_t wantsProxy,
                                          QLPatchAlteredFunc fn, void* user);
    /** A new accessor over the snapshot with that handle (as given to a patch-altered
        callback), kept until releasePatchAccessorProxy: 11 null out, 12 no such snapshot,
        else 1. Allocates. */
    QLRESULT getPatchAccessorProxy(std::int64_t proxyHandle, QLPatchAccessorProxy** out);
    /** Deletes the first accessor over that snapshot and gives the snapshot back; nothing when
        there is none. Takes the engine lock. */
    void releasePatchAccessorProxy(std::int64_t proxyHandle);

    //==== event work without the event thread (tests, single-threaded hosts) ====
    /** One category-5 pass on the calling thread: every queued event offered once, then the
        category-5 mail of the handler tree. 3 when an event was kept for another pass, else 6;
        19 while the event thread runs. The calling thread, never while the event thread runs.
        Allocates only what the handlers do (patch loads). */
    QLRESULT processEventThreadEvents();
    /** Whether the engine's event thread is running. Any thread, lock-free. */
    bool isEventThreadRunning() const;

    //==== for the application and tests ====
    /** The settings record, lent to everything the engine owns. Any thread. */
    QLRenderEngineAttributes& getAttributes() { return attributes; }
    /** The engine's event manager (owned by the engine). Any thread. */
    QLEventManager* getEventManager() const { return eventManager.get(); }
    /** The control manager (owned by the engine). Any thread. */
    QLControlManager* getControlManager() const { return controlManager.get(); }
    /** The MIDI manager (owned by the engine). Any thread. */
    QLMidiManager* getMidiManager() const { return midiManager.get(); }
    /** The host-parameter manager (owned by the engine). Any thread. */
    QLParameterManager* getParameterManager() const { return parameterManager.get(); }
    /** The renderer manager (owned by the engine). Any thread. */
    QLRendererManager* getRendererManager() const { return rendererManager.get(); }
    /** The event thread; null when the engine was made without one. Any thread. */
    QLEventThread* getEventThread() const { return eventThread.get(); }
    /** Render calls that found the engine lock taken and had to wait. Any thread, lock-free. */
    long getRenderLockWaits() const { return renderLockWaits.load(std::memory_order_relaxed); }
    /** Samples per channel now waiting in output ring 0 (0 without a ring). Any thread,
        lock-free; never while setIoFormat runs. */
    int getOutputBacklogFrames() const;
    /** Samples per channel now waiting in input ring `channel` (0 without a ring). Any thread,
        lock-free; never while setIoFormat runs. */
    int getInputBacklogFrames(int channel) const;

private:
    using Ring = std::unique_ptr<QLCircularBuffer>;

    /** Stops the event thread when it runs; the caller holds no engine lock. */
    void stopEventThread();
    /** Starts the event thread when there is one and the engine is initialised. */
    void startEventThread();
    /** The resamplers and every ring start again, the input rings primed with their padding
        while online. No render call meanwhile. Never allocates. */
    void restartRings() noexcept;
    /** setIoFormat's work after validation, under the engine lock. */
    void applyIoFormat(const QLRenderEngineMediaFormat& format);
    /** Renders one 256-frame block and appends it to every output ring. Audio thread. */
    void renderBlock() noexcept;
    /** Fills inputWork[c] from input ring c through the resampler. Audio thread. */
    void fillInputBlock(int c) noexcept;
    /** Raises inputPeaks[c] to the peak of the span. Audio thread. */
    void trackInputLevel(int c, const double* span, int n) noexcept;
    /** Converts frames samples of every output ring into the host buffer at frame offset;
        channels beyond the host's are drained. Audio thread. */
    void deliverOutput(void* data, int channels, int offset, int frames) noexcept;
    /** A new event for the renderer manager, or null. */
    QLEvent* takeEvent(QLEventType type, QLThreadCategory category, QLEventPriority priority);

    QLRenderEngineAttributes attributes;
    std::unique_ptr<QLEventManager> eventManager;
    std::unique_ptr<QLEventThread> eventThread;   // present when constructed with one
    std::unique_ptr<QLControlManager> controlManager;
    std::unique_ptr<QLMidiManager> midiManager;
    std::unique_ptr<QLMidiNoteReceiver> hostNotes;   // plays the MIDI manager's notes
    std::unique_ptr<QLParameterManager> parameterManager;
    std::unique_ptr<QLRendererManager> rendererManager;
    std::uint16_t mainGainId = 0;
    QLControlValue* mainGain = nullptr;
    QLVector<QLPatchAccessorProxy*> accessorProxies;   // owned; guarded by proxyListLock
    std::mutex proxyListLock;

    // audio frame
    QLRenderEngineMediaFormat ioFormat;
    std::array<Ring, kMaxInputChannels> inputRings;
    std::array<Ring, kMaxOutputChannels> outputRings;
    std::array<QLPcmResampler, kMaxInputChannels> resamplers;
    alignas(64) double inputWork[4][kBlockFrames] = {};                       // zeroed when going online
    alignas(64) double outputBlocks[kMaxOutputChannels][kBlockFrames] = {};   // one block before it enters the rings
    std::array<std::atomic<std::int32_t>, kPeakEntries> inputPeaks{};
    std::atomic<std::uint8_t> levelTracking{0};
    std::atomic<std::uint8_t> inputMuted{0};
    std::atomic<std::uint8_t> outputMuted{0};
    QLVecToF64Func inputConverter = nullptr;
    QLVecFromF64Func outputConverter = nullptr;
    QLVecZerosFunc zeroWriter = nullptr;   // silence in the host's sample type
    int inputSampleBytes = 4;
    int outputSampleBytes = 4;
    bool online = false;   // rings and work blocks live; engine lock
    std::atomic<long> renderLockWaits{0};

    static_assert(std::atomic<std::int32_t>::is_always_lock_free);
    static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
};

}   // namespace quorlane
