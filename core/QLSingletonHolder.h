#pragma once
// The holder behind every process-wide service's getInstance().

#include <atomic>
#include <mutex>

#include "core/QLSmartPtr.h"

namespace quorlane {

/** Static holder of a process-wide service. The first call of getOrCreate makes the object and
    keeps it in a QLSmartPtr (count 1); later calls answer the held pointer. When two threads
    ask first at the same time, exactly one object is made and both get it. The object is
    released when the process's static objects are destroyed.

    Use as a static member, which is constant-initialised and so usable from any other static
    initialiser:
    @code
    class QLTime { public: static QLTime* getInstance(); private: static QLSingletonHolder<QLTime> mgpSingletonInstance; };
    QLSingletonHolder<QLTime> QLTime::mgpSingletonInstance;
    QLTime* QLTime::getInstance() { return mgpSingletonInstance.getOrCreate([] { return new QLTime(); }); }
    @endcode
    Threads: any thread. After creation getOrCreate is one atomic load (lock-free, never
    allocates, safe on the audio thread); the creating call takes a lock and allocates. */
template <class T>
class QLSingletonHolder
{
public:
    constexpr QLSingletonHolder() noexcept = default;
    QLSingletonHolder(const QLSingletonHolder&) = delete;
    QLSingletonHolder& operator=(const QLSingletonHolder&) = delete;
    ~QLSingletonHolder() { instance.store(nullptr, std::memory_order_release); }

    /** The held object; when there is none, make() (returning a new T*) creates it first.
        Any thread. Lock-free once created; the first call locks and allocates. */
    template <class Make>
    T* getOrCreate(Make&& make)
    {
        if (T* held = instance.load(std::memory_order_acquire))
            return held;
        std::lock_guard<std::mutex> guard(creating);
        if (T* held = instance.load(std::memory_order_acquire))
            return held;
        holder = QLSmartPtr<T>(make());
        instance.store(holder.get(), std::memory_order_release);
        return holder.get();
    }

    /** The held object, or null before the first getOrCreate. Any thread, lock-free. */
    T* get() const noexcept { return instance.load(std::memory_order_acquire); }

private:
    std::atomic<T*> instance{nullptr};   // published after holder is set
    std::mutex creating;                 // held only while the object is made
    QLSmartPtr<T> holder;                // owns the object until static destruction
};

}   // namespace quorlane
