#pragma once
// What the storage benchmarks share: a scratch folder of the process's own, and the settings
// folder (XDG_CONFIG_HOME) pointed into it, so that no benchmark touches the user's files.

#include <cstdlib>

#include <juce_core/juce_core.h>

namespace quorlane::storage_bench {

/** The process's scratch folder under the system's temporary folder (a real disk, as a user's
    files are), made on first use and deleted when the program ends. XDG_CONFIG_HOME points into
    it from then on. */
inline const juce::File& scratchFolder()
{
    struct Folder
    {
        Folder()
            : root(juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getChildFile("ql_storage_bench_" + juce::String(juce::Time::currentTimeMillis())))
        {
            root.getChildFile("config").createDirectory();
            ::setenv("XDG_CONFIG_HOME", root.getChildFile("config").getFullPathName().toRawUTF8(), 1);
        }
        ~Folder() { root.deleteRecursively(); }
        juce::File root;
    };
    static const Folder folder;
    return folder.root;
}

}   // namespace quorlane::storage_bench
