#include "storage/QLPrompter.h"

#include <atomic>

#include "core/QLLogger.h"

namespace quorlane {

namespace {

std::atomic<QLPrompter*> g_installedPrompter{nullptr};

} // namespace

QLPrompter::~QLPrompter() = default;

bool QLPrompter::ask(const juce::String& title, const juce::String& message, bool safeAnswer)
{
    if (QLPrompter* prompter = getInstalled())
        return prompter->askYesNo(title, message);
    QL_LOG("ERROR", "QLPrompter::ask", "nobody to ask \"%s\" (\"%s\"): answered %s", title.toRawUTF8(),
           message.toRawUTF8(), safeAnswer ? "Yes" : "No");
    return safeAnswer;
}

void QLPrompter::tell(const juce::String& title, const juce::String& message)
{
    if (QLPrompter* prompter = getInstalled())
    {
        prompter->notify(title, message);
        return;
    }
    QL_LOG("ERROR", "QLPrompter::tell", "nobody to tell \"%s\": \"%s\"", title.toRawUTF8(), message.toRawUTF8());
}

QLPrompter* QLPrompter::install(QLPrompter* prompter)
{
    return g_installedPrompter.exchange(prompter, std::memory_order_acq_rel);
}

QLPrompter* QLPrompter::getInstalled()
{
    return g_installedPrompter.load(std::memory_order_acquire);
}

} // namespace quorlane
