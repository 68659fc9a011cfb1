#pragma once
// The engine's table of control values: hands them out by use count, batches writes into one
// "values changed" mail for the audio thread, and closes the ramps after each render call.

#include <atomic>
#include <cstdint>

#include "core/QLEventHandler.h"
#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "core/QLTypes.h"
#include "core/QLVector.h"
#include "network/QLControlValue.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane {

class QLEvent;

/** Owns a fixed table of control values addressed by 16-bit ids (1 to N; 0 means none).
    Writes: setControlValue() from any thread changes the control with atomics only; the first
    write after a pick-up also posts mail message 1 (category 4, priority 2), so writes made
    during one host block take effect together when the render call pumps category 4
    (processControlChanges). completeTransitions() at the end of the render call makes the next
    block start where this one ended.
    Holders: getNextFreeControl() names the lowest control nobody holds, getControl() takes it
    (use count + 1) and releaseControl() gives it back; the last release resets the control for
    its next holder (no callbacks, empty label, a pending 0.5). Callers hand out controls under
    the engine lock.
    The 'cmgr' chunk (an engine format nothing in this system writes): 'ver ' (the version
    record), then any number of 'cval' children, each with 'cvid' (int32 zero-based control
    index) and 'valu' (float64 value).
    Threads: writers on any thread, lock-free except the mail post of the first write of a batch
    (the event system's lock); the audio thread writes through setControlValueLockFree, which
    neither posts nor logs; pick-up, ramps and callbacks on the audio thread inside the render
    call, which holds the engine lock; callback registration and the 'cmgr' load take the engine
    lock. The table is sized by init() before any writer runs and lives until init(0, 0). */
class QLControlManager : public QLEventHandler
{
public:
    /** Mail message that makes the audio thread pick up the pending values. */
    static constexpr int kMailValuesChanged = 1;

    //==== construction and identity ====
    /** An empty table. With a parent, registers for the parent's mail walks. attributes is
        borrowed (its engine lock guards the callback lists and the 'cmgr' load) and must
        outlive the manager; null means no lock to take. Allocates. */
    QLControlManager(QLEventHandler* parent, QLRenderEngineAttributes* attributes);
    ~QLControlManager() override;

    /** "QLControlManager". */
    const char* getClassName() const override;
    /** Does nothing. */
    void reset() override;

    //==== life cycle (engine's thread, with the engine lock) ====
    using QLEventHandler::init;
    /** Resizes the table to count controls (negative gives 0, more than 65535 gives 65535),
        numbers them 1 to count and sets every use count to 0. The first argument is not used.
        No writer may run meanwhile. Allocates. */
    void init(std::uint8_t state, std::int32_t count);
    /** Sets every control online or offline: callbacks fire only while online. Never allocates. */
    void setOnline(std::uint8_t isOnline);
    /** Number of controls in the table. Any thread, lock-free. */
    std::int32_t getControlCount() const noexcept;

    //==== writing (any thread) ====
    /** Writes v to control id (see QLControlValue::setValue for NaN and the range) and counts
        it; the first write after a pick-up posts the "values changed" mail. Ids outside 1..N
        change nothing. Always answers 1. Any thread; takes no lock of the manager (only the
        batch's first write enters the event system's lock to post). Never allocates except
        a mail link the first time the mail queue grows. */
    int setControlValue(std::uint16_t id, double v);
    /** The audio thread's write (host MIDI, host parameters): as setControlValue, but it posts
        no mail and writes no log line. The first such write after a pick-up raises a flag
        instead, which the render call reads (processLockFreeWrites) where it would have
        handled the mail, so the write takes effect at the same point. Ids outside 1..N change
        nothing. Any thread, lock-free. Never allocates. */
    void setControlValueLockFree(std::uint16_t id, double v) noexcept;

    //==== holders (callers hold the engine lock) ====
    /** The lowest control id whose use count is 0 or below; 0 when all are in use. Does not
        take the control. Never allocates. */
    std::uint16_t getNextFreeControl() const;
    /** Takes control id (use count + 1) and answers it; null for an id outside 1..N. The
        pointer stays valid until the next init(). Never allocates. */
    QLControlValue* getControl(std::uint16_t id);
    /** Gives control id back. Nothing when nobody holds it; the release that brings the count
        to 0 removes its callbacks, clears its label and writes 0.5 for the next pick-up: that
        write posts no mail (it rides with the next batch) but is counted like any other, so
        processControlChanges() still answers true once everything is picked up. Never
        allocates. */
    void releaseControl(std::uint16_t id);
    /** True for an id in 1..N that somebody holds. Any thread, lock-free. */
    bool getIsControlUsed(std::uint16_t id) const;
    /** The current value (ramp end) of a held control; 0.0 for any other id. Any thread,
        lock-free. */
    double getControlValue(std::uint16_t id) const;

    //==== callbacks (takes the engine lock) ====
    /** Registers fn(user, id, address of the value, 0) on control id; a null fn removes every
        callback of the control. False for an id outside 1..N. Takes the engine lock. Allocates. */
    bool registerControlCallback(std::uint16_t id, QLControlChangedFunc fn, void* user);
    /** Removes the pair; true when it was registered, false for an id outside 1..N. Takes the
        engine lock. Never allocates. */
    bool unregisterControlCallback(std::uint16_t id, QLControlChangedFunc fn, void* user);

    //==== audio thread (inside the render call) ====
    /** Picks up every control's pending writes, in id order, running their callbacks; answers
        true when no counted write is left pending. Audio thread. Never allocates. */
    bool processControlChanges() noexcept;
    /** processControlChanges() when a lock-free write is waiting for it, else nothing. The
        render call, after its mail. Audio thread. Never allocates. */
    void processLockFreeWrites() noexcept;
    /** The next block of every control starts where this one ended (only the ramps picked up
        since the last call can have moved). Audio thread. Never allocates. */
    void completeTransitions() noexcept;
    /** Message 1 runs processControlChanges(); other messages are ignored. */
    void handleQLMailMessage(int message) override;
    /** Type 1 (controls changed): processControlChanges(), answering 1 when nothing is left
        pending, else 3 (retry). Type 7 (load preset): with a chunk-tree object setAllFromRiff
        and 1, with another object 14 (bad data), without one 1. A null event and other types
        answer 1. */
    QLRESULT handleEvent(QLEvent* event) override;

    //==== persistence ====
    /** Loads values from a 'cmgr' chunk: 25 (too new) without a readable 'ver ' child or when
        its version is above this program's; 16 (wrong form) for a null or damaged chunk or
        another id; otherwise sets every use count to 0, writes the first min(cval count, N)
        'cval' children (a child whose 'cvid' or 'valu' is missing or too short is skipped; a
        'cvid' outside [0, n) takes the child's position instead), posts the mail and answers
        1. The table is unchanged when the answer is not 1. Takes the engine lock. Allocates. */
    QLRESULT setAllFromRiff(QLSmartPtr<QLRiffPacker> chunk);

private:
    /** The table index of id, or -1 when id is outside 1..N. */
    int indexOf(std::uint16_t id) const noexcept;
    /** Posts mail message 1 to the audio thread. */
    void postValuesChanged();
    /** Lists control index for the next completeTransitions (once). Audio thread. Never allocates. */
    void listOpenRamp(int index) noexcept;

    QLVector<QLControlValue> values;                  // entry k holds control id k + 1
    mutable QLVector<int> useCounts;                  // holders per control; only touched through atomic_ref
    QLRenderEngineAttributes* attributes = nullptr;   // borrowed
    std::atomic<std::int32_t> controlCount{0};        // the table size that writers check
    std::atomic<std::int32_t> pendingChanges{0};      // counted writes not yet picked up
    std::atomic<std::int32_t> mailPosted{0};          // 1 while a "values changed" mail is out
    std::atomic<std::int32_t> lockFreeWritten{0};     // 1 while a lock-free write waits for a pick-up
    // Ramps a pick-up may have opened since the last completeTransitions, each listed once
    // (audio thread only; sized by init).
    QLVector<int> openRamps;
    QLVector<std::uint8_t> rampListed;
    int openRampCount = 0;
};

}   // namespace quorlane
