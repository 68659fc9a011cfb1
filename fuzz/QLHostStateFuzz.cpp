// Fuzz target "hoststate": a state a host restores, applied to the controller, whose bank list
// holds a bank of names that are not well-formed UTF-8 under the id a kept session names. The
// input is the block the processor is given, or the block as a JUCE host keeps it in its
// session ("VC2!", the length, and XML whose IComponent element holds the block in base64),
// decoded as that host does. Whatever the bytes: every text the controller hands JUCE
// afterwards is well-formed, and a state that loads the session's slot 0 shows its name
// as the slot's name with each ill-formed part replaced.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

#include "core/QLRiffPacker.h"
#include "core/QLString.h"
#include "core/QLUniqueId.h"
#include "fuzz/QLFuzzBankRecipes.h"
#include "fuzz/QLFuzzControllerSupport.h"
#include "storage/QLBankFileManager.h"
#include "storage/QLOutsideText.h"

using namespace quorlane;

namespace {

constexpr std::uint32_t kHostMagic = 0x21324356;   // "VC2!" read as a little-endian int

/** Writes the session's bank into the folder and a bank list that names it under the session's
    id, before the controller reads the list. */
void writeSessionBank(const juce::File& settingsFolder)
{
    settingsFolder.createDirectory();
    const juce::File bankFile = settingsFolder.getChildFile("session.ql_bnbank");
    QLPatchBuilderSettings settings;
    std::string error;
    fuzz::check(fuzz::illFormedNamesBank(settings.get()).write(bankFile, error), "the session's bank is written");

    QLUniqueId id;
    std::memcpy(&id, fuzz::kSessionBankId, sizeof id);
    QLSmartPtr<QLRiffPacker> entry(new QLRiffPacker(ql_fourcc("bank")));
    entry->addChild(id.getRiff(ql_fourcc("uuid")));
    entry->addChild(QLString(bankFile.getFullPathName().toRawUTF8()).getRiff(ql_fourcc("path")));
    const std::uint8_t selected = 0;
    entry->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("selc"), &selected, 1)));
    QLRiffPacker list(ql_fourcc("bmgr"));
    list.addChild(entry);
    std::string bytes(list.getPackedByteCount(), '\0');
    list.packToAddress(bytes.data(), 1);
    fuzz::check(QLFileSystem::getDefault().replaceWithData(settingsFolder.getChildFile(LumivaneController::kBankListFileName),
                                                           bytes.data(), bytes.size()),
                "the bank list is written");
}

fuzz::ControllerRig& rig()
{
    static fuzz::ControllerRig instance(writeSessionBank);
    return instance;
}

/** The block a JUCE host hands the processor from what it kept in its session ("VC2!", the
    length of the XML text, the text, whose IComponent element holds the block in JUCE's base64),
    or the bytes themselves when they are not in that framing. The element is found by its tags
    rather than by an XML parser: the host's parser is not under test. */
juce::MemoryBlock blockOf(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t magic = 0;
    if (size >= 4)
        std::memcpy(&magic, data, 4);
    if (size < 8 || magic != kHostMagic)
        return juce::MemoryBlock(data, size);
    std::int32_t length = 0;
    std::memcpy(&length, data + 4, 4);
    if (length <= 0)
        return {};
    const juce::String text = ql_textFromBytes(reinterpret_cast<const char*>(data) + 8,
                                               std::min(size - 8, static_cast<std::size_t>(length)));
    const juce::String inner = text.fromFirstOccurrenceOf("<IComponent>", false, false).upToFirstOccurrenceOf("</IComponent>", false, false);
    // The text says how many bytes it holds; a host would allocate whatever it says, which the
    // harness bounds by what the text can hold (six bits a character).
    const int declared = inner.upToFirstOccurrenceOf(".", false, false).getIntValue();
    if (declared < 0 || declared > inner.length())
        return {};
    juce::MemoryBlock block;
    block.fromBase64Encoding(inner);
    return block;
}

}   // namespace

// The controller, its engine and its bank are set up before the first input, so that no
// input's time includes them.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const juce::MemoryBlock block = blockOf(data, size);
    LumivaneController& controller = *rig().controller;
    controller.setStateInfo(block);

    const LumivaneStateBlock record = controller.getStateBlockCopy();
    if (std::memcmp(record.bankId, fuzz::kSessionBankId, sizeof record.bankId) == 0 && record.patchIndex == 0
        && controller.getPatchName().isNotEmpty())
    {
        const QLSmartPtr<QLMetaData> meta = controller.getBankFileManager()->getPatchMetadataAtBank(0, 0);
        fuzz::check(meta && controller.getPatchName() == ql_textFromBytes(meta->getName()),
                    "the session's slot shows its name with the ill-formed parts replaced");
    }
    fuzz::checkControllerTexts(controller);
    return 0;
}
