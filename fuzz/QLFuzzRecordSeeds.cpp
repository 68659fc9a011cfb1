/*
 * Builds seed inputs for the record targets with the plug-in's own writers. State records and
 * preset files are raw byte copies of a LumivaneStateBlock. Preset lists are the UTF-8 text of
 * lumivanePresetListText, and the colour map is the XML writer's text of a map element.
 * sessionRecord starts from the default record and sets the bank id, patch, compressor, volume,
 * knob, MIDI map, visualiser and preset fields to fixed values.
 */
#include "fuzz/QLFuzzRecordSeeds.h"

#include <cstring>

#include "core/QLString.h"
#include "core/QLXml.h"
#include "fuzz/QLFuzzRecordSupport.h"
#include "interface/QLColourMap.h"
#include "plugin/LumivanePresetList.h"
#include "plugin/LumivaneStateRecord.h"

namespace quorlane::fuzz {

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const LumivaneStateBlock& record)
{
    // The copy takes the struct's whole object representation, padding included, so the seed is
    // exactly sizeof(LumivaneStateBlock) bytes long.
    Bytes bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

Bytes bytesOf(const juce::String& text)
{
    const char* utf8 = text.toRawUTF8();
    // getNumBytesAsUTF8 leaves out the terminating zero, so the seed holds the text without a
    // trailing null.
    return Bytes(utf8, utf8 + text.getNumBytesAsUTF8());
}

LumivaneStateBlock sessionRecord()
{
    LumivaneStateBlock record = lumivaneDefaultRecord();
    for (int i = 0; i < 16; ++i)
        record.bankId[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
    record.patchIndex = 5;
    record.compressorThreshold = 0.5;
    record.compressorRolloff = 2.0;
    record.preCompressionVolume = 0.25;
    record.outputVolume = 0.75;
    for (int i = 0; i < LumivaneStateBlock::kKnobCount; ++i)
        record.knobValues[i] = i / 15.0;
    record.midiControllers[0] = 74;
    record.midiChannels[0] = 0;
    // 127 is the highest MIDI controller number.
    record.midiControllers[3] = 127;
    record.midiChannels[3] = 15;
    record.visualiserMode = 3;
    record.presetIndex = 2;
    return record;
}

}   // namespace

std::vector<Bytes> stateRecords()
{
    return {bytesOf(lumivaneDefaultRecord()), bytesOf(sessionRecord())};
}

std::vector<Bytes> presetFiles()
{
    Bytes longer = bytesOf(sessionRecord());
    // 40 bytes of 0xEE after the record make a preset file longer than one record.
    longer.insert(longer.end(), 40, 0xEE);
    return {bytesOf(sessionRecord()), longer};
}

std::vector<Bytes> presetLists()
{
    const juce::File folder(kPresetFolder);
    // Three lists: an empty one, one with a single entry, and one whose entries include quotes, an
    // ampersand, angle brackets and a non-ASCII letter, plus a file without the preset extension.
    return {bytesOf(lumivanePresetListText({})),
            bytesOf(lumivanePresetListText({folder.getChildFile("Warm pad.lumi_preset")})),
            bytesOf(lumivanePresetListText({folder.getChildFile("a.lumi_preset"),
                                            folder.getChildFile(juce::String::fromUTF8("\"Q\" & <B\xC3\xA4nke>.lumi_preset")),
                                            folder.getChildFile("elsewhere.txt")}))};
}

std::vector<Bytes> colourMaps()
{
    auto colour = [](const char* id, const char* red, const char* green, const char* blue, const char* alpha) {
        QLSmartPtr<QLXmlElement> e(new QLXmlElement());
        e->setTag("custom_color");
        e->addAttribute("color_id", id);
        e->addAttribute("red", red);
        e->addAttribute("green", green);
        e->addAttribute("blue", blue);
        e->addAttribute("alpha", alpha);
        return e;
    };
    QLSmartPtr<QLXmlElement> map(new QLXmlElement());
    map->setTag("customized_color_map");
    map->addChildElement(colour("3203334145", "255", "128", "0", "255"), 1);
    map->addChildElement(colour("3203334169", "0", "0", "64", "200"), 1);
    // This entry repeats the first colour_id with other values, so the seed holds a duplicate id.
    map->addChildElement(colour("3203334145", "1", "2", "3", "4"), 1);
    QLXmlElement document;
    document.addChildElement(map, 0);
    QLSmartPtr<QLString> text = document.getFullStringDesc(0);
    // A null text gives an empty seed instead of a dereference.
    Bytes one = text ? Bytes(text->getStorage(), text->getStorage() + text->getLength()) : Bytes();
    return {one};
}

}   // namespace quorlane::fuzz
