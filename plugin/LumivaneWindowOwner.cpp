#include "plugin/LumivaneWindowOwner.h"

#include <chrono>

#include <juce_events/juce_events.h>

#include "plugin/LumivaneMainComponent.h"

namespace quorlane {

class LumivaneWindowOwner::Leaving
{
public:
    explicit Leaving(std::unique_ptr<LumivaneMainComponent> w) : window(std::move(w)) {}

    /** Deletes the window unless the owner's thread has taken it back. Message thread. */
    void deleteOnMessageThread()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (state != State::waiting)
                return;
            state = State::deleting;
        }
        window.reset();
        {
            std::lock_guard<std::mutex> guard(mutex);
            state = State::deleted;
        }
        done.notify_all();
    }

    /** Waits for the message thread to delete the window: false (the window taken back) when
        it has not begun within milliseconds; true once it has deleted it. */
    bool waitUntilDeleted(int milliseconds)
    {
        std::unique_lock<std::mutex> guard(mutex);
        // A deletion the message thread has begun is waited for to its end, however long it
        // takes: it waits for nothing this thread holds.
        if (!done.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return state != State::waiting; }))
        {
            state = State::takenBack;
            return false;
        }
        done.wait(guard, [this] { return state == State::deleted; });
        return true;
    }

    /** Deletes the window here, unless the message thread has it. */
    void deleteHere()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (state == State::deleting || state == State::deleted)
                return;
            state = State::takenBack;
        }
        window.reset();
    }

private:
    enum class State
    {
        waiting,
        deleting,
        deleted,
        takenBack
    };
    std::mutex mutex;
    std::condition_variable done;
    State state = State::waiting;
    std::unique_ptr<LumivaneMainComponent> window;
};

LumivaneWindowOwner::LumivaneWindowOwner() = default;

LumivaneWindowOwner::~LumivaneWindowOwner()
{
    deleteWindow();
}

LumivaneMainComponent& LumivaneWindowOwner::getOrMake(const std::function<std::unique_ptr<LumivaneMainComponent>()>& make)
{
    if (window == nullptr)
        window = make();
    return *window;
}

void LumivaneWindowOwner::deleteWindow()
{
    if (window == nullptr)
        return;
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->currentThreadHasLockedMessageManager())
    {
        window.reset();
        return;
    }
    auto leaving = std::make_shared<Leaving>(std::move(window));
    // A post the manager refuses (it is shutting down) is deleted at once, the lambda with it:
    // the window is then still the hand-over's, and goes below.
    const bool posted = juce::MessageManager::callAsync([leaving] { leaving->deleteOnMessageThread(); });
    if (!posted || !leaving->waitUntilDeleted(kWindowHandOverMs))
        leaving->deleteHere();
}

}   // namespace quorlane
