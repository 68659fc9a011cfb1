#pragma once
// Recording and scripted stand-ins for the interface's seams: desktop services that launch
// nothing, dialogs that answer from a script.

#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "interface/QLDesktopServices.h"
#include "interface/QLSettingsLookup.h"
#include "interface/QLUserDialogs.h"

namespace quorlane::test {

/** Records every request and answers `succeed`. */
class QLRecordingDesktop : public QLDesktopServices
{
public:
    struct Request
    {
        juce::String kind;   // "url", "file" or "reveal"
        juce::String target;
        bool operator==(const Request&) const = default;
    };

    bool openUrl(const juce::String& address) override { return record("url", address); }
    bool openFile(const juce::File& file) override { return record("file", file.getFullPathName()); }
    bool revealFile(const juce::File& file) override { return record("reveal", file.getFullPathName()); }

    std::vector<Request> requests;
    bool succeed = true;

private:
    bool record(const char* kind, const juce::String& target)
    {
        requests.push_back({kind, target});
        return succeed;
    }
};

/** Records the dialogs asked for; a folder request is answered at once with the next scripted
    folder (juce::File() for a cancel, also when the script is empty). */
class QLScriptedDialogs : public QLUserDialogs
{
public:
    void chooseFolder(const juce::String& title, std::function<void(const juce::File&)> done) override
    {
        chooserTitles.add(title);
        juce::File answer;
        if (!folders.empty())
        {
            answer = folders.front();
            folders.pop_front();
        }
        done(answer);
    }

    void showWarning(const juce::String& title, const juce::String& message) override
    {
        warnings.push_back({title, message});
    }

    std::deque<juce::File> folders;
    juce::StringArray chooserTitles;
    std::vector<std::pair<juce::String, juce::String>> warnings;
};

/** A settings lookup over a fixed table. */
inline QLSettingsLookup settingsTable(std::map<juce::String, juce::String> values)
{
    return [values = std::move(values)](const juce::String& key) {
        const auto found = values.find(key);
        return found != values.end() ? found->second : juce::String();
    };
}

}   // namespace quorlane::test
