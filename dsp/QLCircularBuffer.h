#pragma once
// Byte ring buffer between one producer thread and one consumer thread.

#include <atomic>
#include <cstdint>
#include <memory>

namespace quorlane {

/** Fixed-capacity byte ring for one producer and one consumer on different threads, without a
    lock. The producer alone calls getWriteBuffer / releaseWriteBuffer and owns the write
    position; the consumer alone calls getReadBuffer / releaseReadBuffer and owns the read
    position. The byte count is the only shared field: an atomic changed with acquire/release
    ordering, so a span is published by its release call after its bytes are in place.
    A mirrored ring keeps twice the capacity so that every span up to the capacity is contiguous;
    a plain ring hands out at most the part up to the end of its storage.
    init, reset and both zeroFill calls must not run while the other side is active.
    A full ring refuses: spans are cut to the free bytes, the ring never grows. */
class QLCircularBuffer
{
public:
    /** capacityBytes: ring size in bytes (a value below 1 gives a ring that holds nothing);
        mirrored != 0 keeps a mirror area after the capacity. Storage comes with init(1).
        Event thread. Never allocates. */
    QLCircularBuffer(int capacityBytes, std::uint8_t mirrored);
    QLCircularBuffer(const QLCircularBuffer&) = delete;
    QLCircularBuffer& operator=(const QLCircularBuffer&) = delete;
    virtual ~QLCircularBuffer();

    /** "QLCircularBuffer". Any thread. Never allocates. */
    virtual const char* getClassName() const;

    /** Frees the storage and empties the ring; on != 0 then allocates it (capacity bytes, twice
        that when mirrored) and resets. Event thread. Allocates. */
    virtual void init(std::uint8_t on);

    /** Pointer to the next readable bytes; n (requested bytes) is cut to the bytes available
        and, for a plain ring, to the end of the storage. A mirrored ring first copies the
        wrapped part into its mirror area. Null with n = 0 when there is no storage.
        Consumer thread, lock-free. Never allocates. */
    virtual std::uint8_t* getReadBuffer(int& n) noexcept;

    /** Gives n read bytes back to the producer (cut to the bytes available).
        Consumer thread, lock-free. Never allocates. */
    virtual void releaseReadBuffer(int n) noexcept;

    /** Pointer at the write position; n (requested bytes) is cut, for a plain ring, to the end
        of the storage and then to the free bytes. Null with n = 0 when there is no storage.
        Producer thread, lock-free. Never allocates. */
    virtual std::uint8_t* getWriteBuffer(int& n) noexcept;

    /** Publishes n written bytes (cut to what getWriteBuffer could have handed out). A mirrored
        ring first copies bytes written past the capacity to the start of its storage.
        Producer thread, lock-free. Never allocates. */
    virtual void releaseWriteBuffer(int n) noexcept;

    /** Bytes that the consumer may read. Any thread, lock-free. Never allocates. */
    virtual int getBytesAvail() const noexcept;

    /** Bytes that the producer may write: capacity - bytes available. Any thread, lock-free.
        Never allocates. */
    virtual int getBytesFree() const noexcept;

    /** Primes the ring with n zero bytes (n cut to [0, capacity]): read position 0, write
        position n (0 when n is the capacity), n bytes available. Nothing without storage.
        Owner, both sides idle. Never allocates. */
    virtual void zeroFill(int n) noexcept;

    /** Clears the capacity bytes of storage; positions and count stay.
        Owner, both sides idle. Never allocates. */
    virtual void zeroFill() noexcept;

    /** Clears the storage, both positions and the count. Owner, both sides idle. Never allocates. */
    virtual void reset() noexcept;

    /** Ring size in bytes as constructed. Any thread. Never allocates. */
    int getCapacity() const noexcept { return capacity; }

private:
    /** A position plus a count of at most the capacity, brought back into [0, capacity): one
        subtraction at most, where a remainder would cost a division every call. */
    int wrapped(int position) const noexcept { return position >= capacity ? position - capacity : position; }

    std::unique_ptr<std::uint8_t[]> storage;   // capacity bytes, twice that when mirrored; null until init(1)
    int capacity = 0;                          // bytes, never negative
    int readPos = 0;                           // consumer's, in [0, capacity)
    int writePos = 0;                          // producer's, in [0, capacity)
    std::atomic<std::int32_t> bytesAvail{0};   // in [0, capacity]; the one field both sides change
    std::uint8_t mirrored = 0;

    static_assert(std::atomic<std::int32_t>::is_always_lock_free);
};

}   // namespace quorlane
