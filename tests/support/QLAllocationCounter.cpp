#include "tests/support/QLAllocationCounter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <new>

namespace {

thread_local int tCountingDepth = 0;
thread_local long tAllocations = 0;
thread_local long tFrees = 0;
thread_local long tLocks = 0;
// Per mutex, the counted locks it took, so a test can tell the allowed lock from the others;
// a thread that takes more distinct mutexes than fit counts the rest in an overflow entry
// (mutex null), which is never the allowed one.
thread_local quorlane::QLAllocationCounter::MutexCount tPerMutex[quorlane::QLAllocationCounter::kTrackedMutexes];
thread_local bool tProbing = false;
thread_local const void* tProbed = nullptr;

}   // namespace

#if defined(QL_SANITIZE_THREAD)
// ThreadSanitizer owns the global operator new and delete (clang links its own into every
// program, where a second definition would not link) and the mutex functions. The counter hears
// of allocations through the sanitizer's allocation hooks instead, which see every operator new
// and every malloc of the program (a malloc on the counted thread counts too).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocate)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace {

constexpr bool kCountLocks = false;

void noteSanitizerAllocation(const volatile void*, std::size_t) noexcept
{
    if (tCountingDepth > 0)
        ++tAllocations;
}

void noteSanitizerFree(const volatile void*) noexcept   // called for non-null pointers only
{
    if (tCountingDepth > 0)
        ++tFrees;
}

void startCounting()
{
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(noteSanitizerAllocation, noteSanitizerFree) != 0;
    (void) installed;
}

}   // namespace
#else
namespace {

constexpr bool kCountLocks = true;

void startCounting() {}

void noteLock(const void* mutex) noexcept
{
    if (tProbing && tProbed == nullptr)
        tProbed = mutex;
    if (tCountingDepth <= 0)
        return;
    ++tLocks;
    constexpr std::size_t n = quorlane::QLAllocationCounter::kTrackedMutexes;
    for (std::size_t k = 0; k + 1 < n; ++k)
    {
        if (tPerMutex[k].mutex == mutex || tPerMutex[k].mutex == nullptr)
        {
            tPerMutex[k].mutex = mutex;
            ++tPerMutex[k].locks;
            return;
        }
    }
    ++tPerMutex[n - 1].locks;   // the overflow entry
}

void* countedAllocation(std::size_t size)
{
    if (tCountingDepth > 0)
        ++tAllocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAllocation(std::size_t size, std::align_val_t align)
{
    if (tCountingDepth > 0)
        ++tAllocations;
    const std::size_t alignment = static_cast<std::size_t>(align);
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded))
        return p;
    throw std::bad_alloc();
}

void countedFree(void* p) noexcept
{
    if (p != nullptr && tCountingDepth > 0)
        ++tFrees;
    std::free(p);
}

using MutexFunction = int (*)(pthread_mutex_t*);

// The C library's own functions, looked up once before main (dlsym uses malloc, never new).
MutexFunction realFunction(const char* name)
{
    return reinterpret_cast<MutexFunction>(dlsym(RTLD_NEXT, name));
}
MutexFunction gRealLock = realFunction("pthread_mutex_lock");
MutexFunction gRealTrylock = realFunction("pthread_mutex_trylock");

}   // namespace

// The whole test program allocates through these, so a counter sees every call of its thread.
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
void* operator new(std::size_t size, std::align_val_t align)
{
    return countedAlignedAllocation(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align)
{
    return countedAlignedAllocation(size, align);
}
void operator delete(void* p) noexcept
{
    countedFree(p);
}
void operator delete[](void* p) noexcept
{
    countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    countedFree(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    countedFree(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    countedFree(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    countedFree(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    countedFree(p);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    noteLock(mutex);
    if (gRealLock == nullptr)
        gRealLock = realFunction("pthread_mutex_lock");
    return gRealLock(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    noteLock(mutex);
    if (gRealTrylock == nullptr)
        gRealTrylock = realFunction("pthread_mutex_trylock");
    return gRealTrylock(mutex);
}
#endif

namespace quorlane {

QLAllocationCounter::QLAllocationCounter()
{
    startCounting();
    startAllocations = tAllocations;
    startFrees = tFrees;
    startLocks = tLocks;
    for (std::size_t k = 0; k < kTrackedMutexes; ++k)
        startPerMutex[k] = tPerMutex[k];
    ++tCountingDepth;
}

QLAllocationCounter::~QLAllocationCounter()
{
    --tCountingDepth;
}

long QLAllocationCounter::getAllocations() const
{
    return tAllocations - startAllocations;
}

long QLAllocationCounter::getFrees() const
{
    return tFrees - startFrees;
}

long QLAllocationCounter::getLocks() const
{
    return tLocks - startLocks;
}

long QLAllocationCounter::getLocksExcept(const void* allowed) const
{
    long allowedLocks = 0;
    for (std::size_t k = 0; k + 1 < kTrackedMutexes; ++k)
        if (allowed != nullptr && tPerMutex[k].mutex == allowed)
        {
            // The entry was empty or already this mutex's when counting began.
            const long before = startPerMutex[k].mutex == allowed ? startPerMutex[k].locks : 0;
            allowedLocks = tPerMutex[k].locks - before;
        }
    return getLocks() - allowedLocks;
}

void QLAllocationCounter::beginMutexProbe()
{
    tProbed = nullptr;
    tProbing = true;
}

const void* QLAllocationCounter::endMutexProbe()
{
    tProbing = false;
    return tProbed;
}

bool QLAllocationCounter::canCountLocks()
{
    return kCountLocks;
}

}   // namespace quorlane
