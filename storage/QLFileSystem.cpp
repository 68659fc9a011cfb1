#include "storage/QLFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "core/QLUtf8.h"

namespace quorlane {

namespace {

constexpr std::size_t kOutputBufferBytes = 0x8000;
/** Names tried before createTemporary gives up: only a folder full of planted names (or a
    broken random source) takes more than one. */
constexpr int kTemporaryAttempts = 16;
const char* const kTemporaryMarker = "_ql_tmp";

/** Syncs a folder, so that a rename inside it is on the disk. A failure is not reported: the
    rename itself has happened and the data are in place either way. */
void syncFolder(const juce::File& folder)
{
    const int fd = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

/** Reads a regular file through the descriptor it was checked on. */
class DescriptorInput final : public juce::InputStream
{
public:
    DescriptorInput(int descriptor, juce::int64 size) : fd(descriptor), length(size) {}
    ~DescriptorInput() override { ::close(fd); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override
    {
        position = std::max<juce::int64>(newPosition, 0);
        return true;
    }
    int read(void* dest, int bytes) override
    {
        if (bytes <= 0)
            return 0;
        for (;;)
        {
            const ssize_t got = ::pread(fd, dest, static_cast<std::size_t>(bytes), static_cast<off_t>(position));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return 0;
            position += got;
            return static_cast<int>(got);
        }
    }

private:
    int fd;
    juce::int64 length;
    juce::int64 position = 0;
};

/** Writes the temporary file through the descriptor it was created with, buffered; a failed
    write is remembered, so finishing reports it even when the write that failed was buffered. */
class TemporaryOutput final : public juce::OutputStream
{
public:
    explicit TemporaryOutput(int descriptor) : fd(descriptor) { buffer.reserve(kOutputBufferBytes); }
    ~TemporaryOutput() override
    {
        writeBuffer();
        ::close(fd);   // also drops the lock
    }

    void flush() override
    {
        if (writeBuffer() && ::fsync(fd) != 0)
            failed = true;
    }
    bool setPosition(juce::int64 newPosition) override
    {
        if (!writeBuffer() || newPosition < 0)
            return false;
        start = newPosition;
        return true;
    }
    juce::int64 getPosition() override { return start + static_cast<juce::int64>(buffer.size()); }
    bool write(const void* data, std::size_t bytes) override
    {
        if (failed)
            return false;
        if (buffer.size() + bytes > kOutputBufferBytes && !writeBuffer())
            return false;
        if (bytes >= kOutputBufferBytes)
            return writeAt(static_cast<const char*>(data), bytes);
        buffer.insert(buffer.end(), static_cast<const char*>(data), static_cast<const char*>(data) + bytes);
        return true;
    }

    /** Flushed, synced, nothing failed, and the file holds exactly size bytes. */
    bool finish(std::uint64_t size)
    {
        flush();
        struct stat info
        {};
        return !failed && ::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) == size;
    }

private:
    bool writeBuffer()
    {
        if (buffer.empty())
            return !failed;
        const bool ok = writeAt(buffer.data(), buffer.size());
        buffer.clear();
        return ok;
    }
    bool writeAt(const char* data, std::size_t bytes)
    {
        while (!failed && bytes > 0)
        {
            const ssize_t put = ::pwrite(fd, data, bytes, static_cast<off_t>(start));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                failed = true;
            else
            {
                data += put;
                bytes -= static_cast<std::size_t>(put);
                start += put;
            }
        }
        return !failed;
    }

    int fd;
    std::vector<char> buffer;
    juce::int64 start = 0;   // where the buffer's first byte goes
    bool failed = false;
};

bool isRegularFile(const juce::File& file)
{
    struct stat info
    {};
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}

/** Deletes the temporary files of target that are provably stale: no writer holds them (a
    writer locks its file for as long as it writes, and the lock dies with it) and nothing has
    written them for kLeftoverAgeSeconds. The lock alone does not prove it: a writer closes its
    temporary file, and so drops that lock, just before it renames it. Links and anything but
    regular files of that name are left alone. */
void removeLeftovers(const juce::File& target)
{
    const std::int64_t staleBefore = static_cast<std::int64_t>(::time(nullptr)) - QLFileSystem::kLeftoverAgeSeconds;
    if (!isRegularFile(target))
        return;   // a leftover might be the only copy
    const juce::String folder = target.getParentDirectory().getFullPathName();
    const std::string prefix = (target.getFileName() + kTemporaryMarker).toStdString();
    DIR* listing = ::opendir(folder.toRawUTF8());
    if (listing == nullptr)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing))
    {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const int fd = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info
        {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::int64_t>(info.st_mtime) < staleBefore
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            stale.emplace_back(entry->d_name);
        ::close(fd);
    }
    for (const std::string& name : stale)
        ::unlinkat(::dirfd(listing), name.c_str(), 0);
    ::closedir(listing);
}

}   // namespace

QLFileSystem::~QLFileSystem() = default;

std::unique_ptr<juce::InputStream> QLFileSystem::openInput(const juce::File& file)
{
    if (file == juce::File())
        return nullptr;
    // Non-blocking, so that opening a FIFO returns at once; the check on the descriptor
    // then refuses it (and anything else that is not a regular file).
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<DescriptorInput>(fd, static_cast<juce::int64>(info.st_size));
}

bool QLFileSystem::createFile(const juce::File& file)
{
    return file.create().wasOk() && file.existsAsFile();
}

std::unique_ptr<juce::OutputStream> QLFileSystem::openOutput(const juce::File& file)
{
    auto stream = std::make_unique<juce::FileOutputStream>(file, kOutputBufferBytes);
    if (stream->failedToOpen())
        return nullptr;
    // JUCE opens an existing file at its end, for appending.
    if (stream->getPosition() != 0 && (!stream->setPosition(0) || stream->truncate().failed()))
        return nullptr;
    return stream;
}

juce::File QLFileSystem::temporaryNameFor(const juce::File& target, int /*attempt*/)
{
    std::random_device source;
    const auto suffix = static_cast<juce::int64>(source() & 0xFFFFFFFFu);
    return juce::File(target.getFullPathName() + kTemporaryMarker + "."
                      + juce::String::toHexString(suffix).paddedLeft('0', 8));
}

std::unique_ptr<juce::OutputStream> QLFileSystem::createTemporary(const juce::File& file, juce::File& temporary)
{
    temporary = juce::File();
    if (file == juce::File())
        return nullptr;
    // Beside the file a link leads to: the rename that follows stays inside that folder.
    const juce::File target = resolveLinks(file);
    removeLeftovers(target);
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt)
    {
        const juce::File candidate = temporaryNameFor(target, attempt);
        const int fd = ::open(candidate.getFullPathName().toRawUTF8(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            // Held until the stream closes: a lock tells a later writer this file is in use.
            ::flock(fd, LOCK_EX | LOCK_NB);
            temporary = candidate;
            return std::make_unique<TemporaryOutput>(fd);
        }
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

bool QLFileSystem::finishOutput(juce::OutputStream& stream, const juce::File& file, std::uint64_t expectedSize)
{
    if (auto* temporary = dynamic_cast<TemporaryOutput*>(&stream))
        return temporary->finish(expectedSize);
    stream.flush();
    if (auto* fileStream = dynamic_cast<juce::FileOutputStream*>(&stream))
        if (fileStream->getStatus().failed())
            return false;
    const juce::int64 size = file.getSize();
    return size >= 0 && static_cast<std::uint64_t>(size) == expectedSize;
}

bool QLFileSystem::deleteFile(const juce::File& file)
{
    return file.deleteFile();
}

bool QLFileSystem::replaceFile(const juce::File& source, const juce::File& file)
{
    const juce::File target = resolveLinks(file);
    if (std::rename(source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;
    syncFolder(target.getParentDirectory());
    return true;
}

bool QLFileSystem::replaceWithData(const juce::File& file, const void* data, std::size_t size)
{
    juce::File temp;
    bool written = false;
    if (std::unique_ptr<juce::OutputStream> out = createTemporary(file, temp))
        written = (size == 0 || out->write(data, size)) && finishOutput(*out, temp, size);
    // The stream is closed here, before the rename. Until the rename the old file stays.
    if (!written || !replaceFile(temp, file))
    {
        if (temp != juce::File())
            deleteFile(temp);
        return false;
    }
    return true;
}

QLFileLock QLFileSystem::lockForChange(const juce::File& file)
{
    return QLFileLock(resolveLinks(file), QLFileLock::kWaitMs);
}

juce::File QLFileSystem::resolveLinks(const juce::File& file)
{
    std::string path = file.getFullPathName().toStdString();
    std::vector<char> text(PATH_MAX + 1);
    for (int links = 0; links <= kMaxLinks; ++links)
    {
        struct stat info
        {};
        if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return links == 0 ? file : juce::File(juce::String::fromUTF8(path.c_str()));
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        // A link that cannot be read, or leads to a name that is not well-formed text (which a
        // juce::File would hold as another name), leads nowhere a write may go.
        if (length <= 0 || static_cast<std::size_t>(length) >= text.size()
            || !ql_isWellFormedUtf8(text.data(), static_cast<std::size_t>(length)))
            return juce::File();
        const std::string target(text.data(), static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind('/');
        std::string joined = target.front() == '/' ? target : path.substr(0, slash + 1) + target;
        // The folder part is resolved by the system (its links and "..", in its order); the
        // name is kept, since it need not exist yet.
        const std::size_t last = joined.find_last_not_of('/');
        const std::size_t nameAt = last == std::string::npos ? 0 : joined.rfind('/', last) + 1;
        const std::string folder = nameAt <= 1 ? std::string("/") : joined.substr(0, nameAt - 1);
        const std::string name = joined.substr(nameAt, last == std::string::npos ? 0 : last + 1 - nameAt);
        char real[PATH_MAX];
        if (name.empty() || name == "." || name == ".." || ::realpath(folder.c_str(), real) == nullptr)
            path = joined;   // no file a write could make: the write fails there, the link stays
        else
            path = std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + name;
    }
    return juce::File();   // a loop, or links beyond the system's own limit
}

bool QLFileSystem::replaceWithDataLocked(const juce::File& file, const void* data, std::size_t size)
{
    const QLFileLock lock = lockForChange(file);
    return lock.isHeld() && replaceWithData(file, data, size);
}

bool QLFileSystem::makeFolder(const juce::File& folder)
{
    // One level at a time from the highest missing one down: a level another program made in
    // the meantime is there all the same, which is all that matters.
    std::vector<juce::File> missing;
    for (juce::File f = folder; !f.isDirectory(); f = f.getParentDirectory())
    {
        if (f.getParentDirectory() == f)
            return false;   // not even the root
        missing.push_back(f);
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level)
        if (::mkdir(level->getFullPathName().toRawUTF8(), 0777) != 0 && !level->isDirectory())
            return false;
    return true;
}

bool QLFileSystem::copyFile(const juce::File& source, const juce::File& target)
{
    std::unique_ptr<juce::InputStream> in = openInput(source);
    if (in == nullptr)
        return false;
    const juce::int64 length = in->getTotalLength();
    juce::File temp;
    bool written = false;
    if (length >= 0)
        if (std::unique_ptr<juce::OutputStream> out = createTemporary(target, temp))
            written = out->writeFromInputStream(*in, length) == length
                      && finishOutput(*out, temp, static_cast<std::uint64_t>(length));
    if (!written || !replaceFile(temp, target))
    {
        if (temp != juce::File())
            deleteFile(temp);
        return false;
    }
    return true;
}

QLFileSystem& QLFileSystem::getDefault()
{
    static QLFileSystem files;
    return files;
}

}   // namespace quorlane
