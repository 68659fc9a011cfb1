#pragma once
// Helpers for widget tests: synthetic mouse events and a component that records what reaches
// it (mouse presses and moves, command messages).

#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorlane::test {

/** A mouse event on target at position (target's coordinates) with the given buttons, as the
    framework would deliver it. */
inline juce::MouseEvent mouseEventAt(juce::Component& target, juce::Point<float> position,
                                     juce::ModifierKeys mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier))
{
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &target, &target, now, position, now, 1, false);
}

/** A component that logs, in order, the mouse presses and moves it is given (with their
    position in its own coordinates) and the command messages delivered to it. */
class QLRecordingComponent : public juce::Component
{
public:
    struct MouseCall
    {
        std::string kind;   // "down" or "move"
        juce::Point<float> position;
    };

    void mouseDown(const juce::MouseEvent& e) override { record("down", e); }
    void mouseMove(const juce::MouseEvent& e) override { record("move", e); }
    void handleCommandMessage(int id) override { commands.push_back(id); }

    std::vector<MouseCall> mouseCalls;
    std::vector<int> commands;
    std::vector<std::string>* sharedLog = nullptr;   // also gets "parent <kind>" when set

private:
    void record(const char* kind, const juce::MouseEvent& e)
    {
        mouseCalls.push_back({kind, e.getEventRelativeTo(this).position});
        if (sharedLog != nullptr)
            sharedLog->push_back(std::string("parent ") + kind);
    }
};

/** The first direct child of parent of type T, or null. */
template <class T>
T* findChild(juce::Component& parent, int skip = 0)
{
    for (juce::Component* child : parent.getChildren())
        if (auto* found = dynamic_cast<T*>(child))
        {
            if (skip == 0)
                return found;
            --skip;
        }
    return nullptr;
}

}   // namespace quorlane::test
