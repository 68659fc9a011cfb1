// A host that never shows the plug-in's window, on a home where the plug-in never ran (an
// export, a headless host): the first run's import of the demo bank into the bank list never
// happens, yet a session naming a demo patch plays it, from its first block, in each edition
// and format. The bank list stays as the user left it (empty), and the record saved again
// names the same bank and slot.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "LumivaneHostPatchSupport.h"

using namespace quorlane_host_test;

namespace lumivane_host_installed_bank_test {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr const char* kPatch = "Soft Sine Keys";
constexpr int kKey = 69;
// An export of a sounding patch is well above this; a silent one is far below it.
constexpr double kAudibleRmsDb = -40.0;

class HostInstalledBankTest : public PatchHostTest
{
protected:
    bool listsDemoBank() const override { return false; }
};

TEST_P(HostInstalledBankTest, AnExportNamingTheDemoBankIsAudibleWhereTheWindowNeverOpened)
{
    // As an export: offline from the start, the session restored before the first block.
    instance->setNonRealtime(true);
    rate = kRate;
    frames = kBlock;
    ASSERT_TRUE(restorePatch(kPatch)) << "the state block was not restored";
    instance->prepareToPlay(rate, frames);
    position = 0;
    const std::vector<float> out = play((long) kRate, {{0, juce::MidiMessage::noteOn(1, kKey, (juce::uint8) 100)}});
    double sum = 0.0;
    for (const float x : out)
        sum += (double) x * (double) x;
    const double rms = dbfs(std::sqrt(sum / (double) out.size()));
    EXPECT_GT(rms, kAudibleRmsDb) << "the export is silent";

    quorlane::LumivaneStateBlock saved;
    ASSERT_TRUE(readRecord(saved));
    EXPECT_EQ(std::memcmp(saved.bankId, bank.id.data(), sizeof saved.bankId), 0) << "saved again, it names the same bank";
    EXPECT_EQ(saved.patchIndex, slotOf(kPatch));

    // Nothing was imported: the plug-in's own list names no bank.
    std::string error;
    const juce::String listed = runBankSlots({settings.getChildFile("Lumivane_Banks.ql_bankmgr").getFullPathName()}, error);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_FALSE(listed.contains("bank ")) << listed;
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostInstalledBankTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });

}   // namespace lumivane_host_installed_bank_test
