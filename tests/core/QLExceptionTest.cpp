/*
 * Tests that a thrown QLException brings its code and message to the catcher, that copies share
 * one message object rather than duplicating it, and that a null message becomes empty text.
 */
#include "core/QLException.h"

#include <cstring>

#include <gtest/gtest.h>

namespace quorlane {
namespace exception_test {

void failWhileLoading()
{
    throw QLException(QLERROR_BAD_DATA, "Error:  bad chunk");
}

TEST(QLException, CarriesCodeAndMessageToTheCatcher)
{
    try
    {
        failWhileLoading();
        FAIL() << "nothing thrown";
    }
    catch (const QLException& e)
    {
        EXPECT_EQ(e.getCode(), 9);
        // compareTo answers 1 when the strings are equal.
        EXPECT_EQ(e.getMessage()->compareTo("Error:  bad chunk"), 1);
        EXPECT_STREQ(e.getMessageText(), "Error:  bad chunk");
    }
}

TEST(QLException, CopiesShareTheMessage)
{
    const QLException original(12, "damaged");
    const QLException copy(original);   // NOLINT: the copy is the point
    EXPECT_EQ(copy.getMessage().get(), original.getMessage().get());
    // The original and the copy hold the same message, so its use count is 2.
    EXPECT_EQ(original.getMessage().getUseCount(), 2);
    EXPECT_EQ(copy.getCode(), 12);
}

TEST(QLException, NullMessageGivesTheEmptyText)
{
    const QLException e(9, nullptr);
    EXPECT_STREQ(e.getMessageText(), "");
    EXPECT_EQ(e.getMessage()->getLength(), 0);
}

}   // namespace exception_test
}   // namespace quorlane
