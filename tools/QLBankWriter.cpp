#include "tools/QLBankWriter.h"

#include <algorithm>
#include <ostream>

#include "core/QLException.h"
#include "core/QLMetaData.h"
#include "core/QLString.h"
#include "storage/QLBankFile.h"
#include "storage/QLFileSystem.h"
#include "tools/QLDemoPatches.h"
#include "tools/QLPatchBuilder.h"

namespace quorlane {

namespace {

constexpr const char* kAuthor = "quorlane";

QLSmartPtr<QLMetaData> metadataFor(const std::string& name, const std::string& author, const std::string& description)
{
    QLSmartPtr<QLMetaData> metadata(new QLMetaData());
    metadata->setName(QLString(name.c_str()));
    metadata->setAuthor(QLString(author.c_str()));
    metadata->setDescription(QLString(description.c_str()));
    metadata->setLastModDate();
    return metadata;
}

} // namespace

QLBankWriter::QLBankWriter(std::string name, std::string writtenBy)
    : bankName(std::move(name)), author(std::move(writtenBy))
{
}

bool QLBankWriter::addSlot(int index, std::string name, std::string description, QLSmartPtr<QLRiffPacker> patch)
{
    const bool taken = std::any_of(slots.begin(), slots.end(), [index](const Slot& s) { return s.index == index; });
    if (index < 0 || index >= QLBankFile::kPatchCount || taken || !patch)
        return false;
    slots.push_back(Slot{index, std::move(name), std::move(description), std::move(patch)});
    return true;
}

juce::MemoryBlock QLBankWriter::slotData(const QLSmartPtr<QLRiffPacker>& patch)
{
    juce::MemoryBlock description(patch->getPackedByteCount(), true);
    patch->packToAddress(description.getData(), 1);
    QLSmartPtr<QLRiffPacker> root(new QLRiffPacker(kSlotDataRoot));
    root->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(kSlotPatchDescription, description.getData(),
                                                             static_cast<std::uint32_t>(description.getSize()))));
    return QLFilePacker::packRiff(root);
}

bool QLBankWriter::write(const juce::File& file, std::string& error) const
{
    // The bank is built beside the file under another name and renamed into place once whole.
    const juce::File building(file.getFullPathName() + "_ql_writing");
    try
    {
        QLBankFile bank;
        bank.createFile(building);
        if (!bank.setBankMetadata(metadataFor(bankName, author, "")))
            throw QLException(QLERROR_BAD_DATA, "the bank's metadata could not be written");
        for (const Slot& slot : slots)
        {
            if (bank.changeCompartment(QLBankFile::kKeyPatchData, slot.index, QL_COMPARTMENT_RIFF, slotData(slot.patch),
                                       0) != QLRESULT_OK
                || !bank.setPatchMetadata(slot.index, metadataFor(slot.name, author, slot.description)))
                throw QLException(QLERROR_BAD_DATA, "a slot could not be written");
        }
        bank.unloadFile();
        if (!QLFileSystem::getDefault().replaceFile(building, file))
            throw QLException(QLERROR_BAD_DATA, "the bank could not be moved into place");
    }
    catch (const QLException& e)
    {
        QLFileSystem::getDefault().deleteFile(building);
        error = e.getMessageText();
        return false;
    }
    return true;
}

QLBankWriter QLBankWriter::demoBank(const QLRenderEngineAttributes* engine)
{
    QLBankWriter bank("Demo", kAuthor);
    bank.addSlot(0, "Oscillator", "A sine at 220 Hz, sounding as soon as it is loaded.", QLDemoPatches::oscillator(engine));
    bank.addSlot(1, "MIDI Key Voice", "A sine played from MIDI keys through a low-pass filter, shaped by an envelope that starts with the key and releases with it.",
                 QLDemoPatches::midiKeyVoice(engine));
    return bank;
}

int QLBankWriter::runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const std::string program = args.empty() ? "ql_bank_writer" : args[0];
    if (args.size() < 2 || args.size() > 3 || args[1].empty() || args[1][0] == '-')
    {
        err << "usage: " << program << " BANK_FILE [BANK_NAME]\n"
            << "Writes the demo bank (slot 0 an oscillator, slot 1 a MIDI-key voice) to BANK_FILE\n"
            << "(conventionally *.ql_bnbank), named BANK_NAME (default \"Demo\").\n";
        return 1;
    }
    QLPatchBuilderSettings settings;
    QLBankWriter bank = demoBank(settings.get());
    if (args.size() == 3)
        bank.bankName = args[2];

    // A relative path is taken from the current folder, as any command-line tool takes it.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(args[1].c_str()));
    std::string error;
    if (!bank.write(file, error))
    {
        err << program << ": could not write " << file.getFullPathName() << ": " << error << "\n";
        return 2;
    }
    out << "wrote " << file.getFullPathName() << " (" << bank.slots.size() << " patches)\n";
    return 0;
}

} // namespace quorlane
