// Fuzz target "banklist": the bank list file as loadAll reads it (with nobody to answer the
// purge and repair questions, so the safe answers: nothing is purged or repaired). Whatever the
// input, the list holds no more banks than the file names, the list file is left as it was or
// becomes a good list, and that list loads again into the same banks with the same ids.

#include <cstddef>
#include <cstdint>

#include "core/QLRiffPacker.h"
#include "fuzz/QLFuzzSupport.h"
#include "fuzz/QLFuzzStorageSupport.h"
#include "storage/QLBankFileManager.h"

using namespace quorlane;

namespace {

const fuzz::ScratchFolder& scratch()
{
    static const fuzz::ScratchFolder folder;
    static const std::vector<juce::File> banks = fuzz::sharedBanks();   // the banks the seeds name
    (void) banks;
    return folder;
}

int bankEntries(const std::uint8_t* data, std::size_t size)
{
    const QLSmartPtr<QLRiffPacker> tree = fuzz::parseTree(data, size, 1);
    return tree && tree->getValid() ? tree->getTaggedChildCount(ql_fourcc("bank")) : 0;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const juce::File list = scratch().file("list.ql_bankmgr");
    list.getSiblingFile("list.ql_bankmgr_bak").deleteFile();
    fuzz::check(size == 0 ? (list.deleteFile() && list.create().wasOk()) : list.replaceWithData(data, size),
                "the input is written");

    QLBankFileManager manager;
    manager.setAutosavePath(list.getFullPathName());
    manager.loadAll();
    fuzz::check(manager.getFileCount() <= bankEntries(data, size), "no more banks than the file names");

    juce::MemoryBlock after;
    fuzz::check(list.loadFileAsData(after) || size == 0, "the list file is still there");
    const bool unchanged = after.getSize() == size && (size == 0 || after.matches(data, size));
    const QLSmartPtr<QLRiffPacker> written = fuzz::parseTree(static_cast<const std::uint8_t*>(after.getData()),
                                                             after.getSize(), 1);
    fuzz::check(unchanged || (written->getValid() && written->getId() == ql_fourcc("bmgr")),
                "a rewritten list file is a good list");

    QLBankFileManager again;
    again.setAutosavePath(list.getFullPathName());
    again.loadAll();
    fuzz::check(again.getFileCount() == manager.getFileCount(), "the list loads again into as many banks");
    for (int i = 0; i < again.getFileCount(); ++i)
        fuzz::check(again.getUniqueIdForBankAt(i).isEqualTo(manager.getUniqueIdForBankAt(i)), "ids stay");
    return 0;
}
