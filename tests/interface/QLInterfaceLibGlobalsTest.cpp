/*
 * Tests the single QLInterfaceLibGlobals instance in four areas: its picture lookup by id and the
 * cache behind it, and how help keys turn into a prefix plus a registered page. It also covers the
 * fallback from a failed or unusable help root to a folder chooser and then a warning box, and
 * keyed web addresses along with the start-up settings that supply the help root and web pages.
 * The fixture plugs in a recording desktop and scripted dialogs, so every open request and dialog
 * is captured rather than shown. Because the instance lasts for the whole program, each fixture
 * undoes what it set.
 */
#include "interface/QLInterfaceLibGlobals.h"

#include <string>

#include <gtest/gtest.h>

#include "interface/QLLookAndFeel.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLInterfaceTestDoubles.h"

namespace interface_lib_globals_test {

using quorlane::QLInterfaceLibGlobals;
using quorlane::test::QLRecordingDesktop;
using quorlane::test::QLScriptedDialogs;
using Request = QLRecordingDesktop::Request;

// Compared character for character, including the double space between sentences, against the
// second element of the warning the scripted dialogs record.
constexpr const char* kHelpFailed =
    "Unable to open your default web browser and/or access Help page.  Please check your network connection and try again.";
constexpr const char* kRemoteFailed =
    "Unable to open remote web page.  Please check your network connection and try again.";
// A help key no test registers a page for (the instance, and the pages registered on it, live
// as long as the program): it opens the prefix alone.
constexpr const char* kNoPageKey = "no_page_of_its_own";

// The single instance with recording seams, and everything it keeps cleared between tests.
class QLInterfaceLibGlobalsTest : public ::testing::Test
{
protected:
    // The seams go in before any test body runs, so no open request can reach a real browser or a
    // real dialog.
    QLInterfaceLibGlobalsTest()
    {
        globals.setDesktopServices(&desktop);
        globals.setUserDialogs(&dialogs);
    }

    // The instance outlives every fixture, so the seams, the prefix and the state cleared by
    // clear() are reset here; otherwise one test's prefix or cached pictures would leak into the
    // next.
    ~QLInterfaceLibGlobalsTest() override
    {
        globals.setDesktopServices(nullptr);
        globals.setUserDialogs(nullptr);
        globals.setContextHelpPrefix({});
        globals.clear();
    }

    // A reference to the program-wide instance, not a copy, so everything set through it persists
    // after the fixture ends unless undone.
    QLInterfaceLibGlobals& globals = *QLInterfaceLibGlobals::getInstance();
    QLRecordingDesktop desktop;
    QLScriptedDialogs dialogs;
};

//==============================================================================
// Pictures.

struct PictureRow
{
    // The picture id together with the width and height its decoded image must have.
    unsigned int id;
    int width;
    int height;
};

// Names each instantiated test after its id, e.g. PictureRow{7, 49, 49} becomes "Id7".
std::string pictureRowName(const ::testing::TestParamInfo<PictureRow>& info)
{
    return "Id" + std::to_string(info.param.id);
}

class QLInterfaceLibGlobalsPictures : public QLInterfaceLibGlobalsTest,
                                      public ::testing::WithParamInterface<PictureRow>
{};

// A row fails if its id yields no image at all, as well as on a size mismatch.
TEST_P(QLInterfaceLibGlobalsPictures, HasTheStatedSize)
{
    const PictureRow& row = GetParam();
    const juce::Image image = globals.getImage(row.id);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), row.width);
    EXPECT_EQ(image.getHeight(), row.height);
}

// Ids 3, 25 and 52 are missing from this list; IdsWithoutAPictureGiveTheNullImage checks them.
INSTANTIATE_TEST_SUITE_P(Ids, QLInterfaceLibGlobalsPictures,
                         ::testing::Values(PictureRow{0, 1500, 600}, PictureRow{1, 100, 1}, PictureRow{2, 270, 109}, PictureRow{4, 20, 200},
                                           PictureRow{5, 140, 86}, PictureRow{6, 140, 145}, PictureRow{7, 49, 49}, PictureRow{8, 47, 47},
                                           PictureRow{9, 46, 46}, PictureRow{10, 41, 25}, PictureRow{11, 46, 46}, PictureRow{12, 20, 20},
                                           PictureRow{13, 51, 49}, PictureRow{14, 34, 33}, PictureRow{15, 33, 35}, PictureRow{16, 36, 94},
                                           PictureRow{17, 29, 29}, PictureRow{18, 29, 29}, PictureRow{19, 29, 29}, PictureRow{20, 29, 29},
                                           PictureRow{21, 29, 29}, PictureRow{22, 18, 18}, PictureRow{23, 18, 18}, PictureRow{24, 29, 29},
                                           PictureRow{26, 29, 29}, PictureRow{27, 29, 29}, PictureRow{28, 18, 18}, PictureRow{29, 29, 29},
                                           PictureRow{30, 18, 18}, PictureRow{31, 29, 29}, PictureRow{32, 18, 18}, PictureRow{33, 29, 29},
                                           PictureRow{34, 18, 18}, PictureRow{35, 35, 27}, PictureRow{36, 35, 27}, PictureRow{37, 27, 13},
                                           PictureRow{38, 27, 13}, PictureRow{39, 25, 25}, PictureRow{40, 25, 25}, PictureRow{41, 66, 25},
                                           PictureRow{42, 25, 60}, PictureRow{43, 9, 11}, PictureRow{44, 21, 21}, PictureRow{45, 18, 18},
                                           PictureRow{46, 18, 18}, PictureRow{47, 29, 29}, PictureRow{48, 29, 29}, PictureRow{49, 29, 29},
                                           PictureRow{50, 60, 29}, PictureRow{51, 25, 25}, PictureRow{53, 29, 29}, PictureRow{54, 47, 47}),
                         pictureRowName);

TEST_F(QLInterfaceLibGlobalsTest, IdsWithoutAPictureGiveTheNullImage)
{
    // Besides the gaps inside the range, this tries the first id past the list, a large id and the
    // two largest unsigned values; each must produce an invalid image rather than a lookup outside
    // the table.
    for (const unsigned int id : {3u, 25u, 52u, 55u, 200u, 0x7fffffffu, 0xffffffffu})
    {
        SCOPED_TRACE(id);
        EXPECT_FALSE(globals.getImage(id).isValid());
    }
    EXPECT_TRUE(globals.getImage(54).isValid());   // asking for the missing ones broke nothing
}

TEST_F(QLInterfaceLibGlobalsTest, DecodesOnceAndDecodesAfreshAfterClear)
{
    const juce::Image first = globals.getImage(quorlane::kImageHelpButton);
    const juce::Image again = globals.getImage(quorlane::kImageHelpButton);
    ASSERT_TRUE(first.isValid());
    // juce::Image equality compares the shared pixel data, not the pixels, so equal images mean
    // the second call got the cached copy.
    EXPECT_EQ(first, again);   // the same pixel data: decoded once, shared from the cache
    globals.clear();
    const juce::Image afresh = globals.getImage(quorlane::kImageHelpButton);
    ASSERT_TRUE(afresh.isValid());
    // After clear() the same id decodes to new pixel data (unequal images) of the same size.
    EXPECT_NE(afresh, first);
    EXPECT_EQ(afresh.getBounds(), first.getBounds());
}

// The tinted button pictures must be black/white/red templates: every visible pixel grey or in
// the red family (green = blue), so that tinting turns all of it into the two colours.
TEST_F(QLInterfaceLibGlobalsTest, ButtonPicturesAreBlackWhiteRedTemplates)
{
    // Scans ids 7 to 54, skipping the ids without a picture and the two pictures that are not
    // tinting templates.
    for (unsigned int id = 7; id <= 54; ++id)
    {
        const juce::Image image = globals.getImage(id);
        if (!image.isValid() || id == quorlane::kImageNoImage || id == quorlane::kImageLockAlpha)
            continue;
        SCOPED_TRACE(id);
        int red = 0, white = 0, offTemplate = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const juce::Colour c = image.getPixelAt(x, y);
                // Only fully opaque pixels are classified, so antialiased edges, which may mix
                // colours, are not counted.
                if (c.getAlpha() < 255)
                    continue;   // edges fade into the transparent background
                // Classification: any pixel whose green differs from its blue is off-template. A
                // pure red pixel (255, 0, 0) counts as red, and a pure white one counts as white.
                // Other greys and reds, e.g. (200, 50, 50), pass but count as neither. Each
                // picture needs at least one pure red and one pure white pixel.
                if (c.getGreen() != c.getBlue())
                    ++offTemplate;
                else if (c.getRed() == 255 && c.getGreen() == 0)
                    ++red;
                else if (c.getRed() == 255 && c.getGreen() == 255)
                    ++white;
            }
        EXPECT_EQ(offTemplate, 0);
        EXPECT_GT(red, 0);
        EXPECT_GT(white, 0);
    }
}

TEST_F(QLInterfaceLibGlobalsTest, TintingAButtonPictureGivesBodyAndAccent)
{
    // Tints with blue as the first colour and yellow as the second; the pixel checks below show
    // the red parts take the first colour and the white parts the second.
    const juce::Image tinted = quorlane::QLLookAndFeel::getColorizedBWR(
        globals.getImage(quorlane::kImageAddButton), juce::Colour(0, 0, 255), juce::Colour(255, 255, 0));
    // The centre is the red plus, the area just left of it the white face.
    EXPECT_EQ(tinted.getPixelAt(14, 14), juce::Colour(0, 0, 255));
    EXPECT_EQ(tinted.getPixelAt(14, 5), juce::Colour(255, 255, 0));
}

//==============================================================================
// Help pages.

TEST_F(QLInterfaceLibGlobalsTest, UnregisteredKeyOpensThePrefixAlone)
{
    // The prefix is used verbatim, so its trailing slash is what separates it from a page name.
    globals.setContextHelpPrefix("https://help.example/guide/");
    globals.openContextUrlByKey(kNoPageKey);
    // A web prefix produces a "url" request for the prefix alone; no chooser or warning is
    // involved.
    EXPECT_EQ(desktop.requests, (std::vector<Request>{{"url", "https://help.example/guide/"}}));
    EXPECT_TRUE(dialogs.chooserTitles.isEmpty());
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(QLInterfaceLibGlobalsTest, RegisteredKeyOpensPrefixFollowedByItsPage)
{
    globals.setContextHelpPrefix("https://help.example/guide/");
    globals.addContextHelpUrl("QLBankMgrComponent", "old.html");
    globals.addContextHelpUrl("QLBankMgrComponent", "librarian.html");   // replaces
    globals.openContextUrlByKey("QLBankMgrComponent");
    EXPECT_EQ(desktop.requests, (std::vector<Request>{{"url", "https://help.example/guide/librarian.html"}}));
    // Lookup returns the latest registration, and an empty string for a key that has none.
    EXPECT_EQ(globals.getContextHelpUrl("QLBankMgrComponent"), "librarian.html");
    EXPECT_EQ(globals.getContextHelpUrl("nothing"), "");
}

TEST_F(QLInterfaceLibGlobalsTest, ExistingAbsolutePathIsOpenedAsAFile)
{
    // The folder and page are created for real under the test home, because a prefix is treated as
    // a file path only if the path exists.
    const juce::File folder = quorlane::test::testHomeFolder().getChildFile("guide");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(folder.getChildFile("index.html").replaceWithText("<html/>"));
    globals.setContextHelpPrefix(folder.getFullPathName() + "/");
    globals.addContextHelpUrl("AppName", "index.html");
    globals.openContextUrlByKey("AppName");
    // An existing absolute folder prefix produces a "file" request with the full path of the page,
    // not a "url".
    EXPECT_EQ(desktop.requests,
              (std::vector<Request>{{"file", folder.getChildFile("index.html").getFullPathName()}}));
}

// A prefix that is neither a web address nor an existing absolute path never reaches the
// desktop: it leads to the folder chooser, and a cancel there to the box; the prefix stays.
class QLInterfaceLibGlobalsBadPrefix : public QLInterfaceLibGlobalsTest,
                                       public ::testing::WithParamInterface<const char*>
{};

// Covers an empty prefix, relative paths, an option-like string, a tilde path, a missing absolute
// folder, other schemes and malformed web addresses. The scripted dialogs are given no folder, so
// the chooser ends without a choice.
TEST_P(QLInterfaceLibGlobalsBadPrefix, FailsThroughChooserAndBox)
{
    globals.setContextHelpPrefix(GetParam());
    globals.openContextUrlByKey(kNoPageKey);
    EXPECT_TRUE(desktop.requests.empty());
    EXPECT_EQ(dialogs.chooserTitles, juce::StringArray("Select User Guide root directory"));
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_EQ(dialogs.warnings[0].first, "Open URL Failed");
    EXPECT_EQ(dialogs.warnings[0].second, kHelpFailed);
    // A failed open leaves the prefix exactly as it was set.
    EXPECT_EQ(globals.getContextHelpPrefix(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Prefixes, QLInterfaceLibGlobalsBadPrefix,
                         ::testing::Values("", "guide/", "../guide", "-n", "~no-such-user-here/guide", "/no/such/folder/",
                                           "ssh://host/guide", "javascript:alert(1)", "http://with space/", "https://", "file://"));

// With succeed false, the recording desktop still records the request but reports failure; that
// failure leads to one chooser and one warning.
TEST_F(QLInterfaceLibGlobalsTest, FailedBrowserLeadsToTheChooser)
{
    desktop.succeed = false;
    globals.setContextHelpPrefix("https://help.example/");
    globals.openContextUrlByKey(kNoPageKey);
    EXPECT_EQ(desktop.requests, (std::vector<Request>{{"url", "https://help.example/"}}));
    EXPECT_EQ(dialogs.chooserTitles.size(), 1);
    EXPECT_EQ(dialogs.warnings.size(), 1u);
}

TEST_F(QLInterfaceLibGlobalsTest, ChosenFolderBecomesThePrefixAndServesLaterRequests)
{
    const juce::File folder = quorlane::test::testHomeFolder().getChildFile("my guide");
    ASSERT_TRUE(folder.createDirectory());
    globals.setContextHelpPrefix("relative/");
    globals.addContextHelpUrl("AppName", "Lumivane");
    dialogs.folders.push_back(folder);

    globals.openContextUrlByKey("AppName");
    const juce::String folderUrl = "file://" + folder.getFullPathName().replace(" ", "%20") + "/";
    EXPECT_EQ(globals.getContextHelpPrefix(), folderUrl);
    EXPECT_EQ(desktop.requests, (std::vector<Request>{{"url", folderUrl + "Lumivane"}}));
    EXPECT_TRUE(dialogs.warnings.empty());

    // The new prefix is kept, so the next request opens straight from it and the chooser count
    // stays at one.
    globals.openContextUrlByKey(kNoPageKey);   // straight from the new prefix, no chooser
    EXPECT_EQ(desktop.requests.back(), (Request{"url", folderUrl}));
    EXPECT_EQ(dialogs.chooserTitles.size(), 1);
}

TEST_F(QLInterfaceLibGlobalsTest, FailureFromTheChosenFolderShowsTheBox)
{
    // The desktop fails twice, once for the original prefix and once for the chosen folder; only
    // then does the single warning box appear.
    desktop.succeed = false;
    dialogs.folders.push_back(quorlane::test::testHomeFolder());
    globals.setContextHelpPrefix("https://help.example/");
    globals.openContextUrlByKey(kNoPageKey);
    EXPECT_EQ(desktop.requests.size(), 2u);
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_EQ(dialogs.warnings[0].second, kHelpFailed);
}

//==============================================================================
// Keyed addresses and start-up settings.

TEST_F(QLInterfaceLibGlobalsTest, UnregisteredKeyedAddressDoesNothing)
{
    // Unlike a help key, a keyed address with no registration produces no request and no warning.
    globals.openKeyedUrl("no_such_key");
    EXPECT_TRUE(desktop.requests.empty());
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(QLInterfaceLibGlobalsTest, KeyedAddressOpensOrShowsTheRemoteBox)
{
    globals.addKeyedUrl("page", "https://old.example/");
    // The later registration replaces the earlier one, so only the new address is opened.
    globals.addKeyedUrl("page", "https://new.example/");
    globals.openKeyedUrl("page");
    EXPECT_EQ(desktop.requests, (std::vector<Request>{{"url", "https://new.example/"}}));

    // A failing desktop on a keyed address shows the remote-page message, not the help message.
    desktop.succeed = false;
    globals.openKeyedUrl("page");
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_EQ(dialogs.warnings[0].first, "Open URL Failed");
    EXPECT_EQ(dialogs.warnings[0].second, kRemoteFailed);
}

TEST_F(QLInterfaceLibGlobalsTest, MalformedKeyedAddressNeverReachesTheDesktop)
{
    // A value that is not a web address produces a warning without any desktop request.
    globals.addKeyedUrl("bad", "/bin/sh -c true");
    globals.openKeyedUrl("bad");
    EXPECT_TRUE(desktop.requests.empty());
    EXPECT_EQ(dialogs.warnings.size(), 1u);
}

// The guide installed with the plug-in is the help root unless the settings name another;
// each help key opens its own page of it, on this machine, with no network.
class QLInterfaceLibGlobalsStartup : public QLInterfaceLibGlobalsTest
{
protected:
    // Builds an installed guide with two pages under the test home; the destructor removes it so
    // the next test starts without one.
    QLInterfaceLibGlobalsStartup()
    {
        guide = quorlane::test::testHomeFolder().getChildFile("installed guide");
        guide.createDirectory();
        for (const char* page : {"index.html", "librarian.html"})
            guide.getChildFile(page).replaceWithText("<html/>");
    }

    ~QLInterfaceLibGlobalsStartup() override { guide.deleteRecursively(); }

    juce::File guide;
};

TEST_F(QLInterfaceLibGlobalsStartup, TheInstalledGuideServesEachHelpKeyItsPage)
{
    // The second argument holds the guide folder, the forum address and the download address, as
    // the two calls in WebPagesOpenOnlyWhenTheBuildHasThem show; here both web addresses are
    // empty.
    globals.applyStartupSettings(quorlane::test::settingsTable({}), {guide, {}, {}});
    // Start-up registers a page for "AppName" even though no settings were given.
    EXPECT_EQ(globals.getContextHelpUrl("AppName"), "Lumivane");
    globals.openContextUrlByKey("user_guide");
    globals.openContextUrlByKey("QLBankMgrComponent");
    // A help button without a key of its own (the preset dialog's) opens the guide's first page.
    globals.openContextUrlByKey("");
    const juce::String index = guide.getChildFile("index.html").getFullPathName();
    // "user_guide" and the empty key both open index.html, and "QLBankMgrComponent" opens
    // librarian.html, all as "file" requests; no chooser and no box appear.
    EXPECT_EQ(desktop.requests,
              (std::vector<Request>{{"file", index}, {"file", guide.getChildFile("librarian.html").getFullPathName()}, {"file", index}}));
    EXPECT_TRUE(dialogs.chooserTitles.isEmpty());
    EXPECT_TRUE(dialogs.warnings.empty());
}

struct HelpRootRow
{
    const char* name;
    juce::String setting;   // help_path_root; "<guide>" stands for the guide's folder
    bool guideInstalled;
    juce::String expected;   // the request of "user_guide"; empty for none (the chooser)
};

class QLInterfaceLibGlobalsHelpRoot : public QLInterfaceLibGlobalsStartup,
                                      public ::testing::WithParamInterface<HelpRootRow>
{};

TEST_P(QLInterfaceLibGlobalsHelpRoot, OpensTheGuideFromTheRightRoot)
{
    const HelpRootRow& row = GetParam();
    const juce::String guidePath = guide.getFullPathName();
    // Replaces the placeholder with the real folder, e.g. "<guide>/" becomes the guide's full path
    // followed by a slash.
    const juce::String setting = row.setting.replace("<guide>", guidePath);
    globals.applyStartupSettings(quorlane::test::settingsTable({{"help_path_root", setting}}),
                                 {row.guideInstalled ? guide : juce::File(), {}, {}});
    globals.openContextUrlByKey("user_guide");
    const juce::String expected = row.expected.replace("<guide>", guidePath);
    if (expected.isEmpty())
    {
        // The streamed message runs only when the check fails, which is exactly when front() has
        // an element to print.
        EXPECT_TRUE(desktop.requests.empty()) << desktop.requests.front().target;
        EXPECT_EQ(dialogs.chooserTitles, juce::StringArray("Select User Guide root directory"));
    }
    else
    {
        ASSERT_EQ(desktop.requests.size(), 1u);
        // Kind and target joined by one space, so the row strings read like "file
        // <guide>/index.html".
        EXPECT_EQ(desktop.requests[0].kind + " " + desktop.requests[0].target, expected);
    }
}

// A web address setting beats the installed guide, and a folder setting gives the same file
// request with or without a trailing separator.
INSTANTIATE_TEST_SUITE_P(
    Rows, QLInterfaceLibGlobalsHelpRoot,
    ::testing::Values(HelpRootRow{"InstalledGuide", "", true, "file <guide>/index.html"},
                      HelpRootRow{"WebAddressSettingWins", "https://mirror.example/", true,
                                  "url https://mirror.example/index.html"},
                      HelpRootRow{"FolderSettingWithoutSeparator", "<guide>", false, "file <guide>/index.html"},
                      HelpRootRow{"FolderSettingWithSeparator", "<guide>/", false, "file <guide>/index.html"},
                      // No guide and no setting: the chooser, never an address that leads nowhere.
                      HelpRootRow{"NothingInstalled", "", false, ""}),
    [](const ::testing::TestParamInfo<HelpRootRow>& info) { return std::string(info.param.name); });

// With empty web addresses, opening either page gives a "No Web Address" warning and no request or
// chooser. Applying the settings again with addresses makes both pages open, and the warning count
// stays at two.
TEST_F(QLInterfaceLibGlobalsStartup, WebPagesOpenOnlyWhenTheBuildHasThem)
{
    globals.applyStartupSettings(quorlane::test::settingsTable({}), {guide, {}, {}});
    globals.openKeyedUrl(QLInterfaceLibGlobals::kForumUrlKey);
    globals.openKeyedUrl(QLInterfaceLibGlobals::kDownloadUrlKey);
    // As above, the message is streamed only on failure, when a request exists to print.
    EXPECT_TRUE(desktop.requests.empty()) << desktop.requests.front().target;
    ASSERT_EQ(dialogs.warnings.size(), 2u);
    EXPECT_EQ(dialogs.warnings[0].first, "No Web Address");
    EXPECT_EQ(dialogs.warnings[0].second, "This build of Lumivane has no web address for this page.");
    EXPECT_TRUE(dialogs.chooserTitles.isEmpty());

    globals.applyStartupSettings(quorlane::test::settingsTable({}),
                                 {guide, "https://forum.example/", "https://downloads.example/"});
    globals.openKeyedUrl(QLInterfaceLibGlobals::kForumUrlKey);
    globals.openKeyedUrl(QLInterfaceLibGlobals::kDownloadUrlKey);
    EXPECT_EQ(desktop.requests,
              (std::vector<Request>{{"url", "https://forum.example/"}, {"url", "https://downloads.example/"}}));
    EXPECT_EQ(dialogs.warnings.size(), 2u);
}

}   // namespace interface_lib_globals_test
