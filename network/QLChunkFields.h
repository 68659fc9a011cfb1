#pragma once
// Bounded access to the fields of the stored chunks the managers load and write ('cmgr',
// 'midm', 'pmgr'): a leading record, the 'ver ' check, leaf chunks, and the chunk tree a
// load-preset event carries. Stored input is never trusted: every read is bounded by the
// data a chunk really holds.

#include <cstdint>
#include <cstring>

#include "core/QLEvent.h"
#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "core/QLTypes.h"

namespace quorlane {

/** Copies the first sizeof(T) bytes of a chunk's data into out (stored little-endian, as T
    lies in memory); false, out untouched, when the chunk is missing or its data are shorter.
    Longer data are fine: only the leading bytes are read. Any thread. Never allocates. */
template <class T>
bool ql_readLeading(const QLSmartPtr<QLRiffPacker>& chunk, T& out)
{
    if (!chunk || chunk->getDataByteCount() < static_cast<std::int32_t>(sizeof(T)))
        return false;
    std::memcpy(&out, chunk->getData(), sizeof(T));
    return true;
}

/** Calls fn(child) for each direct child of parent with that id, in order, in one walk over
    the children; stops early when fn answers false. A missing parent has none. A search from
    the first child for every record would make a stored map cost time quadratic in its size.
    Any thread. Never allocates. */
template <class Fn>
void ql_forEachTaggedChild(const QLSmartPtr<QLRiffPacker>& parent, std::uint32_t id, Fn&& fn)
{
    if (!parent)
        return;
    const std::int32_t count = parent->getChildCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        const QLSmartPtr<QLRiffPacker> child = parent->getChildAt(static_cast<std::uint32_t>(i));
        if (child && child->getId() == id && !fn(child))
            return;
    }
}

/** Compares the version in the first 'ver ' child of a stored chunk (its major, minor and
    patch numbers; the build takes no part) with this program's: QLRESULT_OK when at most
    this program's, QLRESULT_TOO_NEW when above it, whenMissing when the child is missing or
    shorter than its three numbers. The stored number is formed in 64 bits, so stored
    numbers of any size cannot overflow. Any thread. Never allocates. */
QLRESULT ql_checkStoredVersion(const QLRiffPacker& chunk, QLRESULT whenMissing);

/** A leaf chunk holding a copy of size bytes at data. Allocates. */
QLSmartPtr<QLRiffPacker> ql_makeLeafChunk(std::uint32_t id, const void* data, std::uint32_t size);

/** The 'ver ' leaf of this program's version: the 16-byte QLVersion record. Allocates. */
QLSmartPtr<QLRiffPacker> ql_makeVersionChunk();

/** Hands the chunk tree a load-preset event carries to load and returns its answer. An
    event without an object answers QLRESULT_OK; an object of another class answers
    QLRESULT_BAD_DATA, since nobody above the event thread would catch a throw. load is
    called as load(const QLSmartPtr<QLRiffPacker>&) and answers a QLRESULT. Event thread.
    Costs what load costs. */
template <class Load>
QLRESULT ql_loadPresetChunk(const QLEvent& event, Load&& load)
{
    const QLSmartPtr<QLObject> object = event.getObject();
    if (!object)
        return QLRESULT_OK;
    const QLSmartPtr<QLRiffPacker> chunk = ql_dynamic_smartptr_cast<QLRiffPacker>(object);
    if (!chunk)
        return QLRESULT_BAD_DATA;
    return load(chunk);
}

/** The events the MIDI and host-parameter managers answer, one way for both: type 2 (prune
    mappings) runs manager.pruneInvalidMappings() and answers 1; type 7 (load preset) hands the
    event's chunk tree to manager.setAllFromRiff() as ql_loadPresetChunk does; a null event and
    other types answer 1. pruneMappings and loadPreset are the numbers of the engine's event
    table. Event thread. Never throws; costs what the manager's operation costs. */
template <class Manager>
QLRESULT ql_handleMapManagerEvent(Manager& manager, const QLEvent* event, QLEventType pruneMappings,
                                  QLEventType loadPreset)
{
    if (event == nullptr)
        return QLRESULT_OK;
    const QLEventType type = event->getEventType();
    if (type == pruneMappings)
    {
        manager.pruneInvalidMappings();
        return QLRESULT_OK;
    }
    if (type == loadPreset)
        return ql_loadPresetChunk(
            *event, [&manager](const QLSmartPtr<QLRiffPacker>& chunk) { return manager.setAllFromRiff(chunk); });
    return QLRESULT_OK;
}

}   // namespace quorlane
