#include "storage/QLFileSystem.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace quorlane {

namespace {

constexpr std::size_t kOutputBufferBytes = 0x8000;

/** Syncs a folder, so that a rename inside it is on the disk. A failure is not reported: the
    rename itself has happened and the data are in place either way. */
void syncFolder(const juce::File& folder)
{
    const int fd = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

QLFileSystem::~QLFileSystem() = default;

std::unique_ptr<juce::InputStream> QLFileSystem::openInput(const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (stream->failedToOpen())
        return nullptr;
    return stream;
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

bool QLFileSystem::finishOutput(juce::OutputStream& stream, const juce::File& file, std::uint64_t expectedSize)
{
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

bool QLFileSystem::replaceFile(const juce::File& source, const juce::File& target)
{
    if (std::rename(source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;
    syncFolder(target.getParentDirectory());
    return true;
}

bool QLFileSystem::replaceWithData(const juce::File& file, const void* data, std::size_t size)
{
    const juce::File temp(file.getFullPathName() + "_ql_tmp");
    deleteFile(temp);
    if (!createFile(temp))
        return false;
    bool written = false;
    if (std::unique_ptr<juce::OutputStream> out = openOutput(temp))
        written = (size == 0 || out->write(data, size)) && finishOutput(*out, temp, size);
    // The stream is closed here, before the rename. Until the rename the old file stays.
    if (!written || !replaceFile(temp, file))
    {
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

} // namespace quorlane
