#include "core/QLEventHandler.h"

#include <algorithm>
#include <mutex>

#include "core/QLEvent.h"

namespace quorlane {

namespace {
// Equal messages coalesce, so a queue holds few distinct messages; these links are pooled at
// construction so that posting from the audio thread does not allocate.
constexpr int kPrefilledMailLinks = 16;
}   // namespace

QLEventHandler::QLEventHandler(QLEventHandler* parentHandler) : parent(parentHandler)
{
    mail.addCapacity(kPrefilledMailLinks);
}

QLEventHandler::~QLEventHandler()
{
    // The parent's children are the parent's to change: take its lock, not ours. Every
    // occurrence goes (a handler registered twice must not be left behind dangling).
    if (QLEventHandler* p = parent.exchange(nullptr, std::memory_order_acq_rel))
    {
        std::lock_guard<QLLocker> guard(p->handlerLock);
        auto& siblings = p->children.getItems();
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    std::lock_guard<QLLocker> guard(handlerLock);
    for (QLEventHandler* child : children.getItems())
        if (child != nullptr)
            child->parent.store(nullptr, std::memory_order_release);
    children.getItems().clear();
}

const char* QLEventHandler::getClassName() const
{
    return "QLEventHandler";
}

QLRESULT QLEventHandler::handleEvent(QLEvent* event)
{
    QLRESULT answer = QLRESULT_OK;
    bool more = true;
    for (std::size_t k = 0; more; ++k)
        if (QLEventHandler* child = childAt(k, more))
            if (child->handleEvent(event) == QLRESULT_RETRY)
                answer = QLRESULT_RETRY;
    return answer;
}

QLEventHandler* QLEventHandler::childAt(std::size_t k, bool& more)
{
    // One entry at a time under the lock that every change takes: a handler registered from
    // another thread meanwhile may move the vector's storage, never under a reader. The child
    // itself is called outside the lock.
    std::lock_guard<QLLocker> guard(handlerLock);
    const auto& items = children.getItems();
    more = k < items.size();
    return more ? items[k] : nullptr;
}

void QLEventHandler::activateMailService(QLThreadCategory category)
{
    if (QLEventHandler* p = getParent())
        p->activateMailService(category);
    else
        handleAllMessages(category);
}

void QLEventHandler::registerParentMessageInterest()
{
    QLEventHandler* p = getParent();
    if (p == nullptr)
        return;
    {
        std::lock_guard<QLLocker> guard(p->handlerLock);
        p->children.getItems().push_back(this);
    }
    // Mail posted here before joining was marked on ancestors that walks have since cleared
    // without reaching it: marked again, the next walk of its category finds it.
    if (const std::uint32_t marks = pendingMail.load(std::memory_order_acquire); marks != 0)
        for (QLEventHandler* h = p; h != nullptr; h = h->getParent())
            h->pendingMail.fetch_or(marks, std::memory_order_acq_rel);
}

void QLEventHandler::removeChildHandler(QLEventHandler* child)
{
    std::lock_guard<QLLocker> guard(handlerLock);
    auto& items = children.getItems();
    const auto found = std::find(items.begin(), items.end(), child);
    if (found != items.end())
        items.erase(found);
}

void QLEventHandler::postQLMailMessage(int message, QLThreadCategory category, QLEventPriority priority)
{
    const QLThreadMsg_ posted{message, category, priority};
    {
        std::lock_guard<QLLocker> guard(handlerLock);
        int index = 0;
        bool placed = false;
        for (auto link = mail.getHead(); link != nullptr; link = link->next, ++index)
        {
            if (link->value == posted)
            {
                placed = true;   // coalesced with the queued one
                break;
            }
            if (link->value.priority > priority)
            {
                mail.insertItemAt(index, posted);
                placed = true;
                break;
            }
        }
        if (!placed)
            mail.prependItem(posted);
    }
    // Marked from here up, after the message is queued: a walk that clears a mark then finds the
    // message, and one that cleared it before sees the mark again next time.
    if (const std::uint32_t bit = pendingBit(category); bit != 0)
        for (QLEventHandler* h = this; h != nullptr; h = h->getParent())
            h->pendingMail.fetch_or(bit, std::memory_order_acq_rel);
    if (QLEventHandler* p = getParent())
        p->activateMailService(category);
    else
        activateMailService(category);
}

std::uint32_t QLEventHandler::pendingBit(QLThreadCategory category) noexcept
{
    const auto value = static_cast<std::uint32_t>(category);
    return value < 32 ? std::uint32_t{1} << value : 0;
}

void QLEventHandler::handleAllMessages(QLThreadCategory category)
{
    // The mark is cleared before the queue is counted, so mail posted from now on marks again.
    if (const std::uint32_t bit = pendingBit(category); bit != 0)
    {
        if ((pendingMail.load(std::memory_order_acquire) & bit) == 0)
            return;
        pendingMail.fetch_and(~bit, std::memory_order_acq_rel);
    }
    const int n = mail.getCount();
    for (int k = 0; k < n; ++k)
    {
        QLThreadMsg_ msg;
        {
            std::lock_guard<QLLocker> guard(handlerLock);
            if (mail.pop(msg) == 0)
                break;
        }
        if (msg.category == category)
        {
            handleQLMailMessage(msg.message);
        }
        else
        {
            std::lock_guard<QLLocker> guard(handlerLock);
            mail.prependItem(msg);   // left for its own thread
        }
    }
    bool more = true;
    for (std::size_t k = 0; more; ++k)
        if (QLEventHandler* child = childAt(k, more))
            child->handleAllMessages(category);
}

}   // namespace quorlane
