/*
 * Tests QLLocker as a lockable type that works with std::lock_guard. Two threads first contend on
 * a shared counter, then single-thread and cross-thread checks cover lock, trylock and unlock.
 * They pin that isLocked follows lock and unlock but not a successful trylock. Unlock is refused
 * from a thread that does not hold the lock, and when nobody holds it. Destroying a locker that is
 * still held, by lock or by trylock, is expected to be harmless.
 */
#include "core/QLLocker.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <mutex>
#include <thread>

namespace quorlane {
namespace locker_test {

TEST(QLLockerConcurrency, GuardsSharedCounter)
{
    QLLocker locker;
    long counter = 0;   // plain on purpose: ThreadSanitizer reports any unguarded access
    constexpr int kIncrements = 20000;
    // Both threads wait at the latch and start their loops together, so the increments really
    // contend for the lock.
    std::latch go(2);
    auto add = [&] {
        go.arrive_and_wait();
        for (int i = 0; i < kIncrements; ++i)
        {
            std::lock_guard<QLLocker> hold(locker);
            ++counter;
        }
    };
    {
        // The jthreads join when this inner scope ends, so the counter is read only after both
        // loops have finished.
        std::jthread a(add), b(add);
    }
    EXPECT_EQ(counter, 2L * kIncrements);
    // Once every guard has released, the flag must read false again.
    EXPECT_FALSE(locker.isLocked());
}

TEST(QLLockerConcurrency, FlagFollowsLockAndUnlockButNotTrylock)
{
    QLLocker locker;
    EXPECT_STREQ(locker.getClassName(), "QLLocker");
    EXPECT_FALSE(locker.isLocked());
    locker.lock();
    EXPECT_TRUE(locker.isLocked());
    locker.reset();   // does nothing
    EXPECT_TRUE(locker.isLocked());
    locker.unlock();
    EXPECT_FALSE(locker.isLocked());
    // A successful trylock still leaves isLocked false, but the unlock that follows must release
    // that hold.
    ASSERT_TRUE(locker.trylock());
    EXPECT_FALSE(locker.isLocked());
    locker.unlock();
}

TEST(QLLockerConcurrency, TrylockFailsWhileAnotherThreadHolds)
{
    QLLocker locker;
    locker.lock();
    bool taken = true;
    // The second thread tries while the main thread holds the lock; joining first makes taken safe
    // to read.
    std::jthread([&] { taken = locker.trylock(); }).join();
    EXPECT_FALSE(taken);
    locker.unlock();
    std::jthread([&] {
        taken = locker.trylock();
        if (taken)
            locker.unlock();
    }).join();
    EXPECT_TRUE(taken);
}

TEST(QLLockerConcurrency, UnlockByAnotherThreadIsRefused)
{
    QLLocker locker;
    locker.lock();
    bool takenAfterForeignUnlock = true;
    std::jthread([&] {
        locker.unlock();   // this thread does not hold it: refused
        takenAfterForeignUnlock = locker.trylock();
    }).join();
    EXPECT_FALSE(takenAfterForeignUnlock);
    EXPECT_TRUE(locker.isLocked());
    locker.unlock();
    EXPECT_FALSE(locker.isLocked());
}

TEST(QLLockerConcurrency, DestructorReleasesOwnHold)
{
    // Destroying a held mutex is undefined; the locker releases its holder's hold first.
    auto locked = std::make_unique<QLLocker>();
    locked->lock();
    locked.reset();
    auto tried = std::make_unique<QLLocker>();
    // A hold taken by trylock leaves the flag false, yet destroying the locker after it must also
    // be harmless.
    ASSERT_TRUE(tried->trylock());
    tried.reset();
}

TEST(QLLockerConcurrency, UnlockWithoutHoldIsRefused)
{
    QLLocker locker;
    locker.unlock();   // nobody holds it: refused, so the mutex is not released twice
    EXPECT_FALSE(locker.isLocked());
    ASSERT_TRUE(locker.trylock());
    locker.unlock();
}

}   // namespace locker_test
}   // namespace quorlane
