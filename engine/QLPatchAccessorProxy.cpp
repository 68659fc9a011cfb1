/*
 * Answers the application's patch queries by forwarding each one to a borrowed QLPolyPatch_proxy.
 * Each query checks its out pointers first and the snapshot second, so a null out pointer reports
 * a bad argument even when there is no snapshot. The snapshot's handle is read once at
 * construction, so getHandle never touches the snapshot.
 */
#include "engine/QLPatchAccessorProxy.h"

#include "core/QLTypes.h"
#include "engine/QLOperatorFactories.h"
#include "engine/QLPolyPatch_proxy.h"

namespace quorlane {

// The handle is cached here, 0 for a null snapshot, and later read from this field alone.
QLPatchAccessorProxy::QLPatchAccessorProxy(QLPolyPatch_proxy* proxy)
    : snapshot(proxy), snapshotHandle(proxy != nullptr ? proxy->getHandle() : 0)
{
}

QLPatchAccessorProxy::~QLPatchAccessorProxy() = default;

int QLPatchAccessorProxy::getPatchNodeCount() const
{
    return snapshot != nullptr ? snapshot->getPatchNodeCount() : 0;
}

int QLPatchAccessorProxy::getPatchNodeHandle(int index, std::int64_t* handle) const
{
    if (handle == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    if (snapshot == nullptr)
        return QLRESULT_NOT_READY;
    *handle = snapshot->getPatchNodeHandle(index);
    // The handle is written even when it is 0. A 0 from the snapshot means no node sits at that
    // index, which turns into an invalid-handle result.
    return *handle != 0 ? QLRESULT_OK : QLRESULT_INVALID_HANDLE;
}

int QLPatchAccessorProxy::getNodeTypeId(std::int64_t nodeHandle, std::int32_t* type) const
{
    if (type == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    if (snapshot == nullptr)
        return QLRESULT_NOT_READY;
    *type = ql_externalNodeType(snapshot->getNodeClassId(nodeHandle));
    return QLRESULT_OK;
}

int QLPatchAccessorProxy::getVariableNameShort(int variable, const char** text, int* length) const
{
    if (text == nullptr || length == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    if (snapshot == nullptr)
        return QLRESULT_NOT_READY;
    *text = snapshot->getVariableShortName(variable, length);
    return QLRESULT_OK;
}

int QLPatchAccessorProxy::getVariableDescription(int variable, const char** text, int* length) const
{
    if (text == nullptr || length == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    if (snapshot == nullptr)
        return QLRESULT_NOT_READY;
    *text = snapshot->getVariableDescription(variable, length);
    return QLRESULT_OK;
}

std::int64_t QLPatchAccessorProxy::getHandle() const
{
    return snapshotHandle;
}

}   // namespace quorlane
