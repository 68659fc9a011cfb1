// A damaged bank in the bank list while the plug-in cannot ask the user (run under xvfb-run -a;
// every test skips without a display): the list is read as the plug-in is made, before its
// window, and a host thread may open a bank at any time. The bank must stay listed under its id
// and be asked about on the message thread, with no host thread waiting for the answer.

#include "plugin/LumivaneMainComponent.h"

#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFileManager.h"
#include "storage/QLFilePacker.h"
#include "storage/QLPrompter.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/plugin/LumivaneAlertTestSupport.h"

namespace quorlane::test {
namespace lumivane_bank_repair_window_test {

/** Answers "Yes" to every question while it lives. */
class YesToAll : public QLPrompter
{
public:
    YesToAll() : previous(QLPrompter::install(this)) {}
    ~YesToAll() override { QLPrompter::install(previous); }
    bool askYesNo(const juce::String&, const juce::String&) override { return true; }
    void notify(const juce::String&, const juce::String&) override {}

private:
    QLPrompter* previous;
};

/** Removes the bank's last 'pdat', so that opening it offers a repair. */
void damage(const juce::File& bank)
{
    QLFilePacker raw;
    ASSERT_EQ(raw.loadFile(bank, 1), QLRESULT_OK);
    ASSERT_EQ(raw.changeCompartment(QLBankFile::kKeyPatchData, 63, QL_COMPARTMENT_MEMORY_BLOCK, {}, 0), QLRESULT_OK);
}

bool isIntact(const juce::File& bank)
{
    QLPrompter* asked = QLPrompter::install(nullptr);   // a damaged bank is then not repaired
    QLBankFile check;
    const bool intact = check.loadFile(bank, 1) == QLRESULT_OK;
    QLPrompter::install(asked);
    return intact;
}

class LumivaneBankRepairWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!hasDisplay())
            GTEST_SKIP() << "needs a display: run under xvfb-run -a";
        // A bank added to the list by an earlier run, damaged since.
        auto first = std::make_shared<LumivaneController>();
        QLBankFileManager& banks = *first->getBankFileManager();
        bankFile = juce::File(first->getSettingsStore()->getSettingsFile().getParentDirectory())
                       .getChildFile("repair-test.ql_bnbank");
        bankFile.deleteFile();
        ASSERT_TRUE(banks.insertFile(banks.getFileCount(), bankFile));
        bankId = banks.getUniqueIdForBankAt(banks.getFileCount() - 1);
        first.reset();
        damage(bankFile);
    }

    void TearDown() override
    {
        if (bankFile == juce::File())
            return;
        // The next test program's window finds no bank of this test in the list.
        auto last = std::make_shared<LumivaneController>();
        QLBankFileManager& banks = *last->getBankFileManager();
        const int index = banks.getIndexForBankWithId(bankId);
        if (index >= 0)
            banks.deleteFile(index);
        bankFile.deleteFile();
    }

    juce::File bankFile;
    QLUniqueId bankId;
};

TEST_F(LumivaneBankRepairWindowTest, ABankDamagedBeforeTheWindowIsAskedAboutOnceTheWindowIsUp)
{
    // Made as a host makes the plug-in: the list is read before any window can ask.
    auto controller = std::make_shared<LumivaneController>();
    QLBankFileManager& banks = *controller->getBankFileManager();
    const int index = banks.getIndexForBankWithId(bankId);
    ASSERT_GE(index, 0) << "kept in the list under its id";
    EXPECT_TRUE(banks.getBankMissing(index));
    EXPECT_FALSE(isIntact(bankFile)) << "nothing written without an answer";

    AnswerEveryBox user("Bank File Damaged", "Yes");
    LumivaneMainComponent component(controller, false);
    component.setSize(LumivaneMainComponent::kWidth, LumivaneMainComponent::kHeight);
    ASSERT_TRUE(pumpMessagesUntil([&] { return user.boxes > 0 && !banks.getBankMissing(index); }));
    EXPECT_EQ(user.boxes, 1);
    EXPECT_TRUE(isIntact(bankFile));
    EXPECT_EQ(banks.getIndexForBankWithId(bankId), index);
}

TEST_F(LumivaneBankRepairWindowTest, AHostThreadNeverWaitsForTheQuestionWhichTheWindowAsks)
{
    // The bank is intact while the plug-in and its window come up, and is damaged afterwards
    // (another program rewrote it).
    {
        YesToAll yes;
        QLBankFile repaired;
        ASSERT_EQ(repaired.loadFile(bankFile, 1), QLRESULT_OK);
    }
    ASSERT_TRUE(isIntact(bankFile));
    auto controller = std::make_shared<LumivaneController>();
    QLBankFileManager& banks = *controller->getBankFileManager();
    const int index = banks.getIndexForBankWithId(bankId);
    ASSERT_GE(index, 0);
    ASSERT_FALSE(banks.getBankMissing(index));
    LumivaneMainComponent component(controller, false);
    component.setSize(LumivaneMainComponent::kWidth, LumivaneMainComponent::kHeight);
    AnswerEveryBox user("Bank File Damaged", "Yes");
    pumpMessages();
    damage(bankFile);

    // The message thread does not run its loop until the host thread is back: a question that
    // waited for it would never return.
    juce::MemoryBlock read;
    std::thread host([&] { read = banks.getBankPatchDataAt(index, 0); });
    host.join();
    EXPECT_TRUE(read.isEmpty());
    EXPECT_EQ(user.boxes, 0);
    EXPECT_EQ(banks.getIndexForBankWithId(bankId), index) << "kept while nobody could be asked";
    EXPECT_TRUE(banks.getBankMissing(index));

    ASSERT_TRUE(pumpMessagesUntil([&] { return user.boxes == 1 && !banks.getBankMissing(index); }));
    EXPECT_TRUE(isIntact(bankFile));
    EXPECT_EQ(banks.getBankPatchDataAt(index, 0).getSize(), 1u);
}

}   // namespace lumivane_bank_repair_window_test
}   // namespace quorlane::test
