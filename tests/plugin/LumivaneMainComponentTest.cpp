#include "plugin/LumivaneMainComponent.h"

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "interface/QLBankMgrComponent.h"
#include "interface/QLCommandIds.h"
#include "interface/QLImageButton.h"
#include "interface/QLInterfaceLibGlobals.h"
#include "interface/QLMidiKeyboard.h"
#include "interface/QLSlider.h"
#include "plugin/LumivaneControllerBridge.h"
#include "storage/QLAppPersistentProps.h"
#include "tests/plugin/LumivaneMainComponentTestSupport.h"

namespace quorlane::test {
namespace lumivane_main_component_test {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

/** What the host callbacks received: (kind, host index, value). */
struct HostRecorder
{
    std::vector<std::tuple<char, int, float>> calls;
    int patchChanges = 0;

    static void start(void* user, int index) { static_cast<HostRecorder*>(user)->calls.emplace_back('s', index, 0.0f); }
    static void end(void* user, int index) { static_cast<HostRecorder*>(user)->calls.emplace_back('e', index, 0.0f); }
    static void value(void* user, int index, float v) { static_cast<HostRecorder*>(user)->calls.emplace_back('v', index, v); }
    static void patch(void* user) { ++static_cast<HostRecorder*>(user)->patchChanges; }
};

/** A main component whose alerts are recorded and whose layouts are counted. */
class ProbedComponent : public LumivaneMainComponent
{
public:
    using LumivaneMainComponent::beginShutdown;
    void showAlert(const juce::String& title, const juce::String& message) override
    {
        alerts.add(title + ": " + message);
    }
    void resized() override
    {
        ++layouts;
        LumivaneMainComponent::resized();
    }
    juce::StringArray alerts;
    int layouts = 0;
};

/** A prepared component with the fixture bank as its only bank. */
class LumivaneMainComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        component = std::make_unique<ProbedComponent>();
        host = std::make_unique<BridgeHost>(component->getController(), kBlock);
        bankFile = FixtureBank::write("fixture.ql_bnbank");
        QLBankFileManager& banks = *component->getController().getBankFileManager();
        while (banks.getFileCount() > 0)
            banks.deleteFile(0);
        ASSERT_TRUE(banks.insertFile(0, bankFile));
        component->getController().registerPatchChangedFunc(&HostRecorder::patch, &recorder);
    }

    void TearDown() override
    {
        if (component != nullptr)
            component->getController().terminate();
        host.reset();
        component.reset();
    }

    void prepare(double rate = kRate) { component->getController().init(BridgeHost::format(rate, kBlock)); }

    /** Loads a fixture slot and renders until the patch change has rebound the knobs. */
    void loadSlot(int slot)
    {
        const int before = recorder.patchChanges;
        ASSERT_TRUE(component->getController().loadRendererPatchFrom(0, slot));
        waitForPatchChange(before);
    }

    /** Renders until a patch change after the count before has been handled. */
    void waitForPatchChange(int before)
    {
        ASSERT_TRUE(host->renderUntil([&] { return recorder.patchChanges > before; })) << "no patch change";
    }

    /** Plays key on the on-screen keyboard for a second at the prepared rate; answers
        (crossings in the last half second, peak of the last half second). */
    std::pair<int, float> playKey(int key, double rate)
    {
        component->getKeyboardState().noteOn(1, key, 1.0f);
        const std::vector<float> out = host->render(static_cast<int>(rate));
        component->getKeyboardState().noteOff(1, key, 0.0f);
        const std::size_t half = out.size() / 2;
        return {upwardZeroCrossings(out, half, out.size()), peakLevel(out, half, out.size())};
    }

    HostRecorder recorder;
    std::unique_ptr<ProbedComponent> component;
    std::unique_ptr<BridgeHost> host;
    juce::File bankFile;
};

//==== construction ====

TEST_F(LumivaneMainComponentTest, ConstructionGivesTheInitialRecordAndNoEngine)
{
    EXPECT_EQ(component->getName(), "Renderer");
    EXPECT_FALSE(component->getController().hasEngine());
    EXPECT_TRUE(component->isInitialised());
    const LumivaneStateBlock& record = component->getController().getStateBlock();
    EXPECT_EQ(record.patchIndex, -1);
    EXPECT_EQ(record.outputVolume, 1.0);
    EXPECT_EQ(record.visualiserMode, 0);
    EXPECT_EQ(record.presetIndex, -1) << "no preset selected";
    for (int i = 0; i < LumivaneStateBlock::kKnobCount; ++i)
    {
        EXPECT_EQ(record.midiControllers[i], -1);
        EXPECT_EQ(record.midiChannels[i], -1);
        EXPECT_FALSE(component->getKnob(i)->isVisible());
    }
    EXPECT_EQ(component->getController().getCompressorThreshold(), 0.8999999761581421);
    EXPECT_EQ(component->getController().getCompressorRolloff(), 1.0);
    EXPECT_EQ(component->getController().getPreCompressionVolume(), 1.0);
    EXPECT_FALSE(component->getController().isKeyboardWanted());
    EXPECT_FALSE(component->getController().getSettingsStore()->getBoolForKey(QLAppPersistentProps::kShowHelpButtons));
    EXPECT_TRUE(component->getController().getSettingsStore()->getSettingsFile().existsAsFile());
}

// Without an engine (before the first prepare-to-play) every engine step is skipped.
TEST_F(LumivaneMainComponentTest, WithoutEngineEveryCallAnswersEmpty)
{
    // A host's value is kept (and saved) before any engine, as it is beyond a patch's knobs.
    component->getController().setParameter(0, 0.5f);
    EXPECT_EQ(component->getController().getParameter(0), 0.5f);
    EXPECT_EQ(component->getController().getStateBlockCopy().knobValues[0], 0.0) << "saved only when asked for";
    LumivaneStateBlock saved{};
    const juce::MemoryBlock block = component->getController().getStateInfo();
    ASSERT_EQ(block.getSize(), sizeof saved);
    std::memcpy(&saved, block.getData(), sizeof saved);
    EXPECT_EQ(saved.knobValues[0], 0.5);
    EXPECT_EQ(component->getController().getParameterName(0), "");
    EXPECT_EQ(component->getController().getParameterText(0), "");
    EXPECT_EQ(component->getController().getStateInfo().getSize(), sizeof(LumivaneStateBlock)) << "the record as it stands";
    EXPECT_EQ(host->render(kBlock, noteOn(69)).size(), static_cast<std::size_t>(kBlock));
    EXPECT_EQ(LumivaneMainComponent::gSignalLevelPollingCallback(component.get(), 0, 0, 0), 0.0);
    EXPECT_EQ(LumivaneMainComponent::gSignalLevelPollingCallback(nullptr, 0, 0, 0), 0.0);
    EXPECT_EQ(LumivaneMainComponent::midiSignalCallback(nullptr, 0, 0, 0), 0.0);
    LumivaneController::gControlChangedCallback(nullptr, 1, 0, 0);
    LumivaneController::gPatchChangedFunction(0, 1, 1, 0);
    const double samples[4] = {0.1, 0.2, 0.3, 0.4};
    LumivaneMainComponent::rendererMixExtract(nullptr, 1, nullptr, nullptr, samples, 4);
    LumivaneMainComponent::rendererMixExtract(component.get(), 1, nullptr, nullptr, samples, 4);   // no visualiser
    component->getKnob(3)->setValue(0.3, juce::sendNotificationSync);
    component->getRolloffSlider()->setValue(2.0, juce::sendNotificationSync);
    EXPECT_EQ(component->getController().getCompressorRolloff(), 2.0);
    component->getController().terminate();   // nothing to tear down
    pumpMessages();
}

// A colour the user customised survives the default colours.
TEST(LumivaneMainComponentColours, TheUsersColourMapWinsOverTheDefaults)
{
    {
        QLAppPersistentProps store(LumivaneController::kSettingsName, LumivaneController::kSettingsName);
        ASSERT_TRUE(store.setKeyString(QLAppPersistentProps::kCustomLookAndFeel,
                                       "<customized_color_map><custom_color color_id=\"3203338249\" red=\"1\" "
                                       "green=\"2\" blue=\"3\" alpha=\"255\"/></customized_color_map>"));
    }
    auto component = std::make_unique<LumivaneMainComponent>();
    EXPECT_EQ(component->getQLLookAndFeel().findColour(QLLookAndFeel::kAccentColourId).getARGB(), 0xff010203u);
    component->getController().getSettingsStore()->setKeyString(QLAppPersistentProps::kCustomLookAndFeel, "");
}

//==== editions ====

// The instrument takes no audio in: BYPASS and MUTE Input are off and stay off when clicked;
// the effect has them. Built as the plug-in builds it, through the bridge of its edition.
TEST(LumivaneMainComponentEditions, OnlyTheEffectOffersBypassAndMuteInput)
{
    struct Row
    {
        LumivaneAudioProcessor::Edition edition;
        bool inputControls;
    };
    for (const Row row : {Row{LumivaneAudioProcessor::Edition::effect, true},
                          Row{LumivaneAudioProcessor::Edition::instrument, false}})
    {
        SCOPED_TRACE(row.inputControls ? "effect" : "instrument");
        std::unique_ptr<LumivaneHostBridge> bridge = LumivaneControllerBridge::make(row.edition);
        auto& component = dynamic_cast<LumivaneMainComponent&>(bridge->getComponent());
        for (const char* name : {"BYPASS", "MUTE Input"})
        {
            QLImageButton& button = *component.getButton(name);
            EXPECT_EQ(button.isEnabled(), row.inputControls) << name;
            button.triggerClick();
            pumpMessages();
            EXPECT_EQ(button.getToggleState(), row.inputControls) << name;
        }
        EXPECT_EQ(bridge->getBypassMode(), row.inputControls);
        EXPECT_TRUE(component.getButton("MUTE OUTPUT")->isEnabled());
    }
}

//==== look and tooltips ====

// Every window without a look-and-feel of its own (the librarian, dialogs, menus, tooltips)
// draws with the main component's while it lives: the librarian's selected bank row shows in
// the selection colour. The framework's own default comes back with the last instance.
TEST(LumivaneMainComponentLook, TheLookAndFeelIsEveryWindowsDefaultWhileAnInstanceLives)
{
    juce::LookAndFeel* const before = &juce::LookAndFeel::getDefaultLookAndFeel();
    {
        auto first = std::make_unique<LumivaneMainComponent>();
        auto second = std::make_unique<LumivaneMainComponent>();
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &second->getQLLookAndFeel());

        QLBankFileManager& banks = *second->getController().getBankFileManager();
        while (banks.getFileCount() > 0)
            banks.deleteFile(0);
        ASSERT_TRUE(banks.insertFile(0, FixtureBank::write("look.ql_bnbank")));
        QLBankMgrComponent& librarian = *second->getLibrarian();
        librarian.updateRowMaps();
        librarian.setSize(550, 400);
        pumpMessages();
        juce::TableListBox& table = librarian.getBankTable();
        const juce::Image shot = paintComponent(librarian);
        const juce::Point<int> row0(table.getRight() - 30, table.getY() + table.getHeaderHeight() + table.getRowHeight() / 2);
        EXPECT_EQ(shot.getPixelAt(row0.x, row0.y).getARGB(), 0xffe69900u);

        second.reset();
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &first->getQLLookAndFeel());
    }
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), before);
}

// The buttons that delete or unload without a question say so before they are clicked.
TEST(LumivaneMainComponentLook, TooltipsSayWhatTheButtonsThatDoNotAskDo)
{
    auto component = std::make_unique<LumivaneMainComponent>();
    struct Row
    {
        juce::String tooltip;
        const char* words[3];
    };
    const Row rows[] = {
        {component->getButton("CLEAR MAP")->getTooltip(), {"Delete", "preset", "file"}},
        {component->getLibrarian()->getButton(QLBankMgrComponent::kUnloadButton)->getTooltip(),
         {"Unload", "at once", "files stay"}},
    };
    for (const Row& row : rows)
        for (const char* word : row.words)
            EXPECT_TRUE(row.tooltip.containsIgnoreCase(word)) << row.tooltip << " lacks " << word;
}

//==== command messages ====

TEST_F(LumivaneMainComponentTest, CommandMessagesAreDroppedOnceShutdownHasBegun)
{
    component->handleCommandMessage(QL_CMD_RELAYOUT);
    EXPECT_EQ(component->layouts, 1);
    component->beginShutdown();
    EXPECT_FALSE(component->isInitialised());
    for (const int command : {QL_CMD_RELAYOUT, QL_CMD_PATCH_CHANGED, QL_CMD_CONTROLS_CHANGED, QL_CMD_ENGINE_READY})
        component->handleCommandMessage(command);
    component->postCommandMessage(QL_CMD_RELAYOUT);
    pumpMessages();
    EXPECT_EQ(component->layouts, 1);
}

//==== MIDI meter and bridge ====

struct MidiMeterRow
{
    int bytes;
    double expected;
};

class LumivaneMidiMeter : public LumivaneMainComponentTest, public ::testing::WithParamInterface<MidiMeterRow>
{
};

TEST_P(LumivaneMidiMeter, AnswersTheBytesSinceTheLastPollAndThenZero)
{
    const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(GetParam().bytes), 0xF8);
    component->getController().mediaProcessMidi(bytes.data(), 1, GetParam().bytes);
    EXPECT_EQ(LumivaneMainComponent::midiSignalCallback(component.get(), 0, 0, 0), GetParam().expected);
    EXPECT_EQ(LumivaneMainComponent::midiSignalCallback(component.get(), 0, 0, 0), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Rows, LumivaneMidiMeter,
                         ::testing::Values(MidiMeterRow{100, 1.2000000476837158}, MidiMeterRow{25, 0.5},
                                           MidiMeterRow{50, 1.0}, MidiMeterRow{0, 0.0}));

// Controller 2 drives variable 2 (every controller maps to its variable); while the MIDI-learn
// mode is on the same bytes go to the overlay and leave the control alone.
TEST_F(LumivaneMainComponentTest, LearnModeKeepsMidiAwayFromTheEngine)
{
    prepare();
    const std::uint16_t id = component->getController().getKnobControlId(2);
    ASSERT_NE(id, 0);
    QLRenderEngine& engine = *component->getController().getRenderEngine();
    host->render(kBlock);
    double before = -1.0;
    ASSERT_EQ(engine.getControllerValue(id, &before), QLRESULT_OK);

    component->setMidiMappingMode(QLMIDIMAPPINGMODE_CC);
    host->render(2 * kBlock, controlChange(2, 127));
    double during = -1.0;
    engine.getControllerValue(id, &during);
    EXPECT_EQ(during, before) << "a learn-mode block reached the engine";

    component->setMidiMappingMode(QLMIDIMAPPINGMODE_OFF);
    host->render(2 * kBlock, controlChange(2, 127));
    double after = -1.0;
    engine.getControllerValue(id, &after);
    EXPECT_NEAR(after, 1.0, 1e-6);
}

//==== dense host parameters ====

TEST_F(LumivaneMainComponentTest, EnabledVariablesBecomeDenseHostParameters)
{
    prepare();
    loadSlot(FixtureBank::kKeyToneSlot);
    EXPECT_EQ(component->getController().getEnabledKnobCount(), 3);

    // The patch's knobs first, then the others in order: every parameter keeps a value of its own.
    const int expected[LumivaneController::kKnobCount] = {2, 5, 9, 0, 1, 3, 4, 6, 7, 8, 10, 11, 12, 13, 14, 15};
    for (int p = 0; p < LumivaneController::kKnobCount; ++p)
    {
        EXPECT_EQ(component->getController().getVariableForHostParam(p), expected[p]) << "host parameter " << p;
        EXPECT_EQ(component->getController().getHostParamForVariable(expected[p]), p);
    }
    for (int knob = 0; knob < LumivaneController::kKnobCount; ++knob)
    {
        const bool shown = knob == 2 || knob == 5 || knob == 9;
        EXPECT_EQ(component->getKnob(knob)->isVisible(), shown) << "knob " << knob;
        EXPECT_EQ(component->getKnob(knob)->isEnabled(), shown) << "knob " << knob;
    }
    EXPECT_EQ(component->getController().getParameterName(0), "Cut");
    EXPECT_EQ(component->getController().getParameterName(1), "-----");
    EXPECT_EQ(component->getController().getParameterName(2), "Res");
    EXPECT_EQ(component->getController().getParameterName(3), "");
    EXPECT_EQ(component->getController().getParameterText(1), "Unnamed control");
    EXPECT_EQ(component->getController().getParameterName(-1), "");
    EXPECT_EQ(component->getController().getParameterName(16), "");
    EXPECT_EQ(component->getKnob(9)->getTooltip(), "Resonance");
    EXPECT_TRUE(component->getController().isKeyboardWanted());
    EXPECT_GE(recorder.patchChanges, 1);

    component->getController().setParameter(1, 0.25f);
    EXPECT_EQ(component->getController().getParameter(1), 0.25f);
    EXPECT_EQ(component->getController().getParameter(3), 0.0f) << "beyond the enabled count";
    component->getController().setParameter(3, 0.5f);   // knob 0, not the patch's: kept, unnamed
    EXPECT_EQ(component->getController().getParameter(3), 0.5f) << "beyond the enabled count";
    EXPECT_EQ(component->getController().getParameterName(3), "");
    component->getController().setParameter(99, 0.5f);
    EXPECT_EQ(component->getController().getParameter(99), 0.0f);
    host->render(kBlock);
    double value = 0.0;
    ASSERT_EQ(component->getController().getRenderEngine()->getControllerValue(component->getController().getKnobControlId(5), &value), QLRESULT_OK);
    EXPECT_NEAR(value, 0.25, 1e-6) << "host parameter 1 drives variable 5";

    // A patch without variables or MIDI key input: every parameter its own knob in order,
    // keyboard off, names empty.
    loadSlot(FixtureBank::kDroneSlot);
    EXPECT_EQ(component->getController().getEnabledKnobCount(), 0);
    for (int p = 0; p < LumivaneController::kKnobCount; ++p)
    {
        EXPECT_EQ(component->getController().getVariableForHostParam(p), p);
        EXPECT_FALSE(component->getKnob(p)->isVisible());
    }
    EXPECT_EQ(component->getController().getParameterName(0), "");
    EXPECT_FALSE(component->getController().isKeyboardWanted());
}

// A knob turned by the user drives its control and tells the host its dense index; a gesture
// brackets it.
TEST_F(LumivaneMainComponentTest, KnobsDriveTheirControlAndTellTheHost)
{
    component->getController().registerStartChangeFunc(&HostRecorder::start, &recorder);
    component->getController().registerEndChangeFunc(&HostRecorder::end, &recorder);
    component->getController().registerParamChangeNotifyFunc(&HostRecorder::value, &recorder);
    prepare();
    loadSlot(FixtureBank::kKeyToneSlot);

    QLSlider& knob = *component->getKnob(5);
    component->sliderDragStarted(&knob);
    knob.setValue(0.4, juce::sendNotificationSync);
    component->sliderDragEnded(&knob);
    const std::vector<std::tuple<char, int, float>> expected = {{'s', 1, 0.0f}, {'v', 1, 0.4f}, {'e', 1, 0.0f}};
    EXPECT_EQ(recorder.calls, expected);
    host->render(kBlock);
    double value = 0.0;
    component->getController().getRenderEngine()->getControllerValue(component->getController().getKnobControlId(5), &value);
    EXPECT_NEAR(value, 0.4, 1e-6);

    // A knob of a variable the patch does not enable reports the parameter after the
    // patch's (host index 3: the patch enables three).
    recorder.calls.clear();
    component->getKnob(0)->setValue(0.7, juce::sendNotificationSync);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(std::get<1>(recorder.calls[0]), 3);

    // The mix sliders keep their working values and tell the host nothing.
    recorder.calls.clear();
    component->getThresholdSlider()->setValue(0.5, juce::sendNotificationSync);
    EXPECT_EQ(component->getController().getCompressorThreshold(), 0.5);
    EXPECT_TRUE(recorder.calls.empty());
}

//==== changed controls ====

// Controls changed on the audio thread (a MIDI controller) reach their knobs on the message
// thread without a write back to the engine, and the host hears of the knob's new value, so its
// automation can record the move; a burst ends at the engine's last value.
TEST_F(LumivaneMainComponentTest, ControlsChangedOnTheAudioThreadMoveTheirKnobsAndTellTheHost)
{
    component->getController().registerParamChangeNotifyFunc(&HostRecorder::value, &recorder);
    prepare();
    loadSlot(FixtureBank::kKeyToneSlot);
    ASSERT_TRUE(pumpMessagesUntil([&] { return component->getController().getEnabledKnobCount() > 0; }));
    pumpMessages();
    recorder.calls.clear();
    const std::uint16_t id = component->getController().getKnobControlId(9);
    ASSERT_NE(id, 0);
    QLRenderEngine& engine = *component->getController().getRenderEngine();
    for (const double v : {0.1, 0.2, 0.3})
    {
        engine.setControllerValue(id, v);
        host->render(kBlock);
    }
    double engineValue = 0.0;
    ASSERT_EQ(engine.getControllerValue(id, &engineValue), QLRESULT_OK);
    EXPECT_NEAR(engineValue, 0.3, 1e-6);
    EXPECT_TRUE(pumpMessagesUntil([&] { return component->getKnob(9)->getValue() == engineValue; }))
        << "knob " << component->getKnob(9)->getValue();
    const int hostIndex = component->getController().getHostParamForVariable(9);
    ASSERT_GE(hostIndex, 0);
    EXPECT_TRUE(pumpMessagesUntil([&] {
        return !recorder.calls.empty() && std::get<2>(recorder.calls.back()) == static_cast<float>(engineValue);
    })) << "the host was not told";
    for (const auto& call : recorder.calls)
        EXPECT_EQ(call, std::make_tuple('v', hostIndex, std::get<2>(call))) << "another parameter was told";
}

//==== bring-up ====

// Each prepare-to-play gives a new engine; the live record (patch, knob values, controller
// maps) comes back, and the knobs are registered with the overlay only once.
TEST_F(LumivaneMainComponentTest, ASecondBringUpKeepsThePatchKnobsAndMaps)
{
    prepare();
    loadSlot(FixtureBank::kKeyToneSlot);
    const int receivers = component->getReceiverCount();
    EXPECT_EQ(receivers, LumivaneController::kKnobCount);
    component->getKnob(5)->setValue(0.625, juce::sendNotificationSync);
    QLRenderEngine& first = *component->getController().getRenderEngine();
    ASSERT_EQ(first.midiMapSetCCToControlValue(component->getController().getKnobControlId(5), 0, 15, 100), QLRESULT_OK);
    host->render(kBlock);

    const int before = recorder.patchChanges;
    prepare(44100.0);
    ASSERT_NE(component->getController().getRenderEngine(), nullptr);
    EXPECT_EQ(component->getController().getRenderEngine()->getIoFormat().inputRate, 44100.0) << "a new engine at the new rate";
    EXPECT_EQ(component->getReceiverCount(), receivers) << "knobs registered again";
    waitForPatchChange(before);
    EXPECT_EQ(component->getController().getEnabledKnobCount(), 3);

    const juce::MemoryBlock state = component->getController().getStateInfo();
    ASSERT_EQ(state.getSize(), sizeof(LumivaneStateBlock));
    LumivaneStateBlock record;
    std::memcpy(&record, state.getData(), sizeof record);
    EXPECT_EQ(record.patchIndex, FixtureBank::kKeyToneSlot);
    const QLUniqueId bank = component->getController().getBankFileManager()->getUniqueIdForBankAt(0);
    EXPECT_EQ(std::memcmp(record.bankId, bank.getBytes(), sizeof record.bankId), 0);
    EXPECT_NEAR(record.knobValues[5], 0.625, 1e-6);
    EXPECT_EQ(record.midiChannels[5], 15);
    EXPECT_EQ(record.midiControllers[5], 100);
    host->render(2 * kBlock, {0xBF, 100, 0});
    double knobControl = -1.0;
    component->getController().getRenderEngine()->getControllerValue(component->getController().getKnobControlId(5), &knobControl);
    EXPECT_EQ(knobControl, 0.0) << "the learnt controller drives the knob on the new engine";
    EXPECT_EQ(component->getController().getParameter(1), 0.0f) << "the host reads the knob MIDI moved";
    EXPECT_EQ(component->getController().getParameterName(0), "Cut");
}

// The acceptance path: a patch from a bank fixture played through the bridges at its key's
// pitch (key 69, 440 Hz: the pitch control starts at rest), and again after the host prepares
// at another rate.
TEST_F(LumivaneMainComponentTest, APatchFromABankIsHeardAtItsKeysPitchBeforeAndAfterAnotherPrepare)
{
    for (const double rate : {48000.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        const int before = recorder.patchChanges;
        prepare(rate);
        if (rate == 48000.0)
            loadSlot(FixtureBank::kKeyToneSlot);
        else
            waitForPatchChange(before);
        const auto [crossings, level] = playKey(69, rate);
        EXPECT_NEAR(crossings, 220, 2) << "key 69 is 440 Hz";
        EXPECT_GT(level, 0.3f);
    }
}

// A slot from a bank passed between users may name its patch and its knobs with text that is
// not well-formed UTF-8. It loads and plays; every ill-formed part shows as U+FFFD in the patch
// name, the host's parameter names and the knobs' tooltips, and the window draws them.
TEST_F(LumivaneMainComponentTest, APatchWhoseNamesAreNotWellFormedLoadsAndShowsThemWithReplacements)
{
    const juce::String fffd = juce::String::charToString(static_cast<juce::juce_wchar>(0xFFFD));
    QLPatchBuilderSettings settings;
    QLPatchBuilder b(settings.get());
    const int out = b.add(QLOpOutput::kClassId);
    const int osc = b.add(QLOpOscillator::kClassId);
    const int key = b.add(QLOpMidiKeyIn::kClassId);
    b.connect(key, QLOpMidiKeyIn::kOutPitch, osc, QLOpOscillator::kInFrequency)
        .connect(osc, QLOpOscillator::kOutSignal, out, QLOpOutput::kInMono);
    const int spare = b.add(QLOpOscillator::kClassId);
    b.mapInput(spare, QLOpOscillator::kInFrequency, 0).variable(0, "P\xED\xA0\x80tch", "cut \xE2\x82");
    QLBankWriter writer("Shared \xC0\xAF", "Someone");
    ASSERT_TRUE(writer.addSlot(0, "Pad \xE0\x81\x99\xC0\xAF", "overlong", b.tree()));
    const juce::File shared = testHomeFolder().getChildFile("shared.ql_bnbank");
    std::string error;
    ASSERT_TRUE(writer.write(shared, error)) << error;
    ASSERT_TRUE(component->getController().getBankFileManager()->insertFile(1, shared));

    prepare();
    const int before = recorder.patchChanges;
    ASSERT_TRUE(component->getController().loadRendererPatchFrom(1, 0));
    waitForPatchChange(before);
    EXPECT_EQ(component->getController().getPatchName(), "Pad " + fffd + fffd + fffd + fffd + fffd);
    EXPECT_EQ(component->getController().getParameterName(0), "P" + fffd + fffd + fffd + "tch");
    EXPECT_EQ(component->getController().getParameterText(0), "cut " + fffd);
    EXPECT_EQ(component->getKnob(0)->getTooltip(), "cut " + fffd);
    component->setSize(750, 200);   // the window's size: the name is drawn over the picture
    EXPECT_TRUE(test::paintComponent(*component).isValid());
    EXPECT_GT(playKey(69, kRate).second, 0.3f);
}

//==== two instances ====

class LumivaneTwoInstances : public ::testing::TestWithParam<bool>
{
};

// Whichever instance goes first, the interface globals never keep its deleted settings store:
// they hold the survivor's, and none once both have gone.
TEST_P(LumivaneTwoInstances, ClosingOneLeavesTheOtherWithALiveSettingsStore)
{
    auto first = std::make_unique<LumivaneMainComponent>();
    auto second = std::make_unique<LumivaneMainComponent>();
    first->getController().init(BridgeHost::format(kRate, kBlock));
    second->getController().init(BridgeHost::format(kRate, kBlock));
    QLInterfaceLibGlobals* globals = QLInterfaceLibGlobals::getInstance();

    std::unique_ptr<LumivaneMainComponent>& goes = GetParam() ? first : second;
    std::unique_ptr<LumivaneMainComponent>& stays = GetParam() ? second : first;
    goes->getController().terminate();
    goes.reset();
    pumpMessages();
    EXPECT_EQ(globals->getAppPersistentProps(), stays->getController().getSettingsStore());
    EXPECT_FALSE(globals->getAppPersistentProps()->getBoolForKey(QLAppPersistentProps::kShowHelpButtons));
    BridgeHost(stays->getController()).render(4 * kBlock);

    stays->getController().terminate();
    stays.reset();
    EXPECT_EQ(globals->getAppPersistentProps(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Orders, LumivaneTwoInstances, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FirstClosesFirst" : "SecondClosesFirst");
                         });

}   // namespace lumivane_main_component_test
}   // namespace quorlane::test
