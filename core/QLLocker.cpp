/*
 * Wraps a std::mutex with an owner field holding the id of the thread that holds it, plus a locked
 * flag. lock and trylock record the owner after taking the mutex. unlock and the destructor
 * release only when that owner is the calling thread, and they clear the owner before releasing
 * the mutex.
 */
#include "core/QLLocker.h"

#include "core/QLLogger.h"

namespace quorlane {

QLLocker::~QLLocker()
{
    const std::thread::id holder = owner.load(std::memory_order_acquire);
    if (holder == std::this_thread::get_id())
    {
        owner.store(std::thread::id{}, std::memory_order_release);
        mutex.unlock();
        locked.store(false, std::memory_order_release);
    }
    else if (holder != std::thread::id{})
    {
        QL_LOG("ERROR", "~QLLocker", "lock destroyed while another thread holds it");
    }
}

const char* QLLocker::getClassName() const
{
    return "QLLocker";
}

void QLLocker::reset()
{
}

void QLLocker::lock()
{
    locked.store(true, std::memory_order_release);
    mutex.lock();
    owner.store(std::this_thread::get_id(), std::memory_order_release);
}

bool QLLocker::trylock()
{
    if (!mutex.try_lock())
        return false;
    owner.store(std::this_thread::get_id(), std::memory_order_release);
    return true;
}

void QLLocker::unlock()
{
    // A thread that never took the lock finds another thread's id or the default id here, so it
    // returns without touching the mutex.
    if (owner.load(std::memory_order_acquire) != std::this_thread::get_id())
    {
        QL_LOG("ERROR", "unlock", "unlock by a thread that does not hold the lock");
        return;
    }
    owner.store(std::thread::id{}, std::memory_order_release);
    mutex.unlock();
    locked.store(false, std::memory_order_release);
}

bool QLLocker::isLocked() const
{
    return locked.load(std::memory_order_acquire);
}

}   // namespace quorlane
