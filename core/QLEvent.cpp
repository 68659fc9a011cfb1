/*
 * Implements the event record as fixed arrays of handles, integers and floats, two shared pointers
 * and a completion block. Setters that take an index ignore one out of range and getters answer 0
 * for it, so a bad index never reaches past an array. clear restores the state of a new event,
 * which lets one pooled event be filled again for each post.
 */
#include "core/QLEvent.h"

namespace quorlane {

QLEvent::QLEvent() = default;

QLEvent::~QLEvent() = default;

QLEvent* QLEvent::ptrCopy() const
{
    // The fields of this event are not carried over; the result is in the same state as after
    // clear.
    return new QLEvent();
}

const char* QLEvent::getClassName() const
{
    return "QLEvent";
}

void QLEvent::clear()
{
    completionFunc = nullptr;
    for (std::int64_t& word : completionArgs)
        word = 0;
    type = 0;
    thread = QLTHREAD_CLEARED;
    priority = 0;
    eventListener = 0;
    for (std::int64_t& h : eventHandle)
        h = 0;
    for (std::int64_t& v : eventInt)
        v = 0;
    for (double& f : eventFloat)
        f = 0.0;
    dataBlock.checked_delete();
    object.checked_delete();
}

void QLEvent::setEventType(QLEventType newType)
{
    type = newType;
}

void QLEvent::setEventThread(QLThreadCategory category)
{
    thread = category;
}

void QLEvent::setEventPriority(QLEventPriority newPriority)
{
    priority = newPriority;
}

void QLEvent::setEventListener(std::int64_t listenerHandle)
{
    eventListener = listenerHandle;
}

void QLEvent::setEventHandle(int i, std::int64_t value)
{
    if (i >= 0 && i < kHandleCount)
        eventHandle[i] = value;
}

void QLEvent::setEventInt(int i, std::int32_t value)
{
    // Widened to int64 so both overloads share one bounds check; sign extension keeps -1 as -1.
    setEventInt(i, static_cast<std::int64_t>(value));
}

void QLEvent::setEventInt(int i, std::int64_t value)
{
    if (i >= 0 && i < kIntCount)
        eventInt[i] = value;
}

void QLEvent::setEventFloat(int i, double value)
{
    if (i >= 0 && i < kFloatCount)
        eventFloat[i] = value;
}

QLEventType QLEvent::getEventType() const
{
    return type;
}

QLEventPriority QLEvent::getEventPriority() const
{
    return priority;
}

QLThreadCategory QLEvent::getEventThread() const
{
    return thread;
}

std::int64_t QLEvent::getEventListener() const
{
    return eventListener;
}

std::int64_t QLEvent::getEventHandle(int i) const
{
    return i >= 0 && i < kHandleCount ? eventHandle[i] : 0;
}

std::int64_t QLEvent::getEventInt(int i) const
{
    return i >= 0 && i < kIntCount ? eventInt[i] : 0;
}

double QLEvent::getEventFloat(int i) const
{
    return i >= 0 && i < kFloatCount ? eventFloat[i] : 0.0;
}

void QLEvent::setDataBlock(const QLSmartPtr<QLDataBlock>& block)
{
    dataBlock = block;
}

QLSmartPtr<QLDataBlock> QLEvent::getDataBlock() const
{
    return dataBlock;
}

void QLEvent::setObject(const QLSmartPtr<QLObject>& newObject)
{
    object = newObject;
}

QLSmartPtr<QLObject> QLEvent::getObject() const
{
    return object;
}

}   // namespace quorlane
