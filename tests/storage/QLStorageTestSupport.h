#pragma once
// Test support shared by the storage tests (and later the interface tests): a scratch folder,
// a prompter with scripted answers, and a file system whose steps can be made to fail.

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "storage/QLFileSystem.h"
#include "storage/QLPrompter.h"

namespace quorlane {

/** A fresh folder of its own (in memory when the system has a memory file system, else under
    the temporary folder), deleted with everything in it when the object dies. */
class QLScratchFolder
{
public:
    QLScratchFolder();
    ~QLScratchFolder();
    QLScratchFolder(const QLScratchFolder&) = delete;
    QLScratchFolder& operator=(const QLScratchFolder&) = delete;

    const juce::File& folder() const { return root; }
    /** A file of that name in the folder (not created). */
    juce::File file(const char* name) const { return root.getChildFile(name); }
    /** Names of the files in the folder, sorted; the lock files writers leave beside the
        files they change (QLFileLock) are not listed. */
    std::vector<std::string> fileNames() const;

private:
    juce::File root;
};

/** True when file is the lock file of a file beside it (QLFileLock::lockFileOf). */
bool isLockFile(const juce::File& file);
/** Sets an environment variable for the object's lifetime, then puts the old value back. */
class QLScopedEnv
{
public:
    QLScopedEnv(const char* name, const std::optional<std::string>& value) : name(name)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~QLScopedEnv()
    {
        if (previous)
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }
    QLScopedEnv(const QLScopedEnv&) = delete;
    QLScopedEnv& operator=(const QLScopedEnv&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

/** The bytes of a file ("" when it cannot be read). */
std::string fileBytes(const juce::File& file);
/** Replaces a file's bytes (the helper for damaging a file on purpose). */
void writeFileBytes(const juce::File& file, const std::string& bytes);

/** A prompter for tests. It installs itself for its lifetime (and puts back the one before),
    answers each question with the next scripted answer and records every question and notice.
    A question beyond the script fails the running test and is answered "No", unless the test
    chose an answer for every further question (answerAlways). */
class QLScriptedPrompter : public QLPrompter
{
public:
    struct Prompt
    {
        std::string title;
        std::string message;
    };

    explicit QLScriptedPrompter(std::initializer_list<bool> answers = {});
    ~QLScriptedPrompter() override;

    bool askYesNo(const juce::String& title, const juce::String& message) override;
    void notify(const juce::String& title, const juce::String& message) override;
    bool canAsk() const override { return askable; }
    void questionPending() override { ++pending; }

    /** Adds an answer at the end of the script. */
    void answer(bool yes) { script.push_back(yes); }
    /** Once the script is used up, answers yes to every further question instead of failing. */
    void answerAlways(bool yes)
    {
        afterScript = yes;
        endless = true;
    }
    /** Scripted answers not yet used. */
    std::size_t unusedAnswers() const { return script.size(); }

    std::vector<Prompt> questions;
    std::vector<Prompt> notices;
    /** False: like a box that cannot be shown now (another thread, no display). */
    bool askable = true;
    /** How often a question could not be asked. */
    int pending = 0;

private:
    std::deque<bool> script;
    bool endless = false;
    bool afterScript = false;
    QLPrompter* previous;
};

/** The real file system with faults on request. Every step a writer takes can be made to fail:
    opening, creating, deleting, the n-th write call, writes beyond a byte budget (a full disk,
    reported at once or, like a buffered write, only when the file is finished), finishing
    (flush and sync) and the rename. It also counts the write calls and bytes that passed, so a
    test can first measure a rewrite and then break it at each step. A fault, once set, holds
    until reset(). */
class QLFaultyFileSystem : public QLFileSystem
{
public:
    /** Thrown by a write when stopAtWrite is reached: stands for the process dying there. */
    struct Stopped
    {
    };

    std::unique_ptr<juce::InputStream> openInput(const juce::File& file) override;
    bool createFile(const juce::File& file) override;
    std::unique_ptr<juce::OutputStream> openOutput(const juce::File& file) override;
    /** failCreate: nothing is made; failOpenOutput: the file is made but no stream comes. */
    std::unique_ptr<juce::OutputStream> createTemporary(const juce::File& target, juce::File& temporary) override;
    bool finishOutput(juce::OutputStream& stream, const juce::File& file, std::uint64_t expectedSize) override;
    bool deleteFile(const juce::File& file) override;
    bool replaceFile(const juce::File& source, const juce::File& target) override;

    /** Clears every fault and both counters. */
    void reset() { *this = QLFaultyFileSystem(); }

    // Faults (a negative number is off).
    bool failOpenInput = false;
    bool failCreate = false;
    bool failOpenOutput = false;
    bool failFinish = false;
    bool failDelete = false;
    bool failRename = false;
    /** The write call with this number (0 first) fails, writing nothing. */
    long failWriteCall = -1;
    /** Bytes that fit on the disk: the write that crosses it writes what fits and fails, and
        every later one fails. */
    long long diskBytes = -1;
    /** With diskBytes: the writes beyond it report success and lose their bytes, as buffered
        writes do until the flush. */
    bool diskFullIsSilent = false;
    /** The write call with this number throws Stopped, as if the process ended there. */
    long stopAtWrite = -1;

    // What passed.
    long writeCalls = 0;
    long long bytesWritten = 0;

private:
    class Stream;
};

}   // namespace quorlane
