#include "core/QLTime.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <string>

namespace quorlane {
namespace time_test {

constexpr std::int64_t kSecondNs = 1000000000;

std::int64_t systemNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(QLTime, TimeIsAbsoluteWithOriginZero)
{
    // No code moves the origin, so times count from 1970 like the system clock.
    const std::int64_t before = systemNowNs();
    const std::int64_t t = QLTime::getInstance()->getCurrTime();
    const std::int64_t after = systemNowNs();
    EXPECT_GE(t, before - 2 * kSecondNs / 1000);   // millisecond resolution plus float rounding
    EXPECT_LE(t, after + kSecondNs / 1000);
}

TEST(QLTime, SubSecondPartCarriesSinglePrecisionMilliseconds)
{
    // The nanoseconds of a second are a whole number of milliseconds converted through floats:
    // within 128 ns (float rounding of up to 999e9) of a multiple of 10^6, never 10^9 or more.
    const std::int64_t t = QLTime::getInstance()->getCurrTime();
    const std::int64_t subSecond = t % kSecondNs;
    const std::int64_t nearestMs = (subSecond + 500000) / 1000000 * 1000000;
    EXPECT_LE(std::llabs(subSecond - nearestMs), 128) << subSecond;
}

TEST(QLTime, InitOneAndResetMoveTheOrigin)
{
    QLTime clock;
    EXPECT_GT(clock.getCurrTime(), 1600000000LL * kSecondNs);
    clock.init(0);
    EXPECT_GT(clock.getCurrTime(), 1600000000LL * kSecondNs) << "init(0) keeps the origin";
    clock.init(1);
    EXPECT_LT(clock.getCurrTime(), 60 * kSecondNs);
    EXPECT_GE(clock.getCurrTime(), -kSecondNs / 1000);
    clock.reset();
    EXPECT_LT(clock.getCurrTime(), 60 * kSecondNs);
}

TEST(QLTime, DateStringIsAsctimeWithNewline)
{
    const QLSmartPtr<QLString> date = QLTime::getInstance()->getDateString();
    ASSERT_TRUE(date);
    const std::string text(date->getStorage(), static_cast<std::size_t>(date->getLength()));
    ASSERT_EQ(text.size(), 25u);
    // "Www Mmm dd hh:mm:ss yyyy\n": the day of the month is padded with a blank.
    const std::string days = "SunMonTueWedThuFriSat";
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const std::size_t day = days.find(text.substr(0, 3));
    const std::size_t month = months.find(text.substr(4, 3));
    EXPECT_TRUE(day != std::string::npos && day % 3 == 0) << text;
    EXPECT_TRUE(month != std::string::npos && month % 3 == 0) << text;
    const std::string shape = "xxx xxx ## ##:##:## ####\n";
    for (std::size_t i = 0; i < shape.size(); ++i)
    {
        if (shape[i] == '#')
        {
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[i])) || (i == 8 && text[i] == ' ')) << text;
        }
        else if (shape[i] != 'x')
        {
            EXPECT_EQ(text[i], shape[i]) << i << ": " << text;
        }
    }
}

TEST(QLTime, Identity)
{
    EXPECT_STREQ(QLTime::getInstance()->getClassName(), "QLTime");
    EXPECT_EQ(QLTime::getInstance(), QLTime::getInstance());
}

}   // namespace time_test
}   // namespace quorlane
