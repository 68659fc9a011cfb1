#pragma once
// The root class of nearly every class of the system: object handle, init state and the
// common virtual operations.

#include <cstdint>

namespace quorlane {

/** Root class. Every construction, copy construction included, draws a new 64-bit handle
    (clock in nanoseconds × 1000 plus a process-wide counter), so a copy never shares its
    source's handle; handles identify event listeners and network nodes. The init state is
    what init() stored (0 after construction).

    The virtual operations keep this order; subclasses add theirs after them.
    Threads: construction on any thread (the counter is advanced by an atomic add); one object
    is used by one thread at a time. */
class QLObject
{
public:
    /** New handle, init state 0. Any thread. Never allocates. */
    QLObject();
    /** New handle; the init state is the source's. Any thread. Never allocates. */
    QLObject(const QLObject& other);
    /** Takes the source's handle and init state, as copyOther does. */
    QLObject& operator=(const QLObject& other) = default;

    //==== virtual operations, in slot order ====
    virtual ~QLObject();
    /** A new heap copy of this object; the root answers null. Allocates. */
    virtual QLObject* ptrCopy() const;
    /** The class's own name with its prefix ("QLRiffPacker"); the root answers null. */
    virtual const char* getClassName() const;
    /** True when name equals getClassName() character for character (no walk up the class
        tree); false for a null name or a null class name. Never allocates. */
    virtual bool isa(const char* name) const;
    /** Clears working state without freeing; the root does nothing. */
    virtual void reset();
    /** Class id (0xC00003 QLDataBlock, 0xC0000E QLRiffPacker, 0xC00014 QLXmlElement); root 0. */
    virtual std::int32_t getClassId() const;
    virtual std::int64_t getHandle() const;
    virtual void setHandle(std::int64_t newHandle);
    /** Takes over the other object's handle and init state; nothing for null or this object. */
    virtual void copyOther(const QLObject* other);
    /** Stores the state. Two-phase classes override it: 1 allocates working storage, 0 frees
        it, and they call this to record the state. */
    virtual void init(std::uint8_t state);
    virtual std::uint8_t getInitState() const;
    /** The object's own attribute record; the root answers null. */
    virtual void* getStaticAttributes();
    /** Size in bytes of that record; the root answers 0. */
    virtual std::int32_t getStaticAttributesSize() const;

protected:
    std::int64_t handle;
    std::uint8_t initState = 0;
};

}   // namespace quorlane
