#pragma once
// A node of a layered network: numbered input and output ports with per-input settings.

#include <cstdint>

#include "core/QLObject.h"
#include "core/QLSmartPtr.h"
#include "core/QLString.h"
#include "core/QLTypes.h"
#include "core/QLVector.h"

namespace quorlane {

/** A node of a layer of a QLNetwork, independent of what it computes: its port counts, per
    input port a scalar (1.0 by default) and the number of the patch variable mapped to it
    (-1 for none), and the traversal mark of the network's walks. QLOperator derives from it.

    A copy takes both counts and both per-input vectors, gets a new handle and starts
    unmarked. Threads: used by the thread that edits its network; the audio thread only reads
    port settings between edits. Setters may allocate; getters never do. */
class QLNetNode : public QLObject
{
public:
    /** No ports, unmarked. */
    QLNetNode();
    QLNetNode(const QLNetNode& other);
    QLNetNode& operator=(const QLNetNode&) = delete;

    //==== QLObject operations ====
    ~QLNetNode() override;
    /** A new copy (see the class comment). Allocates. */
    QLNetNode* ptrCopy() const override;
    /** "QLNetNode". */
    const char* getClassName() const override;
    /** Does nothing. */
    void reset() override;
    /** Records the state only. */
    void init(std::uint8_t state) override;

    //==== node operations, in slot order ====
    /** Sets the traversal mark. Never allocates. */
    virtual void setTraversed(std::uint8_t mark);
    /** The port's text label; the base answers an empty string. Allocates. */
    virtual QLSmartPtr<QLString> getPortLabel(QLIODIR dir, int port) const;
    /** QLIODIR_OUTPUT sets the output count; QLIODIR_INPUT sets the input count and resizes
        both per-input vectors to it, new entries taking 1.0 and -1; a negative count counts
        as 0; any other direction changes nothing. Answers 1. Allocates when it grows. */
    virtual int setPortCount(QLIODIR dir, int count);
    /** The output or input count; 0 for any other direction. Never allocates. */
    virtual int getPortCount(QLIODIR dir) const;
    /** Stores the port's scalar, growing the vector with 1.0 when the port lies past its end;
        a negative port changes nothing. Allocates when it grows. */
    virtual void setInputPortScalar(int port, double scalar);
    /** The port's scalar; 1.0 for a port past the end. Never allocates. */
    virtual double getInputPortScalar(int port) const;
    /** Stores the number of the patch variable mapped to the port (grows with -1); a negative
        port changes nothing. Allocates when it grows. */
    virtual void setInputPortParamNum(int port, int param);
    /** The port's variable number; -1 for a port past the end. Never allocates. */
    virtual int getInputPortParamNum(int port) const;
    /** Whether a route feeds the port; the base answers false. */
    virtual bool getInPortRouted(int port) const;

    /** The traversal mark last set. Never allocates. */
    std::uint8_t getTraversed() const { return traversed; }

protected:
    std::int32_t outputPortCount = 0;
    std::int32_t inputPortCount = 0;
    QLVector<double> inputPortScalars;   // filler 1.0
    QLVector<int> inputPortParamNums;    // filler -1
    std::uint8_t traversed = 0;
};

}   // namespace quorlane
