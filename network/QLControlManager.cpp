#include "network/QLControlManager.h"

#include <algorithm>
#include <atomic>

#include "core/QLEvent.h"
#include "core/QLLogger.h"
#include "network/QLChunkFields.h"

namespace quorlane {

namespace {

// Event types this handler answers; their numbers belong to the engine's event table.
constexpr QLEventType kEventControlsChanged = 1;
constexpr QLEventType kEventLoadPreset = 7;

constexpr QLEventPriority kMailPriority = 2;
constexpr std::int32_t kMaxControls = 65535;   // ids are 16-bit

constexpr std::uint32_t kControlChunkId = ql_fourcc("cmgr");
constexpr std::uint32_t kValueEntryId = ql_fourcc("cval");
constexpr std::uint32_t kIndexId = ql_fourcc("cvid");
constexpr std::uint32_t kValueId = ql_fourcc("valu");

/** Holds the engine lock for a scope; no lock to take without an engine record. */
class EngineLockScope
{
public:
    explicit EngineLockScope(QLRenderEngineAttributes* attributes)
        : lock(attributes != nullptr ? &attributes->engineLock : nullptr)
    {
        if (lock != nullptr)
            lock->lock();
    }
    ~EngineLockScope()
    {
        if (lock != nullptr)
            lock->unlock();
    }
    EngineLockScope(const EngineLockScope&) = delete;
    EngineLockScope& operator=(const EngineLockScope&) = delete;

private:
    QLLocker* lock;
};

}   // namespace

QLControlManager::QLControlManager(QLEventHandler* parent, QLRenderEngineAttributes* engineAttributes)
    : QLEventHandler(parent), attributes(engineAttributes)
{
    if (parent != nullptr)
        registerParentMessageInterest();
}

QLControlManager::~QLControlManager() = default;

const char* QLControlManager::getClassName() const
{
    return "QLControlManager";
}

void QLControlManager::reset()
{
}

void QLControlManager::init(std::uint8_t, std::int32_t count)
{
    const std::int32_t n = std::clamp(count, 0, kMaxControls);
    // Writers check the count first, so it shrinks before the table and grows after it.
    controlCount.store(std::min(n, controlCount.load()));
    values.resize(n);
    useCounts.resize(n);
    openRamps.resize(n);
    rampListed.resize(n);
    auto& table = values.getItems();
    auto& counts = useCounts.getItems();
    for (std::int32_t k = 0; k < n; ++k)
    {
        table[static_cast<std::size_t>(k)].setId(static_cast<std::uint16_t>(k + 1));
        std::atomic_ref<int>(counts[static_cast<std::size_t>(k)]).store(0);
        // Every control is listed, so the next call closes all ramps, those of kept controls too.
        openRamps.getItems()[static_cast<std::size_t>(k)] = k;
        rampListed.getItems()[static_cast<std::size_t>(k)] = 1;
    }
    openRampCount = n;
    controlCount.store(n);
}

void QLControlManager::setOnline(std::uint8_t isOnline)
{
    for (auto& control : values.getItems())
        control.setOnline(isOnline);
}

std::int32_t QLControlManager::getControlCount() const noexcept
{
    return controlCount.load();
}

int QLControlManager::indexOf(std::uint16_t id) const noexcept
{
    if (id == 0 || id > controlCount.load())
        return -1;
    return id - 1;
}

int QLControlManager::setControlValue(std::uint16_t id, double v)
{
    QL_LOG("CONTROL", "setControlValue", "setting var id %d to val %f", id, v);
    const int k = indexOf(id);
    if (k < 0)
        return 1;
    values.getItems()[static_cast<std::size_t>(k)].setValue(v);
    pendingChanges.fetch_add(1);
    if (mailPosted.load() == 0)
    {
        QL_LOG("CONTROL", "setControlValue", "posting async values changed message");
        // The value and the count are published before the flag is tested, so a pick-up that
        // cleared the flag either sees this write or this write posts a new mail.
        std::int32_t expected = 0;
        if (mailPosted.compare_exchange_strong(expected, 1))
            postValuesChanged();
    }
    return 1;
}

void QLControlManager::setControlValueLockFree(std::uint16_t id, double v) noexcept
{
    const int k = indexOf(id);
    if (k < 0)
        return;
    values.getItems()[static_cast<std::size_t>(k)].setValue(v);
    pendingChanges.fetch_add(1);
    // Published after the value and the count, as with the mail: a pick-up that cleared the
    // flag either sees this write or finds the flag raised again for the next render call.
    if (lockFreeWritten.load() == 0)
        lockFreeWritten.store(1);
}

void QLControlManager::postValuesChanged()
{
    postQLMailMessage(kMailValuesChanged, QLTHREAD_AUDIO, kMailPriority);
}

std::uint16_t QLControlManager::getNextFreeControl() const
{
    const std::int32_t n = controlCount.load();
    auto& counts = useCounts.getItems();
    for (std::int32_t k = 0; k < n; ++k)
    {
        if (std::atomic_ref<int>(counts[static_cast<std::size_t>(k)]).load() <= 0)
            return static_cast<std::uint16_t>(k + 1);
    }
    return 0;
}

QLControlValue* QLControlManager::getControl(std::uint16_t id)
{
    const int k = indexOf(id);
    if (k < 0)
        return nullptr;
    std::atomic_ref<int>(useCounts.getItems()[static_cast<std::size_t>(k)]).fetch_add(1);
    return &values.getItems()[static_cast<std::size_t>(k)];
}

void QLControlManager::releaseControl(std::uint16_t id)
{
    const int k = indexOf(id);
    if (k < 0)
        return;
    std::atomic_ref<int> count(useCounts.getItems()[static_cast<std::size_t>(k)]);
    if (count.load() < 1)
        return;
    if (count.fetch_sub(1) - 1 != 0)
        return;
    QLControlValue& control = values.getItems()[static_cast<std::size_t>(k)];
    control.removeAllCallbacks();
    control.setLabel(QLString(""));
    // Fresh again, so the next holder's first pick-up starts a new ramp at 0.5 and notifies.
    control.markFresh();
    control.setValue(0.5);
    // The 0.5 is counted like every other write, so that the pick-up which consumes it leaves
    // the count of pending changes at 0; it posts no mail and waits for the next batch.
    pendingChanges.fetch_add(1);
}

bool QLControlManager::getIsControlUsed(std::uint16_t id) const
{
    const int k = indexOf(id);
    if (k < 0)
        return false;
    return std::atomic_ref<int>(useCounts.getItems()[static_cast<std::size_t>(k)]).load() > 0;
}

double QLControlManager::getControlValue(std::uint16_t id) const
{
    if (!getIsControlUsed(id))
        return 0.0;
    return values.getItems()[static_cast<std::size_t>(id - 1)].getCurrValue();
}

bool QLControlManager::registerControlCallback(std::uint16_t id, QLControlChangedFunc fn, void* user)
{
    EngineLockScope lock(attributes);
    const int k = indexOf(id);
    if (k < 0)
        return false;
    values.getItems()[static_cast<std::size_t>(k)].setCallback(fn, user);
    return true;
}

bool QLControlManager::unregisterControlCallback(std::uint16_t id, QLControlChangedFunc fn, void* user)
{
    EngineLockScope lock(attributes);
    const int k = indexOf(id);
    if (k < 0)
        return false;
    return values.getItems()[static_cast<std::size_t>(k)].removeCallback(fn, user);
}

bool QLControlManager::processControlChanges() noexcept
{
    // Clear the flag before looking at the controls: a write that misses this pick-up finds
    // the flag clear and posts the next mail.
    std::int32_t expected = 1;
    mailPosted.compare_exchange_strong(expected, 0);
    lockFreeWritten.store(0);
    auto& table = values.getItems();
    for (std::size_t k = 0; k < table.size(); ++k)
        if (const int consumed = table[k].handleChange(); consumed != 0)
        {
            pendingChanges.fetch_sub(consumed);
            listOpenRamp(static_cast<int>(k));
        }
    return pendingChanges.load() == 0;
}

void QLControlManager::processLockFreeWrites() noexcept
{
    if (lockFreeWritten.load() != 0)
        processControlChanges();
}

void QLControlManager::listOpenRamp(int index) noexcept
{
    auto& listed = rampListed.getItems();
    const auto k = static_cast<std::size_t>(index);
    if (k >= listed.size() || listed[k] != 0 || openRampCount >= static_cast<int>(openRamps.getCount()))
        return;
    listed[k] = 1;
    openRamps.getItems()[static_cast<std::size_t>(openRampCount++)] = index;
}

void QLControlManager::completeTransitions() noexcept
{
    // Only a pick-up moves a ramp's end away from its start, so the ramps listed since the last
    // call are the only ones not closed already.
    auto& table = values.getItems();
    auto& listed = rampListed.getItems();
    const auto& open = openRamps.getItems();
    for (int i = 0; i < openRampCount; ++i)
    {
        const auto k = static_cast<std::size_t>(open[static_cast<std::size_t>(i)]);
        if (k < table.size())
            table[k].completeTransition();
        if (k < listed.size())
            listed[k] = 0;
    }
    openRampCount = 0;
}

void QLControlManager::handleQLMailMessage(int message)
{
    if (message == kMailValuesChanged)
        processControlChanges();
}

QLRESULT QLControlManager::handleEvent(QLEvent* event)
{
    if (event == nullptr)
        return QLRESULT_OK;
    switch (event->getEventType())
    {
    case kEventControlsChanged:
        return processControlChanges() ? QLRESULT_OK : QLRESULT_RETRY;
    case kEventLoadPreset:
        // The load's own answer is not passed on: a preset load always answers 1 here.
        return ql_loadPresetChunk(*event, [this](const QLSmartPtr<QLRiffPacker>& chunk) {
            setAllFromRiff(chunk);
            return QLRESULT_OK;
        });
    default:
        return QLRESULT_OK;
    }
}

QLRESULT QLControlManager::setAllFromRiff(QLSmartPtr<QLRiffPacker> chunk)
{
    if (!chunk || !chunk->getValid())
        return QLRESULT_WRONG_FORM;
    EngineLockScope lock(attributes);

    // A missing or short 'ver ' answers 25 (too new), as a newer version does.
    if (const QLRESULT version = ql_checkStoredVersion(*chunk, QLRESULT_TOO_NEW); version != QLRESULT_OK)
        return version;
    if (chunk->getId() != kControlChunkId)
        return QLRESULT_WRONG_FORM;

    const std::int32_t controls = controlCount.load();
    for (int& count : useCounts.getItems())
        std::atomic_ref<int>(count).store(0);

    const std::int32_t n = std::min(chunk->getTaggedChildCount(kValueEntryId), controls);
    for (std::int32_t i = 0; i < n; ++i)
    {
        const QLSmartPtr<QLRiffPacker> entry = chunk->getTaggedChild(kValueEntryId, i);
        std::int32_t index = 0;
        double value = 0.0;
        if (!entry || !ql_readLeading(entry->getTaggedChild(kIndexId, 0), index)
            || !ql_readLeading(entry->getTaggedChild(kValueId, 0), value))
            continue;
        // An index the table of n entries cannot hold falls back to the entry's position.
        const std::int32_t k = (index >= 0 && index < n) ? index : i;
        setControlValue(static_cast<std::uint16_t>(k + 1), value);
    }

    mailPosted.store(1);
    postValuesChanged();
    return QLRESULT_OK;
}

}   // namespace quorlane
