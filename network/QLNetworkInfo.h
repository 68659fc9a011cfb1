#pragma once
// The execution analysis of one network layer: its run list and buffer count.

#include <cstdint>

#include <vector>

#include "core/QLObject.h"
#include "network/QLNodeExecDesc.h"

namespace quorlane {

/** The analysis of one layer (made by QLNetwork): the run list of descriptors in execution
    order, which it owns; the number of output buffers the list needs; the route checksum of
    the network when it was made; and the next buffer number to hand out while it is built.

    Voices derive their own record whose prependDescription makes QLOpExecDesc entries.
    A copy copies every descriptor with its own ptrCopy (so a voice's copy holds QLOpExecDesc
    copies), takes the checksum and the buffer count, and starts handing out numbers at 0.
    Threads: built and copied on the thread that edits the network; read by the audio thread
    once a voice runs it. */
class QLNetworkInfo : public QLObject
{
public:
    QLNetworkInfo();
    QLNetworkInfo(const QLNetworkInfo& other);
    QLNetworkInfo& operator=(const QLNetworkInfo&) = delete;

    //==== QLObject operations ====
    /** Destroys the descriptors, first to last. */
    ~QLNetworkInfo() override;
    /** A new copy (see the class comment). Allocates. */
    QLNetworkInfo* ptrCopy() const override;
    /** "QLNetworkInfo". */
    const char* getClassName() const override;
    /** Does nothing. */
    void reset() override;

    //==== analysis operations, in slot order ====
    /** Makes a new QLNodeExecDesc, puts it at the front of the run list and answers it (the
        record keeps it). Allocates. */
    virtual QLNodeExecDesc* prependDescription();
    virtual std::int32_t getNetChecksum() const;
    virtual void setNetChecksum(std::int32_t checksum);
    /** Length of the run list. */
    virtual int getDescCount() const;
    /** The descriptor at that position of the run list; null outside it. */
    virtual QLNodeExecDesc* getDescAt(int position) const;
    /** True when a descriptor of the list describes that node (the node runs). */
    virtual bool getNodeIsRouted(int node) const;
    /** Adds n to the number of output buffers the run list needs. */
    virtual void addDestDataCountCapacity(int n);
    /** Answers the next buffer number and advances it. */
    virtual int getNextAvailDestDataAddr();
    /** Number of output buffers the run list needs. */
    virtual std::int32_t getDestDataItems() const;

protected:
    /** Puts desc (now owned by the record) at the front of the run list; for the
        prependDescription of derived records. Allocates. */
    void insertDescriptionAtFront(QLNodeExecDesc* desc);

    // The run list, owned, stored back to front: the analysis prepends one descriptor per
    // node, and appending here keeps that linear for layers of many nodes.
    std::vector<QLNodeExecDesc*> descsReversed;
    std::int32_t netChecksum = 0;
    std::int32_t destDataItems = 0;
    std::int32_t nextDestDataAddr = 0;
};

}   // namespace quorlane
