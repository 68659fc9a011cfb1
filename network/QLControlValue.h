#pragma once
// One control value: a number in [-1, 1] that any thread writes without a lock and that the
// audio thread picks up once per render call as a ramp across the block.

#include <atomic>
#include <cstdint>

#include "core/QLCallbackInfo.h"
#include "core/QLList.h"
#include "core/QLObject.h"
#include "core/QLString.h"

namespace quorlane {

/** Told that a control value changed: (user pointer, control id, address of the control's
    current value as a double, 0). Runs on the audio thread inside the render call, so it must
    not allocate, wait or take any lock but the ones its owner documents. */
using QLControlChangedFunc = void (*)(void* user, std::uint16_t controlId, std::uint64_t valueAddress,
                                      std::uint64_t reserved);

/** A continuously controllable quantity (a gain, a patch variable, a layer fade).
    Writing: setValue() stores the value scaled to fractions of 2147483647 with one
    compare-and-swap and counts the write; when two threads write at once one of the two
    values stands. Values are clamped into [-1, 1] and NaN is taken as 0 first, so a value
    from a host state block or a preset can never overflow the scale.
    Pick-up: handleChange() on the audio thread takes the newest value as the end of the
    block's ramp (getCurrValue); getLastValue is the start. The first pick-up of a fresh
    control sets both ends and always notifies; later ones notify only when the value moved
    more than 0.01 (single precision) from the value last notified. Callbacks fire only while
    the control is online. completeTransition() at the end of the render call makes the next
    block start where this one ended.
    Threads: setValue and the readers of the ramp ends on any thread, lock-free; handleChange
    and completeTransition on the audio thread (inside the render call); the callback list is
    changed under the engine lock by its owner and is also guarded by a busy count, so one
    holder at a time uses it (a waiting thread sleeps 1 ms between tries). */
class QLControlValue : public QLObject
{
public:
    /** A written value v is stored as v × kValueScale truncated toward zero. */
    static constexpr double kValueScale = 2147483647.0;
    /** A pick-up notifies when the value moved more than this from the value last notified:
        the single-precision 0.01 (0.009999999776482582), kept so notifications fire exactly
        where they always have. */
    static constexpr double kNotifyThreshold = static_cast<double>(0.01f);

    //==== construction and identity ====
    /** Id 0, every value 0, fresh (the next pick-up notifies), offline, no callbacks, empty
        label. Never allocates beyond the object. */
    QLControlValue();
    /** Takes every field of other and a copy of its callback list of its own. Allocates. */
    QLControlValue(const QLControlValue& other);
    /** As the copy constructor, keeping this object's handle. Allocates. */
    QLControlValue& operator=(const QLControlValue& other);
    /** Waits for the callback-list guard and empties the list. */
    ~QLControlValue() override;

    /** A new heap copy (see the copy constructor). Allocates. */
    QLControlValue* ptrCopy() const override;
    /** "QLControlValue". */
    const char* getClassName() const override;
    /** 0: control values are addressed by id, not by handle. */
    std::int64_t getHandle() const override;
    /** Does nothing: a control value has no working storage. */
    void init(std::uint8_t state) override;
    /** Forgets pending writes, lets the ramp start where it ends, and makes the control fresh
        again. Audio thread or with the engine lock held. Never allocates. */
    void reset() override;

    //==== writing (any thread, lock-free) ====
    /** Stores v for the next pick-up: NaN gives 0, values outside [-1, 1] are clamped into it,
        then the value is scaled by kValueScale and truncated toward zero. One compare-and-swap
        and one atomic add. Any thread, lock-free. Never allocates. */
    void setValue(double v) noexcept;
    /** Makes the control fresh: the next pick-up sets both ramp ends to the value it takes and
        always notifies. Pending writes stay. For a control released to no holder, so that its
        next holder does not inherit the old ramp. Any thread, lock-free. Never allocates. */
    void markFresh() noexcept;

    //==== pick-up and ramp (audio thread) ====
    /** Takes the writes made since the last pick-up: the newest value becomes the ramp end
        (and, for a fresh control, the ramp start too) and the callbacks run as described for
        the class. Answers the number of writes consumed (0 when there were none). Audio thread.
        Never allocates. */
    int handleChange() noexcept;
    /** The value at the end of the current block. Any thread, lock-free. */
    double getCurrValue() const noexcept;
    /** The value at the start of the current block. Any thread, lock-free. */
    double getLastValue() const noexcept;
    /** The next block starts where this one ends: last value := current value. Audio thread.
        Never allocates. */
    void completeTransition() noexcept;

    //==== callbacks, label and state (owner's thread, under the engine lock) ====
    /** Adds (fn, user) at the front of the callback list unless that pair is registered
        already; a null fn removes every callback instead. Allocates a list link. */
    void setCallback(QLControlChangedFunc fn, void* user);
    /** Removes the pair (fn, user); answers true when it was registered. Never allocates. */
    bool removeCallback(QLControlChangedFunc fn, void* user);
    /** Empties the callback list. Never allocates. */
    void removeAllCallbacks();
    /** The control's text label (for example "Volume"). Allocates. */
    void setLabel(const QLString& newLabel);
    /** A copy of the label. Allocates. */
    QLString getLabel() const;
    /** Callbacks fire only while online is non-zero. Any thread, lock-free. */
    void setOnline(std::uint8_t isOnline) noexcept;
    /** The control id (index + 1 in the control manager's table; 0 for a stand-alone value). */
    std::uint16_t getId() const noexcept { return id; }
    /** Set by the control manager when it numbers its table. */
    void setId(std::uint16_t newId) noexcept { id = newId; }

private:
    using CallbackList = QLList<QLCallbackInfo<QLControlChangedFunc>>;

    /** Calls every registered pair in list order with this control's id and the address of
        the current value; nothing while offline. Audio thread. */
    void invokeCallbacks() noexcept;
    /** Takes the callback-list guard: adds 1 to busyCount and, while another holder is
        present, backs off, sleeps 1 ms and tries again. */
    void acquireCallbackGuard() const noexcept;
    void releaseCallbackGuard() const noexcept;
    void copyFieldsFrom(const QLControlValue& other);

    static_assert(std::atomic<double>::is_always_lock_free && sizeof(std::atomic<double>) == sizeof(double),
                  "callbacks receive the address of currValue and read it as a plain double");

    std::uint16_t id = 0;
    std::atomic<std::int32_t> pendingValue{0};   // last written value, fractions of 2147483647
    std::atomic<std::int32_t> pendingCount{0};   // writes not yet picked up
    std::atomic<double> lastValue{0.0};          // ramp start
    std::atomic<double> currValue{0.0};          // ramp end; its address is handed to callbacks
    double notifiedValue = 0.0;                  // value at the last notification (audio thread)
    CallbackList callbacks;                      // newest pair first; guarded by busyCount
    std::atomic<std::uint8_t> firstChange{1};    // 1: the next pick-up sets both ends and notifies
    mutable std::atomic<std::int32_t> busyCount{0};
    std::atomic<std::uint8_t> online{0};
    QLString label;
};

}   // namespace quorlane
