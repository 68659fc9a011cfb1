/*
 * Builds each fuzz target's starting inputs by running the system's own writers and capturing the
 * bytes they produce: the patch builder, the managers' getAllRiff, the bank and compartment file
 * writers, the settings store, the bank list and the XML writers. A static map ties each target
 * name to a maker function. seedTargets lists the map's keys, and seedsFor runs one maker per
 * call, so the seeds are rebuilt every time rather than cached. Several makers write into scratch
 * folders and read the files back with bytesOf. settingsFiles also redirects XDG_CONFIG_HOME while
 * it runs and restores it afterwards.
 */
#include "fuzz/QLFuzzSeeds.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "core/QLEventManager.h"
#include "fuzz/QLFuzzBankRecipes.h"
#include "fuzz/QLFuzzRecordSeeds.h"
#include "fuzz/QLFuzzStorageSupport.h"
#include "fuzz/QLFuzzSupport.h"
#include "network/QLChunkFields.h"
#include "network/QLMidiManager.h"
#include "network/QLParameterManager.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpInput.h"
#include "operators/QLOpMidiKeyIn.h"
#include "operators/QLOpNoise.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"
#include "operators/QLOpPassThrough.h"
#include "operators/QLOpProduct.h"
#include "operators/QLOpSum.h"
#include "operators/QLOperatorClasses.h"
#include "core/QLXml.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFile.h"
#include "storage/QLBankFileManager.h"
#include "storage/QLImageChunk.h"
#include "plugin/LumivaneStateRecord.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quorlane::fuzz {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every seed built from a chunk tree becomes bytes here, through QLPatchBuilder::pack.
Bytes packed(const QLSmartPtr<QLRiffPacker>& tree)
{
    return QLPatchBuilder::pack(tree);
}

/** Patches written by the voice's own writer: every operator class, routes, feedback, a
    variable map, names, and an expose request. */
std::vector<QLSmartPtr<QLRiffPacker>> patchTrees(const QLRenderEngineAttributes* engine)
{
    std::vector<QLSmartPtr<QLRiffPacker>> trees;
    {
        QLPatchBuilder b(engine);
        // add returns a node index, and connect, op and mapInput take that index later. This patch
        // feeds a constant 440 into the oscillator's frequency input and the oscillator into the
        // mono output.
        const int out = b.add(QLOpOutput::kClassId);
        const int osc = b.add(QLOpOscillator::kClassId);
        const int freq = b.add(QLOpConstantPcm::kClassId);
        b.op(freq).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, 440.0);
        b.connect(freq, 0, osc, QLOpOscillator::kInFrequency).connect(osc, 0, out, QLOpOutput::kInMono);
        // mapInput binds the oscillator's frequency input to variable 0, and variable() names that
        // same index, so the mapped input and its name refer to one slot.
        b.mapInput(osc, QLOpOscillator::kInFrequency, 0).variable(0, "Pitch", "tone pitch");
        trees.push_back(b.tree());
    }
    {
        QLPatchBuilder b(engine);
        const int out = b.add(QLOpOutput::kClassId);
        const int product = b.add(QLOpProduct::kClassId);
        const int osc = b.add(QLOpOscillator::kClassId);
        const int key = b.add(QLOpMidiKeyIn::kClassId);
        // The product gets two inputs before they are wired. Port 0 is then fed by the pitch
        // through the oscillator, and port 1 directly by the key operator's output 1.
        b.op(product).setPortCount(QLIODIR_INPUT, 2);
        b.connect(key, QLOpMidiKeyIn::kOutPitch, osc, QLOpOscillator::kInFrequency)
            .connect(osc, 0, product, 0)
            .connect(key, 1, product, 1)
            .connect(product, 0, out, QLOpOutput::kInMono);
        trees.push_back(b.tree());
    }
    {
        QLPatchBuilder b(engine);
        const int out = b.add(QLOpOutput::kClassId);
        const int sum = b.add(QLOpSum::kClassId);
        const int noise = b.add(QLOpNoise::kClassId);
        const int input = b.add(QLOpInput::kClassId);
        const int wire = b.add(QLOpPassThrough::kClassId);
        const int level = b.add(QLOpConstantPcm::kClassId);
        // The port counts are set before any connection uses port numbers beyond the defaults: the
        // sum's ports 0 to 2 and the output's group signal and group pan inputs.
        b.op(out).setPortCount(QLIODIR_INPUT, 9);
        b.op(sum).setPortCount(QLIODIR_INPUT, 3);
        b.connect(noise, 0, sum, 0).connect(input, 0, sum, 1).connect(wire, 0, sum, 2);
        b.connect(sum, 0, wire, 0);   // a feedback loop through the wire
        b.connect(level, 0, noise, QLOpNoise::kInDeviation).connect(sum, 0, out, QLOpOutput::kInGroupSignal);
        b.connect(level, 0, out, QLOpOutput::kInGroupPan);
        // This patch maps variable index 2, where the first patch mapped index 0.
        b.mapInput(out, QLOpOutput::kInGroupSignal, 2).variable(2, "Level", "group level");
        trees.push_back(b.tree());
    }
    {
        // One operator of every class, each one's first input fed by the one before.
        QLPatchBuilder b(engine);
        // out and previous stay -1 until the loop has seen an output-role node and a node with
        // outputs. forEach visits the classes in its own order, and the chain follows that order.
        int out = -1;
        int previous = -1;
        QLOperatorClasses::forEach([&](auto c) {
            const int node = b.add(decltype(c)::type::kClassId);
            // If more than one class has the output role, the last one visited becomes out.
            if (b.op(node).getRole() == QLOperatorRole::kOutput)
                out = node;
            // A node without inputs is not fed, and a node without outputs never becomes previous,
            // so the chain skips it. For example, classes A (outputs only), B (inputs and outputs)
            // and C (inputs only) give A to B to C, and B stays previous after C.
            if (previous >= 0 && b.op(node).getPortCount(QLIODIR_INPUT) > 0)
                b.connect(previous, 0, node, 0);
            if (b.op(node).getPortCount(QLIODIR_OUTPUT) > 0)
                previous = node;
        });
        // The last node with outputs feeds the output's mono input only when both an output-role
        // node and such a node were found.
        if (out >= 0 && previous >= 0)
            b.connect(previous, 0, out, QLOpOutput::kInMono);
        trees.push_back(b.tree());
    }
    {
        QLPatchBuilder b(engine);
        b.add(QLOpOutput::kClassId);
        // The expose request is appended to the built tree as a child chunk carrying the 4-byte
        // value 1.
        QLSmartPtr<QLRiffPacker> tree = b.tree();
        const std::int32_t one = 1;
        tree->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(QLPolyPatch::kChunkExposeParams, &one, sizeof one)));
        trees.push_back(tree);
    }
    return trees;
}

Bytes controlTable()
{
    // The control table is built by hand: a cmgr root with a version chunk, then six cval entries,
    // each with a cvid index and a valu double. Because k runs 0 to 5, the ids are 0, 3, ..., 15
    // and the values are 0, 0.125, ..., 0.625.
    QLSmartPtr<QLRiffPacker> root(new QLRiffPacker(ql_fourcc("cmgr")));
    root->addChild(ql_makeVersionChunk());
    for (std::int32_t k = 0; k < 6; ++k)
    {
        QLSmartPtr<QLRiffPacker> entry(new QLRiffPacker(ql_fourcc("cval")));
        const std::int32_t index = k * 3;
        const double value = 0.125 * k;
        entry->addChild(ql_makeLeafChunk(ql_fourcc("cvid"), &index, sizeof index));
        entry->addChild(ql_makeLeafChunk(ql_fourcc("valu"), &value, sizeof value));
        root->addChild(entry);
    }
    return packed(root);
}

Bytes midiMaps()
{
    QLPatchBuilderSettings settings;
    Root root;
    QLControlManager controls(&root, settings.get());
    // Ids 1 to 8 are requested before any mapping. The maps below use the id 1 + cc + channel,
    // which for channel 0 to 2 and cc 0 to 3 runs from 1 to 6, inside that set.
    controls.init(1, kControlCount);
    for (std::uint16_t id = 1; id <= 8; ++id)
        controls.getControl(id);
    QLMidiManager midi(nullptr, &controls);
    // This makes twelve controller maps: channels 0, 1 and 2, each with controllers 0, 7, 14 and
    // 21.
    for (std::int32_t channel = 0; channel < 3; ++channel)
        for (std::int32_t cc = 0; cc < 4; ++cc)
            midi.addMidiControlToValueId(channel, cc * 7, static_cast<std::uint16_t>(1 + cc + channel));
    // Two key ranges go to channels 0 and 9, each with the QLIRange values as written and its own
    // renderer handle value.
    midi.addMidiKeyRangeToRenderer(0, QLIRange{36, 24}, 0x1234);
    midi.addMidiKeyRangeToRenderer(9, QLIRange{0, 127}, 0x5678);
    return packed(midi.getAllRiff());
}

Bytes parameterMaps()
{
    QLPatchBuilderSettings settings;
    Root root;
    QLControlManager controls(&root, settings.get());
    controls.init(1, kControlCount);
    QLParameterManager parameters(nullptr, &controls);
    // Each parameter p from 0 to 7 is mapped twice, to value ids p+1 and p+40 (p=3 gives 4 and
    // 43), and is given the value 0.1*p.
    for (std::int32_t p = 0; p < 8; ++p)
    {
        parameters.addExternalParameterToValue(p, static_cast<std::uint16_t>(p + 1));
        parameters.addExternalParameterToValue(p, static_cast<std::uint16_t>(p + 40));
        parameters.setParameterValue(p, 0.1 * p);
    }
    return packed(parameters.getAllRiff());
}

Bytes fullPreset(bool withPatches)
{
    ManagerRig rig;
    std::int64_t handle = 0;
    {
        // Both renderers are added while the engine lock is held. Only the first renderer's handle
        // is kept; the second is there so that the preset holds two renderers.
        std::lock_guard<QLLocker> hold(rig.settings.get()->engineLock);
        handle = rig.manager.addRenderer(0, 2, true, 0, false);
        rig.manager.addRenderer(0, 1, true, 0, false);
    }
    if (withPatches)
    {
        // The first two patch trees are loaded into the kept renderer, with second arguments 0 and
        // 2.
        const std::vector<QLSmartPtr<QLRiffPacker>> trees = patchTrees(rig.settings.get());
        rig.manager.loadPatchData(handle, 0, QLSmartPtr<QLObject>(trees[0]));
        rig.manager.loadPatchData(handle, 2, QLSmartPtr<QLObject>(trees[1]));
    }
    rig.manager.setRendererMode(handle, QLRENDERMODE_POLY);
    return packed(rig.manager.getAllRiff());
}

/** Bank list files as the bank list writes them: both shared banks (one selected), a shared
    bank beside one whose file is missing, and the empty list. */
std::vector<Bytes> bankLists()
{
    const std::vector<juce::File> banks = sharedBanks();
    std::vector<Bytes> seeds;
    // Each listOf call uses a fresh manager on a new list file in its own scratch folder. It calls
    // loadAll first, inserts each file at the end of the list, selects a bank, saves, and turns
    // the saved bytes into a seed.
    auto listOf = [&seeds](const std::vector<juce::File>& files, int selected) {
        const ScratchFolder scratch;
        const juce::File list = scratch.file("list.ql_bankmgr");
        QLBankFileManager manager;
        manager.setAutosavePath(list.getFullPathName());
        manager.loadAll();
        for (const juce::File& file : files)
            manager.insertFile(manager.getFileCount(), file);
        manager.setSelectedBank(selected, 1, 0);
        manager.saveAll();
        juce::MemoryBlock bytes;
        list.loadFileAsData(bytes);
        const auto* begin = static_cast<const std::uint8_t*>(bytes.getData());
        seeds.push_back(Bytes(begin, begin + bytes.getSize()));
    };
    // This list holds both shared banks, with bank index 1 selected.
    listOf(banks, 1);
    // A bank that is added and then goes missing stays in the list that is written.
    const juce::File gone = bankFolder().getChildFile("gone.ql_bnbank");
    // This list holds the first shared bank beside the gone path, with selection 0.
    listOf({banks[0], gone}, 0);
    // The file is deleted only after the list is written, so the written list names a bank file
    // that no longer exists.
    gone.deleteFile();
    // The empty list: no files are inserted and the selection is 0.
    listOf({}, 0);
    return seeds;
}

/** Image chunks written from pictures: two opaque pixels, and a 5 x 3 picture with opaque,
    translucent and clear pixels. */
std::vector<Bytes> imageChunks()
{
    std::vector<Bytes> seeds;
    // The true argument clears the new image, so any pixel not set stays fully transparent.
    juce::Image small(juce::Image::ARGB, 2, 1, true);
    small.setPixelAt(0, 0, juce::Colours::red);
    small.setPixelAt(1, 0, juce::Colours::blue);
    seeds.push_back(packed(ql_riffFromImage(small)));
    juce::Image mixed(juce::Image::ARGB, 5, 3, true);
    // Each pixel's colour comes from its position: red 40*x, green 80*y, blue 200. Alpha is 0 in
    // column 0 and 255 - 60*y elsewhere, so row 0 is opaque, rows 1 and 2 have alpha 195 and 135,
    // and column 0 is clear.
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 3; ++y)
            mixed.setPixelAt(x, y, juce::Colour::fromRGBA(static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(80 * y), 200, static_cast<std::uint8_t>(x == 0 ? 0 : 255 - 60 * y)));
    seeds.push_back(packed(ql_riffFromImage(mixed)));
    return seeds;
}

/** The bytes of a file a writer made. */
Bytes bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    const auto* begin = static_cast<const std::uint8_t*>(bytes.getData());
    return Bytes(begin, begin + bytes.getSize());
}

// The metadata, compartment and bank seeds all reuse this record, which sets name, author,
// description, genre, tags 3 and 17, and the modification date.
QLSmartPtr<QLMetaData> namedRecord(const char* name, const char* author)
{
    QLSmartPtr<QLMetaData> record(new QLMetaData());
    record->setName(QLString(name));
    record->setAuthor(QLString(author));
    record->setDescription(QLString("a pad with a slow attack"));
    record->setGenre(QLString("ambient"));
    record->addTag(3);
    record->addTag(17);
    record->setLastModDate();
    return record;
}

/** Compartment files written by the compartment file's writer: empty, blocks and chunk trees
    under repeated keys, an empty compartment. */
std::vector<Bytes> compartmentFiles()
{
    const ScratchFolder scratch;
    const juce::File file = scratch.file("seed.cfile");
    std::vector<Bytes> seeds;
    // One packer writes the same file throughout, and each bytesOf call takes a copy of the file
    // at that moment. The seeds are the empty file, then the file with one abcd block, then the
    // file after a meta tree, a second 300-byte abcd block and an empty pdat block are added.
    QLFilePacker packer;
    packer.createFile(file, ql_fourcc("test"));
    seeds.push_back(bytesOf(file));
    packer.insertMemoryBlock(ql_fourcc("abcd"), 0, juce::MemoryBlock("abc", 3));
    seeds.push_back(bytesOf(file));
    packer.insertRiffPacker(ql_fourcc("meta"), 0, namedRecord("one", "me")->getRiff());
    // The second abcd block repeats the key of the first, with second argument 5.
    packer.insertMemoryBlock(ql_fourcc("abcd"), 5, juce::MemoryBlock(300, true));
    packer.insertMemoryBlock(ql_fourcc("pdat"), 0, juce::MemoryBlock());
    seeds.push_back(bytesOf(file));
    return seeds;
}

/** Bank files written by the bank writer: a new bank, one with names and patch data, and the
    damaged kinds repair meets (a slot missing, surplus compartments). */
std::vector<Bytes> bankFiles()
{
    const ScratchFolder scratch;
    const juce::File file = scratch.file("seed.ql_bnbank");
    std::vector<Bytes> seeds;
    {
        // The bank writer makes the first two seeds: a fresh bank, then the same bank with bank
        // metadata, slot 0 metadata and 64 zero bytes of patch data in slot 0.
        QLBankFile bank;
        bank.createFile(file);
        seeds.push_back(bytesOf(file));
        bank.setBankMetadata(namedRecord("Bank", "someone"));
        bank.setPatchMetadata(0, namedRecord("Slot zero", "someone"));
        bank.changeCompartment(QLBankFile::kKeyPatchData, 0, QL_COMPARTMENT_MEMORY_BLOCK, juce::MemoryBlock(64, true), 0);
        seeds.push_back(bytesOf(file));
    }
    {
        // Here the plain compartment packer reopens the bank file and edits compartments directly
        // rather than through the bank, to produce the damaged kinds named above.
        QLFilePacker raw;
        raw.loadFile(file, 1);
        raw.changeCompartment(QLBankFile::kKeyPatchData, 63, QL_COMPARTMENT_MEMORY_BLOCK, juce::MemoryBlock(), 0);
        seeds.push_back(bytesOf(file));
        raw.insertRiffPacker(QLBankFile::kKeyBankMetadata, 1, namedRecord("Spare", "")->getRiff());
        raw.insertMemoryBlock(QLBankFile::kKeyPatchData, 70, juce::MemoryBlock("extra", 5));
        seeds.push_back(bytesOf(file));
    }
    return seeds;
}

/** Bank files for the controller's slot load, written by the bank writer: slot 0 with plain
    names beyond ASCII, with names that are not well-formed, and a new bank without patches. */
std::vector<Bytes> slotBanks()
{
    const ScratchFolder scratch;
    const juce::File file = scratch.file("seed.ql_bnbank");
    QLPatchBuilderSettings settings;
    std::vector<Bytes> seeds;
    std::string error;
    // A bank whose write fails is skipped, so this maker can give fewer than three seeds. Every
    // write replaces the same file, which is read right after it is written.
    for (const QLBankWriter& bank : {plainNamesBank(settings.get()), illFormedNamesBank(settings.get())})
        if (bank.write(file, error))
            seeds.push_back(bytesOf(file));
    QLBankFile empty;
    empty.createFile(file);
    seeds.push_back(bytesOf(file));
    return seeds;
}

/** Host states naming the session's bank: its slot 0 (as the processor is given it, and as a
    JUCE host keeps it in its session), its empty slot 1, and a bank the list does not hold. */
std::vector<Bytes> hostStates()
{
    // record starts from the default record, sets only the bank id and the patch index, and
    // returns the raw block bytes as a seed.
    auto record = [](const std::uint8_t* bankId, int slot) {
        LumivaneStateBlock block = lumivaneDefaultRecord();
        std::memcpy(block.bankId, bankId, sizeof block.bankId);
        block.patchIndex = slot;
        const auto* begin = reinterpret_cast<const std::uint8_t*>(&block);
        return Bytes(begin, begin + sizeof block);
    };
    const Bytes slot0 = record(kSessionBankId, 0);
    juce::XmlElement state("VST3PluginState");
    // The second seed wraps slot 0's bytes as base64 text under an IComponent child of a
    // VST3PluginState element, and JUCE's copyXmlToBinary turns that XML into its binary form.
    state.createNewChildElement("IComponent")->addTextElement(juce::MemoryBlock(slot0.data(), slot0.size()).toBase64Encoding());
    juce::MemoryBlock kept;
    juce::AudioProcessor::copyXmlToBinary(state, kept);
    const auto* begin = static_cast<const std::uint8_t*>(kept.getData());
    // This is a 16-byte id with its first three bytes set and the rest zero.
    const std::uint8_t unknown[16] = {1, 2, 3};
    // The seeds come in this order: raw slot 0, the XML-wrapped slot 0, raw slot 1, and slot 0
    // under the other id.
    return {slot0, Bytes(begin, begin + kept.getSize()), record(kSessionBankId, 1), record(unknown, 0)};
}

/** Documents written by the XML writers, shaped as the preset list and the colour map. */
std::vector<Bytes> xmlDocuments()
{
    // element builds a tagged element and adds the attributes in the order given.
    auto element = [](const char* name, std::initializer_list<std::pair<const char*, const char*>> attributes) {
        QLSmartPtr<QLXmlElement> e(new QLXmlElement());
        e->setTag(name);
        for (const auto& [attribute, value] : attributes)
            e->addAttribute(attribute, value);
        return e;
    };
    // Text with null storage gives an empty seed, so the pointer is never read.
    auto bytesOfText = [](const QLSmartPtr<QLString>& text) {
        const auto* begin = reinterpret_cast<const std::uint8_t*>(text->getStorage());
        return text->getStorage() != nullptr ? Bytes(begin, begin + text->getLength()) : Bytes();
    };
    std::vector<Bytes> seeds;
    {
        QLSmartPtr<QLXmlElement> list = element("presets", {});
        // The last argument of addChildElement follows the nesting depth here: 0 for the
        // document's root, 1 for its children, 2 below them.
        list->addChildElement(element("preset_file", {{"path", "/home/u/Presets/Warm pad.ql_preset"}}), 1);
        // This path holds a quote, an ampersand and angle brackets, so the seed carries the
        // writer's handling of those characters.
        list->addChildElement(element("preset_file", {{"path", "/home/u/Presets/\"Quoted\" & <odd>.ql_preset"}}), 1);
        QLXmlElement document;
        document.addChildElement(list, 0);
        seeds.push_back(Bytes(reinterpret_cast<const std::uint8_t*>(document.getText()),
                              reinterpret_cast<const std::uint8_t*>(document.getText()) + document.getTextLength()));
    }
    {
        QLSmartPtr<QLXmlElement> root = element("look", {});
        QLSmartPtr<QLXmlElement> map = element("customized_color_map", {});
        map->addChildElement(element("custom_color", {{"color_id", "4"}, {"red", "255"}, {"green", "128"}, {"blue", "0"}, {"alpha", "255"}}), 2);
        map->addChildElement(element("custom_color", {{"color_id", "9"}, {"red", "0"}, {"green", "0"}, {"blue", "64"}, {"alpha", "200"}}), 2);
        root->addChildElement(map, 1);
        QLXmlElement document;
        document.addChildElement(root, 0);
        // The colour map's text is parsed back and written again with getFullStringDesc(1), so the
        // seed is the parser's rewriting of the text rather than the first writing.
        QLSmartPtr<QLXmlElement> parsed(new QLXmlElement(document.getText(), static_cast<std::size_t>(document.getTextLength())));
        seeds.push_back(bytesOfText(parsed->getFullStringDesc(1)));
    }
    return seeds;
}

/** Metadata records written by the record's writer: a default one, and one with every field. */
std::vector<Bytes> metadataRecords()
{
    // There are three records: a default one, a full one, and a full one passed through setLocked
    // with a text.
    QLSmartPtr<QLMetaData> locked = namedRecord("Locked", "owner");
    locked->setLocked(1, QLString("secret"));
    return {packed(QLMetaData().getRiff()), packed(namedRecord("Full", "author")->getRiff()), packed(locked->getRiff())};
}

/** Settings files written by the settings store: one key, and the keys the plug-in keeps. */
std::vector<Bytes> settingsFiles()
{
    const ScratchFolder scratch;
    // The old value is copied into a string first, because the pointer getenv returns may not stay
    // valid once setenv changes the variable. The variable then points into the scratch folder, so
    // the settings file is written there.
    const char* const previous = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("XDG_CONFIG_HOME", scratch.file("config").getFullPathName().toRawUTF8(), 1);
    std::vector<Bytes> seeds;
    {
        // props lives only inside this block, so it is destroyed before the variable is restored.
        QLAppPersistentProps props(kSettingsName, kSettingsName);
        props.setKeyBoolean(QLAppPersistentProps::kShowHelpButtons, false);
        // The first seed is taken after a single boolean key has been set.
        seeds.push_back(bytesOf(props.getSettingsFile()));
        // The second seed adds a non-ASCII UTF-8 path, an author, a whole preset list stored as
        // XML text, and a negative integer under its own key.
        props.setKeyString(QLAppPersistentProps::kDefaultBankFilePath, juce::String::fromUTF8("/home/u/B\xC3\xA4nke"));
        props.setKeyString(QLAppPersistentProps::kDefaultMetaAuthor, "someone");
        props.setKeyString(QLAppPersistentProps::kPresetsList, "<presets>\n\t<preset_file path=\"/p/a\">\n\t</preset_file>\n</presets>\n");
        props.setKeyInteger("count", -7);
        seeds.push_back(bytesOf(props.getSettingsFile()));
    }
    // If the variable was unset before, it is removed rather than set to an empty string.
    if (previous != nullptr)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    return seeds;
}

/** Selection files written by the bank list: a slot of the second bank, and no selection. */
std::vector<Bytes> selectionFiles()
{
    const std::vector<juce::File> banks = sharedBanks();
    const ScratchFolder scratch;
    QLBankFileManager manager;
    manager.setAutosavePath(scratch.file("list.ql_bankmgr").getFullPathName());
    manager.loadAll();
    for (const juce::File& bank : banks)
        manager.insertFile(manager.getFileCount(), bank);
    std::vector<Bytes> seeds;
    // The first seed selects with bank argument 1 and patch 5. clearGlobalSelect runs before bank
    // 0 and patch 0 are chosen for the second seed.
    manager.setSelectedBank(1, 1, 1);
    manager.setSelectedPatch(5, 1);
    seeds.push_back(bytesOf(manager.getSelectionFile()));
    manager.clearGlobalSelect();
    manager.setSelectedBank(0, 1, 1);
    manager.setSelectedPatch(0, 1);
    seeds.push_back(bytesOf(manager.getSelectionFile()));
    return seeds;
}

/** Host MIDI bytes: notes, running status, controllers, real-time bytes inside messages,
    system exclusive, stray data and status bytes. */
std::vector<Bytes> midiStreams()
{
    // Each inner list is one seed, used byte for byte.
    return {
        {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00},
        {0x90, 0x3C, 0x64, 0x3E, 0x64, 0x40, 0x00, 0x3C, 0x00},
        {0xB0, 0x07, 0x40, 0xB3, 0x00, 0x7F, 0xB0, 0x7B, 0x00},
        {0xB0, 0xF8, 0x07, 0x40, 0xFE, 0x91, 0x40, 0xFA, 0x7F},
        {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x90, 0x40, 0x50},
        {0x40, 0x50, 0x90, 0x80, 0x3C, 0xC0, 0x05, 0xE0, 0x00, 0x40, 0xD0, 0x20, 0xA0, 0x3C, 0x10},
        {0xF2, 0x10, 0x20, 0xF3, 0x01, 0xF1, 0x30, 0xF6, 0xFF},
    };
}

const std::map<std::string, std::function<std::vector<Bytes>()>>& seedMakers()
{
    // The map is a function-local static, built on the first call and shared after that. chunk
    // collects the patch trees, the control table, the MIDI maps and a full preset with patches,
    // so its seeds repeat those of patch, cmgr and midm and one of rndm.
    static const std::map<std::string, std::function<std::vector<Bytes>()>> makers = {
        {"chunk",
         [] {
             QLPatchBuilderSettings settings;
             std::vector<Bytes> seeds;
             for (const auto& tree : patchTrees(settings.get()))
                 seeds.push_back(packed(tree));
             seeds.push_back(controlTable());
             seeds.push_back(midiMaps());
             seeds.push_back(fullPreset(true));
             return seeds;
         }},
        {"patch",
         [] {
             QLPatchBuilderSettings settings;
             std::vector<Bytes> seeds;
             for (const auto& tree : patchTrees(settings.get()))
                 seeds.push_back(packed(tree));
             return seeds;
         }},
        {"cmgr", [] { return std::vector<Bytes>{controlTable()}; }},
        {"midm", [] { return std::vector<Bytes>{midiMaps()}; }},
        {"pmgr", [] { return std::vector<Bytes>{parameterMaps()}; }},
        {"midi", [] { return midiStreams(); }},
        {"rndm", [] { return std::vector<Bytes>{fullPreset(false), fullPreset(true)}; }},
        {"banklist", [] { return bankLists(); }},
        {"image", [] { return imageChunks(); }},
        {"cfile", [] { return compartmentFiles(); }},
        {"bank", [] { return bankFiles(); }},
        {"xml", [] { return xmlDocuments(); }},
        {"meta", [] { return metadataRecords(); }},
        {"settings", [] { return settingsFiles(); }},
        {"selection", [] { return selectionFiles(); }},
        {"state", [] { return stateRecords(); }},
        {"preset", [] { return presetFiles(); }},
        {"presetlist", [] { return presetLists(); }},
        {"colourmap", [] { return colourMaps(); }},
        {"slot", [] { return slotBanks(); }},
        {"hoststate", [] { return hostStates(); }},
    };
    return makers;
}

}   // namespace

std::vector<std::string> seedTargets()
{
    // The names come out in the map's key order, which is sorted.
    std::vector<std::string> names;
    for (const auto& [name, maker] : seedMakers())
        names.push_back(name);
    return names;
}

std::vector<std::vector<std::uint8_t>> seedsFor(const std::string& target)
{
    // Both calls return the same static map, so comparing with its end is valid. An unknown target
    // gives an empty list, which the replay driver and the seed writer both report as an error.
    const auto found = seedMakers().find(target);
    return found != seedMakers().end() ? found->second() : std::vector<Bytes>{};
}

}   // namespace quorlane::fuzz
