// Fuzz target "slot": the controller loads slot 0 of a bank file into its engine, as a double
// click in the librarian does. The input is the bank file; its checksum is made good first, so
// that mutations reach the slot's metadata and patch instead of all stopping at the checksum.
// It is the file of the controller's only bank (a damaged one is not repaired). Whatever the bytes: a
// load is accepted only from a slot that holds a patch image, the patch name is the slot
// metadata's name as shown (or "unnamed"), and every text the controller hands JUCE is
// well-formed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/QLFuzzControllerSupport.h"
#include "storage/QLBankFileManager.h"
#include "storage/QLFilePacker.h"
#include "storage/QLOutsideText.h"

using namespace quorlane;

namespace {

fuzz::ControllerRig& rig()
{
    static fuzz::ControllerRig instance([](const juce::File&) {});
    return instance;
}

/** The bank file the controller's list holds, listed once (as a new, empty bank): every input
    is written over it, and each load opens the file afresh, as when another program or another
    instance has changed it since. */
juce::File listedBank()
{
    static const juce::File file = [] {
        const juce::File bank = rig().scratch.file("slot.ql_bnbank");
        QLBankFileManager& banks = *rig().controller->getBankFileManager();
        fuzz::check(banks.insertFile(0, bank) && banks.getFileCount() == 1, "the bank is listed");
        return bank;
    }();
    return file;
}

}   // namespace

// The controller, its engine and its bank are set up before the first input, so that no
// input's time includes them.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    listedBank();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    LumivaneController& controller = *rig().controller;
    QLBankFileManager& banks = *controller.getBankFileManager();

    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.size() >= QLFilePacker::kHeaderBytes)
    {
        const std::uint32_t checksum = QLFilePacker::computeChecksum(bytes.data() + 4, bytes.size() - 4);
        std::memcpy(bytes.data(), &checksum, sizeof checksum);
    }
    fuzz::check(QLFileSystem::getDefault().replaceWithData(listedBank(), bytes.data(), bytes.size()), "the input is written");

    const juce::String before = controller.getPatchName();
    const bool loaded = controller.loadRendererPatchFrom(0, 0);
    const QLSmartPtr<QLMetaData> meta = banks.getPatchMetadataAtBank(0, 0);
    fuzz::check(!loaded || banks.getBankPatchDataAt(0, 0).getSize() > 8, "only a slot with a patch loads");
    if (loaded)
        fuzz::check(controller.getPatchName() == (meta && meta->getName() ? ql_textFromBytes(meta->getName()) : juce::String("unnamed")),
                    "the patch name is the slot's name as shown");
    else
        fuzz::check(controller.getPatchName() == before, "a load that fails keeps the name");
    fuzz::checkControllerTexts(controller);
    return 0;
}
