#pragma once
// A small level display that polls its value: a bar cut from the level-meter picture, or a
// round LED.

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/QLRange.h"

namespace quorlane {

/** How a signal meter draws: kLed is a round LED; any other value draws the bar. */
enum QLSignalMeterMode : int
{
    kSignalMeterBar = 1,
    kSignalMeterLed = 2,
};

/** The callback a meter polls: (user, source, channel, reserved) as registered (the level's
    source, e.g. the engine's level id, and its channel); answers the level. */
using QLSignalPollFunc = double (*)(void* user, long long source, int channel, int reserved);

/** A level meter that pulls its value. On every tick of its timer it multiplies the held value
    by the decay, polls the registered callback and takes a polled value above 0 as the new held
    value (clamped to [0, 1.2]); it repaints (through QL_CMD_REPAINT) when the held value
    changed. The bar mode draws the lower part of the level-meter picture, as high as the held
    value (1 or more shows all of it), over black. The LED mode fills an ellipse with a colour
    from the held value: green up to the yellow threshold, yellow up to the red threshold, red
    up to the range's end, each brighter towards its upper end.

    Threads: message thread only: the timer, the poll and the painting. The callback must be
    safe to call there; the owner registers null before the polled source goes away. */
class QLSignalMeterComponent : public juce::Component, private juce::Timer
{
public:
    /** The held value's upper limit (1.2 in single precision). */
    static constexpr double kMaxValue = static_cast<double>(1.2f);

    /** Stores the settings, loads the level-meter picture, makes the meter non-opaque and
        starts polling every intervalMs milliseconds. redThreshold is the LED's upper end of
        yellow, yellowThreshold that of green; range.start + range.length is the LED's upper
        end of red. Message thread. Allocates. */
    QLSignalMeterComponent(int intervalMs, double yellowThreshold, double redThreshold, double decay, QLFRange range,
                           QLSignalMeterMode mode);
    /** Stops the timer. Message thread. */
    ~QLSignalMeterComponent() override;

    /** Polls fn(user, source, channel, reserved) from the next tick on; a null fn stops the polling (ticks
        then do nothing). Message thread. Never allocates. */
    void registerValuePollingCallback(QLSignalPollFunc fn, void* user, long long source, int channel, int reserved);

    /** Offers a level: NaN changes nothing; a value whose magnitude is above the current
        value (always 0) becomes the held value, clamped to [0, 1.2]. Answers whether the held
        value was replaced (a repaint is wanted). Message thread. Never allocates. */
    bool setCurrentValue(double value);
    /** The displayed level. Message thread. Never allocates. */
    double getHeldValue() const { return heldValue; }

    /** Draws the LED or the bar from the held value. Message thread. */
    void paint(juce::Graphics& g) override;
    /** QL_CMD_REPAINT repaints; other ids go to the framework. Message thread. */
    void handleCommandMessage(int commandId) override;

private:
    /** Decays the held value, polls, and asks for a repaint when the held value changed. */
    void timerCallback() override;
    juce::Colour ledColour(double level) const;

    QLSignalMeterMode mode;
    int interval;
    double currentValue = 0.0;
    double heldValue = 0.0;
    double yellowThreshold;
    double redThreshold;
    double decay;
    QLFRange range;
    QLSignalPollFunc pollCallback = nullptr;
    void* pollUser = nullptr;
    long long pollSource = 0;
    int pollChannel = 0;
    int pollReserved = 0;
    juce::Image barImage;

    JUCE_DECLARE_NON_COPYABLE(QLSignalMeterComponent)
};

}   // namespace quorlane
