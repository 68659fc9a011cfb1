/*
 * Tests QLVector, a growable array whose reads outside the range answer either a settable filler
 * item or a value-initialised item. A fixture sends the logger to a temporary file of each test's
 * own, so the error lines of bad reads can be compared exactly. The plain tests check how writing
 * past the end, copying, resizing, inserting, removing and swapping treat the count and the
 * filler.
 */
#include "core/QLVector.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "core/QLLogger.h"
#include "core/QLSmartPtr.h"
#include "core/QLString.h"

namespace quorlane {
namespace vector_test {

// Logging is switched on into a file of this test's own, so the "ERROR" lines can be read back.
class QLVectorLogged : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test names build the file name; slashes from parameterised names become dashes
        // so the name stays one path component.
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '-';
        path = std::filesystem::temp_directory_path() / ("ql_vector_" + name + ".txt");
        // A returned stdout means the file did not open, and logged() would then read nothing, so
        // the test stops here.
        ASSERT_NE(QL_LOG_TO_FILE(path.c_str()), stdout) << "could not open " << path;
    }

    void TearDown() override { std::filesystem::remove(path); }

    std::string logged() const
    {
        // Binary mode keeps the bytes as written, so the newlines compare exactly.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path path;
};

TEST_F(QLVectorLogged, BadIndexWithoutFillerAnswersZeroAndLogsOneLineEach)
{
    QLVector<int> v;
    // Setting index 2 grows the vector to three items, so both -1 and 3 are reported against range
    // 3.
    v.setItemAt(2, 7);
    EXPECT_EQ(v.itemAt(-1), 0);
    EXPECT_EQ(v.itemAt(3), 0);
    EXPECT_EQ(logged(), "[ERROR] itemAt Attempting to access item -1 out of range 3\n"
                        "[ERROR] itemAt Attempting to access item 3 out of range 3\n");
}

TEST_F(QLVectorLogged, BadIndexWithFillerAnswersTheFillerSilently)
{
    QLVector<double> v;
    v.setFillerItem(1.0);
    v.setItemAt(0, 0.5);
    EXPECT_EQ(v.itemAt(-1), 1.0);
    EXPECT_EQ(v.itemAt(1), 1.0);
    EXPECT_EQ(v.itemAt(0), 0.5);
    EXPECT_EQ(logged(), "");
}

TEST_F(QLVectorLogged, ZeroItemOfClassTypesIsEmpty)
{
    // All three vectors are empty, so each read is out of range and answers a value-initialised
    // item: empty smart pointer, empty string, null pointer.
    QLVector<QLSmartPtr<QLString>> pointers;
    EXPECT_FALSE(pointers.itemAt(0));
    QLVector<QLString> strings;
    EXPECT_EQ(strings.itemAt(4).getLength(), 0);
    QLVector<const int*> raw;
    EXPECT_EQ(raw.itemAt(0), nullptr);
}

TEST(QLVector, SetItemPastTheEndGrowsWithTheFiller)
{
    QLVector<int> filled;
    filled.setFillerItem(-1);
    filled.setItemAt(5, 9);
    // Writing index 5 of an empty vector fills indices 0 to 4 with the filler, or with 0 when no
    // filler is set.
    EXPECT_EQ(filled.getItems(), (std::vector<int>{-1, -1, -1, -1, -1, 9}));

    QLVector<int> plain;
    plain.setItemAt(5, 9);
    EXPECT_EQ(plain.getItems(), (std::vector<int>{0, 0, 0, 0, 0, 9}));
}

TEST(QLVector, SetItemFromOneOfItsOwnItemsWhileGrowing)
{
    QLVector<QLString> v;
    v.setItemAt(0, QLString("kept"));
    v.setItemAt(200, v.getItems()[0]);   // the reference dies when the storage moves
    // Passes only if the value is taken before growth to 201 items moves the storage.
    EXPECT_EQ(v.itemAt(200).compareTo("kept"), 1);
}

TEST(QLVector, NegativeIndicesChangeNothing)
{
    QLVector<int> v;
    v.setItemAt(1, 4);
    v.setItemAt(-1, 5);
    v.insertItemAt(-2, 6);
    v.removeItemAt(-1);
    v.swap(-1, 0);
    // After these calls the items are still {0, 4}, so resize with a negative count neither clears
    // nor shrinks.
    v.resize(-3);
    EXPECT_EQ(v.getItems(), (std::vector<int>{0, 4}));
}

TEST(QLVector, CopyOverwritesTheFirstItemsAndNeverShrinks)
{
    QLVector<int> target;
    for (int i = 0; i < 5; ++i)
        target.setItemAt(i, 10 + i);
    QLVector<int> source;
    source.setItemAt(0, 1);
    source.setItemAt(1, 2);
    target.copy(source);
    // Items 0 and 1 come from the source and items 2 to 4 stay, so the count remains five.
    EXPECT_EQ(target.getItems(), (std::vector<int>{1, 2, 12, 13, 14}));

    QLVector<int> shorter;
    shorter.setFillerItem(7);
    shorter = target;   // assignment is copy: grows with value-initialised items, keeps own filler
    EXPECT_EQ(shorter.getCount(), 5);
    // Index 9 lies past the five copied items, so the target's own filler 7 answers.
    EXPECT_EQ(shorter.itemAt(9), 7);
}

TEST(QLVector, CopyConstructionTakesTheFiller)
{
    QLVector<int> source;
    source.setFillerItem(3);
    const QLVector<int> copy(source);
    // Unlike assignment, copy construction takes the source's filler.
    EXPECT_TRUE(copy.getHasFiller());
    EXPECT_EQ(copy.itemAt(0), 3);
}

TEST(QLVector, ResizeFillsOnlyTheNewItemsWithTheFiller)
{
    QLVector<int> v;
    v.setItemAt(0, 5);
    v.setFillerItem(8);
    v.resize(3);
    // Item 0 existed before the filler was set and keeps 5; only the new items 1 and 2 get 8.
    // Shrinking to 1 then drops them.
    EXPECT_EQ(v.getItems(), (std::vector<int>{5, 8, 8}));
    v.resize(1);
    EXPECT_EQ(v.getItems(), (std::vector<int>{5}));
}

TEST(QLVector, InsertRemoveAndSwap)
{
    QLVector<int> v;
    // On an empty vector this gives {1}; inserting 0 at 0 gives {0, 1}; inserting at 3 grows past
    // two items, leaving a 0 at index 2: {0, 1, 0, 3}.
    v.insertItemAt(0, 1);   // past the end: same as setItemAt
    v.insertItemAt(0, 0);
    v.insertItemAt(3, 3);
    EXPECT_EQ(v.getItems(), (std::vector<int>{0, 1, 0, 3}));
    // Index 4 is out of range and removes nothing; removing index 2 leaves {0, 1, 3}, and swapping
    // 0 and 2 gives {3, 1, 0}.
    v.removeItemAt(4);
    EXPECT_EQ(v.getCount(), 4);
    v.removeItemAt(2);
    v.swap(0, 2);
    EXPECT_EQ(v.getItems(), (std::vector<int>{3, 1, 0}));
}

TEST(QLVector, VectorValuedFillerIsCopied)
{
    QLVector<QLVector<int>> rows;
    QLVector<int> row;
    row.setItemAt(1, 2);
    rows.setFillerItem(row);
    // An empty vector answers an equal copy of the filler row {0, 2} for index 3.
    EXPECT_EQ(rows.itemAt(3).getItems(), (std::vector<int>{0, 2}));
}

}   // namespace vector_test
}   // namespace quorlane
