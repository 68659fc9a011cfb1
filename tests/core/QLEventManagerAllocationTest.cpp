// Proves that taking, queueing and dispatching events and posting and walking mail allocate
// nothing once the manager is built, so the audio thread's category-4 pass can take part.
// Global operator new and delete of this test program count on the thread of a live guard.

#include "core/QLEventManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

thread_local int tCountingDepth = 0;
thread_local long tAllocations = 0;

void* countedAllocation(std::size_t size)
{
    if (tCountingDepth > 0)
        ++tAllocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return countedAllocation(size);
}
void* operator new[](std::size_t size)
{
    return countedAllocation(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (tCountingDepth > 0)
        ++tAllocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (tCountingDepth > 0)
        ++tAllocations;
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace quorlane {
namespace {

/** Counts the allocations of the constructing thread while it lives. */
class AllocationGuard
{
public:
    AllocationGuard() : start(tAllocations) { ++tCountingDepth; }
    ~AllocationGuard() { --tCountingDepth; }
    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;
    long count() const { return tAllocations - start; }

private:
    long start;
};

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

    AllocationGuard guard;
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
    EXPECT_EQ(guard.count(), 0);
    EXPECT_GT(handler.offered, 0);
    EXPECT_GT(handler.handledMail, 0);
    EXPECT_FALSE(manager.getEventsActive());
}

} // namespace
} // namespace quorlane
