// Two programs on one settings folder, as the Standalone program and a host (or two hosts) run
// on one ~/.config: each writes the same kind of file at the same time through the product's own
// code (ql_two_program_writer, started twice). Every write that was answered as done must hold
// at the end, whatever the other program wrote meanwhile, and no write may be refused because of
// the other program. The writers run instrumented in the sanitizer builds too.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/QLMetaData.h"
#include "plugin/LumivaneController.h"
#include "plugin/LumivanePresetList.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFile.h"
#include "storage/QLBankFileManager.h"
#include "tests/storage/QLStorageTestSupport.h"

extern char** environ;

namespace quorlane::test {
namespace lumivane_two_programs_test {

// The writers' own run time is short; an instrumented build starts them much more slowly.
constexpr int kWriterTimeoutMs = 300000;

struct TwoProgramCase
{
    const char* mode;
    int writes;   // per program
};

void PrintTo(const TwoProgramCase& c, std::ostream* out)
{
    *out << c.mode << ", " << c.writes << " writes each";
}

const TwoProgramCase kCases[] = {
    {"settings", 120},
    {"presets", 30},
    {"banklist", 20},
    {"bankfile", 64},
};

/** One answer a writer was given: the operation, whether it was done, and what it names. */
struct Answer
{
    std::string operation;
    bool done = false;
    std::string item;
    std::string value;
};

/** Starts the writer; -1 when it could not be started. */
pid_t startWriter(const juce::File& config, const char* mode, const char* tag, int writes, const juce::File& answers)
{
    std::vector<std::string> args = {QL_TWO_PROGRAM_WRITER, config.getFullPathName().toStdString(), mode, tag,
                                     std::to_string(writes), answers.getFullPathName().toStdString()};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawn(&pid, QL_TWO_PROGRAM_WRITER, nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

/** The writer's exit code; -1 (after ending it) when it ran past the time limit or crashed. */
int waitForWriter(pid_t pid)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriterTimeoutMs);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > until)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<Answer> readAnswers(const juce::File& file)
{
    std::vector<Answer> answers;
    std::ifstream in(file.getFullPathName().toStdString());
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        Answer a;
        int done = 0;
        fields >> a.operation >> done >> a.item >> a.value;
        a.done = done != 0;
        answers.push_back(a);
    }
    return answers;
}

class TwoProgramsTest : public ::testing::TestWithParam<TwoProgramCase>
{
protected:
    /** Runs both writers to their end and collects their answers (both programs' together). */
    void runWriters()
    {
        const TwoProgramCase& c = GetParam();
        const juce::File answersA = scratch.folder().getSiblingFile(scratch.folder().getFileName() + "-a.txt");
        const juce::File answersB = scratch.folder().getSiblingFile(scratch.folder().getFileName() + "-b.txt");
        const pid_t a = startWriter(config(), c.mode, "a", c.writes, answersA);
        const pid_t b = startWriter(config(), c.mode, "b", c.writes, answersB);
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        EXPECT_EQ(waitForWriter(a), 0);
        EXPECT_EQ(waitForWriter(b), 0);
        for (const juce::File& f : {answersA, answersB})
        {
            for (const Answer& answer : readAnswers(f))
                answers.push_back(answer);
            f.deleteFile();
        }
        ASSERT_FALSE(answers.empty()) << "the writers answered nothing";
    }

    juce::File config() const { return scratch.folder(); }

    /** Answers that were refused. */
    int refused() const
    {
        int count = 0;
        for (const Answer& a : answers)
            count += a.done ? 0 : 1;
        return count;
    }

    /** For each item, its last answer that was done (in each writer's own order; the items of
        the two writers differ). */
    std::map<std::string, Answer> lastDone() const
    {
        std::map<std::string, Answer> last;
        for (const Answer& a : answers)
            if (a.done)
                last[a.item] = a;
        return last;
    }

    QLScratchFolder scratch;
    std::vector<Answer> answers;
};

TEST_P(TwoProgramsTest, EveryAnsweredWriteHoldsAndNoneIsRefusedForTheOther)
{
    const std::string mode = GetParam().mode;
    const juce::File sharedBank = config().getChildFile("shared.ql_bnbank");
    if (mode == "bankfile")
    {
        QLBankFile bank;
        ASSERT_EQ(bank.createFile(sharedBank), 1);
    }
    runWriters();
    EXPECT_EQ(refused(), 0) << "of " << answers.size() << " writes";

    // What the user's files say at the end, read by the product's own readers.
    int lost = 0;
    std::ostringstream lostItems;
    auto expectHeld = [&](bool held, const std::string& item) {
        if (!held)
        {
            ++lost;
            if (lost <= 5)
                lostItems << ' ' << item;
        }
    };
    const std::map<std::string, Answer> last = lastDone();
    if (mode == "settings")
    {
        const QLScopedEnv home("XDG_CONFIG_HOME", config().getFullPathName().toStdString());
        QLAppPersistentProps store(LumivaneController::kSettingsName, LumivaneController::kSettingsName);
        for (const auto& [key, answer] : last)
            expectHeld(store.getStringForKey(key).toStdString() == answer.value, key);
    }
    else if (mode == "presets")
    {
        const QLScopedEnv home("XDG_CONFIG_HOME", config().getFullPathName().toStdString());
        QLAppPersistentProps store(LumivaneController::kSettingsName, LumivaneController::kSettingsName);
        std::vector<juce::File> listed;
        lumivaneReadPresetList(
            store.getStringForKey(QLAppPersistentProps::kPresetsList),
            [](const juce::File& f) { return f.existsAsFile(); }, listed);
        std::set<std::string> names;
        for (const juce::File& f : listed)
            if (f.getSize() == static_cast<juce::int64>(sizeof(LumivaneStateBlock)))
                names.insert(f.getFileNameWithoutExtension().toStdString());
        for (const auto& [name, answer] : last)
            expectHeld(names.count(name) == 1, name);
    }
    else if (mode == "banklist")
    {
        QLBankFileManager list;
        list.setAutosavePath(config().getChildFile("banks.ql_bankmgr").getFullPathName());
        list.loadAll();
        std::set<std::string> listed;
        for (int i = 0; i < list.getFileCount(); ++i)
            listed.insert(list.getFile(i).getFullPathName().toStdString());
        for (const auto& [path, answer] : last)
            expectHeld((listed.count(path) == 1) == (answer.operation == "insert"), answer.operation + ' ' + path);
    }
    else if (mode == "bankfile")
    {
        QLBankFile bank;
        ASSERT_EQ(bank.loadFile(sharedBank, 1), 1) << "the bank file is damaged";
        for (const auto& [slot, answer] : last)
        {
            const QLSmartPtr<QLString> name = bank.getPatchMetadata(std::stoi(slot))->getName();
            expectHeld(name && std::string(name->getStorage(), static_cast<std::size_t>(name->getLength())) == answer.value,
                       "slot " + slot);
        }
    }
    EXPECT_EQ(lost, 0) << "of " << last.size() << " items, these did not hold:" << lostItems.str();
}

INSTANTIATE_TEST_SUITE_P(Files, TwoProgramsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.mode); });

}   // namespace lumivane_two_programs_test
}   // namespace quorlane::test
