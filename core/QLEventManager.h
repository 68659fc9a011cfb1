#pragma once
// The engine's post office: a fixed pool of events, one queue per consuming thread category,
// and the root of the handler tree.

#include <cstdint>

#include "core/QLEvent.h"
#include "core/QLEventHandler.h"
#include "core/QLList.h"
#include "core/QLLocker.h"
#include "core/QLMap.h"
#include "core/QLThreadEvent.h"
#include "core/QLTypes.h"

namespace quorlane {

/** Owns 512 pre-allocated events and queues them by thread category and priority.

    Posting: getFreeEvent(), fill the event, enqueueEvents() (or releaseEvent()). Placement by
    the event's priority p:
    - p = 4 (flush): every queued event of another priority is dropped back into the pool;
      the new event is queued;
    - p = 2 or 3 (rank): handled after every queued event of priority >= p and before the
      lower-priority events posted after the newest of those, so equal priorities keep their
      posting order;
    - any other p (coalesce): replaces in place the first queued event with the same non-zero
      listener and type (which goes back to the pool), else is queued.
    Consuming: processEvents(category, wait) on the category's thread offers each event that
    was queued when the pass began once, to its listener or else to every registered handler;
    an answer of QLRESULT_RETRY (3) keeps it, in its place, for a later pass. Then the pass walks the mail of
    the whole handler tree for the category.

    Life cycle: construct (init state 0: no events handed out) -> addConsumerThread for each
    category -> init(1) -> events flow -> init(0) or destruction cancels what is queued.

    Threads: any thread takes, fills and enqueues events; category 4 is consumed by the audio
    thread's render call (which never waits), category 5 by the event thread. The manager lock
    guards the pool, the queues and the handler list and is never held while a handler runs.
    The handler list is read without the lock during dispatch, so handlers are registered
    before events flow. Once constructed and its queues added, the manager allocates nothing. */
class QLEventManager : public QLEventHandler
{
public:
    /** Events in the pool. */
    static constexpr int kPoolSize = 512;
    /** How long the destructor waits for events still out of the pool. */
    static constexpr double kDrainTimeoutMs = 2000.0;

    /** Empty handler list, no queues, 512 cleared events in the pool, init state 0.
        Allocates. */
    QLEventManager();

    /** init(0), then waits (at most kDrainTimeoutMs, checking every 0.1 ms) for events still
        out of the pool to come back; when some do not, writes an "ERROR" log line and leaves
        them allocated (a handler may still hold one). Then deletes the pooled events. The
        consumers (the event thread) must have stopped. */
    ~QLEventManager() override;

    //==== overrides ====
    /** "QLEventManager". */
    const char* getClassName() const override;
    /** Releases the wake-up object's mutex if it is free to take (QLThreadEvent::reset). */
    void reset() override;
    /** Records the state under the manager lock, then cancelPending(). 1 lets events flow;
        0 makes getFreeEvent answer null and sends every event enqueued or taken back to the
        pool. */
    void init(std::uint8_t state) override;
    /** Category 5: wakes the event thread. Other categories: nothing (category-4 mail is
        picked up by the render call's processEvents(4, 0)). Any thread. Never allocates. */
    void activateMailService(QLThreadCategory category) override;
    /** Does nothing: the manager receives no mail of its own. */
    void handleQLMailMessage(int message) override;

    //==== manager operations, in slot order ====
    /** Under the lock, returns every queued event of categories 1 to 6 to the pool; the
        argument is not examined. May delete objects the events carried. */
    virtual void setOnline(std::uint8_t online);
    /** Creates the empty queue of the category unless it has one. Events are queued and
        consumed only for categories with a queue. Allocates (the queue's links, up front). */
    virtual void addConsumerThread(QLThreadCategory category);
    /** Under the lock, appends the handler unless registered already (null is ignored).
        Before events flow. Allocates. */
    virtual void addEventHandler(QLEventHandler* handler);
    /** Under the lock, removes every registered handler with that handle. Before events flow
        or while none is dispatched. */
    virtual void removeEventHandler(std::int64_t handle);
    /** Under the lock, takes an event from the pool; null while the init state is 0 or when
        the pool is empty (the poster then reports QLRESULT_NO_RESOURCES). The caller fills it
        and must enqueue or release it. Any thread. Never allocates. */
    virtual QLEvent* getFreeEvent();
    /** Under the lock, clears the event and returns it to the pool; null is ignored. Any
        thread. Never allocates; may delete the object the event carried. */
    virtual void releaseEvent(QLEvent* event);
    /** Under the lock, places the n events one after the other in the queue of category
        (rules in the class comment); then for category 5 wakes the event thread; n = 0 only
        wakes. While the init state is 0, or when the category has no queue, the events go
        back to the pool. Null entries are skipped. Any thread. Never allocates. */
    virtual void enqueueEvents(QLThreadCategory category, int n, QLEvent** events);
    /** One pass over the queue of the category. With wait set and the queue empty it first
        waits for work (at most 5.25 s; an enqueue or category-5 mail wakes it). Each event
        queued when the pass begins is offered once, without the lock; an event answered 3 keeps
        its place (after the pass it goes back to be taken before every event posted after
        it), any other answer returns it to the pool. A handler that throws ends its event (logged as an "ERROR"). Then the mail of the
        category is walked. Answers QLRESULT_RETRY (3) when an event was kept, else
        QLRESULT_ACCEPTED (6). A pass without queued events and mail takes no lock. Consuming
        thread of the category; never waits without wait set. Never allocates. */
    virtual QLRESULT processEvents(QLThreadCategory category, std::uint8_t wait);
    /** The first registered handler with that handle, or null; takes the lock only when lock
        is non-zero. Never allocates. */
    virtual QLEventHandler* getListenerByHandle(std::int64_t handle, std::uint8_t lock);
    /** True while any event is out of the pool (queued, held by a poster or being handled). */
    virtual bool getEventsActive();
    /** For each queue in ascending category order, under the lock, returns every queued event
        cleared to the pool. May delete objects the events carried. */
    virtual void cancelPending();
    /** One category-5 pass without waiting, on the calling thread. */
    virtual void kick();

    //==== diagnostics ====
    /** Events now in the pool. Takes the lock. */
    int getFreeEventCount();
    /** Events now queued for the category (0 without a queue). Takes the lock. */
    int getQueuedEventCount(QLThreadCategory category);

private:
    using EventQueue = QLList<QLEvent*>;

    /** releaseEvent for callers that hold the lock. */
    void releaseEventLocked(QLEvent* event);
    /** The queue of the category or null. Caller holds the lock. */
    EventQueue* findQueueLocked(QLThreadCategory category);
    /** Places one event by its priority. Caller holds the lock. */
    void placeEventLocked(EventQueue& queue, QLEvent* event);
    /** Moves every event of the queue, cleared, to the head of the pool. Caller holds the lock. */
    void drainQueueLocked(EventQueue& queue);
    /** Offers the event to its listener or to every handler. No lock held. */
    QLRESULT dispatch(QLEvent* event);

    QLList<QLEventHandler*> handlers;             // registration order
    QLMap<QLThreadCategory, EventQueue> queues;   // head: newest, tail: oldest
    QLList<QLEvent*> freeEvents;                  // the pool: taken at the tail
    QLLocker managerLock;
    QLThreadEvent wakeup;   // wakes the category-5 consumer
};

}   // namespace quorlane
