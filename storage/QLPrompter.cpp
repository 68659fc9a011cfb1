/*
 * Implements the base prompter's defaults and the static entry points that route every question
 * and notice to the one prompter held in a process-wide atomic pointer. question and ask both go
 * through questionLogged, which asks only when the installed prompter reports canAsk. Otherwise it
 * logs the skipped box, tells that prompter through questionPending, and returns kNotAsked, which
 * ask then replaces with the caller's safe answer.
 */
#include "storage/QLPrompter.h"

#include <atomic>

#include "core/QLLogger.h"

namespace quorlane {

namespace {

// Borrowed, never deleted here; the acquire load in getInstalled pairs with the acq_rel exchange
// in install, so a reader on another thread sees the prompter fully built.
std::atomic<QLPrompter*> g_installedPrompter{nullptr};

}   // namespace

QLPrompter::~QLPrompter() = default;

bool QLPrompter::canAsk() const
{
    return true;
}

void QLPrompter::questionPending()
{
}

void QLPrompter::tellLater(const juce::String& title, const juce::String& message)
{
    if (canAsk())
        notify(title, message);
    else
        QL_LOG("ERROR", "QLPrompter::tellLater", "nobody to tell \"%s\": \"%s\"", title.toRawUTF8(), message.toRawUTF8());
}

void QLPrompter::askLater(const juce::String& title, const juce::String& message, const juce::String&,
                          std::function<void(bool)> answered)
{
    // The && short-circuits, so askYesNo runs only when canAsk holds; otherwise answered gets
    // false before returning.
    answered(canAsk() && askYesNo(title, message));
}

bool QLPrompter::askText(const juce::String&, const juce::String&, int, juce::String&)
{
    return false;
}

bool QLPrompter::isResetRequested()
{
    return false;
}

QLPrompter::Answer QLPrompter::question(const juce::String& title, const juce::String& message)
{
    // The outcome text only reaches the log line, written when nobody could be asked.
    return questionLogged(title, message, "not asked");
}

bool QLPrompter::ask(const juce::String& title, const juce::String& message, bool safeAnswer)
{
    // safeAnswer picks both the logged outcome and the result: ask(t, m, false) with nothing
    // installed logs "answered No", falls to kNotAsked and returns false.
    switch (questionLogged(title, message, safeAnswer ? "answered Yes" : "answered No"))
    {
    case Answer::kYes:
        return true;
    case Answer::kNo:
        return false;
    case Answer::kNotAsked:
        break;
    }
    return safeAnswer;
}

QLPrompter::Answer QLPrompter::questionLogged(const juce::String& title, const juce::String& message,
                                              const char* outcome)
{
    QLPrompter* prompter = getInstalled();
    if (prompter != nullptr && prompter->canAsk())
        return prompter->askYesNo(title, message) ? Answer::kYes : Answer::kNo;
    QL_LOG("ERROR", "QLPrompter::ask", "nobody to ask \"%s\" (\"%s\"): %s", title.toRawUTF8(), message.toRawUTF8(),
           outcome);
    // Only an installed prompter that refused is told; with none installed there is nobody to
    // arrange a retry.
    if (prompter != nullptr)
        prompter->questionPending();
    return Answer::kNotAsked;
}

bool QLPrompter::tell(const juce::String& title, const juce::String& message)
{
    QLPrompter* prompter = getInstalled();
    if (prompter != nullptr && prompter->canAsk())
    {
        prompter->notify(title, message);
        return true;
    }
    QL_LOG("ERROR", "QLPrompter::tell", "nobody to tell \"%s\": \"%s\"", title.toRawUTF8(), message.toRawUTF8());
    return false;
}

QLPrompter* QLPrompter::install(QLPrompter* prompter)
{
    return g_installedPrompter.exchange(prompter, std::memory_order_acq_rel);
}

QLPrompter* QLPrompter::getInstalled()
{
    return g_installedPrompter.load(std::memory_order_acquire);
}

}   // namespace quorlane
