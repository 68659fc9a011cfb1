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
#include "core/QLUniqueId.h"

namespace quorlane {

class LumivaneEngineSlot;
class LumivaneMixControls;
class LumivaneViewUpdates;
class QLBankFileManager;
class QLMetaData;
class QLRenderEngine;

/** Hands patches to the engine for LumivaneController, which owns it and calls it under its
    lock; the engine's completions come on the engine's thread (lock-free but for swapMutex).
    The engine is the engine slot's; an in-place load of a patch whose own compressor values
    are not to be taken puts the working ones (the mix controls') into it at once.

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

    /** A bank slot as it is loaded: its data (raw) and record (meta), and which slot of which
        bank it is. */
    struct Slot
    {
        juce::MemoryBlock raw;
        QLSmartPtr<QLMetaData> meta;
        QLUniqueId bank;
        int index = -1;

        /** Slot index of bank number bank of list. */
        static Slot listed(QLBankFileManager& list, int bank, int index);
        /** Slot index of the bank file file, whose id is id, read as it is, without the bank list
            (nothing asked, nothing repaired): raw stays empty for a file that is no intact bank
            or went while it was read. */
        static Slot inFile(const juce::File& file, const QLUniqueId& id, int index);
    };

    /** updates takes the alerts and the picture's changes; engines is the engine loads go to;
        mix holds the working compressor values. All three are borrowed. */
    LumivanePatchLoader(LumivaneViewUpdates& updates, const LumivaneEngineSlot& engines, const LumivaneMixControls& mix);

    /** Checks image (QLPatchImage; verify: its checksum flag) and hands its description to the
        engine's renderer (no engine: nothing is loaded, no alert). inPlace: in place unless a
        faded load is outstanding (then it fades in behind it); hostNeedsInPlace: in place
        whatever (the host's mode: offline, or before a stream's first block). Failure: the
        alert "Patch Load Failed" and refused. */
    Handed load(const juce::MemoryBlock& image, std::uint8_t verify, bool inPlace, bool hostNeedsInPlace);
    /** A bank slot loaded as load says: a slot of 8 bytes or fewer, or whose image is empty,
        holds no patch. A load that is handed over names the loaded patch (the record's name,
        "unnamed" without one); the slot's picture, when it has one that decodes, replaces the
        shown one whether or not the load was. A load tried takes the patch's own compressor
        values at the next patch change (adoptsPatchCompressor). */
    Handed loadSlot(const Slot& slot, bool inPlace, bool hostNeedsInPlace);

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
    const LumivaneEngineSlot& engines;
    const LumivaneMixControls& mix;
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
