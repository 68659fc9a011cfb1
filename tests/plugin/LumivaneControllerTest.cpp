// The controller without a window: the host state block, presets, patch loading and pictures,
// the application reset and MIDI learn, on a real engine with the fixture bank. A recording
// view stands for the window and a scripted prompter for the user.

#include "plugin/LumivaneController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/QLRiffPacker.h"
#include "engine/QLPatchRenderer.h"
#include "engine/QLRendererManager.h"
#include "network/QLMidiManager.h"
#include "plugin/LumivanePresetList.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFile.h"
#include "tests/plugin/LumivaneMainComponentTestSupport.h"

namespace quorlane::test {
namespace lumivane_controller_test {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kKnob = 5;   // a variable the key tone enables

/** What the window would be told: the alerts (whether or not the window would show them) and
    how often each update came. */
class RecordingView : public LumivaneController::View
{
public:
    void controllerEngineChanged() override { ++engineChanges; }
    void controllerPatchChanged() override { ++patchChanges; }
    void controllerValuesChanged() override { ++valueChanges; }
    void controllerPresetsChanged() override { ++presetChanges; }
    void controllerPictureChanged() override { ++pictureChanges; }
    void controllerAlert(const juce::String& title, const juce::String& message, bool) override
    {
        alerts.add(title);
        messages.add(title + ": " + message);
    }
    void controllerPatchMissing() override { ++patchMissingCalls; }

    juce::StringArray alerts;
    juce::StringArray messages;   // "title: message"
    int engineChanges = 0, patchChanges = 0, valueChanges = 0, presetChanges = 0, pictureChanges = 0;
    int patchMissingCalls = 0;
};

/** The user at start-up: whether Shift is held, and the answer to the one question. */
class ScriptedPrompter : public LumivaneController::Prompter
{
public:
    bool isResetRequested() override { return held; }
    bool askYesNo(const juce::String& title, const juce::String&) override
    {
        asked.add(title);
        return yes;
    }

    bool held = true;
    bool yes = false;
    juce::StringArray asked;
};

int patchChanges = 0;
void countPatchChange(void*) { ++patchChanges; }

juce::MemoryBlock blockOf(const LumivaneStateBlock& record) { return juce::MemoryBlock(&record, sizeof record); }

class LumivaneControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bankFile = FixtureBank::write("controller-fixture.ql_bnbank");
        controller = open();
        QLBankFileManager& banks = *controller->getBankFileManager();
        while (banks.getFileCount() > 0)
            banks.deleteFile(0);
        EXPECT_TRUE(banks.insertFile(0, bankFile));
    }

    void TearDown() override
    {
        destroy(controller);
        settingsFolder().deleteRecursively();
    }

    /** A controller over the settings folder as it is (another instance, or the next start),
        with the recording view. */
    std::unique_ptr<LumivaneController> open(std::shared_ptr<LumivaneController::Prompter> prompter = nullptr)
    {
        auto c = std::make_unique<LumivaneController>(std::move(prompter));
        c->setView(&view);
        c->registerPatchChangedFunc(&countPatchChange, nullptr);
        return c;
    }

    static void destroy(std::unique_ptr<LumivaneController>& c)
    {
        if (c == nullptr)
            return;
        c->setView(nullptr);
        c->terminate();
        c.reset();
        pumpMessages();
    }

    static void prepare(LumivaneController& c) { c.init(BridgeHost::format(kRate, kBlock)); }

    /** Renders c until a patch change after the count before has been handled. */
    static void waitForPatchChange(LumivaneController& c, int before)
    {
        BridgeHost host(c, kBlock);
        ASSERT_TRUE(host.renderUntil([&] { return patchChanges > before; })) << "no patch change";
    }

    static void loadKeyTone(LumivaneController& c)
    {
        const int before = patchChanges;
        ASSERT_TRUE(c.loadRendererPatchFrom(0, FixtureBank::kKeyToneSlot));
        waitForPatchChange(c, before);
    }

    static double control(LumivaneController& c, int knob)
    {
        double value = -1.0;
        c.getRenderEngine()->getControllerValue(c.getKnobControlId(knob), &value);
        return value;
    }

    /** A record as a session would store it: the key tone, knob 5 at 0.75 mapped to
        channel 3 controller 20, the compressor and volume moved, reserved bytes set. */
    LumivaneStateBlock sessionRecord()
    {
        LumivaneStateBlock r = recordOf(controller->getStateInfo());
        const QLUniqueId bank = controller->getBankFileManager()->getUniqueIdForBankAt(0);
        std::memcpy(r.bankId, bank.getBytes(), sizeof r.bankId);
        r.patchIndex = FixtureBank::kKeyToneSlot;
        r.compressorThreshold = 0.5;
        r.compressorRolloff = 2.5;
        r.preCompressionVolume = 0.75;
        r.outputVolume = 0.5;
        r.knobValues[kKnob] = 0.75;
        r.midiChannels[kKnob] = 3;
        r.midiControllers[kKnob] = 20;
        const std::uint8_t reserved[4] = {0xde, 0xad, 0xbe, 0xef};
        std::memcpy(r.reserved, reserved, sizeof reserved);
        return r;
    }

    RecordingView view;   // declared first: outlives every controller of the test
    juce::File bankFile;
    std::unique_ptr<LumivaneController> controller;
};

//==== the record ====

TEST_F(LumivaneControllerTest, TheRecordsFieldsSitAtTheirOffsets)
{
    prepare(*controller);
    loadKeyTone(*controller);
    controller->setKnobFromUser(kKnob, 0.25);
    controller->setCompressorThreshold(0.5);
    controller->setCompressorRolloff(3.0);
    controller->setPreCompressionVolume(0.5);
    controller->setOutputVolume(0.25);
    // (A knob reports its last map in channel, controller order; the default maps use channel 15.)
    ASSERT_EQ(controller->getRenderEngine()->midiMapSetCCToControlValue(controller->getKnobControlId(kKnob), 0, 15, 33),
              QLRESULT_OK);
    BridgeHost(*controller, kBlock).render(kBlock);

    const juce::MemoryBlock block = controller->getStateInfo();
    ASSERT_EQ(block.getSize(), 320u);
    const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
    const auto f64 = [&](int offset) {
        double v;
        std::memcpy(&v, bytes + offset, 8);
        return v;
    };
    const auto i32 = [&](int offset) {
        std::int32_t v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    };
    EXPECT_EQ(f64(0), 0.5);
    EXPECT_EQ(f64(8), 3.0);
    EXPECT_EQ(f64(16), 0.5);
    EXPECT_NEAR(f64(24), 0.25, 1e-9);
    const QLUniqueId bank = controller->getBankFileManager()->getUniqueIdForBankAt(0);
    EXPECT_EQ(std::memcmp(bytes + 32, bank.getBytes(), 16), 0);
    EXPECT_EQ(i32(48), FixtureBank::kKeyToneSlot);
    EXPECT_EQ(i32(52), 0) << "reserved bytes are zero in a record made here";
    EXPECT_NEAR(f64(56 + 8 * kKnob), 0.25, 1e-9);
    EXPECT_EQ(i32(184 + 4 * kKnob), 33);
    EXPECT_EQ(i32(248 + 4 * kKnob), 15);
    EXPECT_EQ(i32(312), 0);
    EXPECT_EQ(i32(316), -1) << "no preset";
}

// A session saved by one instance plays the same in another: patch, knobs, maps (replacing
// the knob's default map), compressor (not replaced by the patch's own), volume; the
// reserved bytes come back out unchanged.
TEST_F(LumivaneControllerTest, ASessionRestoresInAnotherInstance)
{
    prepare(*controller);
    const LumivaneStateBlock session = sessionRecord();
    destroy(controller);

    for (const bool beforePrepare : {false, true})
    {
        SCOPED_TRACE(beforePrepare ? "restored before the engine exists" : "restored after prepare");
        // The bank list (with the bank's id) is shared through the settings folder.
        auto c = open();
        ASSERT_EQ(c->getBankFileManager()->getFileCount(), 1);
        const int before = patchChanges;
        if (beforePrepare)
        {
            c->setStateInfo(blockOf(session));
            EXPECT_EQ(recordOf(c->getStateInfo()).knobValues[kKnob], 0.75) << "answered before any engine";
            prepare(*c);
        }
        else
        {
            prepare(*c);
            c->setStateInfo(blockOf(session));
        }
        waitForPatchChange(*c, before);
        pumpMessages();
        EXPECT_EQ(c->getEnabledKnobCount(), 3) << "the key tone is loaded";
        EXPECT_NEAR(control(*c, kKnob), 0.75, 1e-9);
        EXPECT_EQ(c->getCompressorThreshold(), 0.5) << "the session's compressor, not the patch's";
        EXPECT_EQ(c->getCompressorRolloff(), 2.5);
        EXPECT_EQ(c->getPreCompressionVolume(), 0.75);

        BridgeHost host(*c, kBlock);
        host.render(kBlock, {0xBF, static_cast<std::uint8_t>(kKnob), 0});   // the default map
        EXPECT_NEAR(control(*c, kKnob), 0.75, 1e-9) << "the restored map replaced the default one";
        host.render(kBlock, {0xB3, 20, 127});
        EXPECT_NEAR(control(*c, kKnob), 1.0, 1e-9) << "channel 3 controller 20 drives the knob";
        EXPECT_EQ(c->getParameter(c->getHostParamForVariable(kKnob)), 1.0f) << "the host sees it";

        const LumivaneStateBlock back = recordOf(c->getStateInfo());
        EXPECT_EQ(std::memcmp(back.reserved, session.reserved, 4), 0) << "reserved bytes copied through";
        EXPECT_EQ(std::memcmp(back.bankId, session.bankId, 16), 0);
        EXPECT_EQ(back.midiChannels[kKnob], 3);
        EXPECT_EQ(back.midiControllers[kKnob], 20);
        EXPECT_NEAR(back.outputVolume, 0.5, 1e-9);
        destroy(c);
    }
}

// A fresh engine maps controller i on every channel to knob i; the record names one of those
// maps per knob. Restoring the record the engine gave keeps them all.
TEST_F(LumivaneControllerTest, TheDefaultControllerMapsSurviveARoundTrip)
{
    prepare(*controller);
    const juce::MemoryBlock saved = controller->getStateInfo();
    controller->setStateInfo(saved);
    pumpMessages();
    BridgeHost host(*controller, kBlock);
    host.render(kBlock, {0xB0, static_cast<std::uint8_t>(kKnob), 127});
    EXPECT_NEAR(control(*controller, kKnob), 1.0, 1e-9) << "channel 1's map went with the round trip";
    const LumivaneStateBlock before = recordOf(saved);
    const LumivaneStateBlock after = recordOf(controller->getStateInfo());
    EXPECT_EQ(std::memcmp(after.midiChannels, before.midiChannels, sizeof after.midiChannels), 0);
    EXPECT_EQ(std::memcmp(after.midiControllers, before.midiControllers, sizeof after.midiControllers), 0);
}

/** What a restore leaves in the engine and shows the host: every knob's controller maps (the
    pairs of channel and controller 0..127 the MIDI manager maps to it), the record's values
    and maps, and each host parameter's value. */
struct RestoredState
{
    std::vector<std::vector<std::pair<int, int>>> maps;
    std::vector<double> knobs;
    std::vector<std::int32_t> recordChannels, recordControllers;
    std::vector<float> parameters;
    std::int32_t patchIndex = -2;

    bool operator==(const RestoredState&) const = default;
};

RestoredState restoredStateOf(LumivaneController& c)
{
    RestoredState state;
    QLMidiManager& midi = *c.getRenderEngine()->getMidiManager();
    for (int knob = 0; knob < LumivaneStateBlock::kKnobCount; ++knob)
    {
        std::vector<std::pair<int, int>> maps;
        const std::uint16_t id = c.getKnobControlId(knob);
        for (int channel = 0; channel < 16; ++channel)
            for (int controller = 0; controller < 128; ++controller)
                if (midi.getIsCCMappedTo(id, channel, controller))
                    maps.emplace_back(channel, controller);
        state.maps.push_back(maps);
    }
    const LumivaneStateBlock record = recordOf(c.getStateInfo());
    state.knobs.assign(record.knobValues, record.knobValues + LumivaneStateBlock::kKnobCount);
    state.recordChannels.assign(record.midiChannels, record.midiChannels + LumivaneStateBlock::kKnobCount);
    state.recordControllers.assign(record.midiControllers, record.midiControllers + LumivaneStateBlock::kKnobCount);
    for (int p = 0; p < LumivaneStateBlock::kKnobCount; ++p)
        state.parameters.push_back(c.getParameter(p));
    state.patchIndex = record.patchIndex;
    return state;
}

// The same record gives the same engine state whatever was restored before it: each record
// applied after each of several others leaves the maps, values and host values it leaves on a
// fresh engine. A knob named with its default map gets its controller on every channel back;
// a short record (an older writer's, down to the end of the patch index) is applied, its
// knobs without maps keeping the default ones.
TEST_F(LumivaneControllerTest, TheSameRecordGivesTheSameStateWhateverCameBefore)
{
    prepare(*controller);
    loadKeyTone(*controller);
    const LumivaneStateBlock fresh = recordOf(controller->getStateInfo());
    ASSERT_EQ(fresh.midiChannels[kKnob], 15) << "a fresh knob answers with its map on channel 16";
    ASSERT_EQ(fresh.midiControllers[kKnob], kKnob);
    LumivaneStateBlock session = sessionRecord();
    for (int i = 0; i < LumivaneStateBlock::kKnobCount; ++i)
        session.knobValues[i] = 0.05 * (i + 1);
    session.midiChannels[kKnob] = 15;   // knob 5 with its default maps
    session.midiControllers[kKnob] = kKnob;
    session.midiChannels[3] = 0;   // knob 3 on channel 1 controller 7, which knob 7's default maps hold too
    session.midiControllers[3] = 7;

    struct Previous
    {
        const char* name;
        std::function<juce::MemoryBlock()> block;
    };
    const std::vector<Previous> previous = {
        {"nothing", [] { return juce::MemoryBlock(); }},
        {"knob 5 mapped elsewhere, knob 0 unmapped",
         [&] {
             LumivaneStateBlock r = session;
             r.midiChannels[kKnob] = 2;
             r.midiControllers[kKnob] = 40;
             r.midiChannels[0] = r.midiControllers[0] = -1;
             r.knobValues[kKnob] = 0.9;
             return blockOf(r);
         }},
        {"no maps at all",
         [&] {
             LumivaneStateBlock r = session;
             for (int i = 0; i < LumivaneStateBlock::kKnobCount; ++i)
                 r.midiChannels[i] = r.midiControllers[i] = -1;
             return blockOf(r);
         }},
        {"every knob on channel 1 controller 0",
         [&] {
             LumivaneStateBlock r = session;
             for (int i = 0; i < LumivaneStateBlock::kKnobCount; ++i)
                 r.midiChannels[i] = r.midiControllers[i] = 0;
             return blockOf(r);
         }},
        {"no numbers",
         [&] {
             LumivaneStateBlock r = session;
             for (double& v : r.knobValues)
                 v = std::numeric_limits<double>::quiet_NaN();
             r.outputVolume = std::numeric_limits<double>::quiet_NaN();
             return blockOf(r);
         }},
        {"100 bytes", [&] { return juce::MemoryBlock(&session, 100); }},
    };
    struct Target
    {
        const char* name;
        std::size_t bytes;
    };
    for (const Target target : {Target{"whole", sizeof session}, Target{"52 bytes", 52}, Target{"56 bytes", 56},
                                Target{"100 bytes", 100}})
    {
        SCOPED_TRACE(target.name);
        const juce::MemoryBlock record(&session, target.bytes);
        RestoredState first;
        for (const Previous& before : previous)
        {
            SCOPED_TRACE(std::string("after ") + before.name);
            destroy(controller);
            controller = open();
            prepare(*controller);
            loadKeyTone(*controller);
            controller->setStateInfo(before.block());
            controller->setStateInfo(record);
            pumpMessages();
            const RestoredState state = restoredStateOf(*controller);
            if (first.maps.empty())
            {
                first = state;
                // What the record says, on a fresh engine.
                EXPECT_EQ(state.patchIndex, FixtureBank::kKeyToneSlot) << "the record was not applied";
                const auto has = [&](int knob, int channel, int controller) {
                    const auto& maps = state.maps[static_cast<std::size_t>(knob)];
                    return std::find(maps.begin(), maps.end(), std::make_pair(channel, controller)) != maps.end();
                };
                if (target.bytes == sizeof session)
                {
                    EXPECT_TRUE(has(kKnob, 0, kKnob)) << "controller 5 on channel 1 does not move knob 5";
                    EXPECT_EQ(state.maps[kKnob].size(), 16u);
                    EXPECT_EQ(state.maps[3], (std::vector<std::pair<int, int>>{{0, 7}}));
                    EXPECT_TRUE(has(7, 0, 7)) << "knob 3's map took knob 7's";
                    EXPECT_NEAR(state.knobs[3], 0.2, 1e-12);
                }
                else
                {
                    for (int knob = 0; knob < LumivaneStateBlock::kKnobCount; ++knob)
                    {
                        EXPECT_EQ(state.maps[static_cast<std::size_t>(knob)].size(), 16u) << "knob " << knob;
                        EXPECT_TRUE(has(knob, 0, knob)) << "controller " << knob << " on channel 1 does not move it";
                    }
                    // The values the bytes hold, the others 0.
                    for (int knob = 0; knob < LumivaneStateBlock::kKnobCount; ++knob)
                    {
                        const bool held = target.bytes >= 56 + 8 * static_cast<std::size_t>(knob) + 8;
                        EXPECT_NEAR(state.knobs[static_cast<std::size_t>(knob)], held ? session.knobValues[knob] : 0.0,
                                    1e-12)
                            << "knob " << knob;
                    }
                }
                continue;
            }
            EXPECT_EQ(state.maps, first.maps);
            EXPECT_EQ(state.knobs, first.knobs);
            EXPECT_EQ(state.recordChannels, first.recordChannels);
            EXPECT_EQ(state.recordControllers, first.recordControllers);
            EXPECT_EQ(state.parameters, first.parameters);
            EXPECT_EQ(state.patchIndex, first.patchIndex);
        }
    }
}

/** The values a host was told, per host parameter, in order. */
struct ToldValues
{
    std::vector<std::pair<int, float>> told;
    static void value(void* user, int index, float v) { static_cast<ToldValues*>(user)->told.emplace_back(index, v); }
};

// A host that knows values only from what it is told (an LV2 host, which cannot ask) is told
// every parameter's value at the start and after a record, even the values it was told
// before: a tell it missed, or its own idea of a value, is put right. Another host (VST3, which
// reads values back itself) is told only values that changed.
TEST_F(LumivaneControllerTest, AHostThatCannotAskIsToldEveryValueAtTheStartAndAfterARecord)
{
    for (const bool onlyTold : {true, false})
    {
        SCOPED_TRACE(onlyTold ? "a host that cannot ask" : "a host that asks");
        destroy(controller);
        controller = open();
        ToldValues host;
        controller->registerParamChangeNotifyFunc(&ToldValues::value, &host);
        controller->setHostLearnsOnlyToldValues(onlyTold);
        controller->syncHostValues();
        EXPECT_EQ(host.told.size(), onlyTold ? 16u : 0u) << "at the start";

        prepare(*controller);
        pumpMessages();
        const juce::MemoryBlock record = controller->getStateInfo();
        host.told.clear();
        controller->setStateInfo(record);   // the values the host was told already
        pumpMessages();
        controller->syncHostValues();
        EXPECT_EQ(host.told.size(), onlyTold ? 16u : 0u) << "after a record";
        for (const auto& [index, value] : host.told)
            EXPECT_EQ(value, controller->getParameter(index)) << "parameter " << index;
        host.told.clear();
        controller->syncHostValues();
        EXPECT_TRUE(host.told.empty()) << "told again without a change";
    }
}

// A record that names no patch (a bank id of zeros, as a run that never loaded one saves)
// has nothing to miss; one that names a bank the list no longer holds does, and is kept as it
// is. The alert, which names the slot and the bank, is handed out once per record applied,
// whether or not a window was there to take it when the record came.
TEST_F(LumivaneControllerTest, OnlyARecordNamingAnAbsentBankShowsMissingPatchOnce)
{
    juce::String title;
    juce::String message;
    for (const bool withEngine : {false, true})
    {
        SCOPED_TRACE(withEngine ? "after prepare" : "before the engine");
        if (withEngine)
            prepare(*controller);
        view.patchMissingCalls = 0;

        LumivaneStateBlock none = recordOf(controller->getStateInfo());
        std::memset(none.bankId, 0, sizeof none.bankId);
        none.patchIndex = -1;
        controller->setStateInfo(blockOf(none));
        pumpMessages();
        EXPECT_EQ(view.patchMissingCalls, 0);
        EXPECT_FALSE(controller->takeMissingPatchAlert(title, message));
        EXPECT_TRUE(view.alerts.isEmpty()) << view.alerts.joinIntoString(", ");

        LumivaneStateBlock absent = none;
        std::memset(absent.bankId, 0x5a, sizeof absent.bankId);
        absent.patchIndex = 6;
        for (int restore = 0; restore < 2; ++restore)
        {
            controller->setStateInfo(blockOf(absent));
            pumpMessages();
            EXPECT_EQ(view.patchMissingCalls, restore + 1);
            ASSERT_TRUE(controller->takeMissingPatchAlert(title, message));
            EXPECT_EQ(title, "Missing patch");
            EXPECT_TRUE(message.startsWith("Cannot find the patch for this preset.  Check if bank was unloaded."));
            EXPECT_TRUE(message.contains("slot 6 of the bank with id 5a5a5a5a-5a5a-5a5a-5a5a-5a5a5a5a5a5a")) << message;
            EXPECT_FALSE(controller->takeMissingPatchAlert(title, message)) << "said twice for one record";
        }
        // Saved again, the record names the same bank and slot.
        const LumivaneStateBlock saved = recordOf(controller->getStateInfo());
        EXPECT_EQ(std::memcmp(saved.bankId, absent.bankId, sizeof saved.bankId), 0);
        EXPECT_EQ(saved.patchIndex, 6);

        // A record naming the listed bank, applied before the alert was taken, leaves nothing
        // to say.
        LumivaneStateBlock listed = none;
        const QLUniqueId fixture = controller->getBankFileManager()->getUniqueIdForBankAt(0);
        std::memcpy(listed.bankId, fixture.getBytes(), sizeof listed.bankId);
        listed.patchIndex = FixtureBank::kDroneSlot;
        controller->setStateInfo(blockOf(absent));
        pumpMessages();
        controller->setStateInfo(blockOf(listed));
        pumpMessages();
        EXPECT_FALSE(controller->takeMissingPatchAlert(title, message));
        EXPECT_TRUE(view.alerts.isEmpty()) << view.alerts.joinIntoString(", ");
    }
}

// A run that never had an engine (a host that saves at once, a Standalone without audio)
// saves the compressor values it would have played with, not zeros that a restore would read
// as the sliders' lowest settings.
TEST_F(LumivaneControllerTest, ARunWithoutEngineSavesTheDefaultCompressorValues)
{
    const LumivaneStateBlock record = recordOf(controller->getStateInfo());
    EXPECT_EQ(record.compressorThreshold, static_cast<double>(0.9f));
    EXPECT_EQ(record.compressorRolloff, 1.0);
    EXPECT_EQ(record.preCompressionVolume, 1.0);

    // Given back to another run, it keeps them.
    destroy(controller);
    controller = open();
    controller->setStateInfo(blockOf(record));
    prepare(*controller);
    EXPECT_EQ(controller->getCompressorThreshold(), static_cast<double>(0.9f));
    EXPECT_EQ(controller->getCompressorRolloff(), 1.0);
    EXPECT_EQ(controller->getPreCompressionVolume(), 1.0);
}

// The preset index of a record is untrusted: the largest index selects nothing (and computes
// no index past it), before and after the engine exists.
TEST_F(LumivaneControllerTest, TheLargestPresetIndexSelectsNothing)
{
    ASSERT_TRUE(controller->presetSaveAsNamed("one"));
    for (const bool beforePrepare : {true, false})
    {
        SCOPED_TRACE(beforePrepare ? "before the engine" : "after prepare");
        LumivaneStateBlock record = recordOf(controller->getStateInfo());
        record.presetIndex = std::numeric_limits<std::int32_t>::max();
        controller->setStateInfo(blockOf(record));
        if (beforePrepare)
            prepare(*controller);
        pumpMessages();
        EXPECT_EQ(controller->getSelectedPreset(), -1);
        EXPECT_EQ(recordOf(controller->getStateInfo()).presetIndex, -1);
    }
}

// A host rendering offline renders the block after a restore at once: the restored patch and
// the record's compressor values are in place when setStateInfo returns, so two offline renders
// of the same session are identical sample for sample.
TEST_F(LumivaneControllerTest, OfflineTheRestoredPatchAndCompressorAreInPlaceBeforeTheNextBlock)
{
    prepare(*controller);
    const LumivaneStateBlock session = sessionRecord();
    destroy(controller);

    std::vector<float> renders[2];
    for (std::vector<float>& out : renders)
    {
        // The bank list (with the bank's id) is shared through the settings folder.
        auto c = open();
        ASSERT_EQ(c->getBankFileManager()->getFileCount(), 1);
        c->setNonRealtime(true);
        prepare(*c);
        c->setStateInfo(blockOf(session));
        // No message loop has run and no block has been rendered.
        QLRenderEngine& e = *c->getRenderEngine();
        std::uint16_t id = 0;
        std::uint8_t active = 0;
        ASSERT_EQ(e.getRendererVariableInfo(c->getRendererHandle(), kKnob, &id, &active), QLRESULT_OK);
        EXPECT_EQ(active, 1) << "the key tone is swapped in";
        double threshold = 0.0;
        ASSERT_EQ(e.getRendererCompressorThreshold(c->getRendererHandle(), &threshold), QLRESULT_OK);
        EXPECT_EQ(threshold, session.compressorThreshold) << "the session's compressor, not the patch's";
        c->noteOn(69, 0.8);   // host MIDI notes start no voices; the keyboard's do
        out = BridgeHost(*c, kBlock).render(kBlock * 40);
        destroy(c);
    }
    ASSERT_EQ(renders[0].size(), renders[1].size());
    EXPECT_GT(peakLevel(renders[0], 0, renders[0].size()), 0.01f) << "the note sounds";
    EXPECT_TRUE(renders[0] == renders[1]) << "offline renders of the same session differ";
}

// However long the engine's thread takes to swap a restored patch in (a machine that swaps, or
// is far overloaded, can hold it up for seconds), the restore that an offline render follows
// returns with the patch in place: an export must not depend on how the threads were scheduled.
// Here the renderer is held in an edit of its own for longer than the engine's thread used to be
// waited for, so the load answers "again" until then.
TEST_F(LumivaneControllerTest, OfflineARestoredPatchIsInPlaceHoweverLongTheEnginesThreadTakes)
{
    prepare(*controller);
    const LumivaneStateBlock session = sessionRecord();
    controller->setNonRealtime(true);
    BridgeHost(*controller, kBlock).render(kBlock);
    QLRenderEngine& e = *controller->getRenderEngine();
    QLPatchRenderer& renderer = *e.getRendererManager()->getRenderer(controller->getRendererHandle());
    ASSERT_EQ(renderer.editStart(1), QLRESULT_OK);
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        renderer.editComplete(0, false);
    });
    controller->setStateInfo(blockOf(session));
    holder.join();
    std::uint16_t id = 0;
    std::uint8_t active = 0;
    ASSERT_EQ(e.getRendererVariableInfo(controller->getRendererHandle(), kKnob, &id, &active), QLRESULT_OK);
    EXPECT_EQ(active, 1) << "the restore returned before its patch was in place";
}

// The controller needs neither a window nor a message loop: restored before the engine exists
// (a Standalone that starts again, a host that restores on its own thread), the session's
// patch is loaded at the bring-up and plays, with the session's knob value.
TEST_F(LumivaneControllerTest, WithoutWindowOrMessageLoopARestoredPatchLoadsAndPlays)
{
    prepare(*controller);
    const LumivaneStateBlock session = sessionRecord();
    destroy(controller);

    LumivaneController restored;
    ASSERT_EQ(restored.getBankFileManager()->getFileCount(), 1);
    restored.setStateInfo(blockOf(session));
    restored.init(BridgeHost::format(kRate, kBlock));
    std::vector<float> left(kBlock), right(kBlock);
    float peak = 0.0f;
    for (int block = 0; block < 400 && peak < 0.01f; ++block)
    {
        float* channels[2] = {left.data(), right.data()};
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        // The keyboard's note goes again until the patch that takes it is in.
        if (block % 20 == 0)
            restored.noteOn(69, 0.8);
        restored.mediaProcessInput(channels, 2, kBlock);
        restored.mediaProcessOutput(channels, 2, kBlock);
        peak = std::max(peak, peakLevel(left, 0, left.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(peak, 0.01f) << "the restored patch plays";
    EXPECT_EQ(restored.getPatchName(), "Key Tone");
    double value = -1.0;
    ASSERT_EQ(restored.getRenderEngine()->getControllerValue(restored.getKnobControlId(kKnob), &value), QLRESULT_OK);
    EXPECT_NEAR(value, 0.75, 1e-9);
    restored.terminate();
}

// A session naming a bank installed with the plug-in plays where no import ever listed it (a
// host that never showed the window, on a fresh settings folder): restored and brought up on a
// host's thread while no message loop runs, it plays the bank's patch, nobody is told of a
// missing patch, the bank list is left alone, and saved again the record names the same bank.
TEST_F(LumivaneControllerTest, ASessionNamingAnInstalledBankPlaysWithoutAnImportOnAHostThread)
{
    destroy(controller);
    settingsFolder().deleteRecursively();
    const juce::File bundle = testHomeFolder().getChildFile("Headless.lv2");
    bundle.deleteRecursively();
    ASSERT_TRUE(bundle.createDirectory());
    const juce::File installed = bundle.getChildFile("Lumivane_Demo.ql_bnbank");
    ASSERT_TRUE(FixtureBank::write("headless.ql_bnbank").moveFileTo(installed));
    QLBankFile file;
    ASSERT_EQ(file.loadFile(installed, 1), QLRESULT_OK);
    const QLUniqueId id = file.getBankMetadata()->getId();
    file.unloadFile();

    controller = open();
    ASSERT_EQ(controller->getBankFileManager()->getFileCount(), 0) << "a first run that never imported";
    controller->setInstalledBankFolder(bundle);
    LumivaneStateBlock record = recordOf(controller->getStateInfo());
    std::memcpy(record.bankId, id.getBytes(), sizeof record.bankId);
    record.patchIndex = FixtureBank::kKeyToneSlot;
    std::vector<float> out;
    std::thread host([&] {
        controller->setStateInfo(blockOf(record));
        controller->init(BridgeHost::format(kRate, kBlock));
        out = BridgeHost(*controller, kBlock).render(static_cast<int>(kRate / 2), noteOn(69));
    });
    host.join();
    EXPECT_GT(peakLevel(out, 0, out.size()), 0.01f) << "the installed bank's patch plays";
    EXPECT_NEAR(upwardZeroCrossings(out, static_cast<std::size_t>(kRate / 10), out.size()), 440.0 * 0.4, 3);
    EXPECT_EQ(controller->getPatchName(), "Key Tone");
    const LumivaneStateBlock saved = recordOf(controller->getStateInfo());
    EXPECT_EQ(std::memcmp(saved.bankId, id.getBytes(), sizeof saved.bankId), 0);
    EXPECT_EQ(saved.patchIndex, FixtureBank::kKeyToneSlot);
    pumpMessages();
    EXPECT_EQ(view.patchMissingCalls, 0);
    EXPECT_EQ(view.alerts, juce::StringArray());
    EXPECT_EQ(controller->getBankFileManager()->getFileCount(), 0) << "the list is the user's: nothing imported";
    juce::String title, message;
    EXPECT_FALSE(controller->takeMissingPatchAlert(title, message));
}

struct DamagedRow
{
    const char* name;
    std::function<juce::MemoryBlock(LumivaneStateBlock)> block;
    std::function<void(const LumivaneStateBlock& applied, const LumivaneStateBlock& before)> expect;
};

class LumivaneDamagedBlock : public LumivaneControllerTest, public ::testing::WithParamInterface<DamagedRow>
{
};

TEST_P(LumivaneDamagedBlock, NeverReachesAControlUnchecked)
{
    prepare(*controller);
    loadKeyTone(*controller);
    const LumivaneStateBlock before = recordOf(controller->getStateInfo());
    controller->setStateInfo(GetParam().block(sessionRecord()));
    pumpMessages();
    const LumivaneStateBlock applied = recordOf(controller->getStateInfo());
    GetParam().expect(applied, before);
    for (int i = 0; i < LumivaneStateBlock::kKnobCount; ++i)
    {
        EXPECT_TRUE(std::isfinite(applied.knobValues[i]));
        EXPECT_GE(applied.knobValues[i], 0.0);
        EXPECT_LE(applied.knobValues[i], 1.0);
    }
    EXPECT_TRUE(std::isfinite(controller->getCompressorThreshold()));
    EXPECT_TRUE(std::isfinite(controller->getCompressorRolloff()));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Rows, LumivaneDamagedBlock,
    ::testing::Values(
        DamagedRow{"EmptyBlockChangesNothing", [](LumivaneStateBlock) { return juce::MemoryBlock(); },
                   [](const LumivaneStateBlock& a, const LumivaneStateBlock& b) {
                       EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
                   }},
        // An older writer's 100 bytes: its fields apply, the rest is zero, and the knobs keep
        // a new engine's controller maps (zero would map controller 0 on channel 1 to every
        // knob; none would take the maps away).
        DamagedRow{"OlderShortBlockIsZeroPaddedWithTheDefaultMaps",
                   [](LumivaneStateBlock r) { return juce::MemoryBlock(&r, 100); },
                   [](const LumivaneStateBlock& a, const LumivaneStateBlock&) {
                       EXPECT_EQ(a.outputVolume, 0.5) << "the block's volume";
                       EXPECT_EQ(a.compressorRolloff, 2.5);
                       EXPECT_EQ(a.patchIndex, FixtureBank::kKeyToneSlot);
                       EXPECT_EQ(a.knobValues[LumivaneStateBlock::kKnobCount - 1], 0.0);
                       for (int i = 0; i < LumivaneStateBlock::kKnobCount; ++i)
                       {
                           EXPECT_EQ(a.midiControllers[i], i) << "knob " << i;
                           EXPECT_EQ(a.midiChannels[i], 15) << "knob " << i;
                       }
                   }},
        DamagedRow{"BlockEndingBeforeThePatchChangesNothing",
                   [](LumivaneStateBlock r) { return juce::MemoryBlock(&r, 40); },
                   [](const LumivaneStateBlock& a, const LumivaneStateBlock& b) {
                       EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
                   }},
        DamagedRow{"LongerBlockUsesItsFirst320Bytes",
                   [](LumivaneStateBlock r) {
                       juce::MemoryBlock m(&r, sizeof r);
                       m.append("trailing", 8);
                       return m;
                   },
                   [](const LumivaneStateBlock& a, const LumivaneStateBlock&) {
                       EXPECT_NEAR(a.knobValues[kKnob], 0.75, 1e-9);
                       EXPECT_EQ(a.midiControllers[kKnob], 20);
                   }},
        // Not the value before: the same record gives the same state whatever came before.
        DamagedRow{"NaNTakesANewPlugInsValue",
                   [](LumivaneStateBlock r) {
                       r.knobValues[kKnob] = kNaN;
                       r.outputVolume = kNaN;
                       r.compressorRolloff = std::numeric_limits<double>::infinity();
                       return blockOf(r);
                   },
                   [](const LumivaneStateBlock& a, const LumivaneStateBlock&) {
                       const LumivaneStateBlock fresh = lumivaneDefaultRecord();
                       EXPECT_EQ(a.knobValues[kKnob], fresh.knobValues[kKnob]);
                       EXPECT_EQ(a.outputVolume, fresh.outputVolume);
                       EXPECT_EQ(a.compressorRolloff, fresh.compressorRolloff);
                   }},
        DamagedRow{"OutOfRangeIsClamped",
                   [](LumivaneStateBlock r) {
                       r.knobValues[kKnob] = 1e300;
                       r.outputVolume = -4.0;
                       r.compressorRolloff = 1e9;
                       r.compressorThreshold = -1.0;
                       return blockOf(r);
                   },
                   [](const LumivaneStateBlock& a, const LumivaneStateBlock&) {
                       EXPECT_EQ(a.knobValues[kKnob], 1.0);
                       EXPECT_EQ(a.outputVolume, 0.0);
                       EXPECT_EQ(a.compressorRolloff, 4.0);
                       EXPECT_NEAR(a.compressorThreshold, 0.1, 1e-6);
                   }},
        DamagedRow{"ImpossibleMapsAndSlotsAreNone",
                   [](LumivaneStateBlock r) {
                       r.midiChannels[kKnob] = 16;
                       r.midiControllers[kKnob] = 1000;
                       r.patchIndex = 64;
                       return blockOf(r);
                   },
                   [](const LumivaneStateBlock& a, const LumivaneStateBlock&) {
                       EXPECT_EQ(a.midiChannels[kKnob], -1);
                       EXPECT_EQ(a.midiControllers[kKnob], -1);
                       EXPECT_EQ(a.patchIndex, -1);
                   }}),
    [](const ::testing::TestParamInfo<DamagedRow>& info) { return std::string(info.param.name); });

// Random and mutated records and preset files: no sanitizer report, every value in range.
TEST_F(LumivaneControllerTest, RandomAndMutatedBlocksAndPresetFilesAreHarmless)
{
    prepare(*controller);
    loadKeyTone(*controller);
    ASSERT_TRUE(controller->presetSaveAsNamed("fuzz"));
    const juce::File preset = controller->getPresetFiles().getItems().front();
    const LumivaneStateBlock valid = sessionRecord();
    std::mt19937 random(31);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 1500; ++round)
    {
        std::vector<std::uint8_t> bytes(sizeof valid);
        std::memcpy(bytes.data(), &valid, sizeof valid);
        if (round % 3 == 0)
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(byte(random));
        else
            for (int flips = 1 + round % 8; flips > 0; --flips)
                bytes[static_cast<std::size_t>(byte(random)) % bytes.size()] = static_cast<std::uint8_t>(byte(random));
        bytes.resize(static_cast<std::size_t>(round % 5 == 0 ? byte(random) * 2 : 320));
        if (round % 2 == 0)
        {
            controller->setStateInfo(juce::MemoryBlock(bytes.data(), bytes.size()));
        }
        else
        {
            ASSERT_TRUE(preset.replaceWithData(bytes.data(), bytes.size()));
            controller->selectPreset(0);
        }
        const LumivaneStateBlock r = controller->getStateBlock();
        for (int i = 0; i < LumivaneStateBlock::kKnobCount; ++i)
        {
            ASSERT_TRUE(r.knobValues[i] >= 0.0 && r.knobValues[i] <= 1.0) << "round " << round;
            ASSERT_TRUE(r.midiChannels[i] >= -1 && r.midiChannels[i] <= 15);
        }
        ASSERT_TRUE(r.patchIndex >= -1 && r.patchIndex < 64);
    }
    pumpMessages();
}

TEST_F(LumivaneControllerTest, APresetDeletedOutsideShowsMissingPresetAndDropsOut)
{
    prepare(*controller);
    ASSERT_TRUE(controller->presetSaveAsNamed("gone"));
    ASSERT_TRUE(controller->presetSaveAsNamed("kept"));
    ASSERT_TRUE(settingsFolder().getChildFile("gone.lumi_preset").deleteFile());
    controller->selectPreset(0);
    EXPECT_EQ(view.alerts, juce::StringArray("Missing Preset"));
    const std::vector<juce::File> files = controller->getPresetFileList();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.front().getFileNameWithoutExtension(), "kept");
}

// A stored list of many entries, with entries of another tag in between: the other tags are
// skipped and the order of the files is kept (its speed is measured in bench/plugin).
TEST_F(LumivaneControllerTest, ALongStoredListIsReadInOrderInOneWalk)
{
    prepare(*controller);
    ASSERT_TRUE(controller->presetSaveAsNamed("first"));
    ASSERT_TRUE(controller->presetSaveAsNamed("second"));
    const juce::String first = settingsFolder().getChildFile("first.lumi_preset").getFullPathName();
    const juce::String second = settingsFolder().getChildFile("second.lumi_preset").getFullPathName();
    // Written into a std::string: a juce::String grows by exactly what each append adds, which
    // copied the whole text once per entry (most of this test's time under AddressSanitizer).
    std::string text = "<xml_wrapper><saved_presets>";
    constexpr int kEntries = 3000;
    for (int i = 0; i < kEntries; ++i)
    {
        text += "<preset_file path=\"" + ((i % 2) == 0 ? second : first).toStdString() + "\"></preset_file>";
        if (i % 100 == 0)
            text += "<other path=\"" + first.toStdString() + "\"></other>";
    }
    text += "</saved_presets></xml_wrapper>";
    ASSERT_TRUE(controller->getSettingsStore()->setKeyString(QLAppPersistentProps::kPresetsList, juce::String(text)));

    EXPECT_EQ(controller->restorePresetList(), 1);
    const auto& files = controller->getPresetFiles().getItems();
    ASSERT_EQ(files.size(), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(files.front().getFullPathName(), second);
    EXPECT_EQ(files[1].getFullPathName(), first);
    EXPECT_EQ(files.back().getFullPathName(), first);
}

/** A stored preset list of n entries, each naming a preset file of the settings folder that is
    there (made when missing). */
juce::String presetListOfFiles(const juce::File& folder, int n)
{
    std::string text = "<xml_wrapper><saved_presets>";
    const char record[sizeof(LumivaneStateBlock)] = {};
    for (int i = 0; i < n; ++i)
    {
        const juce::File file = folder.getChildFile("Preset " + juce::String(i) + ".lumi_preset");
        if (!file.existsAsFile())
            file.replaceWithData(record, sizeof record);
        text += "<preset_file path=\"" + file.getFullPathName().toStdString() + "\"></preset_file>";
    }
    return juce::String(text + "</saved_presets></xml_wrapper>");
}

// A stored list of more presets than a list may hold is refused whole: nothing is listed, the
// window is told once (naming the settings file) and the stored list is left as it is. A list at
// that length is read, and saving one preset more into it is refused, keeping nothing of it.
TEST_F(LumivaneControllerTest, APresetListBeyondItsLengthIsRefusedAndNeverWritten)
{
    prepare(*controller);
    QLAppPersistentProps& store = *controller->getSettingsStore();
    const juce::String tooLong = presetListOfFiles(settingsFolder(), kLumivaneMaxPresets + 1);
    ASSERT_TRUE(store.setKeyString(QLAppPersistentProps::kPresetsList, tooLong));
    EXPECT_EQ(controller->restorePresetList(), LumivanePresetListResult::kTooMany);
    EXPECT_TRUE(controller->getPresetFiles().getItems().empty());
    controller->restorePresetList();
    pumpMessages();
    ASSERT_EQ(view.alerts, juce::StringArray("Preset List"));
    EXPECT_TRUE(view.messages[0].contains(store.getSettingsFile().getFullPathName())) << view.messages[0];
    EXPECT_FALSE(controller->presetSaveAsNamed("one more"));
    EXPECT_EQ(store.getStringForKey(QLAppPersistentProps::kPresetsList), tooLong);
    EXPECT_FALSE(settingsFolder().getChildFile("one more.lumi_preset").exists());

    view.alerts.clear();
    const juce::String full = presetListOfFiles(settingsFolder(), kLumivaneMaxPresets);
    ASSERT_TRUE(store.setKeyString(QLAppPersistentProps::kPresetsList, full));
    EXPECT_EQ(controller->restorePresetList(), 1);
    EXPECT_EQ(controller->getPresetFiles().getItems().size(), static_cast<std::size_t>(kLumivaneMaxPresets));
    EXPECT_FALSE(controller->presetSaveAsNamed("one more"));
    pumpMessages();
    EXPECT_TRUE(view.alerts.contains("Preset List")) << view.alerts.joinIntoString(", ");
    EXPECT_EQ(store.getStringForKey(QLAppPersistentProps::kPresetsList), full);
    EXPECT_FALSE(settingsFolder().getChildFile("one more.lumi_preset").exists());
}

struct PresetNameRow
{
    const char* typed;
    const char* fileName;   // "" when refused
};

class LumivanePresetName : public LumivaneControllerTest, public ::testing::WithParamInterface<PresetNameRow>
{
};

TEST_P(LumivanePresetName, BecomesALegalFileInTheSettingsFolder)
{
    prepare(*controller);
    const bool saved = controller->presetSaveAsNamed(GetParam().typed);
    if (*GetParam().fileName == '\0')
    {
        EXPECT_FALSE(saved);
        EXPECT_EQ(view.alerts, juce::StringArray("Invalid Name"));
        return;
    }
    ASSERT_TRUE(saved);
    const juce::File file = controller->getPresetFiles().getItems().front();
    EXPECT_EQ(file.getParentDirectory(), settingsFolder());
    EXPECT_EQ(file.getFileName(), juce::String(GetParam().fileName));
}

INSTANTIATE_TEST_SUITE_P(Rows, LumivanePresetName,
                         ::testing::Values(PresetNameRow{"Bright Pad", "Bright Pad.lumi_preset"},
                                           PresetNameRow{"../../escape", "__escape.lumi_preset"},
                                           PresetNameRow{"a/b\\c", "abc.lumi_preset"},
                                           PresetNameRow{".", ""},
                                           PresetNameRow{"   ", ""},
                                           PresetNameRow{"123456789012345678901234567890", "123456789012345678901234.lumi_preset"}));

// Entries of the stored list that name anything but a preset file in the settings folder are
// never listed, so SAVE PRESET and CLEAR MAP cannot reach them.
TEST_F(LumivaneControllerTest, AHostileStoredListNamesNothingOutsideTheSettingsFolder)
{
    const juce::File outside = testHomeFolder().getChildFile("victim.lumi_preset");
    ASSERT_TRUE(outside.replaceWithText("keep me"));
    const juce::File wrongKind = settingsFolder().getChildFile(juce::String(LumivaneController::kBankListFileName));
    const juce::File good = settingsFolder().getChildFile("good.lumi_preset");
    ASSERT_TRUE(good.replaceWithData(&controller->getStateBlock(), sizeof(LumivaneStateBlock)));
    const juce::String list = "<xml_wrapper><saved_presets>"
                              "<preset_file path=\""
                              + outside.getFullPathName() + "\"></preset_file>"
                                                            "<preset_file path=\""
                              + settingsFolder().getFullPathName() + "/../victim.lumi_preset\"></preset_file>"
                                                                     "<preset_file path=\""
                              + wrongKind.getFullPathName() + "\"></preset_file>"
                                                              "<preset_file path=\"\"></preset_file>"
                                                              "<preset_file path=\"relative.lumi_preset\"></preset_file>"
                                                              "<preset_file path=\""
                              + good.getFullPathName() + "\"></preset_file>"
                                                         "</saved_presets></xml_wrapper>";
    ASSERT_TRUE(controller->getSettingsStore()->setKeyString(QLAppPersistentProps::kPresetsList, list));
    EXPECT_NE(controller->restorePresetList(), 1);
    ASSERT_EQ(controller->getPresetFiles().getItems().size(), 1u);
    EXPECT_EQ(controller->getPresetFiles().getItems().front(), good);

    controller->getSettingsStore()->setKeyString(QLAppPersistentProps::kPresetsList, "<not xml");
    controller->restorePresetList();
    EXPECT_TRUE(controller->getPresetFiles().getItems().empty());
    EXPECT_EQ(outside.loadFileAsString(), "keep me");
}

//==== patch loading ====

TEST_F(LumivaneControllerTest, ABadImageKeepsThePreviousPatchAndRecord)
{
    prepare(*controller);
    loadKeyTone(*controller);
    const juce::String name = controller->getPatchName();
    const LumivaneStateBlock before = controller->getStateBlock();
    EXPECT_FALSE(controller->loadFromMemoryBlock(juce::MemoryBlock(64, true), 0));
    EXPECT_FALSE(controller->loadRendererPatchFrom(0, 40)) << "an empty slot";
    EXPECT_FALSE(controller->loadRendererPatchFrom(7, 0)) << "no such bank";
    EXPECT_EQ(controller->getPatchName(), name);
    EXPECT_EQ(controller->getStateBlock().patchIndex, before.patchIndex);
    EXPECT_EQ(controller->getEnabledKnobCount(), 3);
}

struct PatchImageRow
{
    const char* name;
    std::function<juce::MemoryBlock()> image;
    bool accepted;
    const char* alert;   // "" when none
};

class LumivanePatchImage : public LumivaneControllerTest, public ::testing::WithParamInterface<PatchImageRow>
{
};

juce::MemoryBlock packed(QLRiffPacker& tree)
{
    juce::MemoryBlock block(tree.getPackedByteCount());
    tree.packToAddress(block.getData(), 0);
    return block;
}

juce::MemoryBlock treeWithVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t patch)
{
    QLRiffPacker root(ql_fourcc("RIFF"));
    const std::uint32_t version[3] = {major, minor, patch};
    root.addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("ver "), version, sizeof version)));
    return packed(root);
}

TEST_P(LumivanePatchImage, IsCheckedBeforeTheEngineSeesIt)
{
    prepare(*controller);
    EXPECT_EQ(controller->loadFromMemoryBlock(GetParam().image(), 0), GetParam().accepted);
    if (*GetParam().alert == '\0')
    {
        EXPECT_TRUE(view.messages.isEmpty());
    }
    else
    {
        EXPECT_EQ(view.messages, juce::StringArray(GetParam().alert));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LumivanePatchImage,
    ::testing::Values(
        PatchImageRow{"TooShort", [] { return juce::MemoryBlock(31, true); }, false,
                      "Patch Load Failed: Error:  Invalid or corrupt patch."},
        PatchImageRow{"NotATree", [] { return juce::MemoryBlock(64, true); }, false,
                      "Patch Load Failed: Error:  Invalid patch data."},
        PatchImageRow{"VersionTooOld", [] { return treeWithVersion(0, 9, 2); }, false,
                      "Patch Load Failed: Error:  Invalid or corrupt patch."},
        PatchImageRow{"OldestVersionPassesButNoDataIsNoPatch", [] { return treeWithVersion(0, 9, 3); }, false,
                      "Patch Load Failed: Error:  Invalid patch data."},
        PatchImageRow{"BadPatchDescriptionIsAcceptedForTheEventThread",
                      [] {
                          QLRiffPacker root(ql_fourcc("RIFF"));
                          const char junk[8] = "garbage";
                          root.addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("data"), junk, sizeof junk)));
                          return packed(root);
                      },
                      true, ""}),
    [](const ::testing::TestParamInfo<PatchImageRow>& info) { return std::string(info.param.name); });

//==== first run ====

struct BundleRow
{
    const char* library;   // relative to a scratch folder
    const char* folder;
};

class LumivaneBundleFolder : public ::testing::TestWithParam<BundleRow>
{
};

TEST_P(LumivaneBundleFolder, IsTheBundleRootOrTheProgramsFolder)
{
    const juce::File root = testHomeFolder().getChildFile("bundles");
    EXPECT_EQ(LumivaneController::findBundleFolder(root.getChildFile(GetParam().library)),
              root.getChildFile(GetParam().folder));
}

INSTANTIATE_TEST_SUITE_P(Rows, LumivaneBundleFolder,
                         ::testing::Values(BundleRow{"Lumivane.vst3/Contents/x86_64-linux/Lumivane.so", "Lumivane.vst3"},
                                           BundleRow{"Lumivane.lv2/Lumivane.so", "Lumivane.lv2"},
                                           BundleRow{"Standalone/iLumivane", "Standalone"}));

TEST(LumivaneBundleFolderLinks, ALinkCycleEnds)
{
    const juce::File root = testHomeFolder().getChildFile("links");
    root.createDirectory();
    const juce::File a = root.getChildFile("a.so"), b = root.getChildFile("b.so");
    a.deleteFile();
    b.deleteFile();
    ASSERT_TRUE(a.createSymbolicLink(b, true));
    ASSERT_TRUE(b.createSymbolicLink(a, true));
    EXPECT_EQ(LumivaneController::findBundleFolder(a), root);
}

//==== application reset ====

// Shift held at start-up asks once whether to clear the settings folder, through the prompter;
// only Yes clears it, and without Shift nobody is asked.
TEST_F(LumivaneControllerTest, ShiftAtStartUpClearsTheSettingsOnlyOnYes)
{
    prepare(*controller);
    ASSERT_TRUE(controller->presetSaveAsNamed("mine"));
    destroy(controller);
    const juce::File preset = settingsFolder().getChildFile("mine.lumi_preset");

    auto prompter = std::make_shared<ScriptedPrompter>();
    prompter->held = false;
    prompter->yes = true;
    {
        auto unheld = open(prompter);
        EXPECT_TRUE(prompter->asked.isEmpty()) << "asked without Shift";
        EXPECT_TRUE(preset.existsAsFile());
        destroy(unheld);
    }
    prompter->held = true;
    prompter->yes = false;
    {
        auto declined = open(prompter);
        EXPECT_EQ(prompter->asked, juce::StringArray("Application Reset"));
        EXPECT_TRUE(preset.existsAsFile()) << "No keeps every setting";
        destroy(declined);
    }
    prompter->yes = true;
    {
        auto reset = open(prompter);
        EXPECT_FALSE(preset.exists());
        EXPECT_TRUE(reset->getSettingsStore()->getSettingsFile().existsAsFile()) << "the folder is made again";
        EXPECT_FALSE(reset->isPersistentFolderCreated()) << "a reset is no first run";
        destroy(reset);
    }
    EXPECT_TRUE(bankFile.existsAsFile()) << "bank files are not touched";
}

//==== MIDI learn ====

/** The overlay's side of MIDI learn: the blocks it is handed, and on which thread. */
class RecordingLearner : public LumivaneController::MidiLearner
{
public:
    void learnFromMidi(const std::uint8_t* bytes, int count) override
    {
        blocks.emplace_back(bytes, bytes + count);
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    }

    std::vector<std::vector<std::uint8_t>> blocks;
    bool onMessageThread = true;
};

// While learning is on the host's MIDI leaves the engine alone and one block at a time is
// kept for the learner, which gets it only when the message thread hands it over (later blocks
// are dropped until then, longer ones cut to the first 256 bytes); turning learning off drops a
// kept block and gives the MIDI back to the engine.
TEST_F(LumivaneControllerTest, LearnModeKeepsOneBlockForTheLearnerAndNoneForTheEngine)
{
    prepare(*controller);
    loadKeyTone(*controller);
    RecordingLearner learner;
    controller->setMidiLearner(&learner);
    BridgeHost host(*controller, kBlock);
    const double before = control(*controller, kKnob);

    controller->setMidiLearning(true);
    std::vector<std::uint8_t> longBlock(300, 0xF8);
    longBlock[0] = 0xBF;
    longBlock[1] = static_cast<std::uint8_t>(kKnob);
    longBlock[2] = 127;
    host.render(kBlock, longBlock);
    host.render(kBlock, controlChange(kKnob, 64));   // dropped: the first still waits
    EXPECT_EQ(control(*controller, kKnob), before) << "a learn-mode block reached the engine";
    EXPECT_TRUE(learner.blocks.empty()) << "the audio thread called the learner";
    controller->handOverMidiLearn();
    ASSERT_EQ(learner.blocks.size(), 1u);
    EXPECT_EQ(learner.blocks[0], std::vector<std::uint8_t>(longBlock.begin(), longBlock.begin() + 256));
    controller->handOverMidiLearn();
    EXPECT_EQ(learner.blocks.size(), 1u) << "the dropped block came too";

    host.render(kBlock, controlChange(kKnob, 64));
    controller->setMidiLearning(false);
    controller->setMidiLearning(true);
    controller->handOverMidiLearn();
    EXPECT_EQ(learner.blocks.size(), 1u) << "a block kept for the mode before was learnt from";
    controller->setMidiLearning(false);
    host.render(kBlock, controlChange(kKnob, 127));
    EXPECT_NEAR(control(*controller, kKnob), 1.0, 1e-6) << "the default map drives the knob again";
    EXPECT_TRUE(learner.onMessageThread);
    controller->setMidiLearner(nullptr);
}

}   // namespace lumivane_controller_test
}   // namespace quorlane::test
