#pragma once
// Growable byte block whose appends can be deferred.

#include <cstdint>

#include "core/QLObject.h"
#include "core/QLVector.h"

namespace quorlane {

/** Byte block: a buffer, the number of valid bytes at its start and its capacity. An append
    that fits while nothing is pending is written at once; otherwise it is recorded and
    written when the block is next collapsed (by getDataPtr, getDataPtrAt, write, setZeros
    and truncateSizeTo). read and write treat the valid bytes as a ring.
    Sizes are int32; a request whose size would leave that range is refused.

    Threads: not locked; one block is used by one thread at a time (events hand it across
    under the event manager's lock). Appends that do not fit, collapses and copies allocate. */
class QLDataBlock : public QLObject
{
public:
    /** One pending append. A plain record: the block frees the owned copy, not the record. */
    class QLAppendedDataBlock
    {
    public:
        QLAppendedDataBlock() = default;
        QLAppendedDataBlock(const QLAppendedDataBlock&) = default;
        QLAppendedDataBlock& operator=(const QLAppendedDataBlock&) = default;
        virtual ~QLAppendedDataBlock() = default;

        const void* callerData = nullptr;    // the caller's bytes (not owned)
        std::uint8_t* ownedCopy = nullptr;   // owned copy, or null
        std::int32_t length = 0;
        bool owned = false;   // true when ownedCopy must be freed
    };

    static constexpr std::int32_t kClassId = 0xC00003;

    /** Empty, no buffer. Never allocates. */
    QLDataBlock();
    /** count × elementSize bytes copied from source: capacity = valid size = that product.
        A negative or too large product gives an empty block; a null source gives zeros. */
    QLDataBlock(const void* source, std::int32_t count, std::int32_t elementSize);
    /** Capacity count × elementSize, valid size 0 (contents not cleared). */
    QLDataBlock(std::int32_t count, std::int32_t elementSize);
    /** The source's valid bytes only, with capacity equal to their number; pending appends of
        the source are not carried over. A new handle. Allocates. */
    QLDataBlock(const QLDataBlock& other);
    /** Takes the source's handle and init state and its valid bytes (not its pending appends);
        own pending appends are dropped. Reuses the buffer when it is large enough. */
    QLDataBlock& operator=(const QLDataBlock& other);

    //==== QLObject operations ====
    /** clear(1). */
    ~QLDataBlock() override;
    QLObject* ptrCopy() const override;
    const char* getClassName() const override;
    std::int32_t getClassId() const override;

    //==== virtual operations added by the block, in slot order ====
    /** Appends n bytes of the caller's src. Deferred appends keep only the pointer: the caller
        keeps those bytes unchanged and alive until the next collapse. Nothing for a null src
        or n <= 0. */
    virtual void appendDataPtr(const void* src, std::int32_t n);
    /** Appends a copy of n bytes of src (an owned copy when deferred). */
    virtual void appendDataCopy(const void* src, std::int32_t n);
    /** Appends n zero bytes. */
    virtual void appendZeros(std::int32_t n);
    /** Collapses; n == 0 makes the whole capacity valid and answers the buffer; 0 < n <=
        capacity makes n bytes valid and answers the buffer; otherwise null, nothing changed. */
    virtual void* getDataPtr(std::int32_t n);
    /** Collapses; answers buffer + index × elementSize. When remaining is given it receives
        (valid size − index × elementSize) / elementSize, and a result <= 0 answers null. Null
        for a negative index, elementSize <= 0, no buffer, or an offset past the capacity. */
    virtual void* getDataPtrAt(std::int32_t index, std::int32_t elementSize, std::int32_t* remaining = nullptr);
    /** Valid size plus pending bytes (no collapse). */
    virtual std::int32_t getValidDataSize() const;
    virtual std::int32_t getCapacity() const;
    /** Copies count × elementSize bytes into dst, starting at (index × elementSize) modulo the
        valid size and wrapping to offset 0 as often as needed. Pending appends are not read.
        Nothing when the valid size or the byte count is <= 0, or dst is null. */
    virtual void read(void* dst, std::int32_t index, std::int32_t count, std::int32_t elementSize) const;
    /** Collapses, then writes count × elementSize bytes from src into the valid bytes with the
        ring rule of read. Nothing for a null src, a byte count <= 0 or no valid bytes. */
    virtual void write(const void* src, std::int32_t index, std::int32_t count, std::int32_t elementSize);
    /** Collapses, zeroes the whole capacity and makes it valid. */
    virtual void setZeros();
    /** Frees the owned copies of pending appends and forgets them; valid size 0. With
        freeBuffer non-zero also frees the buffer (capacity 0). */
    virtual void clear(std::uint8_t freeBuffer);

    //==== non-virtual ====
    /** Writes the pending appends after the valid bytes, first growing the buffer to exactly
        the total when needed. Allocates when it grows. */
    void collapseAppendedBlocks();
    /** Collapses; when 0 <= n < capacity the valid size becomes n and n is answered, otherwise
        the valid size is answered unchanged. */
    std::int32_t truncateSizeTo(std::int32_t n);

private:
    /** Shared path of the three appends: kind 0 pointer, 1 copy, 2 zeros. */
    void appendBytes(const void* src, std::int32_t n, int kind);
    /** Drops pending appends, freeing their owned copies. */
    void dropPending();

    std::uint8_t* data = nullptr;
    std::int32_t validSize = 0;
    std::int32_t capacity = 0;
    QLVector<QLAppendedDataBlock> pending;
    std::int32_t appendedBytes = 0;
};

}   // namespace quorlane
