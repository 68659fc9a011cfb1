#include "plugin/LumivaneViewLink.h"

#include <vector>

#include "plugin/LumivaneEngineSlot.h"

namespace quorlane {

using Updates = LumivaneViewUpdates;
using Lock = std::unique_lock<std::recursive_mutex>;

LumivaneViewLink::LumivaneViewLink(std::recursive_mutex& mutexIn, LumivaneViewUpdates& updatesIn,
                                   LumivaneEngineSlot& enginesIn, std::function<void()> patchChangedIn,
                                   std::function<void()> syncHostIn)
    : mutex(mutexIn),
      updates(updatesIn),
      engines(enginesIn),
      patchChanged(std::move(patchChangedIn)),
      syncHost(std::move(syncHostIn)),
      poster([this] { deliverNow(); }, [this] { syncHost(); }, kHostSyncHz)
{
}

void LumivaneViewLink::setView(LumivaneViewUpdates::View* next)
{
    Lock lock(mutex);
    view = next;
}

void LumivaneViewLink::lendEngine(const std::function<void(QLRenderEngine*)>& take)
{
    Lock lock(mutex);
    engines.lend(take);
}

void LumivaneViewLink::takeEngineBack(const std::function<void()>& release)
{
    Lock lock(mutex);
    engines.takeBack(release);
}

void LumivaneViewLink::deliver()
{
    if (LumivaneMessagePoster::onMessageThread())
        deliverNow();
}

void LumivaneViewLink::close()
{
    poster.close();
    Lock lock(mutex);
    view = nullptr;
}

void LumivaneViewLink::deliverNow()
{
    unsigned due = updates.take();
    if (due == 0)
        return;
    if ((due & Updates::kPatchChanged) != 0)
    {
        patchChanged();
        // Values the patch change took from the patch go to the view in the same round.
        due |= updates.take(Updates::kValuesChanged);
    }
    // Hosts follow new values and a new patch's knobs before the view is called.
    if ((due & (Updates::kValuesChanged | Updates::kPatchChanged | Updates::kEngineChanged)) != 0)
        syncHost();
    std::vector<Updates::Alert> alerts;
    if ((due & Updates::kAlerts) != 0)
        alerts = updates.takeAlerts();
    // The view is called without the lock: it calls back in, and may show dialogs.
    Updates::View* v = nullptr;
    {
        Lock lock(mutex);
        v = view;
    }
    if (v != nullptr)
        Updates::handTo(*v, due, alerts);
}

}   // namespace quorlane
