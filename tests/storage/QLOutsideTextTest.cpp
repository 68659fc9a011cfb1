#include "storage/QLOutsideText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/QLUtf8.h"

namespace quorlane {
namespace outside_text_test {

const std::string kFffd = "\xEF\xBF\xBD";

std::string bytesOf(const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    return std::string(raw, std::strlen(raw));
}

/** What JUCE does with a string it holds: copies through its decoder (the copy that wrote past
    its buffer), case changes, parts and a file made from it. */
void useAsJuceDoes(const juce::String& text)
{
    const juce::String copy(juce::CharPointer_UTF8(text.toRawUTF8()));
    EXPECT_EQ(copy, text);
    EXPECT_EQ(copy.getNumBytesAsUTF8(), std::strlen(text.toRawUTF8()));
    EXPECT_EQ(text.toUpperCase().length(), text.length());
    EXPECT_EQ(juce::File("/" + text).getFullPathName().substring(1), text);
}

// Names, descriptions and messages: ill-formed parts are shown as U+FFFD, and the text is one
// that JUCE copies and changes byte for byte as it claims to hold it.
TEST(QLOutsideText, TextShowsIllFormedPartsAsReplacements)
{
    const struct
    {
        const char* name;
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"plain", "Saw Bass", "Saw Bass"},
        {"umlaut and euro", "B\xC3\xA4nke \xE2\x82\xAC", "B\xC3\xA4nke \xE2\x82\xAC"},
        {"overlong letters", "Pad \xE0\x81\x99\xC1\x81", "Pad " + kFffd + kFffd + kFffd + kFffd + kFffd},
        {"surrogate half", "\xED\xB0\x80x", kFffd + kFffd + kFffd + "x"},
        {"above U+10FFFF", "\xF7\xBF\xBF\xBF", kFffd + kFffd + kFffd + kFffd},
        {"cut short", "Lead \xF0\x9F\x8E", "Lead " + kFffd},
        {"ends at a NUL", std::string("Bass\0\xC0", 6), "Bass"},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const juce::String text = ql_textFromBytes(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(bytesOf(text), c.shown);
        useAsJuceDoes(text);
        const std::string terminated(c.bytes.c_str());
        EXPECT_EQ(ql_textFromBytes(terminated.c_str()), ql_textFromBytes(terminated.data(), terminated.size()));
        QLString held;
        held.AssignFrom(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(bytesOf(ql_textFromBytes(held.boostCopy())), c.shown);
    }
    EXPECT_EQ(ql_textFromBytes(static_cast<const char*>(nullptr)), juce::String());
    EXPECT_EQ(ql_textFromBytes(QLSmartPtr<QLString>()), juce::String());
}

// Keys and stored values must come back byte for byte: anything that is not well-formed, or that
// a NUL would cut, is refused instead of changed.
TEST(QLOutsideText, StoredTextIsTakenOnlyWhenWellFormed)
{
    const struct
    {
        const char* name;
        std::string bytes;
        bool taken;
    } cases[] = {
        {"empty", "", true},
        {"plain", "presets_list", true},
        {"four-byte letter", "\xF0\x9F\x8E\xB5", true},
        {"overlong", "\xC0\xAF", false},
        {"surrogate half", "\xED\xA0\x80", false},
        {"cut short", "a\xC3", false},
        {"a NUL inside", std::string("a\0b", 3), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::String text = "left over";
        EXPECT_EQ(ql_wellFormedTextFromBytes(c.bytes.data(), c.bytes.size(), text), c.taken);
        EXPECT_EQ(bytesOf(text), c.taken ? c.bytes : "");
    }
}

// A path from outside names a file only as well-formed absolute text no longer than a path can
// be; separators, "." and ".." are resolved by name as the system resolves them.
TEST(QLOutsideText, PathsNameAFileOnlyAsWellFormedAbsoluteText)
{
    const struct
    {
        const char* name;
        std::string bytes;
        const char* file;   // null: refused
    } cases[] = {
        {"plain", "/home/u/Banks/Demo.ql_bnbank", "/home/u/Banks/Demo.ql_bnbank"},
        {"non-ASCII", "/home/u/B\xC3\xA4nke/x", "/home/u/B\xC3\xA4nke/x"},
        {"root", "/", "/"},
        {"trailing separator", "/home/u/", "/home/u"},
        {"repeated separators", "//home///u//x", "/home/u/x"},
        {". and ..", "/home/./u/../v/./x/..", "/home/v"},
        {".. above the root", "/../../x", "/x"},
        {"names ending in dots stay", "/a./..b/.../x", "/a./..b/.../x"},
        {"relative", "home/u", nullptr},
        {"a user's home", "~/Banks", nullptr},
        {"another user's home", "~root/x", nullptr},
        {"empty", "", nullptr},
        {"overlong '/'", "/home\xC0\xAFu", nullptr},
        {"overlong letters", "/a\xE0\x81\x99/b.lumi_preset", nullptr},
        {"surrogate half", "/\xED\xA0\x80", nullptr},
        {"a NUL inside", std::string("/a\0b", 4), nullptr},
        {"the longest path", "/" + std::string(kQLMaxPathBytes - 1, 'a'), ""},
        {"one byte longer", "/" + std::string(kQLMaxPathBytes, 'a'), nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::File file("/left/over");
        const bool taken = ql_fileFromPathBytes(c.bytes.data(), c.bytes.size(), file);
        EXPECT_EQ(taken, c.file != nullptr);
        if (c.file == nullptr)
        {
            EXPECT_EQ(file, juce::File());
        }
        else
        {
            EXPECT_EQ(bytesOf(file.getFullPathName()), *c.file != '\0' ? std::string(c.file) : c.bytes);
        }

        juce::File fromText;
        if (ql_isWellFormedUtf8(c.bytes.data(), c.bytes.size()) && c.bytes.find('\0') == std::string::npos)
        {
            EXPECT_EQ(ql_fileFromPathText(juce::String::fromUTF8(c.bytes.data(), static_cast<int>(c.bytes.size())), fromText), taken);
            EXPECT_EQ(fromText, file);
        }
    }
}

/** A folder of its own under the system's temporary folder, removed with what it holds. */
struct ScratchFolder
{
    ScratchFolder()
    {
        std::string pattern = juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName().toStdString()
                              + "/outside_text_test.XXXXXX";
        path = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~ScratchFolder()
    {
        if (!path.empty())
            std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;
};

void makeFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    std::fclose(file);
}

// A folder's listing names only entries JUCE can hold: a name that is not well-formed UTF-8 is
// left out (JUCE's own listing copied it past its buffer), and links to folders are not
// followed. Files match the wildcard case folded; links to files count as files.
TEST(QLOutsideText, FolderListingsLeaveOutIllFormedNames)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string root = scratch.path + "/";
    for (const char* name : {"b.ql_bnbank", "A.QL_BNBANK", "overlong \xC0\xAF.ql_bnbank", "cut \xE2\x82.ql_bnbank",
                             "notes.txt", "sub/c.ql_bnbank", "sub\xED\xA0\x80/d.ql_bnbank"})
    {
        const std::string path = root + name;
        if (const auto slash = path.rfind('/'); slash > root.size() - 1)
            ::mkdir(path.substr(0, slash).c_str(), 0700);
        makeFile(path);
    }
    ASSERT_EQ(::symlink("b.ql_bnbank", (root + "link.ql_bnbank").c_str()), 0);
    ASSERT_EQ(::symlink(".", (root + "loop").c_str()), 0);
    ASSERT_EQ(::mkfifo((root + "pipe.ql_bnbank").c_str(), 0600), 0);

    const juce::File folder(juce::String::fromUTF8(scratch.path.c_str()));
    const auto names = [](const std::vector<juce::File>& files) {
        std::vector<std::string> list;
        for (const juce::File& file : files)
        {
            list.push_back(bytesOf(file.getFileName()));
            useAsJuceDoes(file.getFullPathName().substring(1));
        }
        return list;
    };
    EXPECT_EQ(names(ql_childrenOf(folder, QLChildKind::files, "*.ql_bnbank")),
              (std::vector<std::string>{"A.QL_BNBANK", "b.ql_bnbank", "link.ql_bnbank"}));
    EXPECT_EQ(names(ql_childrenOf(folder, QLChildKind::folders, "*")), (std::vector<std::string>{"sub"}));
    EXPECT_TRUE(ql_childrenOf(folder.getChildFile("missing"), QLChildKind::files, "*").empty());
    EXPECT_TRUE(ql_childrenOf(juce::File(), QLChildKind::folders, "*").empty());
}

}   // namespace outside_text_test
}   // namespace quorlane
