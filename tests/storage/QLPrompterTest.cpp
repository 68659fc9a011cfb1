/*
 * Tests the QLPrompter calls ask, tell and question, with and without a prompter installed. The
 * fixture requires that none is installed and sends logging to a scratch file, so a test can read
 * what was logged. A QLScriptedPrompter is installed while it is in scope: it hands out its
 * scripted answers in order and records the questions and notices it receives. When it leaves
 * scope, getInstalled is null again.
 */
#include "storage/QLPrompter.h"

#include <gtest/gtest.h>

#include <string>

#include "core/QLLogger.h"
#include "tests/storage/QLStorageTestSupport.h"

namespace quorlane {
namespace prompter_test {

class QLPrompterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test relies on starting with no prompter installed; a leftover one would answer in
        // its place.
        ASSERT_EQ(QLPrompter::getInstalled(), nullptr);
        ASSERT_NE(QL_LOG_TO_FILE(log.getFullPathName().toRawUTF8()), stdout);
    }

    std::string logged() const { return fileBytes(log); }

    QLScratchFolder scratch;
    juce::File log = scratch.file("log.txt");
};

TEST_F(QLPrompterTest, WithNoneInstalledAQuestionTakesItsSafeAnswerAndIsLogged)
{
    // With none installed, ask returns the safe answer passed to it: false here, true on the next
    // line.
    EXPECT_FALSE(QLPrompter::ask("Keep?", "Change the file?", false));
    EXPECT_TRUE(QLPrompter::ask("Other", "A question whose safe answer is yes", true));
    QLPrompter::tell("Notice", "Something failed");
    const std::string text = logged();
    EXPECT_NE(text.find("\"Keep?\" (\"Change the file?\"): answered No"), std::string::npos) << text;
    EXPECT_NE(text.find("answered Yes"), std::string::npos) << text;
    EXPECT_NE(text.find("nobody to tell \"Notice\": \"Something failed\""), std::string::npos) << text;
}

TEST_F(QLPrompterTest, AnInstalledPrompterAnswersAndIsRemovedAgain)
{
    {
        // The scripted answers are used in order, true then false, whatever safe answer each call
        // passes.
        QLScriptedPrompter prompter{true, false};
        EXPECT_EQ(QLPrompter::getInstalled(), &prompter);
        EXPECT_TRUE(QLPrompter::ask("First", "one", false));
        EXPECT_FALSE(QLPrompter::ask("Second", "two", true));
        QLPrompter::tell("Notice", "three");
        ASSERT_EQ(prompter.questions.size(), 2u);
        EXPECT_EQ(prompter.questions[1].title, "Second");
        ASSERT_EQ(prompter.notices.size(), 1u);
        EXPECT_EQ(prompter.notices[0].message, "three");
        // Both scripted answers have been taken by the two questions.
        EXPECT_EQ(prompter.unusedAnswers(), 0u);
    }
    EXPECT_EQ(QLPrompter::getInstalled(), nullptr);
    // While a prompter answers, nothing is written to the log.
    EXPECT_EQ(logged(), "");
}

// Nobody to ask is not the user's "No": a caller that must not lose anything on a question it
// could not put tells the two apart, and the prompter hears of it so that it can ask later.
TEST_F(QLPrompterTest, AQuestionNobodyCanAnswerNowIsNotAnsweredNo)
{
    EXPECT_EQ(QLPrompter::question("Repair?", "none installed"), QLPrompter::Answer::kNotAsked);
    {
        QLScriptedPrompter prompter{true, false};
        // With askable false, nothing is recorded or answered; the test expects pending to be 2
        // after these three calls.
        prompter.askable = false;
        EXPECT_EQ(QLPrompter::question("Repair?", "cannot show a box now"), QLPrompter::Answer::kNotAsked);
        EXPECT_FALSE(QLPrompter::ask("Keep?", "cannot show a box now", false));
        QLPrompter::tell("Notice", "cannot show it now");
        EXPECT_TRUE(prompter.questions.empty());
        EXPECT_TRUE(prompter.notices.empty());
        EXPECT_EQ(prompter.pending, 2);

        prompter.askable = true;
        EXPECT_EQ(QLPrompter::question("Repair?", "yes"), QLPrompter::Answer::kYes);
        EXPECT_EQ(QLPrompter::question("Repair?", "no"), QLPrompter::Answer::kNo);
        // Questions answered once asking works again leave pending unchanged.
        EXPECT_EQ(prompter.pending, 2);
    }
    const std::string text = logged();
    EXPECT_NE(text.find("\"Repair?\" (\"cannot show a box now\"): not asked"), std::string::npos) << text;
    EXPECT_NE(text.find("nobody to tell \"Notice\""), std::string::npos) << text;
}

}   // namespace prompter_test
}   // namespace quorlane
