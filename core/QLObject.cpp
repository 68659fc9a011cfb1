#include "core/QLObject.h"

#include <atomic>
#include <cstring>

#include "core/QLTime.h"

namespace quorlane {

namespace {
// Starts at 1; the first handle drawn uses 2, the value read after the first add.
std::atomic<std::int32_t> gNextHandle{1};

// The clock in nanoseconds × 1000 plus the counter after its atomic increment, wrapping
// modulo 2^64.
std::int64_t drawHandle()
{
    // The counter wraps after 2^32 objects; the add after the fetch is done unsigned for the same wrap.
    const std::int32_t before = gNextHandle.fetch_add(1, std::memory_order_seq_cst);
    const auto counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(before) + 1u);
    // Unsigned arithmetic gives the 64-bit wrap-around without undefined behaviour.
    const std::uint64_t time = static_cast<std::uint64_t>(QLTime::getInstance()->getCurrTime());
    return static_cast<std::int64_t>(time * 1000u + static_cast<std::uint64_t>(static_cast<std::int64_t>(counter)));
}

}   // namespace

QLObject::QLObject() : handle(drawHandle()) {}

QLObject::QLObject(const QLObject& other) : handle(drawHandle()), initState(other.initState) {}

QLObject::~QLObject() = default;

QLObject* QLObject::ptrCopy() const
{
    return nullptr;
}

const char* QLObject::getClassName() const
{
    return nullptr;
}

bool QLObject::isa(const char* name) const
{
    const char* own = getClassName();
    return name != nullptr && own != nullptr && std::strcmp(name, own) == 0;
}

void QLObject::reset() {}

std::int32_t QLObject::getClassId() const
{
    return 0;
}

std::int64_t QLObject::getHandle() const
{
    return handle;
}

void QLObject::setHandle(std::int64_t newHandle)
{
    handle = newHandle;
}

void QLObject::copyOther(const QLObject* other)
{
    if (other == nullptr || other == this)
        return;
    handle = other->handle;
    initState = other->initState;
}

void QLObject::init(std::uint8_t state)
{
    initState = state;
}

std::uint8_t QLObject::getInitState() const
{
    return initState;
}

void* QLObject::getStaticAttributes()
{
    return nullptr;
}

std::int32_t QLObject::getStaticAttributesSize() const
{
    return 0;
}

}   // namespace quorlane
