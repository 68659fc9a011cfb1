#pragma once
// The pooled event record that crosses threads through the event manager.

#include <cstdint>

#include "core/QLDataBlock.h"
#include "core/QLObject.h"
#include "core/QLSmartPtr.h"
#include "core/QLTypes.h"

namespace quorlane {

/** Event type; the values and their arguments are defined by the render engine. 0 is the
    type of a cleared event. */
using QLEventType = std::int32_t;

/** Completion callback of an event: the four argument words of the event's completion block,
    then the handler's result. */
using QLEventCompletionFunc = void (*)(std::int64_t word0, std::int64_t word1, std::int64_t word2,
                                       std::int64_t word3, QLRESULT result);

/** An event: type, consuming thread category, priority, the handle of the handler that shall
    receive it (0: every registered handler), arguments (3 handles, 8 integers, 4 doubles), an
    optional data block and object, and an optional completion block that the handler which
    completes the event calls with its result.

    Events belong to the event manager's pool: a poster takes one with getFreeEvent, fills it
    and enqueues it (or releases it); a handler must not keep an event after answering.
    Threads: one thread at a time; the manager's lock hands an event from poster to consumer.
    Setters never allocate; clear() and the object setters may delete the object released. */
class QLEvent : public QLObject
{
public:
    static constexpr int kHandleCount = 3;
    static constexpr int kIntCount = 8;
    static constexpr int kFloatCount = 4;

    /** A cleared event (see clear). Allocates nothing but the object. */
    QLEvent();
    QLEvent(const QLEvent&) = delete;
    QLEvent& operator=(const QLEvent&) = delete;
    ~QLEvent() override;

    //==== overrides of QLObject ====
    /** A new cleared event: the fields are not copied. Allocates. */
    QLEvent* ptrCopy() const override;
    /** "QLEvent". */
    const char* getClassName() const override;

    //==== event operations, in slot order ====
    /** No completion block, type 0, thread 1, priority 0, listener 0, every handle, integer and
        float 0, data block and object released. May delete a released object. */
    virtual void clear();
    virtual void setEventType(QLEventType type);
    virtual void setEventThread(QLThreadCategory category);
    virtual void setEventPriority(QLEventPriority priority);
    /** The handle of the handler that shall receive the event; 0 sends it to every handler. */
    virtual void setEventListener(std::int64_t listenerHandle);
    /** Handle i (0 to 2); another index changes nothing. */
    virtual void setEventHandle(int i, std::int64_t value);
    /** Integer i (0 to 7), stored sign-extended; another index changes nothing. */
    virtual void setEventInt(int i, std::int32_t value);
    /** Integer i (0 to 7); another index changes nothing. */
    virtual void setEventInt(int i, std::int64_t value);
    /** Float i (0 to 3); another index changes nothing. */
    virtual void setEventFloat(int i, double value);
    virtual QLEventType getEventType() const;
    virtual QLEventPriority getEventPriority() const;
    virtual QLThreadCategory getEventThread() const;
    virtual std::int64_t getEventListener() const;
    /** Handle i; 0 for an index outside 0 to 2. */
    virtual std::int64_t getEventHandle(int i) const;
    /** Integer i; 0 for an index outside 0 to 7. */
    virtual std::int64_t getEventInt(int i) const;
    /** Float i; 0 for an index outside 0 to 3. */
    virtual double getEventFloat(int i) const;
    /** Shares the given block (an empty pointer releases the one held). */
    virtual void setDataBlock(const QLSmartPtr<QLDataBlock>& block);
    /** A shared copy of the data block (empty when none). */
    virtual QLSmartPtr<QLDataBlock> getDataBlock() const;
    /** Shares the given object: the engine passes a QLDataBlock or a QLRiffPacker and tells
        them apart by getClassId. */
    virtual void setObject(const QLSmartPtr<QLObject>& object);
    /** A shared copy of the object (empty when none). */
    virtual QLSmartPtr<QLObject> getObject() const;

    //==== completion block ====
    /** Called by the handler that completes the event, with completionArgs and its result;
        null when none. */
    QLEventCompletionFunc completionFunc = nullptr;
    /** The four words passed to completionFunc. */
    std::int64_t completionArgs[4] = {0, 0, 0, 0};

private:
    QLEventType type = 0;
    QLThreadCategory thread = QLTHREAD_CLEARED;
    QLEventPriority priority = 0;
    std::int64_t eventListener = 0;
    std::int64_t eventHandle[kHandleCount] = {};
    std::int64_t eventInt[kIntCount] = {};
    double eventFloat[kFloatCount] = {};
    QLSmartPtr<QLDataBlock> dataBlock;
    QLSmartPtr<QLObject> object;
};

}   // namespace quorlane
