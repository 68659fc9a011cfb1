/*
 * Keeps kParameterCount parameter values and, for each parameter, a list of control ids it drives;
 * setting a value forwards it to every mapped control through the control manager. The lists are
 * edited under editLock, and each edit ends with publishRouting, which flattens them into a
 * Routing table of ids with begin offsets. Because that table is published, setParameterValue can
 * read it without the lock. Values are atomics that init and reset zero; mapping lists survive
 * reset. The whole state is saved to and restored from a RIFF chunk holding one 'parm' child per
 * parameter.
 */
#include "network/QLParameterManager.h"

#include <memory>
#include <mutex>

#include "core/QLEvent.h"
#include "network/QLChunkFields.h"
#include "network/QLControlManager.h"

namespace quorlane {

namespace {

// Chunk ids of the saved form: the root, the map container, one child per parameter, its value
// leaf and one leaf per mapped id.
constexpr std::uint32_t kParameterChunkId = ql_fourcc("pmgr");
constexpr std::uint32_t kMapsId = ql_fourcc("cmap");
constexpr std::uint32_t kParameterId = ql_fourcc("parm");
constexpr std::uint32_t kValueId = ql_fourcc("pval");
constexpr std::uint32_t kMapId = ql_fourcc("pmap");

/** The stored 'pmap' record. */
struct MapRecord
{
    std::uint16_t valueId;
    // Zeroed by the initializer when saved, so the stored record is a fixed 8 bytes.
    std::uint8_t reserved[6];
};
static_assert(sizeof(MapRecord) == 8);

}   // namespace

//==== construction and identity ====

QLParameterManager::QLParameterManager(QLEventManager* events, QLControlManager* controls)
    : QLEventHandler(events), controlManager(controls), eventManager(events)
{
    if (events != nullptr)
        registerParentMessageInterest();
    // Through init, the constructor also zeroes every value.
    init(1);
}

QLParameterManager::~QLParameterManager() = default;   // the lists free their links

const char* QLParameterManager::getClassName() const
{
    return "QLParameterManager";
}

void QLParameterManager::reset()
{
    clearValues();
}

void QLParameterManager::init(std::uint8_t state)
{
    QLEventHandler::init(state);
    clearValues();
}

void QLParameterManager::clearValues()
{
    for (auto& value : paramValues)
        value.store(0.0);
}

//==== events and mail ====

QLRESULT QLParameterManager::handleEvent(QLEvent* event)
{
    return ql_handleMapManagerEvent(*this, event, kEventPruneMappings, kEventLoadPreset);
}

void QLParameterManager::handleQLMailMessage(int)
{
}

//==== virtual operations ====

void QLParameterManager::publishRouting()
{
    auto next = std::make_unique<Routing>();
    for (int i = 0; i < kParameterCount; ++i)
    {
        // begin[i] is where parameter i's ids start and begin[i + 1] is where they end. Example:
        // lists of 2, 0 and 1 ids give begin 0, 2, 2, 3, so parameter 1's range is empty.
        next->begin[i] = static_cast<std::int32_t>(next->ids.size());
        for (auto it = paramMaps[i].getHead(); it != nullptr; it = it->next)
            next->ids.push_back(it->value);
    }
    // The closing entry lets the last parameter use begin[i + 1] like the others.
    next->begin[kParameterCount] = static_cast<std::int32_t>(next->ids.size());
    routing.publish(std::move(next));
}

// Every caller here holds editLock; this does not publish, so each caller republishes once the
// lists are rebuilt.
void QLParameterManager::clearListsLocked()
{
    for (auto& list : paramMaps)
        for (auto it = list.getHead(); it != nullptr;)
            it = list.deleteIterator(it);
}

void QLParameterManager::removeAllMappings()
{
    std::lock_guard<QLLocker> edit(editLock);
    clearListsLocked();
    publishRouting();
}

QLRESULT QLParameterManager::setAllFromRiff(QLSmartPtr<QLRiffPacker> chunk)
{
    // Everything is checked before any list is emptied, so a refused chunk changes nothing.
    if (!chunk || !chunk->getValid() || chunk->getId() != kParameterChunkId)
        return QLRESULT_WRONG_FORM;
    if (const QLRESULT version = ql_checkStoredVersion(*chunk, QLRESULT_WRONG_FORM); version != QLRESULT_OK)
        return version;
    const QLSmartPtr<QLRiffPacker> maps = chunk->getTaggedChild(kMapsId, 0);
    if (!maps)
        return QLRESULT_WRONG_FORM;

    std::lock_guard<QLLocker> edit(editLock);
    clearListsLocked();
    // i is the parameter that each 'parm' child fills, in stored order; the callback returns false
    // after the last parameter, which ends the walk, so extra children are ignored.
    int i = 0;
    ql_forEachTaggedChild(maps, kParameterId, [this, &i](const QLSmartPtr<QLRiffPacker>& parameter) {
        double stored = 0.0;
        // When no value can be read, the parameter keeps its current value, since values are not
        // cleared here.
        if (ql_readLeading(parameter->getTaggedChild(kValueId, 0), stored))
            paramValues[i].store(stored);
        ql_forEachTaggedChild(parameter, kMapId, [this, i](const QLSmartPtr<QLRiffPacker>& map) {
            std::uint16_t id = 0;
            // An unreadable map record is skipped; the remaining records are still read.
            if (ql_readLeading(map, id))
                paramMaps[i].appendItem(id);
            return true;
        });
        return ++i < kParameterCount;
    });
    publishRouting();
    return QLRESULT_OK;
}

QLSmartPtr<QLRiffPacker> QLParameterManager::getAllRiff()
{
    QLSmartPtr<QLRiffPacker> root(new QLRiffPacker(kParameterChunkId));
    root->addChild(ql_makeVersionChunk());
    QLSmartPtr<QLRiffPacker> maps(new QLRiffPacker(kMapsId));
    // Held across the whole loop so every saved list comes from the same state.
    std::lock_guard<QLLocker> edit(editLock);
    for (int i = 0; i < kParameterCount; ++i)
    {
        QLSmartPtr<QLRiffPacker> parameter(new QLRiffPacker(kParameterId));
        const double value = paramValues[i].load();
        parameter->addChild(ql_makeLeafChunk(kValueId, &value, sizeof value));
        for (auto it = paramMaps[i].getHead(); it != nullptr; it = it->next)
        {
            const MapRecord record{it->value, {}};
            parameter->addChild(ql_makeLeafChunk(kMapId, &record, sizeof record));
        }
        maps->addChild(parameter);
    }
    root->addChild(maps);
    return root;
}

QLRESULT QLParameterManager::setParameterValue(std::int32_t index, double value)
{
    if (!validIndex(index))
        return QLRESULT_OUT_OF_RANGE;
    // Exact comparison on purpose: only a repeat of the very same value is skipped.
    if (value == paramValues[index].load())
        return QLRESULT_OK;
    if (controlManager != nullptr)
    {
        // Reads the published table, not the lists, so no editLock is taken; every mapped control
        // is set before the value is stored.
        const QLPublishedTable<Routing>::Reader table(routing);
        for (std::int32_t k = table->begin[index]; k < table->begin[index + 1]; ++k)
            controlManager->setControlValueLockFree(table->ids[static_cast<std::size_t>(k)], value);
    }
    paramValues[index].store(value);
    return QLRESULT_OK;
}

QLRESULT QLParameterManager::getParameterValue(std::int32_t index, double& value)
{
    if (!validIndex(index))
        return QLRESULT_OUT_OF_RANGE;
    value = paramValues[index].load();
    return QLRESULT_OK;
}

QLRESULT QLParameterManager::setExternalParameterToValue(std::int32_t index, std::uint16_t id)
{
    if (!validIndex(index))
        return QLRESULT_OUT_OF_RANGE;
    std::lock_guard<QLLocker> edit(editLock);
    QLList<std::uint16_t>& list = paramMaps[index];
    // The old mappings are dropped, so the list ends with exactly this id.
    for (auto it = list.getHead(); it != nullptr;)
        it = list.deleteIterator(it);
    list.appendItem(id);
    publishRouting();
    return QLRESULT_OK;
}

QLRESULT QLParameterManager::addExternalParameterToValue(std::int32_t index, std::uint16_t id)
{
    if (!validIndex(index))
        return QLRESULT_OUT_OF_RANGE;
    std::lock_guard<QLLocker> edit(editLock);
    // Duplicates are not checked: adding the same id twice makes setParameterValue set that
    // control twice.
    paramMaps[index].appendItem(id);
    publishRouting();
    return QLRESULT_OK;
}

void QLParameterManager::unmapControlValueId(std::uint16_t id)
{
    std::lock_guard<QLLocker> edit(editLock);
    for (auto& list : paramMaps)
        list.removeItemsByVal(id);
    publishRouting();
}

bool QLParameterManager::getIsParameterMappedTo(std::uint16_t id, std::int32_t index)
{
    if (!validIndex(index))
        return false;
    std::lock_guard<QLLocker> edit(editLock);
    for (auto it = paramMaps[index].getHead(); it != nullptr; it = it->next)
        if (it->value == id)
            return true;
    return false;
}

bool QLParameterManager::getParameterMappedTo(std::uint16_t id, std::int32_t& index)
{
    // Answers the lowest index mapped to id, or -1; each check takes and releases editLock
    // separately.
    for (std::int32_t i = 0; i < kParameterCount; ++i)
        if (getIsParameterMappedTo(id, i))
        {
            index = i;
            return true;
        }
    index = -1;
    return false;
}

//==== non-virtual ====

void QLParameterManager::pruneInvalidMappings()
{
    std::lock_guard<QLLocker> edit(editLock);
    for (auto& list : paramMaps)
        for (auto it = list.getHead(); it != nullptr;)
            it = (controlManager == nullptr || !controlManager->getIsControlUsed(it->value)) ? list.deleteIterator(it)
                                                                                             : it->next;
    publishRouting();
}

int QLParameterManager::getMappedCount(std::int32_t index) const
{
    // An index out of range answers 0.
    return validIndex(index) ? paramMaps[index].getCount() : 0;
}

}   // namespace quorlane
