#pragma once
// The execution analysis a voice makes for one of its layers: a run list of operator
// descriptors.

#include <cstdint>
#include <vector>

#include "network/QLNetworkInfo.h"
#include "network/QLOpExecDesc.h"

namespace quorlane {

/** A QLNetworkInfo whose descriptors are QLOpExecDesc, so that the voice can store the
    operator and the precomputed block addresses of every node in the run list. A copy takes
    the route checksum, the buffer count and a copy of every descriptor (operators and block
    addresses null: the voice that owns the copy fills them). Threads: built and copied on
    the event thread; read by the audio thread once the voice has prepared the layer. */
class QLPolyPatchInfo : public QLNetworkInfo
{
public:
    /** An empty run list. Never allocates. */
    QLPolyPatchInfo();
    QLPolyPatchInfo(const QLPolyPatchInfo& other);
    QLPolyPatchInfo& operator=(const QLPolyPatchInfo&) = delete;

    //==== QLObject operations ====
    ~QLPolyPatchInfo() override;
    /** A new copy (see the class comment). Event thread. Allocates. */
    QLPolyPatchInfo* ptrCopy() const override;
    /** "QLPolyPatchInfo". */
    const char* getClassName() const override;
    /** Does nothing. */
    void reset() override;

    //==== analysis operations ====
    /** Makes a new QLOpExecDesc (no operator, counts 0, block addresses null), puts it at the
        front of the run list and answers it; the record keeps it. Event thread. Allocates. */
    QLNodeExecDesc* prependDescription() override;

    /** The descriptor at that position as the operator form; null outside the list. Any
        thread that may read the voice. Never allocates. */
    QLOpExecDesc* getOpDescAt(int position) const noexcept;

    //==== what the voice prepares once for its blocks ====
    /** One entry of the run list: what the block loop reads of each descriptor, side by side
        with the next entry's (the descriptors themselves lie apart, each over several cache
        lines). */
    struct RunEntry
    {
        QLOperator* op;
        QLOpExecDesc* desc;
        std::int32_t classId;
        /** This entry and the next are two biquad filters that the block may run side by side
            (QLOpBiquad::processPair): the second reads nothing the first writes in the block. */
        bool pairedWithNext = false;
    };
    /** The voice's run list: every descriptor in run order, its operator set. Filled when the
        voice prepares the layer (not copied with the analysis). Audio thread once prepared. */
    const std::vector<QLOpExecDesc*>& getRunList() const noexcept { return runList; }
    /** The run list as the block runs it: the entries with an operator, in an order that keeps
        every input that reads its source in the same block after that source. Two biquad
        filters of which neither reads the other in the block are moved next to each other
        where the inputs allow it and marked as a pair. Moving an operator changes no result:
        an input that reads its source a block late reads the other half of the source's
        buffer wherever the two run, and no biquad draws on state another operator shares. */
    const std::vector<RunEntry>& getRunEntries() const noexcept { return runEntries; }
    /** The key input operators (QLOpMidiKeyIn) of the run list, in run order. */
    const std::vector<QLOperator*>& getKeyInputs() const noexcept { return keyInputs; }
    /** Fills both from the descriptors, whose operators the voice has set. Event thread.
        Allocates. */
    void prepareRunList();
    /** Empties both. Event thread. Never allocates. */
    void clearRunList() noexcept;

private:
    /** Moves biquad filters next to each other and marks the pairs (getRunEntries). */
    void pairFilters();

    std::vector<QLOpExecDesc*> runList;
    std::vector<RunEntry> runEntries;
    std::vector<QLOperator*> keyInputs;
};

}   // namespace quorlane
