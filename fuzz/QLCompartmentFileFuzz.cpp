// Fuzz target "cfile": a compartment file read from a real file, as a bank or the bank list's
// banks are read. Whatever the bytes, loading answers a result code, every compartment the
// table lists reads back inside the file, and a file that loads can be changed: the rewrite
// loads again with its checksum, holds the new compartment, and keeps every other one byte for
// byte.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/QLException.h"
#include "fuzz/QLFuzzStorageSupport.h"
#include "fuzz/QLFuzzCheck.h"
#include "storage/QLFilePacker.h"

using namespace quorlane;

namespace {

const fuzz::ScratchFolder& scratch()
{
    static const fuzz::ScratchFolder folder;
    return folder;
}

/** Every compartment of every key the table names, in table order of keys. */
std::vector<juce::MemoryBlock> readAll(QLFilePacker& packer, const std::vector<std::uint32_t>& keys)
{
    std::vector<juce::MemoryBlock> blocks;
    for (const std::uint32_t key : keys)
    {
        int count = 0;
        packer.getCompartmentCount(key, count);
        for (int i = 0; i < count; ++i)
        {
            juce::MemoryBlock block;
            packer.getCompartmentAsBlock(key, i, block);
            blocks.push_back(block);
        }
    }
    return blocks;
}

/** Same bytes (JUCE's comparison hands null to memcmp for two empty blocks). */
bool same(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp(a.getData(), b.getData(), a.getSize()) == 0);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const juce::File file = scratch().file("fuzzed.cfile");
    fuzz::check(QLFileSystem::getDefault().replaceWithData(file, data, size), "the input is written");

    std::uint32_t magic = 0;
    if (size >= 8)
        std::memcpy(&magic, data + 4, sizeof magic);
    for (const std::uint8_t verify : {std::uint8_t{0}, std::uint8_t{1}})
    {
        QLFilePacker packer;
        const std::int32_t loaded = packer.loadFile(file, verify);
        fuzz::check(loaded == QLRESULT_OK || loaded == QLRESULT_BAD_DATA, "a file that exists loads or is bad data");
        if (loaded != QLRESULT_OK)
        {
            fuzz::check(packer.getLoadedFile() == juce::File(), "nothing stays loaded after a failure");
            continue;
        }
        fuzz::check(packer.getMagicNumber() == magic, "the magic is the header's");

        // The keys of the seeds' tables (mutations keep them or make other keys, not read).
        std::vector<std::uint32_t> keys = {ql_fourcc("abcd"), ql_fourcc("meta"), ql_fourcc("pmta"),
                                           ql_fourcc("pdat"), ql_fourcc("xmet"), ql_fourcc("xpdt")};
        std::vector<juce::MemoryBlock> before;
        try
        {
            before = readAll(packer, keys);
        }
        catch (const QLException&)
        {
            fuzz::check(false, "a loaded file's compartments read");
        }
        if (verify == 0)
            continue;

        // A change of a loaded, verified file: insert at the front of 'abcd'.
        const juce::MemoryBlock fresh("fuzz", 4);
        if (packer.insertMemoryBlock(ql_fourcc("abcd"), 0, fresh) != QLRESULT_OK)
            continue;   // the change would break the limits: the file stays as it was
        QLFilePacker again;
        fuzz::check(again.loadFile(file, 1) == QLRESULT_OK, "a rewritten file loads with its checksum");
        juce::MemoryBlock first;
        fuzz::check(again.getCompartmentAsBlock(ql_fourcc("abcd"), 0, first) == QLRESULT_OK && same(first, fresh),
                    "the new compartment is there");
        std::vector<juce::MemoryBlock> after = readAll(again, keys);
        // The new block is the first 'abcd'; without it the rest is as before.
        std::size_t abcdCount = 0;
        {
            int n = 0;
            again.getCompartmentCount(ql_fourcc("abcd"), n);
            abcdCount = static_cast<std::size_t>(n);
        }
        fuzz::check(abcdCount >= 1 && after.size() == before.size() + 1, "one compartment more");
        after.erase(after.begin());
        for (std::size_t k = 0; k < before.size(); ++k)
            fuzz::check(same(after[k], before[k]), "every other compartment is kept byte for byte");
    }
    return 0;
}
