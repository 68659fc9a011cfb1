// One of two programs writing the user's files at the same time, as the Standalone program and a
// host (or two hosts) do on one settings folder. The two-program tests start it twice; it writes
// one kind of file through the product's own code and records every answer it was given.
//
//     ql_two_program_writer <config folder> <mode> <tag> <writes> <answers file>
//
// The config folder becomes XDG_CONFIG_HOME (the settings folder is inside it). Modes:
//   settings  setKeyString on 20 keys of its own, in turn: "set <0|1> <key> <value>"
//   presets   a controller's SAVE PRESET AS with new names: "preset <0|1> <name>"
//   banklist  new banks added to one bank list, every third one removed again:
//             "insert <0|1> <path>", "delete <0|1> <path>"
//   bankfile  slot metadata written into one bank file (created by the test), 32 slots of its
//             own: "slot <0|1> <slot> <name>"
// Both programs wait for each other (a ready file each) before the first write, so their writes
// overlap. Exit code 0 when the mode ran (whatever the answers), 2 for a usage error.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <juce_events/juce_events.h>

#include "core/QLMetaData.h"
#include "core/QLString.h"
#include "plugin/LumivaneController.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFile.h"
#include "storage/QLBankFileManager.h"

namespace lumivane_two_program_writer_main {

using namespace quorlane;

constexpr int kOwnKeys = 20;
constexpr int kOwnSlots = 32;
constexpr int kBarrierWaitMs = 30000;

/** Marks this program ready and waits (bounded) until the other one is too. */
void meetTheOther(const juce::File& config, const juce::String& tag)
{
    config.getChildFile("ready-" + tag).create();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBarrierWaitMs);
    while (config.findChildFiles(juce::File::findFiles, false, "ready-*").size() < 2
           && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void writeSettings(const juce::String& tag, int writes, std::ofstream& answers)
{
    QLAppPersistentProps store(LumivaneController::kSettingsName, LumivaneController::kSettingsName);
    for (int i = 0; i < writes; ++i)
    {
        const juce::String key = tag + "_key_" + juce::String(i % kOwnKeys);
        const juce::String value = tag + "_value_" + juce::String(i);
        const bool ok = store.setKeyString(key, value);
        answers << "set " << ok << ' ' << key << ' ' << value << '\n';
    }
}

void writePresets(const juce::String& tag, int writes, std::ofstream& answers)
{
    // Without a prompter nobody is asked: a reset question must not stop a writer.
    LumivaneController controller;
    for (int i = 0; i < writes; ++i)
    {
        const juce::String name = tag + "_preset_" + juce::String(i);
        const bool ok = controller.presetSaveAsNamed(name);
        answers << "preset " << ok << ' ' << name << '\n';
    }
}

void writeBankList(const juce::File& config, const juce::String& tag, int writes, std::ofstream& answers)
{
    QLBankFileManager list;
    list.setAutosavePath(config.getChildFile("banks.ql_bankmgr").getFullPathName());
    list.loadAll();
    const juce::File folder = config.getChildFile("banks");
    folder.createDirectory();
    juce::File previous;
    for (int i = 0; i < writes; ++i)
    {
        const juce::File bank = folder.getChildFile(tag + "_bank_" + juce::String(i) + ".ql_bnbank");
        const bool inserted = list.insertFile(list.getFileCount(), bank);
        answers << "insert " << inserted << ' ' << bank.getFullPathName() << '\n';
        if (i % 3 == 2 && previous != juce::File())
        {
            int index = -1;
            for (int k = 0; k < list.getFileCount(); ++k)
                if (list.getFile(k) == previous)
                    index = k;
            if (index >= 0)
                answers << "delete " << list.deleteFile(index) << ' ' << previous.getFullPathName() << '\n';
        }
        previous = bank;
    }
}

void writeBankFile(const juce::File& config, const juce::String& tag, int writes, std::ofstream& answers)
{
    QLBankFile bank;
    if (bank.loadFile(config.getChildFile("shared.ql_bnbank"), 1) != 1)
        return;
    const int first = tag == "a" ? 0 : kOwnSlots;
    for (int i = 0; i < writes; ++i)
    {
        const int slot = first + i % kOwnSlots;
        const juce::String name = tag + "_slot_" + juce::String(i);
        QLSmartPtr<QLMetaData> metadata(new QLMetaData());
        metadata->setName(QLString(name.toRawUTF8()));
        const bool ok = bank.setPatchMetadata(slot, metadata);
        answers << "slot " << ok << ' ' << slot << ' ' << name << '\n';
    }
}

int run(int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf(stderr, "usage: %s <config folder> <mode> <tag> <writes> <answers file>\n", argv[0]);
        return 2;
    }
    const juce::File config(juce::String::fromUTF8(argv[1]));
    const juce::String mode(argv[2]);
    const juce::String tag(argv[3]);
    const int writes = std::atoi(argv[4]);
    ::setenv("XDG_CONFIG_HOME", argv[1], 1);
    std::ofstream answers(argv[5]);

    // The controller posts to its window through the message loop, as in a host.
    juce::ScopedJuceInitialiser_GUI gui;
    meetTheOther(config, tag);
    if (mode == "settings")
        writeSettings(tag, writes, answers);
    else if (mode == "presets")
        writePresets(tag, writes, answers);
    else if (mode == "banklist")
        writeBankList(config, tag, writes, answers);
    else if (mode == "bankfile")
        writeBankFile(config, tag, writes, answers);
    else
        return 2;
    return answers.good() ? 0 : 1;
}

}   // namespace lumivane_two_program_writer_main

int main(int argc, char** argv)
{
    return lumivane_two_program_writer_main::run(argc, argv);
}
