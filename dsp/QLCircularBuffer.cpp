/*
 * Moves bytes through a ring in two steps on each side: get*Buffer hands out a span, and
 * release*Buffer advances that side's position with wrapped and adjusts the shared atomic count. A
 * mirrored ring lets a span run past the capacity into a second area. Reads copy the wrapped start
 * bytes into that area, and writes copy the area back to the start. Until init with on != 0 there
 * is no storage: the span calls return null with n = 0, and the release calls do nothing.
 */
#include "dsp/QLCircularBuffer.h"

#include <algorithm>
#include <cstring>

namespace quorlane {

// A negative size becomes 0, and init then allocates nothing.
QLCircularBuffer::QLCircularBuffer(int capacityBytes, std::uint8_t mirroredStorage)
    : capacity(std::max(capacityBytes, 0)), mirrored(mirroredStorage)
{
}

QLCircularBuffer::~QLCircularBuffer() = default;

const char* QLCircularBuffer::getClassName() const
{
    return "QLCircularBuffer";
}

void QLCircularBuffer::init(std::uint8_t on)
{
    storage.reset();
    bytesAvail.store(0, std::memory_order_release);
    if (on != 0 && capacity > 0)
    {
        // The plain ring holds its whole capacity: positions run up to the capacity, so storage
        // rounded down to a multiple of 8 would let the last spans run past the allocation.
        const std::size_t bytes = static_cast<std::size_t>(capacity) * (mirrored != 0 ? 2u : 1u);
        storage = std::make_unique<std::uint8_t[]>(bytes);
    }
    reset();
}

std::uint8_t* QLCircularBuffer::getReadBuffer(int& n) noexcept
{
    if (!storage || n <= 0)
    {
        n = 0;
        // With storage present, the position is still returned, but with n = 0.
        return storage.get() != nullptr ? storage.get() + readPos : nullptr;
    }
    // Example: capacity 8, readPos 6, 5 available. A plain ring cuts n to 2; a mirrored ring
    // copies 3 start bytes to offset 8. An exact fit at the end needs no copy.
    n = std::min(n, static_cast<int>(bytesAvail.load(std::memory_order_acquire)));
    if (readPos + n >= capacity)
    {
        if (mirrored == 0)
            n = capacity - readPos;
        else if (readPos + n > capacity)
            std::memcpy(storage.get() + capacity, storage.get(), static_cast<std::size_t>(readPos + n - capacity));
    }
    return storage.get() + readPos;
}

void QLCircularBuffer::releaseReadBuffer(int n) noexcept
{
    if (!storage || n <= 0)
        return;
    // Cut again, so readPos + n stays within the capacity and wrapped needs one subtraction at
    // most.
    n = std::min(n, static_cast<int>(bytesAvail.load(std::memory_order_acquire)));
    if (mirrored == 0)
        n = std::min(n, capacity - readPos);
    bytesAvail.fetch_sub(n, std::memory_order_acq_rel);
    readPos = wrapped(readPos + n);
}

std::uint8_t* QLCircularBuffer::getWriteBuffer(int& n) noexcept
{
    if (!storage || n <= 0)
    {
        n = 0;
        return storage.get() != nullptr ? storage.get() + writePos : nullptr;
    }
    if (mirrored == 0 && writePos + n >= capacity)
        n = capacity - writePos;
    // Example: capacity 8, writePos 6, 3 available, n 6. A plain ring gives 2; a mirrored ring
    // gives 5, three of them in the mirror area.
    n = std::min(n, capacity - static_cast<int>(bytesAvail.load(std::memory_order_acquire)));
    return storage.get() + writePos;
}

void QLCircularBuffer::releaseWriteBuffer(int n) noexcept
{
    if (!storage || n <= 0)
        return;
    // A release larger than the span handed out would overwrite unread bytes: cut it the same way.
    if (mirrored == 0)
        n = std::min(n, capacity - writePos);
    n = std::min(n, capacity - static_cast<int>(bytesAvail.load(std::memory_order_acquire)));
    // Example: writePos 6, n 5 copies mirror bytes 8..10 to 0..2, and writePos becomes 3.
    if (mirrored != 0)
    {
        const int wrapped = writePos + n - capacity;
        if (wrapped > 0)
            std::memcpy(storage.get(), storage.get() + capacity, static_cast<std::size_t>(wrapped));
    }
    // The count rises only after the copy, so the consumer sees the bytes in place.
    bytesAvail.fetch_add(n, std::memory_order_acq_rel);
    writePos = wrapped(writePos + n);
}

int QLCircularBuffer::getBytesAvail() const noexcept
{
    return bytesAvail.load(std::memory_order_acquire);
}

int QLCircularBuffer::getBytesFree() const noexcept
{
    return capacity - bytesAvail.load(std::memory_order_acquire);
}

void QLCircularBuffer::zeroFill(int n) noexcept
{
    if (!storage)
        return;
    n = std::clamp(n, 0, capacity);
    std::memset(storage.get(), 0, static_cast<std::size_t>(n));
    readPos = 0;
    // Storage exists only with a capacity above 0, so the remainder is defined; n equal to the
    // capacity gives write position 0.
    writePos = n % capacity;
    bytesAvail.store(n, std::memory_order_release);
}

void QLCircularBuffer::zeroFill() noexcept
{
    if (storage)
        std::memset(storage.get(), 0, static_cast<std::size_t>(capacity));
}

void QLCircularBuffer::reset() noexcept
{
    zeroFill();
    readPos = 0;
    writePos = 0;
    bytesAvail.store(0, std::memory_order_release);
}

}   // namespace quorlane
