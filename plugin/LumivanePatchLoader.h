#pragma once
// The controller's patch loading: a bank slot or a patch image handed to the engine, in place
// or faded in, and the loaded patch's name and picture.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <juce_graphics/juce_graphics.h>

#include "core/QLSmartPtr.h"
#include "core/QLTypes.h"

namespace quorlane {

class LumivaneViewUpdates;
class QLMetaData;
class QLRenderEngine;

/** Hands patches to the engine for LumivaneController, which owns it and calls it under its
    lock; the engine's completions come on the engine's thread (lock-free but for swapMutex).

    A load is in place (the engine's thread swaps the patch in, cutting the old one, before
    load returns) or faded in later. An in-place load waits for the engine's answer to that load
    (never on the message thread or the audio thread): the answer needs only the engine's
    thread, so the wait is bounded by kInPlaceSwapWaitMs only against an engine that never
    answers; behind a faded load still outstanding it waits kInPlaceBehindFadeWaitMs at most,
    since that fade needs blocks the waiting host does not render meanwhile.

    Threads: under the controller's lock, but for the completions (the engine's thread) and
    patchSwapped (the engine's thread, in the controller's patch-altered observer). */
class LumivanePatchLoader
{
public:
    /** Longest wait for an in-place load's answer. */
    static constexpr int kInPlaceSwapWaitMs = 30000;
    /** Longest wait for an in-place load queued behind a faded one. */
    static constexpr int kInPlaceBehindFadeWaitMs = 2000;
    /** The fade of a patch swap, in seconds. */
    static constexpr double kFadeSeconds = 0.25;

    /** What became of a load. */
    enum class Handed
    {
        refused,   // not loaded (the alert said why; none without an engine)
        faded,     // accepted: fades in later
        inPlace,   // swapped in before load returned
    };

    /** updates (borrowed) takes the alerts and the picture's changes. */
    explicit LumivanePatchLoader(LumivaneViewUpdates& updates);

    /** Checks image (QLPatchImage; verify: its checksum flag) and hands its description to
        renderer of engine (null: nothing is loaded, no alert). inPlace: in place unless a faded
        load is outstanding (then it fades in behind it); hostNeedsInPlace: in place whatever
        (the controller's mode: offline, or before a stream's first block). Failure: the alert
        "Patch Load Failed" and refused. */
    Handed load(QLRenderEngine* engine, std::int64_t renderer, const juce::MemoryBlock& image, std::uint8_t verify,
                bool inPlace, bool hostNeedsInPlace);
    /** A bank slot's data (raw) and record (meta) loaded as load says: a slot of 8 bytes or
        fewer, or whose image is empty, holds no patch. A load that is handed over names the
        loaded patch (the record's name, "unnamed" without one); the slot's picture, when it
        has one that decodes, replaces the shown one whether or not the load was. A load tried
        takes the patch's own compressor values at the next patch change (adoptsPatchCompressor). */
    Handed loadSlot(QLRenderEngine* engine, std::int64_t renderer, const juce::MemoryBlock& raw,
                    const QLSmartPtr<QLMetaData>& meta, bool inPlace, bool hostNeedsInPlace);

    /** Reads slot of the bank file file as it is, without the bank list (nothing asked, nothing
        repaired): raw stays empty for a file that is no intact bank or went while it was read. */
    static void readFileSlot(const juce::File& file, int slot, juce::MemoryBlock& raw, QLSmartPtr<QLMetaData>& meta);

    /** Whether the next patch change takes the patch's own compressor values (a load from a
        slot) rather than putting the working values into it (a record's patch). */
    bool adoptsPatchCompressor() const { return adoptCompressor; }
    void setAdoptsPatchCompressor(bool adopt) { adoptCompressor = adopt; }

    /** The engine that answers loads changed: the one that went answers none of its loads. */
    void engineChanged() { fadedOutstanding.store(0); }
    /** The engine swapped a patch in. Engine thread. */
    void patchSwapped();

    juce::String getPatchName() const { return patchName; }
    juce::Image getPicture() const { return picture; }

private:
    /** Completion of an in-place load (word0: the loader, word2: the load's number): ends the
        wait for that load, also for a load the engine refused, which swaps nothing. */
    static void inPlaceLoadCompleted(std::int64_t word0, std::int64_t renderer, std::int64_t word2, std::int64_t word3,
                                     QLRESULT result);
    /** Completion of a faded load (word0: the loader): one fewer outstanding. */
    static void fadedLoadCompleted(std::int64_t word0, std::int64_t renderer, std::int64_t word2, std::int64_t word3,
                                   QLRESULT result);
    /** Waits for the answer to in-place load number load, at most waitMs. */
    void waitForAnswer(std::uint64_t load, int waitMs);
    void takePicture(const QLSmartPtr<QLMetaData>& meta);

    LumivaneViewUpdates& updates;
    bool adoptCompressor = false;
    juce::String patchName;
    juce::Image picture;

    /** Patch swaps the engine reported (under swapMutex). */
    std::mutex swapMutex;
    std::condition_variable swapDone;
    std::uint64_t patchSwaps = 0;
    /** In-place loads are numbered as they are asked for (under the controller's lock); the
        highest number the engine has answered (loaded or refused), under swapMutex. Each wait
        is for its own load's answer: an earlier load answered late does not end it. */
    std::uint64_t inPlaceAsked = 0;
    std::uint64_t inPlaceAnswered = 0;
    /** Faded loads handed over and not yet answered: a load in place behind one would wait for
        the blocks its fade needs. */
    std::atomic<int> fadedOutstanding{0};
};

}   // namespace quorlane
