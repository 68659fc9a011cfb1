#pragma once
// The receiver of events and of mail: the base of the engine's managers and renderers, and of
// the event manager at the root of their tree.

#include <atomic>
#include <cstdint>

#include "core/QLList.h"
#include "core/QLLocker.h"
#include "core/QLObject.h"
#include "core/QLTypes.h"
#include "core/QLVector.h"

namespace quorlane {

class QLEvent;

/** A node of the handler tree. It receives events from the event manager (handleEvent) and
    mail: small integers posted to its own queue with a thread category and a priority, and
    handled (handleQLMailMessage) when the consuming thread of that category walks the tree
    (handleAllMessages). Repeated posts of an equal message coalesce into one.

    A handler stores its parent at construction but joins the parent's children only through
    registerParentMessageInterest(); from then on the parent's walks and default event
    forwarding reach it. Destroying a handler removes it from its parent and detaches its
    children.

    Threads: mail may be posted from any thread; the mail queue is guarded by the handler's own
    lock, so posting never waits for another handler. A parent's list of children is changed
    under the parent's lock, and the walks read it one entry at a time under the same lock, so
    a handler may be added while another thread walks. A handler may be removed (destroyed)
    only while no walk is inside it: the engine removes renderers on the event thread, which
    walks its own mail, under the engine lock, which the audio thread's walk holds. A child
    added or removed during a walk may be skipped or visited twice by that walk; its mail waits
    for the next one. handleEvent and handleQLMailMessage run on the consuming thread, outside
    every core lock, so they may post events and mail themselves. */
class QLEventHandler : public QLObject
{
public:
    /** One mail message. Equal messages (all three fields) coalesce. */
    struct QLThreadMsg_
    {
        std::int32_t message = 0;
        QLThreadCategory category = QLTHREAD_CLEARED;
        QLEventPriority priority = 0;
        bool operator==(const QLThreadMsg_& other) const = default;
    };

    /** Stores the parent (null for a root) without registering with it. Allocates the mail
        queue's first links. */
    explicit QLEventHandler(QLEventHandler* parent);
    QLEventHandler(const QLEventHandler&) = delete;
    QLEventHandler& operator=(const QLEventHandler&) = delete;

    /** Removes this handler from its parent's children (under the parent's lock), sets each
        child's parent to null and empties its own children. No walk may run meanwhile. */
    ~QLEventHandler() override;

    //==== overrides of QLObject ====
    /** "QLEventHandler". */
    const char* getClassName() const override;
    /** Every concrete handler clears its own state. */
    void reset() override = 0;

    //==== handler operations, in slot order ====
    /** Default: passes the event to every child in order; answers QLRESULT_RETRY (3) when any
        child answered 3, else QLRESULT_OK (1). Answering 3 asks the event manager to keep the
        event and offer it again in a later pass. Consuming thread. */
    virtual QLRESULT handleEvent(QLEvent* event);
    /** Called after mail of the category was posted somewhere below. Default: forwards to the
        parent; a handler without a parent handles all mail of the category at once, on the
        posting thread. The event manager overrides it to wake its consumer. */
    virtual void activateMailService(QLThreadCategory category);
    /** Handles one mail message; called on the consuming thread, outside every core lock. */
    virtual void handleQLMailMessage(int message) = 0;

    //==== tree and mail ====
    /** Appends this handler to its parent's children, under the parent's lock; nothing without
        a parent. Allocates. */
    void registerParentMessageInterest();
    /** Removes the first occurrence of child from the children, under this handler's lock. */
    void removeChildHandler(QLEventHandler* child);
    /** Walks the queue from the head: an equal queued message ends the walk (the post
        coalesces); otherwise the message goes just before the first queued message of a higher
        priority (so an equal message beyond it is not seen), else at the head. Then activateMailService(category) on the parent, or
        on this handler when it has none. Any thread; takes this handler's lock briefly.
        Allocates only when the queue outgrows its pooled links. */
    void postQLMailMessage(int message, QLThreadCategory category, QLEventPriority priority);
    /** Handles the mail queued when the walk begins, oldest first: messages of the category
        are handled, others are put back at the head for their own thread; then the walk
        recurses into every child in order. A message posted during the walk waits for the
        next walk. A handler with no mail of the category posted at or below it since its last
        walk of it is passed over, lock-free. Consuming thread of the category. Never
        allocates. */
    void handleAllMessages(QLThreadCategory category);

    /** The parent given at construction (null after the parent was destroyed). */
    QLEventHandler* getParent() const { return parent.load(std::memory_order_acquire); }
    /** Number of queued mail messages: a snapshot, for diagnostics and tests. Lock-free. */
    int getQueuedMailCount() const { return mail.getCount(); }

private:
    /** Child k, read under this handler's lock; more := whether k is below the child count.
        Never allocates. */
    QLEventHandler* childAt(std::size_t k, bool& more);

    /** This handler's bit in pendingMail for a category; 0 for a category without one, whose
        walks never skip. */
    static std::uint32_t pendingBit(QLThreadCategory category) noexcept;

    std::atomic<QLEventHandler*> parent;
    // A bit per category with mail posted here or below since this handler's last walk of that
    // category: a walk skips a subtree without it, so a block with no mail takes no lock.
    std::atomic<std::uint32_t> pendingMail{0};
    QLVector<QLEventHandler*> children;   // guarded by handlerLock
    QLList<QLThreadMsg_> mail;            // guarded by handlerLock
    QLLocker handlerLock;
};

}   // namespace quorlane
