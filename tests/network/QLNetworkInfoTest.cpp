/*
 * Tests the list of execution descriptors that an analysis holds. Prepending puts the newest entry
 * first, buffer numbers are handed out in sequence apart from the capacity count, and a copy
 * duplicates each descriptor through its own type. OpRecord overrides prependDescription to create
 * operator descriptors, so the copy test can check that the duplicated entries keep their class
 * and fields.
 */
#include "network/QLNetworkInfo.h"

#include <memory>

#include <gtest/gtest.h>

#include "network/QLOpExecDesc.h"

namespace quorlane {
namespace network_info_test {

// A voice-like record whose entries are operator descriptors.
class OpRecord : public QLNetworkInfo
{
public:
    OpRecord() = default;
    OpRecord(const OpRecord& other) = default;
    // The return type narrows to OpRecord, so a copy keeps the subclass and its descriptor
    // factory.
    OpRecord* ptrCopy() const override { return new OpRecord(*this); }
    QLNodeExecDesc* prependDescription() override
    {
        auto* desc = new QLOpExecDesc();
        // Inserted at the front, so the newest descriptor is first in the list. The pointer is
        // returned so the caller can fill in the fields.
        insertDescriptionAtFront(desc);
        return desc;
    }
};

TEST(QLNetworkInfo, PrependsAndHandsOutBufferNumbers)
{
    QLNetworkInfo info;
    QLNodeExecDesc* first = info.prependDescription();
    QLNodeExecDesc* second = info.prependDescription();
    first->nodeIndex = 4;
    second->nodeIndex = 7;
    ASSERT_EQ(info.getDescCount(), 2);
    EXPECT_EQ(info.getDescAt(0), second);
    EXPECT_EQ(info.getDescAt(1), first);
    EXPECT_EQ(info.getDescAt(2), nullptr);
    EXPECT_EQ(info.getDescAt(-1), nullptr);
    // A node counts as routed when some descriptor carries its index: 4 does and 5 does not.
    EXPECT_TRUE(info.getNodeIsRouted(4));
    EXPECT_FALSE(info.getNodeIsRouted(5));
    // Each call hands out the next buffer number, 0 and then 1. getDestDataItems reports only the
    // capacity added, 3 + 2 = 5, not the numbers handed out.
    EXPECT_EQ(info.getNextAvailDestDataAddr(), 0);
    EXPECT_EQ(info.getNextAvailDestDataAddr(), 1);
    info.addDestDataCountCapacity(3);
    info.addDestDataCountCapacity(2);
    EXPECT_EQ(info.getDestDataItems(), 5);
    EXPECT_STREQ(info.getClassName(), "QLNetworkInfo");
}

TEST(QLNetworkInfo, CopyDuplicatesDescriptorsOfTheirOwnType)
{
    OpRecord record;
    auto* desc = static_cast<QLOpExecDesc*>(record.prependDescription());
    desc->nodeIndex = 3;
    desc->outputAddrs.setItemAt(0, 2);
    desc->setInputCount(1);
    record.setNetChecksum(-9);
    record.addDestDataCountCapacity(6);
    // Takes buffer number 0 on the original. The copy's counter still starts again at 0.
    record.getNextAvailDestDataAddr();

    std::unique_ptr<QLNetworkInfo> copy(record.ptrCopy());
    ASSERT_EQ(copy->getDescCount(), 1);
    const QLNodeExecDesc* copied = copy->getDescAt(0);
    EXPECT_NE(copied, desc);
    EXPECT_STREQ(copied->getClassName(), "QLOpExecDesc");
    EXPECT_EQ(copied->nodeIndex, 3);
    EXPECT_EQ(copied->outputAddrs.itemAt(0), 2);
    EXPECT_EQ(static_cast<const QLOpExecDesc*>(copied)->inputCount, 0);   // filled by the new owner
    EXPECT_EQ(copy->getNetChecksum(), -9);
    EXPECT_EQ(copy->getDestDataItems(), 6);
    EXPECT_EQ(copy->getNextAvailDestDataAddr(), 0);
}

}   // namespace network_info_test
}   // namespace quorlane
