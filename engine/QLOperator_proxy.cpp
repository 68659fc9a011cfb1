/*
 * Freezes what the user interface may ask of one live operator. The constructor reads the port
 * counts, labels, flags, every attribute and the static record from the operator once, and stores
 * them in this object's own strings and vectors. After that the getters read only those copies,
 * and each returns a neutral value (null, 0 or -1) for an index outside what was stored. Input
 * sources start empty, and setInputSource fills them in later. Because both source vectors are
 * sized to the input count, the setter and the getters check the same bounds.
 */
#include "engine/QLOperator_proxy.h"

#include <cstring>

#include "operators/QLOperator.h"

namespace quorlane {

namespace {

// The operator's text getters may give null. A null becomes an empty string, because std::string
// cannot be built from a null pointer.
std::string textOrEmpty(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

// A copy of the label, so that the snapshot shares no string with the live operator.
QLSmartPtr<QLString> copyLabel(const QLSmartPtr<QLString>& label)
{
    // A null label stays null. Any other label gets a new QLString, so a later change to the
    // operator's label does not reach the copy.
    if (!label)
        return QLSmartPtr<QLString>();
    return QLSmartPtr<QLString>(new QLString(*label));
}

}   // namespace

QLOperator_proxy::QLOperator_proxy(QLOperator& op)
    : classId(op.getClassId()),
      shortName(textOrEmpty(op.getOpShortName())),
      description(textOrEmpty(op.getOpDescription())),
      inputsMalleable(op.getPortCountMalleable(QLIODIR_INPUT)),
      outputsMalleable(op.getPortCountMalleable(QLIODIR_OUTPUT))
{
    // The copy carries the operator's handle, so a handle read from the live node also names this
    // copy.
    setHandle(op.getHandle());

    const int inputs = op.getPortCount(QLIODIR_INPUT);
    const int outputs = op.getPortCount(QLIODIR_OUTPUT);
    QLNetNode::setPortCount(QLIODIR_OUTPUT, outputs);
    QLNetNode::setPortCount(QLIODIR_INPUT, inputs);
    // Scalar and variable number go into the base node. The label and the uses-port-scalar flag go
    // into this class's vectors, so after the loop inputLabels and usesPortScalar hold one entry
    // per input port.
    for (int port = 0; port < inputs; ++port)
    {
        setInputPortScalar(port, op.getInputPortScalar(port));
        setInputPortParamNum(port, op.getInputPortParamNum(port));
        inputLabels.push_back(copyLabel(op.getPortLabel(QLIODIR_INPUT, port)));
        usesPortScalar.push_back(op.getUsesPortScalar(port));
    }
    // Every input starts as not fed (handle 0, port -1). These are the same values the getters
    // return for a port out of range, so an unfilled port and a missing port read alike.
    inputSourceHandles.assign(static_cast<std::size_t>(inputs), 0);
    inputSourcePorts.assign(static_cast<std::size_t>(inputs), -1);
    for (int port = 0; port < outputs; ++port)
        outputLabels.push_back(copyLabel(op.getPortLabel(QLIODIR_OUTPUT, port)));

    const int count = op.getAttributeCount();
    for (int a = 0; a < count; ++a)
    {
        AttributeCopy copy;
        copy.label = textOrEmpty(op.getAttributeLabel(a));
        copy.description = textOrEmpty(op.getAttributeDescription(a));
        copy.type = op.getAttributeType(a);
        copy.integerRange = op.getAttributeIntegerRange(a);
        copy.floatRange = op.getAttributeFloatRange(a);
        copy.enumCount = op.getAttributeEnumCount(a);
        // With enumCount at its -1 default, or at 0, the loop does not run. Otherwise enumKeys and
        // enumLabels hold exactly enumCount entries, in the operator's order.
        for (int i = 0; i < copy.enumCount; ++i)
        {
            copy.enumKeys.push_back(op.getAttributeEnumKey(a, i));
            copy.enumLabels.push_back(textOrEmpty(op.getAttributeEnumLabel(a, i)));
        }
        copy.integerValue = op.getAttributeIntegerValue(a);
        copy.floatValue = op.getAttributeFloatValue(a);
        copy.enumValue = op.getAttributeEnumValue(a);
        copy.booleanValue = op.getAttributeBooleanValue(a);
        // The arrays are copied, not referenced: the operator may change or free its own.
        const double* values = nullptr;
        // The count is in breakpoints, and each breakpoint is an x, y pair. So 3 breakpoints copy
        // 6 doubles.
        const int breakpoints = op.getAttributeBreakpointValues(a, &values);
        if (breakpoints > 0 && values != nullptr)
            copy.breakpoints.assign(values, values + 2 * static_cast<std::size_t>(breakpoints));
        // Reset so that a getter which leaves the pointer unwritten cannot make the breakpoint
        // array be read again as the float array.
        values = nullptr;
        const int floats = op.getAttributeFloatArrayValues(a, &values);
        if (floats > 0 && values != nullptr)
            copy.floatArray.assign(values, values + static_cast<std::size_t>(floats));
        attributes.push_back(std::move(copy));
    }

    // The record is copied byte for byte. A size of 0 or less, or a null record, leaves
    // staticRecord empty.
    const std::int32_t size = op.getStaticAttributesSize();
    const void* record = op.getStaticAttributes();
    if (size > 0 && record != nullptr)
    {
        staticRecord.resize(static_cast<std::size_t>(size));
        std::memcpy(staticRecord.data(), record, staticRecord.size());
    }
}

QLOperator_proxy::~QLOperator_proxy() = default;

std::int32_t QLOperator_proxy::getClassId() const
{
    return classId;
}

void* QLOperator_proxy::getStaticAttributes()
{
    // An empty copy gives null instead of the data() of an empty vector. This is how callers tell
    // that the operator had no record.
    return staticRecord.empty() ? nullptr : staticRecord.data();
}

std::int32_t QLOperator_proxy::getStaticAttributesSize() const
{
    return static_cast<std::int32_t>(staticRecord.size());
}

QLSmartPtr<QLString> QLOperator_proxy::getPortLabel(QLIODIR dir, int port) const
{
    // A direction other than input or output leaves labels null, and the check below then returns
    // a null pointer.
    const std::vector<QLSmartPtr<QLString>>* labels = nullptr;
    if (dir == QLIODIR_INPUT)
        labels = &inputLabels;
    else if (dir == QLIODIR_OUTPUT)
        labels = &outputLabels;
    if (labels == nullptr || port < 0 || static_cast<std::size_t>(port) >= labels->size())
        return QLSmartPtr<QLString>();
    // The shared pointer returned is the proxy's own copy, made in copyLabel, so the caller shares
    // it with this snapshot and not with the operator.
    return (*labels)[static_cast<std::size_t>(port)];
}

std::uint8_t QLOperator_proxy::getPortCountMalleable(QLIODIR dir) const
{
    if (dir == QLIODIR_INPUT)
        return inputsMalleable;
    if (dir == QLIODIR_OUTPUT)
        return outputsMalleable;
    return 0;
}

std::uint8_t QLOperator_proxy::getUsesPortScalar(int port) const
{
    if (port < 0 || static_cast<std::size_t>(port) >= usesPortScalar.size())
        return 0;
    return usesPortScalar[static_cast<std::size_t>(port)];
}

std::int64_t QLOperator_proxy::getInputSourceHandle(int port) const
{
    if (port < 0 || static_cast<std::size_t>(port) >= inputSourceHandles.size())
        return 0;
    return inputSourceHandles[static_cast<std::size_t>(port)];
}

std::int32_t QLOperator_proxy::getInputSourcePort(int port) const
{
    if (port < 0 || static_cast<std::size_t>(port) >= inputSourcePorts.size())
        return -1;
    return inputSourcePorts[static_cast<std::size_t>(port)];
}

// The pointer stays valid while this proxy lives, because the attributes vector is filled only in
// the constructor.
const QLOperator_proxy::AttributeCopy* QLOperator_proxy::getAttribute(int a) const
{
    if (a < 0 || static_cast<std::size_t>(a) >= attributes.size())
        return nullptr;
    return &attributes[static_cast<std::size_t>(a)];
}

// Only inputSourceHandles is checked. inputSourcePorts was assigned the same size in the
// constructor, so the same index is in range for both.
void QLOperator_proxy::setInputSource(int port, std::int64_t sourceHandle, std::int32_t sourcePort)
{
    if (port < 0 || static_cast<std::size_t>(port) >= inputSourceHandles.size())
        return;
    inputSourceHandles[static_cast<std::size_t>(port)] = sourceHandle;
    inputSourcePorts[static_cast<std::size_t>(port)] = sourcePort;
}

}   // namespace quorlane
