#pragma once
// The application's read-only view of one patch snapshot.

#include <cstdint>

namespace quorlane {

class QLPolyPatch_proxy;

/** A small accessor over a QLPolyPatch_proxy that the engine makes for the application: node
    count, node handles and node types, and the variables' names and descriptions. Not an
    object of the object model. The snapshot is borrowed: the engine made this accessor after
    the renderer set the snapshot's in-use flag, and deletes it when the application releases
    it, before the flag is cleared, so the snapshot outlives every call made through it.

    Node types reported to the interface: with class id = 0x7B0000 + n, n + 1 for n from 1 to
    9, n for n from 11 to 27, and 1 for every other class id (the MIDI key input operator,
    n = 4, is type 5).

    Threads: any thread (the message thread in this system), without a lock: the snapshot never
    changes. Never allocates. */
class QLPatchAccessorProxy
{
public:
    /** An accessor over snapshot (borrowed; null gives an accessor that answers 19). */
    explicit QLPatchAccessorProxy(QLPolyPatch_proxy* snapshot);
    QLPatchAccessorProxy(const QLPatchAccessorProxy&) = delete;
    QLPatchAccessorProxy& operator=(const QLPatchAccessorProxy&) = delete;
    virtual ~QLPatchAccessorProxy();

    /** Number of nodes of the snapshot's layer; 0 without snapshot. */
    virtual int getPatchNodeCount() const;
    /** Writes the handle of the node at index: 11 for a null out pointer, 19 without snapshot,
        12 when there is no node there (0 written), else 1. */
    virtual int getPatchNodeHandle(int index, std::int64_t* handle) const;
    /** Writes the node type of the node with that handle (1 for a handle no node has): 11 for
        a null out pointer, 19 without snapshot, else 1. */
    virtual int getNodeTypeId(std::int64_t nodeHandle, std::int32_t* type) const;
    /** Writes the variable's short name (null when the variable is 16 or more or has no name)
        and its length (0 then): 11 when an out pointer is null, 19 without snapshot, else 1.
        The text stays valid while the snapshot is held. */
    virtual int getVariableNameShort(int variable, const char** text, int* length) const;
    /** The same for the variable's description. */
    virtual int getVariableDescription(int variable, const char** text, int* length) const;
    /** The snapshot's handle (0 without snapshot). */
    virtual std::int64_t getHandle() const;

private:
    QLPolyPatch_proxy* snapshot;
    std::int64_t snapshotHandle;
};

}   // namespace quorlane
