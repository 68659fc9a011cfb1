#include "network/QLControlValue.h"

#include <algorithm>
#include <cmath>

#include "core/QLNumeric.h"
#include "core/QLThread.h"

namespace quorlane {

namespace {

constexpr double kGuardRetryMs = 1.0;

}   // namespace

QLControlValue::QLControlValue() = default;

QLControlValue::QLControlValue(const QLControlValue& other) : QLObject(other)
{
    copyFieldsFrom(other);
}

QLControlValue& QLControlValue::operator=(const QLControlValue& other)
{
    if (&other != this)
        copyFieldsFrom(other);
    return *this;
}

QLControlValue::~QLControlValue()
{
    removeAllCallbacks();
}

void QLControlValue::copyFieldsFrom(const QLControlValue& other)
{
    id = other.id;
    pendingValue.store(other.pendingValue.load());
    pendingCount.store(other.pendingCount.load());
    lastValue.store(other.lastValue.load());
    currValue.store(other.currValue.load());
    notifiedValue = other.notifiedValue;
    firstChange.store(other.firstChange.load());
    online.store(other.online.load());
    label = other.label;

    // Both lists are guarded one after the other, never together, so two copies made in
    // opposite directions cannot hold each other's guard.
    CallbackList snapshot;
    other.acquireCallbackGuard();
    snapshot.copyOther(&other.callbacks);
    other.releaseCallbackGuard();
    acquireCallbackGuard();
    callbacks.copyOther(&snapshot);
    releaseCallbackGuard();
}

QLControlValue* QLControlValue::ptrCopy() const
{
    return new QLControlValue(*this);
}

const char* QLControlValue::getClassName() const
{
    return "QLControlValue";
}

std::int64_t QLControlValue::getHandle() const
{
    return 0;
}

void QLControlValue::init(std::uint8_t)
{
}

void QLControlValue::reset()
{
    pendingCount.store(0);
    lastValue.store(currValue.load(std::memory_order_relaxed), std::memory_order_relaxed);
    firstChange.store(1);
}

void QLControlValue::setValue(double v) noexcept
{
    // The scale only fits values in [-1, 1]; a stored or host value outside it (or NaN)
    // must not reach the conversion.
    const double bounded = std::isnan(v) ? 0.0 : std::clamp(v, -1.0, 1.0);
    const std::int32_t scaled = ql_truncToInt32(bounded * kValueScale);
    std::int32_t seen = pendingValue.load();
    // When another writer lands between the load and this exchange, its value stands.
    pendingValue.compare_exchange_strong(seen, scaled);
    pendingCount.fetch_add(1);
}

void QLControlValue::markFresh() noexcept
{
    firstChange.store(1, std::memory_order_relaxed);
}

int QLControlValue::handleChange() noexcept
{
    // Most controls are untouched in a block: a plain load settles them without a
    // read-modify-write. Otherwise the count is consumed in one atomic step, so a write counted
    // after it stays for the next pick-up and no write is ever consumed twice.
    if (pendingCount.load() <= 0)
        return 0;
    const std::int32_t n = pendingCount.exchange(0);
    if (n <= 0)
        return n;
    const double v = static_cast<double>(pendingValue.load()) / kValueScale;
    if (firstChange.load(std::memory_order_relaxed) != 0)
    {
        lastValue.store(v, std::memory_order_relaxed);
        currValue.store(v, std::memory_order_relaxed);
        firstChange.store(0, std::memory_order_relaxed);
        invokeCallbacks();
    }
    else if (v != currValue.load(std::memory_order_relaxed))
    {
        currValue.store(v, std::memory_order_relaxed);
        if (std::fabs(v - notifiedValue) > kNotifyThreshold)
        {
            notifiedValue = v;
            invokeCallbacks();
        }
    }
    return n;
}

double QLControlValue::getCurrValue() const noexcept
{
    return currValue.load(std::memory_order_relaxed);
}

double QLControlValue::getLastValue() const noexcept
{
    return lastValue.load(std::memory_order_relaxed);
}

void QLControlValue::completeTransition() noexcept
{
    lastValue.store(currValue.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void QLControlValue::setCallback(QLControlChangedFunc fn, void* user)
{
    if (fn == nullptr)
    {
        removeAllCallbacks();
        return;
    }
    acquireCallbackGuard();
    bool registered = false;
    for (auto* link = callbacks.getHead(); link != nullptr; link = link->next)
        if (link->value.func == fn && link->value.user == user)
        {
            registered = true;
            break;
        }
    if (!registered)
        callbacks.prependItem(QLCallbackInfo<QLControlChangedFunc>{fn, user, 0, false, nullptr});
    releaseCallbackGuard();
}

bool QLControlValue::removeCallback(QLControlChangedFunc fn, void* user)
{
    acquireCallbackGuard();
    bool removed = false;
    auto* link = callbacks.getHead();
    while (link != nullptr)
    {
        if (link->value.func == fn && link->value.user == user)
        {
            link = callbacks.deleteIterator(link);
            removed = true;
        }
        else
        {
            link = link->next;
        }
    }
    releaseCallbackGuard();
    return removed;
}

void QLControlValue::removeAllCallbacks()
{
    acquireCallbackGuard();
    auto* link = callbacks.getHead();
    while (link != nullptr)
        link = callbacks.deleteIterator(link);
    releaseCallbackGuard();
}

void QLControlValue::setLabel(const QLString& newLabel)
{
    label = newLabel;
}

QLString QLControlValue::getLabel() const
{
    return label;
}

void QLControlValue::setOnline(std::uint8_t isOnline) noexcept
{
    online.store(isOnline, std::memory_order_relaxed);
}

void QLControlValue::invokeCallbacks() noexcept
{
    if (online.load(std::memory_order_relaxed) == 0)
        return;
    const auto valueAddress = reinterpret_cast<std::uint64_t>(&currValue);
    acquireCallbackGuard();
    for (auto* link = callbacks.getHead(); link != nullptr; link = link->next)
        link->value.func(link->value.user, id, valueAddress, 0);
    releaseCallbackGuard();
}

void QLControlValue::acquireCallbackGuard() const noexcept
{
    // Whoever raises the count from 0 holds the guard; everyone else takes its 1 back and
    // waits. The list is changed under the engine lock, which the audio thread holds while
    // it calls back, so in practice the guard is never contended.
    while (busyCount.fetch_add(1) != 0)
    {
        busyCount.fetch_sub(1);
        QLThread::sleep(kGuardRetryMs);
    }
}

void QLControlValue::releaseCallbackGuard() const noexcept
{
    busyCount.fetch_sub(1);
}

}   // namespace quorlane
