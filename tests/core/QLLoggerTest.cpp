/*
 * Checks the logging macros byte for byte. Each test points the logger at its own temporary file
 * with QL_LOG_TO_FILE, writes with QL_LOG and reads the whole file back. The parameterised cases
 * fix the line layout: "[category] function message" plus a newline, with the bracket part and
 * function left out when the function is empty or null. Further tests pin truncation at 2047
 * message bytes and flushing after every line. They also pin what a null path, an unopenable path
 * and a handed-in stream do to the current target.
 */
#include "core/QLLogger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace logger_test {

// Each test logs into a fresh file of its own and reads back exactly what was written.
class QLLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite name plus test name gives each test its own file; parameterised names contain '/',
        // which is replaced so the name stays one path component.
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '-';
        path = std::filesystem::temp_directory_path() / ("ql_log_" + name + ".txt");
        stream = QL_LOG_TO_FILE(path.c_str());
        // QL_LOG_TO_FILE answers stdout when the file cannot be opened, so comparing with stdout
        // detects a failed open.
        ASSERT_NE(stream, stdout) << "could not open " << path;
    }

    void TearDown() override { std::filesystem::remove(path); }

    std::string written() const
    {
        std::ifstream in(path, std::ios::binary);
        // Reading in binary mode returns the newline bytes exactly as the logger wrote them.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path path;
    std::FILE* stream = nullptr;
};

struct LineCase
{
    const char* name;
    const char* category;
    const char* function;
    const char* format;   // formatted with the two numbers below
    int a;
    int b;
    const char* expected;
};

// Mixing the fixture into the parameterised class gives every case its own fresh log file.
class QLLoggerLine : public QLLoggerTest, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(QLLoggerLine, WritesLineByteForByte)
{
    const LineCase& c = GetParam();
    // Two ints are always passed; a format with fewer conversions, such as "v=%d", uses only the
    // first and ignores the rest.
    QL_LOG(c.category, c.function, c.format, c.a, c.b);
    EXPECT_EQ(written(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLLoggerLine,
    ::testing::Values(
        LineCase{"CategoryFunctionAndMessage", "ERROR", "itemAt", "Attempting to access item %d out of range %d", 7, 3,
                 "[ERROR] itemAt Attempting to access item 7 out of range 3\n"},
        LineCase{"EmptyFunctionLeavesOutCategory", "ERROR", "", "count %d of %d", 1, 2, "count 1 of 2\n"},
        LineCase{"NullFunctionLeavesOutCategory", "LOAD", nullptr, "count %d of %d", 1, 2, "count 1 of 2\n"},
        LineCase{"EmptyFormatWritesNewlineOnly", "MIDI", "noteOn", "", 0, 0, "[MIDI] noteOn \n"},
        LineCase{"NullFormatWritesNewlineOnly", "MIDI", "noteOn", nullptr, 0, 0, "[MIDI] noteOn \n"},
        LineCase{"NothingButNewline", "CONTROL", "", nullptr, 0, 0, "\n"},
        LineCase{"NullCategoryWrittenEmpty", nullptr, "setValue", "v=%d", 4, 0, "[] setValue v=4\n"},
        LineCase{"PercentInMessageIsFormatted", "RNDR_API", "load", "%d%%", 50, 0, "[RNDR_API] load 50%\n"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(QLLoggerTest, LongMessageIsCutTo2047Bytes)
{
    const std::string message(3000, 'x');
    // 3000 bytes go through "%s"; the empty function drops the category, so the file holds 2047
    // 'x' and then the newline.
    QL_LOG("ERROR", "", "%s", message.c_str());
    EXPECT_EQ(written(), std::string(2047, 'x') + "\n");
}

TEST_F(QLLoggerTest, LinesFollowEachOtherAndAreFlushed)
{
    QL_LOG("LOAD", "open", "first");
    QL_LOG("LOAD", "open", "second");
    // Read while the stream is still open: every line is flushed when written.
    EXPECT_EQ(written(), "[LOAD] open first\n[LOAD] open second\n");
}

TEST_F(QLLoggerTest, NullPathKeepsCurrentStream)
{
    QL_LOG("LOAD", "a", "1");
    // A null path changes nothing and answers the stream already in use, and the next line still
    // lands in the same file.
    EXPECT_EQ(QL_LOG_TO_FILE(nullptr), stream);
    QL_LOG("LOAD", "b", "2");
    EXPECT_EQ(written(), "[LOAD] a 1\n[LOAD] b 2\n");
}

TEST_F(QLLoggerTest, NewPathTruncatesAndTakesOver)
{
    QL_LOG("LOAD", "a", "old");
    QL_LOG_TO_FILE(path.c_str());   // the same file again: mode "w" starts it empty
    QL_LOG("LOAD", "b", "new");
    EXPECT_EQ(written(), "[LOAD] b new\n");
}

TEST_F(QLLoggerTest, UnopenablePathFallsBackToStandardOutput)
{
    const std::filesystem::path missing = path.parent_path() / "ql-no-such-folder" / "log.txt";
    // The folder does not exist, so the open fails and stdout becomes the target; the null-path
    // call then confirms stdout stayed current.
    EXPECT_EQ(QL_LOG_TO_FILE(missing.c_str()), stdout);
    EXPECT_EQ(QL_LOG_TO_FILE(nullptr), stdout);
}

TEST_F(QLLoggerTest, AnOpenStreamTakesOverAndANullOneKeepsTheCurrent)
{
    std::FILE* handed = std::fopen(path.c_str(), "w");
    ASSERT_NE(handed, nullptr);
    // An open stream is answered back and becomes the target; a null stream afterwards keeps it.
    EXPECT_EQ(QL_LOG_TO_STREAM(handed), handed);
    QL_LOG("LOAD", "a", "handed");
    EXPECT_EQ(QL_LOG_TO_STREAM(nullptr), handed);
    EXPECT_EQ(written(), "[LOAD] a handed\n");
}

}   // namespace logger_test
