#include "interface/QLDragDropContainerComponent.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"

namespace drag_drop_container_component_test {

using quorlane::QLDragDropContainerComponent;

// A child that logs its close requests and its deletion; it may delete a sibling when asked.
class QLLoggingChild : public juce::Component
{
public:
    QLLoggingChild(std::string childName, std::vector<std::string>& sharedLog) : name(std::move(childName)), log(sharedLog) {}
    ~QLLoggingChild() override { log.push_back("deleted " + name); }
    void userTriedToCloseWindow() override
    {
        log.push_back("close " + name);
        delete siblingToDelete;
    }
    QLLoggingChild* siblingToDelete = nullptr;

private:
    std::string name;
    std::vector<std::string>& log;
};

// The container owns its children: AddressSanitizer reports a leak or a second delete otherwise.
TEST(QLDragDropContainerComponent, PassesCloseRequestsToEachChildAndDeletesItsChildren)
{
    std::vector<std::string> log;
    {
        auto container = std::make_unique<QLDragDropContainerComponent>();
        auto* a = new QLLoggingChild("a", log);
        auto* b = new QLLoggingChild("b", log);
        auto* c = new QLLoggingChild("c", log);
        container->addAndMakeVisible(a);
        container->addAndMakeVisible(b);
        container->addAndMakeVisible(c);
        a->siblingToDelete = b;   // b is skipped once gone

        container->userTriedToCloseWindow();
        EXPECT_EQ(log, (std::vector<std::string>{"close a", "deleted b", "close c"}));
        EXPECT_EQ(container->getNumChildComponents(), 2);
        log.clear();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"deleted c", "deleted a"}));
}

}   // namespace drag_drop_container_component_test
