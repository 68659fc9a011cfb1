#include "storage/QLFileLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorlane {

namespace {

/** The first pause between two tries, doubled up to the longest: a lock held for one small
    rewrite (a millisecond) is taken soon after it is let go, and a waiter wakes at most a few
    hundred times a second however long the other holds it. */
constexpr auto kFirstPause = std::chrono::microseconds(100);
constexpr auto kLongestPause = std::chrono::milliseconds(4);

/** The lock file opened for locking, or -1. flock works on a descriptor opened for reading, so
    a lock file that exists in a folder this user cannot write to still serves. */
int openLockFile(const juce::File& lockFile)
{
    const char* path = lockFile.getFullPathName().toRawUTF8();
    int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

}   // namespace

QLFileLock::QLFileLock(const juce::File& file, int waitMs)
{
    if (file == juce::File())
        return;
    const int fd = openLockFile(lockFileOf(file));
    if (fd < 0)
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    std::chrono::microseconds pause = kFirstPause;
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            descriptor = fd;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            break;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, until - now));
        pause = std::min<std::chrono::microseconds>(pause * 2, kLongestPause);
    }
    ::close(fd);
}

QLFileLock::~QLFileLock()
{
    release();
}

QLFileLock::QLFileLock(QLFileLock&& other) noexcept : descriptor(other.descriptor)
{
    other.descriptor = -1;
}

QLFileLock& QLFileLock::operator=(QLFileLock&& other) noexcept
{
    if (this != &other)
    {
        release();
        descriptor = other.descriptor;
        other.descriptor = -1;
    }
    return *this;
}

void QLFileLock::release() noexcept
{
    if (descriptor >= 0)
        ::close(descriptor);   // closing the only descriptor of the open file drops the lock
    descriptor = -1;
}

juce::File QLFileLock::lockFileOf(const juce::File& file)
{
    return file.getSiblingFile("." + file.getFileName() + ".lock");
}

}   // namespace quorlane
