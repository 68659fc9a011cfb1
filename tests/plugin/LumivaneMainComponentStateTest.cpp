// The host state block, presets, patch pictures, the first run's bank import and the
// application reset of the main component, on a real engine with the fixture bank.

#include "plugin/LumivaneMainComponent.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/QLMetaData.h"
#include "core/QLString.h"
#include "interface/QLCommandIds.h"
#include "interface/QLImageButton.h"
#include "interface/QLSlider.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFileManager.h"
#include "tests/plugin/LumivaneMainComponentTestSupport.h"

namespace quorlane::test {
namespace lumivane_main_component_state_test {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kKnob = 5;   // a variable the key tone enables

/** Records alerts, answers preset names and the bundle folder as the test sets them. */
class StateProbe : public LumivaneMainComponent
{
public:
    void showAlert(const juce::String& title, const juce::String&) override { alerts.add(title); }
    bool askPresetName(juce::String& name) override
    {
        name = nextName;
        return true;
    }
    juce::File getBundleFolder() const override { return bundleFolder; }

    juce::StringArray alerts;
    juce::String nextName;
    juce::File bundleFolder;
};

int patchChanges = 0;
void countPatchChange(void*) { ++patchChanges; }

LumivaneStateBlock recordOf(const juce::MemoryBlock& block)
{
    LumivaneStateBlock record{};
    EXPECT_EQ(block.getSize(), sizeof record);
    std::memcpy(&record, block.getData(), std::min(block.getSize(), sizeof record));
    return record;
}

juce::MemoryBlock blockOf(const LumivaneStateBlock& record) { return juce::MemoryBlock(&record, sizeof record); }

juce::File settingsFolder()
{
    return QLAppPersistentProps::getApplicationSupportFolder().getChildFile(LumivaneMainComponent::kSettingsName);
}

class LumivaneStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bankFile = FixtureBank::write("state-fixture.ql_bnbank");
        component = makeComponent();
    }

    void TearDown() override
    {
        destroy(component);
        settingsFolder().deleteRecursively();
    }

    std::unique_ptr<StateProbe> makeComponent()
    {
        auto c = std::make_unique<StateProbe>();
        QLBankFileManager& banks = *c->getBankFileManager();
        while (banks.getFileCount() > 0)
            banks.deleteFile(0);
        EXPECT_TRUE(banks.insertFile(0, bankFile));
        c->registerPatchChangedFunc(&countPatchChange, nullptr);
        return c;
    }

    static void destroy(std::unique_ptr<StateProbe>& c)
    {
        if (c != nullptr)
            c->terminate();
        c.reset();
        pumpMessages();
    }

    static void prepare(StateProbe& c) { c.init(BridgeHost::format(kRate, kBlock)); }

    /** Renders c until a patch change after the count before has been handled. */
    static void waitForPatchChange(StateProbe& c, int before)
    {
        BridgeHost host(c, kBlock);
        ASSERT_TRUE(host.renderUntil([&] { return patchChanges > before; })) << "no patch change";
    }

    static void loadKeyTone(StateProbe& c)
    {
        const int before = patchChanges;
        ASSERT_TRUE(c.loadRendererPatchFrom(0, FixtureBank::kKeyToneSlot));
        waitForPatchChange(c, before);
    }

    static double control(StateProbe& c, int knob)
    {
        double value = -1.0;
        c.getRenderEngine()->getControllerValue(c.getKnobControlId(knob), &value);
        return value;
    }

    /** A record as a session would store it: the key tone, knob 5 at 0.75 mapped to
        channel 3 controller 20, the compressor and volume moved, reserved bytes set. */
    LumivaneStateBlock sessionRecord()
    {
        LumivaneStateBlock r = recordOf(component->getStateInfo());
        const QLUniqueId bank = component->getBankFileManager()->getUniqueIdForBankAt(0);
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

    juce::File bankFile;
    std::unique_ptr<StateProbe> component;
};

//==== the record ====

TEST_F(LumivaneStateTest, TheRecordsFieldsSitAtTheirOffsets)
{
    prepare(*component);
    loadKeyTone(*component);
    component->getKnob(kKnob)->setValue(0.25, juce::sendNotificationSync);
    component->getThresholdSlider()->setValue(0.5, juce::sendNotificationSync);
    component->getRolloffSlider()->setValue(3.0, juce::sendNotificationSync);
    component->getPreVolumeSlider()->setValue(0.5, juce::sendNotificationSync);
    component->getOutputVolumeSlider()->setValue(0.25, juce::sendNotificationSync);
    // (A knob reports its last map in channel, controller order; the default maps use channel 15.)
    ASSERT_EQ(component->getRenderEngine()->midiMapSetCCToControlValue(component->getKnobControlId(kKnob), 0, 15, 33),
              QLRESULT_OK);
    BridgeHost(*component, kBlock).render(kBlock);

    const juce::MemoryBlock block = component->getStateInfo();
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
    const QLUniqueId bank = component->getBankFileManager()->getUniqueIdForBankAt(0);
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
TEST_F(LumivaneStateTest, ASessionRestoresInAnotherInstance)
{
    prepare(*component);
    const LumivaneStateBlock session = sessionRecord();
    destroy(component);

    for (const bool beforePrepare : {false, true})
    {
        SCOPED_TRACE(beforePrepare ? "restored before the engine exists" : "restored after prepare");
        // The bank list (with the bank's id) is shared through the settings folder.
        auto c = std::make_unique<StateProbe>();
        c->registerPatchChangedFunc(&countPatchChange, nullptr);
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

// A record that names no patch (a bank id of zeros, as a run that never loaded one saves)
// has nothing to miss; one that names a bank the list no longer holds does. The window is on
// screen for both, so only the record decides.
TEST_F(LumivaneStateTest, OnlyARecordNamingAnAbsentBankShowsMissingPatch)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display to put the window on screen";
    prepare(*component);
    component->setSize(LumivaneMainComponent::kWidth, LumivaneMainComponent::kHeight);
    component->addToDesktop(0);
    component->setVisible(true);
    ASSERT_TRUE(pumpMessagesUntil([&] { return component->isShowing(); }));

    LumivaneStateBlock none = recordOf(component->getStateInfo());
    std::memset(none.bankId, 0, sizeof none.bankId);
    none.patchIndex = -1;
    component->setStateInfo(blockOf(none));
    pumpMessages();
    EXPECT_TRUE(component->alerts.isEmpty()) << component->alerts.joinIntoString(", ");

    LumivaneStateBlock absent = none;
    std::memset(absent.bankId, 0x5a, sizeof absent.bankId);
    absent.patchIndex = 0;
    component->setStateInfo(blockOf(absent));
    pumpMessages();
    EXPECT_EQ(component->alerts, juce::StringArray("Missing patch"));
    component->removeFromDesktop();
}

// A run that never had an engine (a host that saves at once, a Standalone without audio)
// saves the compressor values it would have played with, not zeros that a restore would read
// as the sliders' lowest settings.
TEST_F(LumivaneStateTest, ARunWithoutEngineSavesTheDefaultCompressorValues)
{
    const LumivaneStateBlock record = recordOf(component->getStateInfo());
    EXPECT_EQ(record.compressorThreshold, static_cast<double>(0.9f));
    EXPECT_EQ(record.compressorRolloff, 1.0);
    EXPECT_EQ(record.preCompressionVolume, 1.0);

    // Given back to another run, it keeps them.
    destroy(component);
    component = makeComponent();
    component->setStateInfo(blockOf(record));
    prepare(*component);
    EXPECT_EQ(component->getCompressorThreshold(), static_cast<double>(0.9f));
    EXPECT_EQ(component->getCompressorRolloff(), 1.0);
    EXPECT_EQ(component->getPreCompressionVolume(), 1.0);
}

// The preset index of a record is untrusted: the largest index selects nothing (and computes
// no index past it), before and after the engine exists.
TEST_F(LumivaneStateTest, TheLargestPresetIndexSelectsNothing)
{
    ASSERT_TRUE(component->presetSaveAsNamed("one"));
    for (const bool beforePrepare : {true, false})
    {
        SCOPED_TRACE(beforePrepare ? "before the engine" : "after prepare");
        LumivaneStateBlock record = recordOf(component->getStateInfo());
        record.presetIndex = std::numeric_limits<std::int32_t>::max();
        component->setStateInfo(blockOf(record));
        if (beforePrepare)
            prepare(*component);
        pumpMessages();
        EXPECT_EQ(component->getPresetCombo()->getSelectedItemIndex(), -1);
        EXPECT_EQ(recordOf(component->getStateInfo()).presetIndex, -1);
    }
}

// A host rendering offline renders the block after a restore at once: the restored patch and
// the record's compressor values are in place when setStateInfo returns, so two offline renders
// of the same session are identical sample for sample.
TEST_F(LumivaneStateTest, OfflineTheRestoredPatchAndCompressorAreInPlaceBeforeTheNextBlock)
{
    prepare(*component);
    const LumivaneStateBlock session = sessionRecord();
    destroy(component);

    std::vector<float> renders[2];
    for (std::vector<float>& out : renders)
    {
        // The bank list (with the bank's id) is shared through the settings folder.
        auto c = std::make_unique<StateProbe>();
        ASSERT_EQ(c->getBankFileManager()->getFileCount(), 1);
        c->getController().setNonRealtime(true);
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
        c->getController().noteOn(69, 0.8);   // host MIDI notes start no voices; the keyboard's do
        out = BridgeHost(*c, kBlock).render(kBlock * 40);
        destroy(c);
    }
    ASSERT_EQ(renders[0].size(), renders[1].size());
    EXPECT_GT(peakLevel(renders[0], 0, renders[0].size()), 0.01f) << "the note sounds";
    EXPECT_TRUE(renders[0] == renders[1]) << "offline renders of the same session differ";
}

// The controller needs neither a window nor a message loop: restored before the engine exists
// (a Standalone that starts again, a host that restores on its own thread), the session's
// patch is loaded at the bring-up and plays, with the session's knob value.
TEST_F(LumivaneStateTest, WithoutWindowOrMessageLoopARestoredPatchLoadsAndPlays)
{
    prepare(*component);
    const LumivaneStateBlock session = sessionRecord();
    destroy(component);

    LumivaneController controller;
    ASSERT_EQ(controller.getBankFileManager()->getFileCount(), 1);
    controller.setStateInfo(blockOf(session));
    controller.init(BridgeHost::format(kRate, kBlock));
    std::vector<float> left(kBlock), right(kBlock);
    float peak = 0.0f;
    for (int block = 0; block < 400 && peak < 0.01f; ++block)
    {
        float* channels[2] = {left.data(), right.data()};
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        // The keyboard's note goes again until the patch that takes it is in.
        if (block % 20 == 0)
            controller.noteOn(69, 0.8);
        controller.mediaProcessInput(channels, 2, kBlock);
        controller.mediaProcessOutput(channels, 2, kBlock);
        peak = std::max(peak, peakLevel(left, 0, left.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(peak, 0.01f) << "the restored patch plays";
    EXPECT_EQ(controller.getPatchName(), "Key Tone");
    double value = -1.0;
    ASSERT_EQ(controller.getRenderEngine()->getControllerValue(controller.getKnobControlId(kKnob), &value), QLRESULT_OK);
    EXPECT_NEAR(value, 0.75, 1e-9);
    controller.terminate();
}

struct DamagedRow
{
    const char* name;
    std::function<juce::MemoryBlock(LumivaneStateBlock)> block;
    std::function<void(const LumivaneStateBlock& applied, const LumivaneStateBlock& before)> expect;
};

class LumivaneDamagedBlock : public LumivaneStateTest, public ::testing::WithParamInterface<DamagedRow>
{
};

TEST_P(LumivaneDamagedBlock, NeverReachesAControlUnchecked)
{
    prepare(*component);
    loadKeyTone(*component);
    const LumivaneStateBlock before = recordOf(component->getStateInfo());
    component->setStateInfo(GetParam().block(sessionRecord()));
    pumpMessages();
    const LumivaneStateBlock applied = recordOf(component->getStateInfo());
    GetParam().expect(applied, before);
    for (int i = 0; i < LumivaneStateBlock::kKnobCount; ++i)
    {
        EXPECT_TRUE(std::isfinite(applied.knobValues[i]));
        EXPECT_GE(applied.knobValues[i], 0.0);
        EXPECT_LE(applied.knobValues[i], 1.0);
    }
    EXPECT_TRUE(std::isfinite(component->getCompressorThreshold()));
    EXPECT_TRUE(std::isfinite(component->getCompressorRolloff()));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Rows, LumivaneDamagedBlock,
    ::testing::Values(
        DamagedRow{"EmptyBlockChangesNothing", [](LumivaneStateBlock) { return juce::MemoryBlock(); },
                   [](const LumivaneStateBlock& a, const LumivaneStateBlock& b) {
                       EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
                   }},
        DamagedRow{"TruncatedBlockChangesNothing",
                   [](LumivaneStateBlock r) { return juce::MemoryBlock(&r, 100); },
                   [](const LumivaneStateBlock& a, const LumivaneStateBlock& b) {
                       EXPECT_EQ(a.outputVolume, b.outputVolume) << "not silenced";
                       EXPECT_EQ(a.midiControllers[0], b.midiControllers[0]) << "controller 0 not mapped";
                       EXPECT_EQ(a.compressorRolloff, b.compressorRolloff);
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
        DamagedRow{"NaNKeepsTheValueBefore",
                   [](LumivaneStateBlock r) {
                       r.knobValues[kKnob] = kNaN;
                       r.outputVolume = kNaN;
                       r.compressorRolloff = std::numeric_limits<double>::infinity();
                       return blockOf(r);
                   },
                   [](const LumivaneStateBlock& a, const LumivaneStateBlock& b) {
                       EXPECT_EQ(a.knobValues[kKnob], b.knobValues[kKnob]);
                       EXPECT_EQ(a.outputVolume, b.outputVolume);
                       EXPECT_EQ(a.compressorRolloff, b.compressorRolloff);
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
TEST_F(LumivaneStateTest, RandomAndMutatedBlocksAndPresetFilesAreHarmless)
{
    prepare(*component);
    loadKeyTone(*component);
    ASSERT_TRUE(component->presetSaveAsNamed("fuzz"));
    const juce::File preset = component->getPresetFiles().getItems().front();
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
            component->setStateInfo(juce::MemoryBlock(bytes.data(), bytes.size()));
        }
        else
        {
            ASSERT_TRUE(preset.replaceWithData(bytes.data(), bytes.size()));
            component->getPresetCombo()->setSelectedItemIndex(0, juce::sendNotificationSync);
            component->getPresetCombo()->setSelectedItemIndex(-1, juce::dontSendNotification);
        }
        const LumivaneStateBlock r = component->getStateBlock();
        for (int i = 0; i < LumivaneStateBlock::kKnobCount; ++i)
        {
            ASSERT_TRUE(r.knobValues[i] >= 0.0 && r.knobValues[i] <= 1.0) << "round " << round;
            ASSERT_TRUE(r.midiChannels[i] >= -1 && r.midiChannels[i] <= 15);
        }
        ASSERT_TRUE(r.patchIndex >= -1 && r.patchIndex < 64);
    }
    pumpMessages();
}

//==== presets ====

TEST_F(LumivaneStateTest, PresetsAreSavedListedLoadedAndCleared)
{
    prepare(*component);
    EXPECT_FALSE(component->getSavePresetButton()->isEnabled()) << "no preset, no SAVE PRESET";
    EXPECT_FALSE(component->getClearMapButton()->isEnabled());

    component->getKnob(kKnob)->setValue(0.25, juce::sendNotificationSync);
    component->nextName = "Bright Pad";
    component->presetSaveAs();
    const juce::File file = settingsFolder().getChildFile("Bright Pad.lumi_preset");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_EQ(file.getSize(), 320);
    EXPECT_EQ(component->getPresetCombo()->getText(), "Bright Pad");
    EXPECT_TRUE(component->getSavePresetButton()->isEnabled());
    EXPECT_TRUE(component->getSettingsStore()->getStringForKey(QLAppPersistentProps::kPresetsList).contains(file.getFullPathName()));

    component->presetSaveAs();
    component->nextName = "";
    component->presetSaveAs();
    EXPECT_EQ(component->alerts, juce::StringArray({"Already Loaded", "Invalid Name"}));

    // SAVE PRESET writes the live record over the selected file (through a rename).
    component->getOutputVolumeSlider()->setValue(0.125, juce::sendNotificationSync);
    BridgeHost(*component, kBlock).render(kBlock);
    component->presetSave();
    juce::MemoryBlock saved;
    file.loadFileAsData(saved);
    EXPECT_NEAR(recordOf(saved).outputVolume, 0.125, 1e-9);

    // Selecting it loads it: the output volume of the file comes back.
    component->getOutputVolumeSlider()->setValue(0.9, juce::sendNotificationSync);
    component->getPresetCombo()->setSelectedItemIndex(-1, juce::dontSendNotification);
    component->getPresetCombo()->setSelectedItemIndex(0, juce::sendNotificationSync);
    EXPECT_NEAR(recordOf(component->getStateInfo()).outputVolume, 0.125, 1e-9);

    // A new bring-up reads the list back from the settings store.
    prepare(*component);
    ASSERT_EQ(component->getPresetFiles().getItems().size(), 1u);

    component->clearActivePreset();
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(component->getPresetCombo()->getNumItems(), 0);
    EXPECT_FALSE(component->getClearMapButton()->isEnabled());
}

TEST_F(LumivaneStateTest, APresetDeletedOutsideShowsMissingPresetAndDropsOut)
{
    prepare(*component);
    ASSERT_TRUE(component->presetSaveAsNamed("gone"));
    ASSERT_TRUE(component->presetSaveAsNamed("kept"));
    ASSERT_TRUE(settingsFolder().getChildFile("gone.lumi_preset").deleteFile());
    component->getPresetCombo()->setSelectedItemIndex(0, juce::sendNotificationSync);
    EXPECT_EQ(component->alerts, juce::StringArray("Missing Preset"));
    EXPECT_EQ(component->getPresetCombo()->getNumItems(), 1);
    EXPECT_EQ(component->getPresetCombo()->getItemText(0), "kept");
}

// A stored list of many entries, with entries of another tag in between: the other tags are
// skipped and the order of the files is kept (its speed is measured in bench/plugin).
TEST_F(LumivaneStateTest, ALongStoredListIsReadInOrderInOneWalk)
{
    prepare(*component);
    ASSERT_TRUE(component->presetSaveAsNamed("first"));
    ASSERT_TRUE(component->presetSaveAsNamed("second"));
    const juce::String first = settingsFolder().getChildFile("first.lumi_preset").getFullPathName();
    const juce::String second = settingsFolder().getChildFile("second.lumi_preset").getFullPathName();
    juce::String text = "<xml_wrapper><saved_presets>";
    constexpr int kEntries = 3000;
    for (int i = 0; i < kEntries; ++i)
    {
        text << "<preset_file path=\"" << ((i % 2) == 0 ? second : first) << "\"></preset_file>";
        if (i % 100 == 0)
            text << "<other path=\"" << first << "\"></other>";
    }
    text << "</saved_presets></xml_wrapper>";
    ASSERT_TRUE(component->getSettingsStore()->setKeyString(QLAppPersistentProps::kPresetsList, text));

    EXPECT_EQ(component->restorePresetList(), 1);
    const auto& files = component->getPresetFiles().getItems();
    ASSERT_EQ(files.size(), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(files.front().getFullPathName(), second);
    EXPECT_EQ(files[1].getFullPathName(), first);
    EXPECT_EQ(files.back().getFullPathName(), first);
}

struct PresetNameRow
{
    const char* typed;
    const char* fileName;   // "" when refused
};

class LumivanePresetName : public LumivaneStateTest, public ::testing::WithParamInterface<PresetNameRow>
{
};

TEST_P(LumivanePresetName, BecomesALegalFileInTheSettingsFolder)
{
    prepare(*component);
    const bool saved = component->presetSaveAsNamed(GetParam().typed);
    if (*GetParam().fileName == '\0')
    {
        EXPECT_FALSE(saved);
        EXPECT_EQ(component->alerts, juce::StringArray("Invalid Name"));
        return;
    }
    ASSERT_TRUE(saved);
    const juce::File file = component->getPresetFiles().getItems().front();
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
TEST_F(LumivaneStateTest, AHostileStoredListNamesNothingOutsideTheSettingsFolder)
{
    const juce::File outside = testHomeFolder().getChildFile("victim.lumi_preset");
    ASSERT_TRUE(outside.replaceWithText("keep me"));
    const juce::File wrongKind = settingsFolder().getChildFile(juce::String(LumivaneMainComponent::kBankListFileName));
    const juce::File good = settingsFolder().getChildFile("good.lumi_preset");
    ASSERT_TRUE(good.replaceWithData(&component->getStateBlock(), sizeof(LumivaneStateBlock)));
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
    ASSERT_TRUE(component->getSettingsStore()->setKeyString(QLAppPersistentProps::kPresetsList, list));
    EXPECT_NE(component->restorePresetList(), 1);
    ASSERT_EQ(component->getPresetFiles().getItems().size(), 1u);
    EXPECT_EQ(component->getPresetFiles().getItems().front(), good);

    component->getSettingsStore()->setKeyString(QLAppPersistentProps::kPresetsList, "<not xml");
    component->restorePresetList();
    EXPECT_TRUE(component->getPresetFiles().getItems().empty());
    EXPECT_EQ(outside.loadFileAsString(), "keep me");
}

//==== patch loading ====

TEST_F(LumivaneStateTest, ABadImageKeepsThePreviousPatchAndRecord)
{
    prepare(*component);
    loadKeyTone(*component);
    const juce::String name = component->getPatchName();
    const LumivaneStateBlock before = component->getStateBlock();
    EXPECT_FALSE(component->loadFromMemoryBlock(juce::MemoryBlock(64, true), 0));
    EXPECT_FALSE(component->loadRendererPatchFrom(0, 40)) << "an empty slot";
    EXPECT_FALSE(component->loadRendererPatchFrom(7, 0)) << "no such bank";
    EXPECT_EQ(component->getPatchName(), name);
    EXPECT_EQ(component->getStateBlock().patchIndex, before.patchIndex);
    EXPECT_EQ(component->getEnabledKnobCount(), 3);
}

struct PictureRow
{
    int width, height, fittedWidth, fittedHeight;
};

class LumivanePictureFit : public ::testing::TestWithParam<PictureRow>
{
};

TEST_P(LumivanePictureFit, FitsTheVisualiserArea)
{
    const PictureRow& row = GetParam();
    const juce::Image fitted = LumivaneMainComponent::fitPicture(juce::Image(juce::Image::ARGB, row.width, row.height, true));
    EXPECT_EQ(fitted.getWidth(), row.fittedWidth);
    EXPECT_EQ(fitted.getHeight(), row.fittedHeight);
}

INSTANTIATE_TEST_SUITE_P(Rows, LumivanePictureFit,
                         ::testing::Values(PictureRow{97, 61, 194, 122},    // same aspect: scaled up
                                           PictureRow{100, 50, 100, 50},    // fits: own size
                                           PictureRow{388, 100, 194, 50},   // too wide
                                           PictureRow{10, 1000, 1, 122},    // too tall, never 0 wide
                                           PictureRow{194, 122, 194, 122}));

TEST(LumivanePictureFitInvalid, AnInvalidPictureGivesNone)
{
    EXPECT_FALSE(LumivaneMainComponent::fitPicture(juce::Image()).isValid());
}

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
    EXPECT_EQ(LumivaneMainComponent::findBundleFolder(root.getChildFile(GetParam().library)),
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
    EXPECT_EQ(LumivaneMainComponent::findBundleFolder(a), root);
}

// A first run imports every bank file of the bundle (nested folders too, directory links not
// followed) once, however many times the host prepares.
TEST_F(LumivaneStateTest, AFirstRunImportsTheBundlesBanksOnce)
{
    destroy(component);
    settingsFolder().deleteRecursively();
    const juce::File bundle = testHomeFolder().getChildFile("First.vst3");
    bundle.deleteRecursively();
    ASSERT_TRUE(bundle.getChildFile("Contents/Resources").createDirectory());
    ASSERT_TRUE(bundle.getChildFile("extra/deeper").createDirectory());
    ASSERT_TRUE(bankFile.copyFileTo(bundle.getChildFile("Contents/Resources/demo.ql_bnbank")));
    FixtureBank::write("second.ql_bnbank").copyFileTo(bundle.getChildFile("extra/deeper/more.ql_bnbank"));
    ASSERT_TRUE(bundle.createSymbolicLink(bundle.getChildFile("extra/loop"), true));
    ASSERT_TRUE(bundle.getChildFile("Contents/notes.txt").replaceWithText("not a bank"));

    auto c = std::make_unique<StateProbe>();
    c->bundleFolder = bundle;
    ASSERT_TRUE(c->isPersistentFolderCreated());
    QLBankFileManager& banks = *c->getBankFileManager();
    while (banks.getFileCount() > 0)
        banks.deleteFile(0);
    for (int prepares = 0; prepares < 3; ++prepares)
    {
        prepare(*c);
        pumpMessages();
    }
    EXPECT_EQ(banks.getFileCount(), 2);
    destroy(c);
}

// The import owes nothing to the audio device: a first run that never prepares imports once
// its window's message loop runs, and a first run that ended before even that leaves the
// import to the next start.
TEST_F(LumivaneStateTest, TheFirstRunsImportNeedsNoEngineAndIsFinishedByALaterStart)
{
    destroy(component);
    const juce::File bundle = testHomeFolder().getChildFile("Owed.vst3");
    bundle.deleteRecursively();
    ASSERT_TRUE(bundle.getChildFile("Contents/Resources").createDirectory());
    ASSERT_TRUE(bankFile.copyFileTo(bundle.getChildFile("Contents/Resources/demo.ql_bnbank")));

    for (const bool firstRunEndsAtOnce : {false, true})
    {
        SCOPED_TRACE(firstRunEndsAtOnce ? "the first run ended before its message loop ran" : "no engine");
        settingsFolder().deleteRecursively();
        auto first = std::make_unique<StateProbe>();
        first->bundleFolder = bundle;
        ASSERT_TRUE(first->isPersistentFolderCreated());
        QLBankFileManager& firstBanks = *first->getBankFileManager();
        while (firstBanks.getFileCount() > 0)
            firstBanks.deleteFile(0);
        if (firstRunEndsAtOnce)
        {
            first.reset();   // nothing imported yet
            auto later = std::make_unique<StateProbe>();
            later->bundleFolder = bundle;
            EXPECT_FALSE(later->isPersistentFolderCreated());
            pumpMessages();
            EXPECT_EQ(later->getBankFileManager()->getFileCount(), 1) << "the later start finished the import";
            destroy(later);
            auto third = std::make_unique<StateProbe>();
            third->bundleFolder = bundle;
            pumpMessages();
            EXPECT_EQ(third->getBankFileManager()->getFileCount(), 1) << "and it is not owed again";
            destroy(third);
        }
        else
        {
            pumpMessages();
            EXPECT_FALSE(first->hasEngine());
            EXPECT_EQ(firstBanks.getFileCount(), 1);
            destroy(first);
        }
    }
}

/** Where the user's data folder is: $XDG_DATA_HOME, or ~/.local/share without it. */
struct DataFolderRow
{
    const char* name;
    bool fromVariable;
};

class LumivaneFirstRunCopy : public LumivaneStateTest, public ::testing::WithParamInterface<DataFolderRow>
{
protected:
    void SetUp() override
    {
        LumivaneStateTest::SetUp();
        if (const char* data = std::getenv("XDG_DATA_HOME"))
            savedData = data;
        if (GetParam().fromVariable)
            ::setenv("XDG_DATA_HOME", testHomeFolder().getChildFile("xdg-data").getFullPathName().toRawUTF8(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    void TearDown() override
    {
        LumivaneStateTest::TearDown();
        if (savedData.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    }
    std::string savedData;
};

// A first run lists the user's own copy of the bundle's bank, in the user's data folder, so an
// edit changes that copy and never the installed file; a first run after the settings were
// cleared lists the same copy again, edits kept.
TEST_P(LumivaneFirstRunCopy, TheImportedBankIsTheUsersOwnCopy)
{
    destroy(component);
    const juce::File bundle = testHomeFolder().getChildFile("Copied.vst3");
    bundle.deleteRecursively();
    ASSERT_TRUE(bundle.getChildFile("Contents/Resources").createDirectory());
    const juce::File installed = bundle.getChildFile("Contents/Resources/Lumivane_Demo.ql_bnbank");
    ASSERT_TRUE(bankFile.copyFileTo(installed));
    ASSERT_TRUE(installed.setReadOnly(true));
    const juce::MemoryBlock installedBytes = [&] {
        juce::MemoryBlock bytes;
        installed.loadFileAsData(bytes);
        return bytes;
    }();
    const juce::File data = GetParam().fromVariable ? testHomeFolder().getChildFile("xdg-data")
                                                    : testHomeFolder().getChildFile(".local/share");
    const juce::File copy = data.getChildFile("Lumivane/Lumivane_Demo.ql_bnbank");
    data.getChildFile("Lumivane").deleteRecursively();

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run == 0 ? "first run" : "first run again, after the settings were cleared");
        settingsFolder().deleteRecursively();
        auto c = std::make_unique<StateProbe>();
        c->bundleFolder = bundle;
        QLBankFileManager& banks = *c->getBankFileManager();
        while (banks.getFileCount() > 0)
            banks.deleteFile(0);
        pumpMessages();
        ASSERT_EQ(banks.getFileCount(), 1);
        EXPECT_EQ(banks.getFile(0), copy);
        EXPECT_TRUE(copy.hasWriteAccess()) << "the copy is the user's to edit";
        banks.setSelectedBank(0, 1, 0);
        if (run == 0)
        {
            QLSmartPtr<QLMetaData> edited(new QLMetaData());
            edited->setName(QLString("edited by the user"));
            EXPECT_EQ(banks.setPatchMetadataAt(0, edited), QLRESULT_OK);
        }
        const QLSmartPtr<QLMetaData> slot = banks.getPatchMetadataAtBank(0, 0);
        ASSERT_TRUE(slot);
        EXPECT_STREQ(slot->getName()->getStorage(), "edited by the user");
        destroy(c);
    }
    juce::MemoryBlock after;
    installed.loadFileAsData(after);
    EXPECT_TRUE(after == installedBytes) << "the installed file is untouched";
    installed.setReadOnly(false);
}

INSTANTIATE_TEST_SUITE_P(DataFolders, LumivaneFirstRunCopy,
                         ::testing::Values(DataFolderRow{"XdgDataHome", true}, DataFolderRow{"HomeLocalShare", false}),
                         [](const ::testing::TestParamInfo<DataFolderRow>& info) { return std::string(info.param.name); });

TEST_F(LumivaneStateTest, ALaterRunImportsNothing)
{
    pumpMessages();   // the first run's import (of nothing) is done
    destroy(component);
    component = makeComponent();   // the settings folder exists now
    component->bundleFolder = bankFile.getParentDirectory();
    const int before = component->getBankFileManager()->getFileCount();
    prepare(*component);
    pumpMessages();
    EXPECT_EQ(component->getBankFileManager()->getFileCount(), before);
}

//==== application reset ====

struct ResetPrompt : LumivaneMainComponent::StartupPrompt
{
    bool held = true;
    bool yes = false;
    int asked = 0;
    bool isResetRequested() override { return held; }
    bool confirmReset() override
    {
        ++asked;
        return yes;
    }
};

TEST_F(LumivaneStateTest, ShiftAtStartUpClearsTheSettingsOnlyOnYes)
{
    prepare(*component);
    ASSERT_TRUE(component->presetSaveAsNamed("mine"));
    destroy(component);
    const juce::File preset = settingsFolder().getChildFile("mine.lumi_preset");

    ResetPrompt prompt;
    LumivaneMainComponent::StartupPrompt* before = LumivaneMainComponent::setStartupPrompt(&prompt);
    {
        auto declined = std::make_unique<StateProbe>();
        EXPECT_EQ(prompt.asked, 1);
        EXPECT_TRUE(preset.existsAsFile()) << "No keeps every setting";
        destroy(declined);
    }
    prompt.yes = true;
    {
        auto reset = std::make_unique<StateProbe>();
        EXPECT_FALSE(preset.exists());
        EXPECT_TRUE(reset->getSettingsStore()->getSettingsFile().existsAsFile()) << "the folder is made again";
        EXPECT_FALSE(reset->isPersistentFolderCreated()) << "a reset is no first run";
        destroy(reset);
    }
    EXPECT_TRUE(bankFile.existsAsFile()) << "bank files are not touched";
    LumivaneMainComponent::setStartupPrompt(before);
}

}   // namespace lumivane_main_component_state_test
}   // namespace quorlane::test
