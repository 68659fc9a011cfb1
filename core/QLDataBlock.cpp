/*
 * Implements a byte block that keeps a buffer, a count of valid bytes at its start, a capacity and
 * a list of deferred appends. An append goes straight into spare capacity only while nothing is
 * pending; otherwise it becomes a record. collapseAppendedBlocks later copies the records after
 * the valid bytes in call order, growing the buffer once to the exact total. Accessors that hand
 * out or rewrite the buffer collapse first; read, being const, does not, so it sees only collapsed
 * bytes. read and write treat the valid bytes as a ring through ringCopy, and byteCount checks
 * every size against the int32 range.
 */
#include "core/QLDataBlock.h"

#include <cstring>
#include <limits>

namespace quorlane {

namespace {

// Upper bound for any byte count and for valid size plus pending bytes, so every size fits the
// int32 fields.
constexpr std::int64_t kMaxSize = std::numeric_limits<std::int32_t>::max();

/** count × elementSize in 64 bits; -1 when either is negative or the product leaves int32. */
std::int64_t byteCount(std::int32_t count, std::int32_t elementSize)
{
    if (count < 0 || elementSize < 0)
        return -1;
    // Widened before multiplying so that, e.g., 70000 × 70000 gives 4900000000 and is refused
    // instead of wrapping in 32 bits.
    const std::int64_t bytes = static_cast<std::int64_t>(count) * elementSize;
    return bytes > kMaxSize ? -1 : bytes;
}

/** Ring copy between a ring of ringSize bytes and a flat buffer, starting at byte start of the
    ring (any value: taken modulo ringSize, never negative). toRing selects the direction. */
void ringCopy(std::uint8_t* ring, std::int64_t ringSize, std::int64_t start, std::uint8_t* flat,
              std::int64_t bytes, bool toRing)
{
    // C++ % keeps the sign of start, so a negative remainder is shifted into 0 to ringSize-1; e.g.
    // start -3 in a ring of 10 gives offset 7. Callers pass ringSize > 0 only.
    std::int64_t offset = start % ringSize;
    if (offset < 0)
        offset += ringSize;
    while (bytes > 0)
    {
        // Each run stops at the end of the ring, and later runs restart at 0. E.g. ring 10, start
        // 12, 12 bytes: offset 2, a run of 8, then a run of 4 from offset 0. A request longer than
        // the ring wraps again over the same bytes.
        const std::int64_t run = bytes < ringSize - offset ? bytes : ringSize - offset;
        if (toRing)
            std::memcpy(ring + offset, flat, static_cast<std::size_t>(run));
        else
            std::memcpy(flat, ring + offset, static_cast<std::size_t>(run));
        flat += run;
        bytes -= run;
        offset = 0;
    }
}

}   // namespace

QLDataBlock::QLDataBlock() = default;

QLDataBlock::QLDataBlock(const void* source, std::int32_t count, std::int32_t elementSize)
{
    const std::int64_t bytes = byteCount(count, elementSize);
    // A zero or refused product leaves the default empty block: no buffer, capacity 0.
    if (bytes <= 0)
        return;
    data = new std::uint8_t[static_cast<std::size_t>(bytes)];
    if (source != nullptr)
        std::memcpy(data, source, static_cast<std::size_t>(bytes));
    else
        std::memset(data, 0, static_cast<std::size_t>(bytes));
    capacity = static_cast<std::int32_t>(bytes);
    validSize = capacity;
}

QLDataBlock::QLDataBlock(std::int32_t count, std::int32_t elementSize)
{
    const std::int64_t bytes = byteCount(count, elementSize);
    if (bytes <= 0)
        return;
    data = new std::uint8_t[static_cast<std::size_t>(bytes)];
    // The contents stay as allocated and validSize stays 0 until getDataPtr, setZeros or appends
    // make bytes valid.
    capacity = static_cast<std::int32_t>(bytes);
}

QLDataBlock::QLDataBlock(const QLDataBlock& other) : QLObject(other)
{
    // Only valid bytes are copied, so spare capacity and pending appends of the source give a
    // smaller, exactly sized copy.
    if (other.validSize <= 0 || other.data == nullptr)
        return;
    data = new std::uint8_t[static_cast<std::size_t>(other.validSize)];
    std::memcpy(data, other.data, static_cast<std::size_t>(other.validSize));
    capacity = other.validSize;
    validSize = other.validSize;
}

QLDataBlock& QLDataBlock::operator=(const QLDataBlock& other)
{
    if (&other == this)
        return *this;
    QLObject::operator=(other);
    // Own records are dropped first; otherwise a later collapse would append them after the copied
    // bytes.
    dropPending();
    const std::int32_t n = other.data != nullptr && other.validSize > 0 ? other.validSize : 0;
    // The buffer is replaced only when too small; e.g. capacity 64 receiving 10 valid bytes keeps
    // capacity 64.
    if (n > capacity)
    {
        delete[] data;
        data = new std::uint8_t[static_cast<std::size_t>(n)];
        capacity = n;
    }
    if (n > 0)
        std::memcpy(data, other.data, static_cast<std::size_t>(n));
    validSize = n;
    return *this;
}

QLDataBlock::~QLDataBlock()
{
    // Frees owned pending copies and the buffer.
    clear(1);
}

QLObject* QLDataBlock::ptrCopy() const
{
    return new QLDataBlock(*this);
}

const char* QLDataBlock::getClassName() const
{
    return "QLDataBlock";
}

std::int32_t QLDataBlock::getClassId() const
{
    return kClassId;
}

void QLDataBlock::appendDataPtr(const void* src, std::int32_t n)
{
    if (src != nullptr)
        appendBytes(src, n, 0);
}

void QLDataBlock::appendDataCopy(const void* src, std::int32_t n)
{
    if (src != nullptr)
        appendBytes(src, n, 1);
}

void QLDataBlock::appendZeros(std::int32_t n)
{
    appendBytes(nullptr, n, 2);
}

void QLDataBlock::appendBytes(const void* src, std::int32_t n, int kind)
{
    // The limit counts pending bytes too, so the total formed at collapse always fits int32.
    if (n <= 0 || static_cast<std::int64_t>(validSize) + appendedBytes + n > kMaxSize)
        return;
    // Writing in place only while no record is pending keeps byte order: this append must not land
    // before older deferred ones.
    if (pending.getCount() == 0 && capacity - validSize >= n)
    {
        if (kind == 2)
            std::memset(data + validSize, 0, static_cast<std::size_t>(n));
        else
            std::memcpy(data + validSize, src, static_cast<std::size_t>(n));
        validSize += n;
        return;
    }
    QLAppendedDataBlock record;
    record.length = n;
    // Kind 0 keeps the caller's pointer, which must stay valid until the next collapse; kinds 1
    // and 2 own a copy freed at collapse or by dropPending.
    if (kind == 0)
    {
        record.callerData = src;
    }
    else
    {
        record.ownedCopy = new std::uint8_t[static_cast<std::size_t>(n)];
        record.owned = true;
        if (kind == 2)
            std::memset(record.ownedCopy, 0, static_cast<std::size_t>(n));
        else
            std::memcpy(record.ownedCopy, src, static_cast<std::size_t>(n));
    }
    pending.getItems().push_back(record);
    appendedBytes += n;
}

void QLDataBlock::collapseAppendedBlocks()
{
    if (pending.getCount() == 0)
        return;
    const std::int32_t total = validSize + appendedBytes;   // kept within int32 by the appends
    if (capacity < total)
    {
        // Growth is to the exact total with no headroom, and only the valid bytes are carried into
        // the new buffer.
        auto* grown = new std::uint8_t[static_cast<std::size_t>(total)];
        if (validSize > 0)
            std::memcpy(grown, data, static_cast<std::size_t>(validSize));
        delete[] data;
        data = grown;
        capacity = total;
    }
    for (QLAppendedDataBlock& record : pending.getItems())
    {
        const void* from = record.ownedCopy != nullptr ? static_cast<const void*>(record.ownedCopy) : record.callerData;
        std::memcpy(data + validSize, from, static_cast<std::size_t>(record.length));
        validSize += record.length;
        if (record.owned)
            delete[] record.ownedCopy;
        record.ownedCopy = nullptr;
    }
    pending.getItems().clear();
    appendedBytes = 0;
}

void* QLDataBlock::getDataPtr(std::int32_t n)
{
    collapseAppendedBlocks();
    if (n < 0 || n > capacity)
        return nullptr;
    // With n == 0 the whole capacity becomes valid, including bytes never written.
    validSize = n == 0 ? capacity : n;
    return data;
}

void* QLDataBlock::getDataPtrAt(std::int32_t index, std::int32_t elementSize, std::int32_t* remaining)
{
    collapseAppendedBlocks();
    if (remaining != nullptr)
        *remaining = 0;
    if (data == nullptr || index < 0 || elementSize <= 0)
        return nullptr;
    const std::int64_t offset = static_cast<std::int64_t>(index) * elementSize;
    // The bound is the capacity; only remaining depends on validSize, e.g. validSize 16, index 3,
    // elementSize 4 gives (16 - 12) / 4 = 1.
    if (offset > capacity)
        return nullptr;
    if (remaining != nullptr)
    {
        const std::int64_t left = (validSize - offset) / elementSize;
        *remaining = static_cast<std::int32_t>(left);
        if (left <= 0)
            return nullptr;
    }
    return data + offset;
}

std::int32_t QLDataBlock::getValidDataSize() const
{
    return validSize + appendedBytes;
}

std::int32_t QLDataBlock::getCapacity() const
{
    return capacity;
}

void QLDataBlock::read(void* dst, std::int32_t index, std::int32_t count, std::int32_t elementSize) const
{
    const std::int64_t bytes = byteCount(count, elementSize);
    if (validSize <= 0 || bytes <= 0 || dst == nullptr || data == nullptr)
        return;
    ringCopy(data, validSize, static_cast<std::int64_t>(index) * elementSize, static_cast<std::uint8_t*>(dst),
             bytes, false);
}

void QLDataBlock::write(const void* src, std::int32_t index, std::int32_t count, std::int32_t elementSize)
{
    if (src == nullptr)
        return;
    collapseAppendedBlocks();
    const std::int64_t bytes = byteCount(count, elementSize);
    if (validSize <= 0 || bytes <= 0 || data == nullptr)
        return;
    // The ring copy only reads from the flat side in this direction.
    ringCopy(data, validSize, static_cast<std::int64_t>(index) * elementSize,
             const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(src)), bytes, true);
}

void QLDataBlock::setZeros()
{
    collapseAppendedBlocks();
    if (data != nullptr && capacity > 0)
        std::memset(data, 0, static_cast<std::size_t>(capacity));
    validSize = capacity;
}

void QLDataBlock::clear(std::uint8_t freeBuffer)
{
    // Records go first so their owned copies are freed; with freeBuffer 0 the buffer and capacity
    // are kept for reuse.
    dropPending();
    validSize = 0;
    if (freeBuffer != 0)
    {
        delete[] data;
        data = nullptr;
        capacity = 0;
    }
}

std::int32_t QLDataBlock::truncateSizeTo(std::int32_t n)
{
    collapseAppendedBlocks();
    // Any n from 0 to capacity - 1 is taken, which can also raise the valid size; n at or above
    // capacity changes nothing.
    if (n >= 0 && n < capacity)
        validSize = n;
    return validSize;
}

void QLDataBlock::dropPending()
{
    // Caller pointers of kind 0 records are only forgotten; owned copies are freed.
    for (QLAppendedDataBlock& record : pending.getItems())
    {
        if (record.owned)
            delete[] record.ownedCopy;
        record.ownedCopy = nullptr;
    }
    pending.getItems().clear();
    appendedBytes = 0;
}

}   // namespace quorlane
