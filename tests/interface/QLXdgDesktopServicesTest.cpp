/*
 * Tests the desktop-services opener by putting a script named xdg-open first on PATH; the script
 * records its argument count and then each argument into a log file, and each test checks what a
 * call handed over. SetUp builds the script and saves PATH and the working folder, and TearDown
 * restores both. nextArguments waits for the log, reads it and deletes it, so each check sees
 * exactly one run. The cases cover web addresses and files passed as single unaltered arguments,
 * revealing a file's folder, refusing invalid input, and failing when no opener sits on an
 * absolute PATH entry.
 */
#include "interface/QLXdgDesktopServices.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"

namespace xdg_desktop_services_test {

using quorlane::QLXdgDesktopServices;

// A stand-in "xdg-open" first on PATH that writes its arguments, one per line after their
// count, to the file named by QL_TEST_OPENER_LOG.
class QLXdgDesktopServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh folder for each test keeps one test's script and log away from another's.
        folder = quorlane::test::testHomeFolder().getChildFile("opener").getNonexistentSibling();
        ASSERT_TRUE(folder.getChildFile("bin").createDirectory());
        const juce::File opener = folder.getChildFile("bin/xdg-open");
        // The script writes to a .tmp file and renames it at the end, so the log appears only once
        // it is complete; nextArguments relies on this by waiting for the file to exist.
        ASSERT_TRUE(opener.replaceWithText("#!/bin/sh\n"
                                           "printf '%s\\n' \"$#\" > \"$QL_TEST_OPENER_LOG.tmp\"\n"
                                           "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$QL_TEST_OPENER_LOG.tmp\"; done\n"
                                           "mv \"$QL_TEST_OPENER_LOG.tmp\" \"$QL_TEST_OPENER_LOG\"\n",
                                           false, false, "\n"));
        ASSERT_TRUE(opener.setExecutePermission(true));
        log = folder.getChildFile("log");
        const char* path = std::getenv("PATH");
        // An unset PATH is saved as empty, so TearDown then sets PATH to empty rather than
        // removing it.
        savedPath = path != nullptr ? path : "";
        savedFolder = juce::File::getCurrentWorkingDirectory();
        // The script's folder comes before the system folders, so it is found ahead of any
        // installed xdg-open.
        setPath(folder.getChildFile("bin").getFullPathName() + ":/usr/bin:/bin");
        ::setenv("QL_TEST_OPENER_LOG", log.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::setenv("PATH", savedPath.c_str(), 1);
        ::unsetenv("QL_TEST_OPENER_LOG");
        savedFolder.setAsCurrentWorkingDirectory();
    }

    static void setPath(const juce::String& path) { ::setenv("PATH", path.toRawUTF8(), 1); }

    // The arguments of the opener's next run: the log, once the opener has written it whole.
    juce::StringArray nextArguments()
    {
        // If no run happens within the wait, the list stays empty and any expected argument list
        // fails to match.
        const bool written = quorlane::test::pumpMessagesUntil([this] { return log.existsAsFile(); });
        juce::StringArray lines;
        if (written)
            lines.addLines(log.loadFileAsString());
        // Deleting the log makes the next call wait for a new run instead of rereading this one.
        log.deleteFile();
        // This drops blank lines, such as one after the final newline, leaving the count followed
        // by the arguments.
        lines.removeEmptyStrings(false);
        return lines;
    }

    juce::File folder;
    juce::File log;
    std::string savedPath;
    juce::File savedFolder;
};

TEST_F(QLXdgDesktopServicesTest, WebAddressIsOneUntouchedArgument)
{
    QLXdgDesktopServices services;
    const juce::String address = "https://example.test/a?q=$(touch${IFS}x)&b=`id`;c|d'e\"f";
    ASSERT_TRUE(services.openUrl(address));
    // Quotes, backticks, $( ) and separators must reach the opener as text inside one argument,
    // byte for byte.
    EXPECT_EQ(nextArguments(), juce::StringArray("1", address));
}

TEST_F(QLXdgDesktopServicesTest, FileIsHandedOverNeverRun)
{
    // An executable document: run by itself it would leave a marker beside it.
    const juce::File document = folder.getChildFile("it's a \"doc\"; $(x) & y.sh");
    const juce::File marker = folder.getChildFile("ran");
    ASSERT_TRUE(document.replaceWithText("#!/bin/sh\ntouch '" + marker.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE(document.setExecutePermission(true));
    QLXdgDesktopServices services;
    ASSERT_TRUE(services.openFile(document));
    // The path is handed over as the only argument, and the missing marker shows the document
    // itself was not run.
    EXPECT_EQ(nextArguments(), juce::StringArray("1", document.getFullPathName()));
    EXPECT_FALSE(marker.exists());
}

TEST_F(QLXdgDesktopServicesTest, RevealOpensTheFolderThatHoldsTheFile)
{
    const juce::File document = folder.getChildFile("bank.ql_bnbank");
    ASSERT_TRUE(document.replaceWithText("x"));
    QLXdgDesktopServices services;
    ASSERT_TRUE(services.revealFile(document));
    // Revealing a file opens its parent folder, and revealing a folder opens that folder itself.
    EXPECT_EQ(nextArguments(), juce::StringArray("1", folder.getFullPathName()));
    ASSERT_TRUE(services.revealFile(folder));
    EXPECT_EQ(nextArguments(), juce::StringArray("1", folder.getFullPathName()));
}

TEST_F(QLXdgDesktopServicesTest, RefusesWhatIsNotAWebAddressOrAnExistingFile)
{
    QLXdgDesktopServices services;
    // These are refused by the address check: a non-web scheme, an option-like string, a relative
    // path and a host containing a space.
    EXPECT_FALSE(services.openUrl("javascript:alert(1)"));
    EXPECT_FALSE(services.openUrl("-h"));
    EXPECT_FALSE(services.openUrl("guide/index.html"));
    EXPECT_FALSE(services.openUrl("http://a b/"));
    EXPECT_FALSE(services.openFile(folder.getChildFile("missing")));
    EXPECT_FALSE(services.openFile(juce::File()));
    EXPECT_FALSE(services.revealFile(folder.getChildFile("missing")));
    // Nothing was started: the next run is the only one in the log.
    ASSERT_TRUE(services.openUrl("https://example.test/"));
    EXPECT_EQ(nextArguments(), juce::StringArray("1", "https://example.test/"));
}

TEST_F(QLXdgDesktopServicesTest, FailsWithoutAnOpenerOnAbsolutePath)
{
    QLXdgDesktopServices services;
    // The "empty" folder is never created, so no opener can be found.
    setPath(folder.getChildFile("empty").getFullPathName());
    EXPECT_FALSE(services.openUrl("https://example.test/"));
    // A relative PATH entry is never searched, even when it holds an opener.
    ASSERT_TRUE(folder.setAsCurrentWorkingDirectory());
    // From the test folder, "bin" would lead to the script, yet the call must still fail.
    setPath("bin");
    EXPECT_FALSE(services.openUrl("https://example.test/"));
}

struct AddressRow
{
    const char* address;
    bool web;
};

class QLDesktopServicesWebAddress : public ::testing::TestWithParam<AddressRow>
{};

TEST_P(QLDesktopServicesWebAddress, KnowsAWebAddress)
{
    EXPECT_EQ(quorlane::QLDesktopServices::isWebAddress(GetParam().address), GetParam().web) << GetParam().address;
}

// The rows cover upper-case schemes, file addresses, a scheme with no host, other schemes, bare
// paths, and whitespace anywhere, including a leading space.
INSTANTIATE_TEST_SUITE_P(Rows, QLDesktopServicesWebAddress,
                         ::testing::Values(AddressRow{"https://example.test/", true}, AddressRow{"HTTP://EXAMPLE.TEST", true},
                                           AddressRow{"file:///usr/share/doc/index.html", true}, AddressRow{"https://", false},
                                           AddressRow{"", false}, AddressRow{"ftp://example.test/", false},
                                           AddressRow{"mailto:a@example.test", false}, AddressRow{"/usr/share/doc", false},
                                           AddressRow{"https://a b", false}, AddressRow{"https://a\tb", false},
                                           AddressRow{"https://a\nb", false}, AddressRow{" https://a", false}));

}   // namespace xdg_desktop_services_test
