// Fuzz target "preset": a preset file, from a real file, read as a chosen preset is read (at most
// the record's 320 bytes, whatever the file's size) and made safe as the controller applies it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "fuzz/QLFuzzRecordSupport.h"
#include "fuzz/QLFuzzStorageSupport.h"
#include "storage/QLFileSystem.h"

using namespace quorlane;

namespace {

/** Puts the bytes in the file with plain calls: the reading is under test, and a rewrite through
    a temporary file and a sync at every run would make the run a file-system benchmark. */
bool put(const juce::File& file, const std::uint8_t* data, std::size_t size)
{
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < size)
    {
        const ::ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == size;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz::ScratchFolder folder;
    const juce::File file = folder.file("chosen.lumi_preset");
    fuzz::check(put(file, data, size), "the input is written");

    const juce::MemoryBlock block = lumivaneReadPresetFile(QLFileSystem::getDefault(), file);
    const std::size_t expected = size < sizeof(LumivaneStateBlock) ? size : sizeof(LumivaneStateBlock);
    fuzz::check(block.getSize() == expected, "the file's first 320 bytes are read, no more");
    fuzz::check(expected == 0 || std::memcmp(block.getData(), data, expected) == 0, "the bytes read are the file's");
    fuzz::checkRecordRead(static_cast<const std::uint8_t*>(block.getData()), block.getSize());
    return 0;
}
