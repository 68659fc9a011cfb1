// Fuzz target "selection": the selection file beside the bank list, naming the bank and slot
// the plug-in plays. Whatever the bytes, the selection read is none (-1, -1) or a bank of the
// list and a slot of a bank.

#include <cstddef>
#include <cstdint>

#include "fuzz/QLFuzzStorageSupport.h"
#include "fuzz/QLFuzzCheck.h"
#include "storage/QLBankFileManager.h"

using namespace quorlane;

namespace {

/** A bank list of the two shared banks, loaded once. */
QLBankFileManager& manager()
{
    static const fuzz::ScratchFolder folder;
    static QLBankFileManager list;
    static const bool loaded = [] {
        list.setAutosavePath(folder.file("list.ql_bankmgr").getFullPathName());
        list.loadAll();
        for (const juce::File& bank : fuzz::sharedBanks())
            list.insertFile(list.getFileCount(), bank);
        return true;
    }();
    (void) loaded;
    return list;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QLBankFileManager& list = manager();
    fuzz::check(QLFileSystem::getDefault().replaceWithData(list.getSelectionFile(), data, size), "the input is written");
    int bank = 0;
    int slot = 0;
    const int result = list.getGlobalPatchSelected(&bank, &slot);
    if (result == QLRESULT_OK)
        fuzz::check(bank >= -1 && bank < list.getFileCount() && slot >= -1 && slot < list.getPatchCount(),
                    "a selection names a bank of the list and a slot");
    else
        fuzz::check(bank == -1 && slot == -1, "no selection is -1, -1");
    return 0;
}
