#pragma once
// A read-only snapshot of one patch slot of a voice, handed to the user interface.

#include <atomic>
#include <cstdint>

#include "core/QLSmartPtr.h"
#include "core/QLString.h"
#include "core/QLVector.h"
#include "network/QLNetwork.h"

namespace quorlane {

class QLPolyPatch;

/** What the user interface may learn of one loaded patch: per variable (16) the used flag, the
    short name and the description, the output-operator index, and a network with slot + 1
    layers of which only layer `slot` is used: one QLOperator_proxy per node of the voice's
    layer, in the same order and with the same handles, and the same routes. It keeps the
    network's class-name string and copy operation.

    A snapshot never changes after it is built: later edits of the voice do not reach it. The
    renderer owns it; the in-use flag, set while an accessor holds it, keeps the renderer from
    deleting it (the renderer sets and clears the flag under its proxy lock, the same lock under
    which it deletes unused snapshots).

    Threads: built on the event thread from a voice that no other thread edits meanwhile (the
    renderer holds its render lock); read on any thread, without a lock, while held. */
class QLPolyPatch_proxy : public QLNetwork
{
public:
    /** Variables of a patch. */
    static constexpr int kVariableCount = 16;

    /** A snapshot of layer slot of voice (buildFromPolyPatch). A null voice or a negative slot
        gives an empty snapshot. Event thread. Allocates. */
    QLPolyPatch_proxy(QLPolyPatch* voice, int slot);
    QLPolyPatch_proxy(const QLPolyPatch_proxy&) = delete;
    QLPolyPatch_proxy& operator=(const QLPolyPatch_proxy&) = delete;
    ~QLPolyPatch_proxy() override;

    /** The stored short name of variable (null when the voice had none or the variable is not
        0 to 15); *length gets its length (0 for null) when length is not null. The text stays
        valid while the snapshot lives. Any thread. Never allocates. */
    const char* getVariableShortName(int variable, int* length) const;
    /** The same for the variable's description. */
    const char* getVariableDescription(int variable, int* length) const;
    /** The handle of the node at index of the snapshot's layer; 0 when there is none. Any
        thread. Never allocates. */
    std::int64_t getPatchNodeHandle(int index) const;
    /** The class id of the node with that handle; the class-id base + 29 when no node has the
        handle or it is not an operator copy. Any thread. Never allocates. */
    std::int32_t getNodeClassId(std::int64_t nodeHandle) const;
    /** Number of nodes of the snapshot's layer. Any thread. Never allocates. */
    int getPatchNodeCount() const;

    /** The layer of the voice that was copied. */
    int getSlot() const { return slot; }
    /** The voice's getVarUsed(variable) at copy time; false outside 0 to 15. */
    bool getVarUsed(int variable) const;
    /** The voice's output-operator index of the slot (-1 when none). */
    int getOutputOperatorIndex() const { return outputOperatorIndex; }

    /** 1 while an accessor holds the snapshot. Any thread, lock-free. */
    std::uint8_t getInUse() const { return inUse.load(std::memory_order_acquire); }
    /** Sets or clears the in-use flag. The renderer does it under its proxy lock. Any thread,
        lock-free. */
    void setInUse(std::uint8_t value) { inUse.store(value, std::memory_order_release); }

    /** Copies layer s of voice v into this snapshot (see the class comment); called once, by
        the constructor. Event thread. Allocates. */
    void buildFromPolyPatch(QLPolyPatch* v, int s);

private:
    static int layersFor(int slot) { return slot >= 0 ? slot + 1 : 0; }

    int slot;
    QLVector<std::uint8_t> usedFlags;
    int outputOperatorIndex = -1;
    std::atomic<std::uint8_t> inUse{0};
    QLVector<QLSmartPtr<QLString>> shortNames;
    QLVector<QLSmartPtr<QLString>> descriptions;
};

}   // namespace quorlane
