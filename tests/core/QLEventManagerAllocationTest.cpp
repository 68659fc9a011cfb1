// Proves that taking, queueing and dispatching events and posting and walking mail allocate
// nothing once the manager is built, so the audio thread's category-4 pass can take part.
// The shared counter counts the allocations of the thread of a live guard.

#include "core/QLEventManager.h"

#include <gtest/gtest.h>

#include "tests/support/QLAllocationCounter.h"

namespace quorlane {
namespace event_manager_allocation_test {

/** Retries every event once and posts mail from inside the pass, like the engine's handlers. */
class BusyHandler : public QLEventHandler
{
public:
    explicit BusyHandler(QLEventManager* manager) : QLEventHandler(manager)
    {
        registerParentMessageInterest();
        manager->addEventHandler(this);
    }
    void reset() override {}
    void handleQLMailMessage(int message) override { handledMail += message; }
    QLRESULT handleEvent(QLEvent* event) override
    {
        ++offered;
        postQLMailMessage(static_cast<int>(event->getEventType() % 4), QLTHREAD_AUDIO, 2);
        if (event->getEventInt(7) == 0)
        {
            event->setEventInt(7, std::int64_t{1});
            return QLRESULT_RETRY;
        }
        return QLRESULT_OK;
    }
    long offered = 0;
    long handledMail = 0;
};

TEST(QLEventManagerAllocation, AudioThreadPassesAllocateNothingFromTheFirstBlock)
{
    QLEventManager manager;
    manager.addConsumerThread(QLTHREAD_EVENT);
    manager.addConsumerThread(QLTHREAD_AUDIO);
    manager.init(1);
    BusyHandler handler(&manager);
    const QLEventPriority priorities[] = {1, 2, 3, 4, 0};

    QLAllocationCounter guard;
    for (int block = 0; block < 200; ++block)
    {
        // Enough events to fill a queue far beyond its first links.
        for (int k = 0; k < 40; ++k)
        {
            QLEvent* event = manager.getFreeEvent();
            ASSERT_NE(event, nullptr);
            event->setEventPriority(priorities[(block + k) % 5]);
            event->setEventListener(k % 3 == 0 ? handler.getHandle() : 0);
            event->setEventType(k % 6);
            manager.enqueueEvents(QLTHREAD_AUDIO, 1, &event);
        }
        handler.postQLMailMessage(10, QLTHREAD_AUDIO, 3);
        handler.postQLMailMessage(11, QLTHREAD_EVENT, 3);   // wakes the (absent) event thread
        manager.processEvents(QLTHREAD_AUDIO, 0);
    }
    while (manager.processEvents(QLTHREAD_AUDIO, 0) == QLRESULT_RETRY)
    {
    }
    EXPECT_EQ(guard.getAllocations(), 0);
    EXPECT_GT(handler.offered, 0);
    EXPECT_GT(handler.handledMail, 0);
    EXPECT_FALSE(manager.getEventsActive());
}

}   // namespace event_manager_allocation_test
}   // namespace quorlane
