#include "interface/QLXdgDesktopServices.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorlane {

namespace {

// The first executable "xdg-open" in an absolute folder of PATH; empty when there is none.
// Relative PATH entries are skipped: they would depend on the host's working folder.
std::string findOpener()
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return {};
    const std::string folders(path);
    std::size_t start = 0;
    while (start <= folders.size())
    {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && folder.front() == '/')
        {
            const std::string candidate = folder + "/xdg-open";
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

}   // namespace

QLXdgDesktopServices::QLXdgDesktopServices() = default;

QLXdgDesktopServices::~QLXdgDesktopServices()
{
    collectFinished();
}

bool QLXdgDesktopServices::openUrl(const juce::String& address)
{
    return isWebAddress(address) && launch(address);
}

bool QLXdgDesktopServices::openFile(const juce::File& file)
{
    // A juce::File always holds an absolute path, so the argument can never read as an option.
    return file != juce::File() && file.exists() && launch(file.getFullPathName());
}

bool QLXdgDesktopServices::revealFile(const juce::File& file)
{
    if (file == juce::File() || !file.exists())
        return false;
    return launch(file.isDirectory() ? file.getFullPathName() : file.getParentDirectory().getFullPathName());
}

bool QLXdgDesktopServices::launch(const juce::String& target)
{
    collectFinished();
    const std::string opener = findOpener();
    if (opener.empty() || target.isEmpty())
        return false;

    std::string argument = target.toStdString();
    char name[] = "xdg-open";
    char* argv[] = {name, argument.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    if (posix_spawnattr_init(&attributes) != 0)
    {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The host may block signals on its threads or ignore some: the opener starts with an empty
    // mask and default handlers, in a process group of its own (the host's terminal signals
    // are not its business).
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = 0;
    const int result = posix_spawn(&pid, opener.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        return false;
    started.push_back(pid);
    return true;
}

void QLXdgDesktopServices::collectFinished()
{
    std::erase_if(started, [](pid_t pid) {
        int status = 0;
        const pid_t answer = ::waitpid(pid, &status, WNOHANG);
        // Gone (collected now, or by someone else: ECHILD) or still running.
        return answer == pid || (answer < 0 && errno != EINTR);
    });
}

}   // namespace quorlane
