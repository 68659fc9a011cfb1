// The plug-in in a host with its settings folder filled to the caps of its files: a bank list of
// the most banks a list holds (every one there, each opened and checked at the start), the most
// presets a preset list holds, and a settings file of nearly the most keys, as large expanded as
// it may be. It is created, prepared and plays. How long that takes is measured by hand and by
// the storage benchmarks (bench/storage), never here.

#include "LumivaneHostPatchSupport.h"

using namespace quorlane_host_test;

namespace lumivane_host_caps_test {

class HostCapsTest : public PatchHostTest
{
};

TEST_P(HostCapsTest, IsCreatedPreparedAndPlaysWithItsSettingsFolderAtTheCaps)
{
    std::string error;
    const juce::String made = runBankSlots({"--fill-to-caps", settings.getFullPathName()}, error);
    ASSERT_TRUE(error.empty()) << error;
    SCOPED_TRACE(made.toStdString());

    // A new instance reads the folder as it starts.
    ASSERT_TRUE(freshInstance(48000.0, 256));
    prepare(48000.0, 256);
    EXPECT_TRUE(loadAndHear("Soft Sine Keys", 69));
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostCapsTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });

}   // namespace lumivane_host_caps_test
