#pragma once
// A read-only copy of one operator of a loaded patch, made for the user interface.

#include <cstdint>
#include <string>
#include <vector>

#include "core/QLRange.h"
#include "core/QLSmartPtr.h"
#include "core/QLString.h"
#include "core/QLTypes.h"
#include "core/QLVector.h"
#include "network/QLNetNode.h"

namespace quorlane {

class QLOperator;

/** A network node that copies what the user interface may ask of an operator, so that the
    interface never touches the operators that the audio thread runs: the class id, the port
    counts with each input's scalar and variable number, the short name and description, the
    malleable flags, per input port its label, the uses-port-scalar flag and the node and port
    that feed it, per output port its label, every attribute (label, description, type,
    ranges, enumeration keys and labels, every value, private copies of breakpoints and float
    arrays) and a private copy of the static attribute record. It is not an operator.

    Built once on the event thread (QLPolyPatch_proxy) and never changed afterwards, so any
    thread may read it while the snapshot that owns it is held. */
class QLOperator_proxy : public QLNetNode
{
public:
    /** One attribute as it was when the copy was made. */
    struct AttributeCopy
    {
        std::string label;
        std::string description;
        QLParameterType type = static_cast<QLParameterType>(0);
        QLIRange integerRange;
        QLFRange floatRange;
        int enumCount = -1;
        std::vector<std::int64_t> enumKeys;
        std::vector<std::string> enumLabels;
        int integerValue = 0;
        double floatValue = 0.0;
        int enumValue = 0;
        std::uint8_t booleanValue = 0;
        std::vector<double> breakpoints;   // count × 2 doubles (x, y pairs)
        std::vector<double> floatArray;    // count doubles
    };

    /** Copies op (see the class comment) and takes its handle. The source of each input is
        left empty (handle 0, port -1) for the snapshot to fill in. Event thread. Allocates. */
    explicit QLOperator_proxy(QLOperator& op);
    QLOperator_proxy(const QLOperator_proxy&) = delete;
    QLOperator_proxy& operator=(const QLOperator_proxy&) = delete;
    ~QLOperator_proxy() override;

    //==== operations that differ from QLNetNode ====
    /** The operator's class id. Any thread. Never allocates. */
    std::int32_t getClassId() const override;
    /** The private copy of the operator's attribute record; null when it had none. */
    void* getStaticAttributes() override;
    /** Bytes of that copy; 0 when none. */
    std::int32_t getStaticAttributesSize() const override;
    /** The stored label of that port; null for another direction or a port beyond the
        stored labels. Any thread. Never allocates beyond the shared pointer's count. */
    QLSmartPtr<QLString> getPortLabel(QLIODIR dir, int port) const override;

    //==== the copied facts ====
    /** getOpShortName of the operator. */
    const std::string& getOpShortName() const { return shortName; }
    /** getOpDescription of the operator. */
    const std::string& getOpDescription() const { return description; }
    /** getPortCountMalleable of the operator for that side; 0 for another direction. */
    std::uint8_t getPortCountMalleable(QLIODIR dir) const;
    /** getUsesPortScalar of the operator's input port; 0 beyond the inputs. */
    std::uint8_t getUsesPortScalar(int port) const;
    /** Handle of the node that feeds input port; 0 when none. */
    std::int64_t getInputSourceHandle(int port) const;
    /** Output port of the node that feeds input port; -1 when none. */
    std::int32_t getInputSourcePort(int port) const;
    /** Number of copied attributes (the operator's getAttributeCount). */
    int getAttributeCount() const { return static_cast<int>(attributes.size()); }
    /** Attribute a; null outside 0 .. getAttributeCount() - 1. */
    const AttributeCopy* getAttribute(int a) const;

    /** Records the node and output port that feed input port; ignored beyond the inputs.
        Used once by the snapshot while it is built. Event thread. */
    void setInputSource(int port, std::int64_t sourceHandle, std::int32_t sourcePort);

private:
    std::int32_t classId = 0;
    std::string shortName;
    std::string description;
    std::uint8_t inputsMalleable = 0;
    std::uint8_t outputsMalleable = 0;
    std::vector<QLSmartPtr<QLString>> inputLabels;
    std::vector<QLSmartPtr<QLString>> outputLabels;
    std::vector<std::uint8_t> usesPortScalar;
    std::vector<std::int64_t> inputSourceHandles;   // 0 when the input is not fed
    std::vector<std::int32_t> inputSourcePorts;     // -1 when the input is not fed
    std::vector<AttributeCopy> attributes;
    std::vector<std::uint8_t> staticRecord;   // empty when the operator had none
};

}   // namespace quorlane
