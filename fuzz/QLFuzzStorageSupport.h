#pragma once
// What the storage fuzz targets and their seeds share: two bank files in a fixed folder, so
// that a seed list written by one process names banks another process can open, a scratch
// folder of the process's own for the list file a target writes, and the promise every text
// handed to JUCE keeps.

#include <cstring>
#include <vector>

#include <juce_core/juce_core.h>

#include "core/QLMetaData.h"
#include "core/QLString.h"
#include "core/QLUtf8.h"
#include "fuzz/QLFuzzCheck.h"
#include "storage/QLBankFile.h"

namespace quorlane::fuzz {

/** The folder and application name of the settings store the settings target and its seeds use. */
inline constexpr const char* kSettingsName = "LumivaneFuzz";

/** A text handed to JUCE: well-formed UTF-8, which JUCE's own copy (the decoder that sizes the
    buffer, then the raw copy) reproduces byte for byte. */
inline void checkJuceText(const juce::String& text, const char* what)
{
    const char* bytes = text.toRawUTF8();
    const std::size_t length = std::strlen(bytes);
    check(ql_isWellFormedUtf8(bytes, length), what);
    const juce::String copy(juce::CharPointer_UTF8(text.toRawUTF8()));
    check(copy.getNumBytesAsUTF8() == length && copy == text, what);
}

/** The folder of the shared banks, under the system's temporary folder. */
inline juce::File bankFolder()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("ql_fuzz_banks");
}

/** The two shared banks, "alpha" and "beta", made when missing or not loadable; the targets
    only read them. Allocates. */
inline std::vector<juce::File> sharedBanks()
{
    std::vector<juce::File> files;
    for (const char* name : {"alpha", "beta"})
    {
        const juce::File file = bankFolder().getChildFile(juce::String(name) + ".ql_bnbank");
        QLBankFile bank;
        if (bank.loadFile(file, 1) != QLRESULT_OK)
        {
            bankFolder().createDirectory();
            bank.createFile(file);
            QLSmartPtr<QLMetaData> metadata(new QLMetaData());
            metadata->setName(QLString(name));
            bank.setBankMetadata(metadata);
        }
        files.push_back(file);
    }
    return files;
}

/** Where scratch folders go: the memory file system when there is one (every rewrite syncs
    its file to the disk, and a target rewrites files at every run), else the temporary folder. */
inline juce::File scratchParent()
{
    const juce::File shm("/dev/shm");
    return shm.isDirectory() && shm.hasWriteAccess() ? shm : juce::File::getSpecialLocation(juce::File::tempDirectory);
}

/** A folder of this process's own for a list file, deleted with everything in it when the
    object dies. */
class ScratchFolder
{
public:
    ScratchFolder()
        : root(scratchParent().getChildFile("ql_fuzz_list_" + juce::String(juce::Time::currentTimeMillis()) + "_"
                                            + juce::String(juce::Random::getSystemRandom().nextInt64())))
    {
        root.createDirectory();
    }
    ~ScratchFolder() { root.deleteRecursively(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    juce::File file(const char* name) const { return root.getChildFile(name); }

private:
    juce::File root;
};

}   // namespace quorlane::fuzz
