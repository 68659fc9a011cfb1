#include "core/QLEventManager.h"

#include <array>
#include <chrono>
#include <mutex>

#include "core/QLLogger.h"
#include "core/QLThread.h"

namespace quorlane {

namespace {
constexpr QLEventPriority kPriorityFlush = 4;
constexpr QLEventPriority kPriorityRankLow = 2;
constexpr QLEventPriority kPriorityRankHigh = 3;
constexpr int kMinCategory = 1;
constexpr int kMaxCategory = 6;
constexpr int kWakeupWaitMs = 250;   // with the wait object's 5 s base: at most 5.25 s
constexpr double kDrainPollMs = 0.1;
}   // namespace

QLEventManager::QLEventManager() : QLEventHandler(nullptr)
{
    for (int k = 0; k < kPoolSize; ++k)
        freeEvents.appendItem(new QLEvent());
}

QLEventManager::~QLEventManager()
{
    QLEventManager::init(0);
    cancelPending();

    // Events out of the pool are held by a poster or a handler on another thread; give them a
    // bounded time to come back rather than hang the host when one never does.
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::duration<double, std::milli>(kDrainTimeoutMs);
    while (getEventsActive())
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            QL_LOG("ERROR", "~QLEventManager", "%d events did not come back to the pool; they are left allocated",
                   kPoolSize - getFreeEventCount());
            break;
        }
        QLThread::sleep(kDrainPollMs);
    }

    std::lock_guard<QLLocker> guard(managerLock);
    QLEvent* event = nullptr;
    while (freeEvents.pop(event) != 0)
        delete event;
}

//==== overrides ====

const char* QLEventManager::getClassName() const
{
    return "QLEventManager";
}

void QLEventManager::reset()
{
    wakeup.reset();
}

void QLEventManager::init(std::uint8_t state)
{
    {
        std::lock_guard<QLLocker> guard(managerLock);
        QLObject::init(state);
    }
    cancelPending();
}

void QLEventManager::activateMailService(QLThreadCategory category)
{
    if (category == QLTHREAD_EVENT)
        wakeup.triggerEvent();
}

void QLEventManager::handleQLMailMessage(int) {}

//==== manager operations ====

void QLEventManager::setOnline(std::uint8_t)
{
    std::lock_guard<QLLocker> guard(managerLock);
    for (int c = kMinCategory; c <= kMaxCategory; ++c)
        if (EventQueue* queue = findQueueLocked(static_cast<QLThreadCategory>(c)))
        {
            QLEvent* event = nullptr;
            while (queue->pop(event) != 0)
                releaseEventLocked(event);
        }
}

void QLEventManager::addConsumerThread(QLThreadCategory category)
{
    std::lock_guard<QLLocker> guard(managerLock);
    const auto [it, added] = queues.getItems().try_emplace(category);
    // A queue never holds more than the pool; with its links pooled now, queueing and
    // re-queueing on the audio thread never allocate.
    if (added)
        it->second.addCapacity(kPoolSize);
}

void QLEventManager::addEventHandler(QLEventHandler* handler)
{
    if (handler == nullptr)
        return;
    std::lock_guard<QLLocker> guard(managerLock);
    for (auto link = handlers.getHead(); link != nullptr; link = link->next)
        if (link->value == handler)
            return;
    handlers.appendItem(handler);
}

void QLEventManager::removeEventHandler(std::int64_t handle)
{
    std::lock_guard<QLLocker> guard(managerLock);
    auto link = handlers.getHead();
    while (link != nullptr)
        link = link->value->getHandle() == handle ? handlers.deleteIterator(link) : link->next;
}

QLEvent* QLEventManager::getFreeEvent()
{
    std::lock_guard<QLLocker> guard(managerLock);
    if (initState == 0)
        return nullptr;
    QLEvent* event = nullptr;
    if (freeEvents.pop(event) == 0)
        return nullptr;
    return event;
}

void QLEventManager::releaseEvent(QLEvent* event)
{
    std::lock_guard<QLLocker> guard(managerLock);
    releaseEventLocked(event);
}

void QLEventManager::releaseEventLocked(QLEvent* event)
{
    if (event == nullptr)
        return;
    if (freeEvents.getCount() >= kPoolSize)
    {
        // Released twice, or not ours: pooling it again would hand one event to two posters.
        QL_LOG("ERROR", "releaseEvent", "The event pool is full; an event was released twice");
        return;
    }
    event->clear();
    freeEvents.appendItem(event);
}

void QLEventManager::enqueueEvents(QLThreadCategory category, int n, QLEvent** events)
{
    std::lock_guard<QLLocker> guard(managerLock);
    EventQueue* queue = findQueueLocked(category);
    for (int k = 0; k < n && events != nullptr; ++k)
    {
        QLEvent* event = events[k];
        if (event == nullptr)
            continue;
        if (initState == 0)
        {
            releaseEventLocked(event);
        }
        else if (queue == nullptr)
        {
            QL_LOG("ERROR", "enqueueEvents", "No consumer for thread category %d; event type %d dropped",
                   static_cast<int>(category), static_cast<int>(event->getEventType()));
            releaseEventLocked(event);
        }
        else
        {
            placeEventLocked(*queue, event);
        }
    }
    if (category == QLTHREAD_EVENT)
        wakeup.triggerEvent();
}

void QLEventManager::placeEventLocked(EventQueue& queue, QLEvent* event)
{
    const QLEventPriority p = event->getEventPriority();
    if (p == kPriorityFlush)
    {
        auto link = queue.getHead();
        while (link != nullptr)
        {
            if (link->value->getEventPriority() != kPriorityFlush)
            {
                releaseEventLocked(link->value);
                link = queue.deleteIterator(link);
            }
            else
            {
                link = link->next;
            }
        }
        queue.prependItem(event);
        return;
    }
    if (p == kPriorityRankLow || p == kPriorityRankHigh)
    {
        int index = 0;
        for (auto link = queue.getHead(); link != nullptr; link = link->next, ++index)
            if (link->value->getEventPriority() >= p)
            {
                queue.insertItemAt(index, event);
                return;
            }
        queue.prependItem(event);
        return;
    }
    const std::int64_t listener = event->getEventListener();
    if (listener != 0)
        for (auto link = queue.getHead(); link != nullptr; link = link->next)
            if (link->value->getEventListener() == listener && link->value->getEventType() == event->getEventType())
            {
                QLEvent* replaced = link->value;
                link->value = event;
                releaseEventLocked(replaced);
                return;
            }
    queue.prependItem(event);
}

QLRESULT QLEventManager::processEvents(QLThreadCategory category, std::uint8_t wait)
{
    int queued = 0;
    if (wait != 0)
    {
        {
            std::lock_guard<QLLocker> guard(managerLock);
            const EventQueue* queue = findQueueLocked(category);
            queued = queue != nullptr ? queue->getCount() : 0;
        }
        if (queued == 0)
            wakeup.waitEventTimeout(kWakeupWaitMs);
    }

    {
        // Queues are made before events flow and never removed, and a queue's count is
        // changed atomically, so the count is read without the lock: a render call in a block
        // without events takes no lock here.
        const EventQueue* queue = findQueueLocked(category);
        queued = queue != nullptr ? queue->getCount() : 0;
    }

    QLRESULT answer = QLRESULT_ACCEPTED;
    // Events answered retry go back once the pass is over, at the tail in the order they were
    // taken: each stays ahead of every event posted after it, so two loads of one renderer
    // are applied in the order they were asked for (a load held back by the fade of the one
    // before it must not land after a newer load).
    std::array<QLEvent*, kPoolSize> kept;
    int keptCount = 0;
    for (int k = 0; k < queued; ++k)
    {
        QLEvent* event = nullptr;
        {
            std::lock_guard<QLLocker> guard(managerLock);
            EventQueue* queue = findQueueLocked(category);
            if (queue == nullptr || queue->pop(event) == 0)
                break;
            if (initState == 0)
            {
                releaseEventLocked(event);
                break;
            }
        }

        const QLRESULT result = dispatch(event);

        if (result == QLRESULT_RETRY && keptCount < kPoolSize)
        {
            kept[static_cast<std::size_t>(keptCount++)] = event;
            continue;
        }
        event->clear();   // objects it carried are freed here, not under the lock
        std::lock_guard<QLLocker> guard(managerLock);
        releaseEventLocked(event);
    }
    if (keptCount > 0)
    {
        std::lock_guard<QLLocker> guard(managerLock);
        EventQueue* queue = findQueueLocked(category);
        for (int k = keptCount - 1; k >= 0; --k)
        {
            QLEvent* event = kept[static_cast<std::size_t>(k)];
            if (queue != nullptr && initState != 0)
            {
                queue->appendItem(event);
                answer = QLRESULT_RETRY;
            }
            else
            {
                releaseEventLocked(event);
            }
        }
    }

    handleAllMessages(category);
    return answer;
}

QLRESULT QLEventManager::dispatch(QLEvent* event)
{
    // No caller up the stack catches a handler's exception (it would end the event thread or
    // the host's audio thread), and an event lost here would never return to the pool.
    try
    {
        if (QLEventHandler* listener = getListenerByHandle(event->getEventListener(), 0))
            return listener->handleEvent(event);
        QLRESULT answer = QLRESULT_OK;
        for (auto link = handlers.getHead(); link != nullptr; link = link->next)
            if (link->value->handleEvent(event) == QLRESULT_RETRY)
                answer = QLRESULT_RETRY;
        return answer;
    }
    catch (...)
    {
        QL_LOG("ERROR", "processEvents", "A handler failed on event type %d; the event was dropped",
               static_cast<int>(event->getEventType()));
        return QLRESULT_FAILED;
    }
}

QLEventHandler* QLEventManager::getListenerByHandle(std::int64_t handle, std::uint8_t lock)
{
    std::unique_lock<QLLocker> guard(managerLock, std::defer_lock);
    if (lock != 0)
        guard.lock();
    for (auto link = handlers.getHead(); link != nullptr; link = link->next)
        if (link->value->getHandle() == handle)
            return link->value;
    return nullptr;
}

bool QLEventManager::getEventsActive()
{
    std::lock_guard<QLLocker> guard(managerLock);
    return freeEvents.getCount() < kPoolSize;
}

void QLEventManager::cancelPending()
{
    // One lock hold per queue, in ascending category order (the map's order).
    for (int k = 0;; ++k)
    {
        std::lock_guard<QLLocker> guard(managerLock);
        auto& items = queues.getItems();
        if (k >= static_cast<int>(items.size()))
            break;
        auto it = items.begin();
        std::advance(it, k);
        drainQueueLocked(it->second);
    }
}

void QLEventManager::drainQueueLocked(EventQueue& queue)
{
    QLEvent* event = nullptr;
    while (queue.pop(event) != 0)
    {
        event->clear();
        if (freeEvents.getCount() < kPoolSize)
            freeEvents.prependItem(event);
    }
}

void QLEventManager::kick()
{
    processEvents(QLTHREAD_EVENT, 0);
}

//==== diagnostics ====

int QLEventManager::getFreeEventCount()
{
    std::lock_guard<QLLocker> guard(managerLock);
    return freeEvents.getCount();
}

int QLEventManager::getQueuedEventCount(QLThreadCategory category)
{
    std::lock_guard<QLLocker> guard(managerLock);
    const EventQueue* queue = findQueueLocked(category);
    return queue != nullptr ? queue->getCount() : 0;
}

QLEventManager::EventQueue* QLEventManager::findQueueLocked(QLThreadCategory category)
{
    auto& items = queues.getItems();
    const auto found = items.find(category);
    return found != items.end() ? &found->second : nullptr;
}

}   // namespace quorlane
