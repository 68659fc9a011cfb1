/*
 * Shows a polled level as a bar or a round LED. The timer started in the constructor drives
 * everything. Each tick decays the held value, calls the registered poll function and offers the
 * result to setCurrentValue. When the held value moved, it posts QL_CMD_REPAINT, so the repaint
 * arrives later through handleCommandMessage. paint draws from the held value and resets the
 * current value to 0.
 */
#include "interface/QLSignalMeterComponent.h"

#include <algorithm>
#include <cmath>

#include "core/QLNumeric.h"
#include "interface/QLCommandIds.h"
#include "interface/QLInterfaceLibGlobals.h"

namespace quorlane {

namespace {

// One 8-bit colour channel from a level-derived value; values past the ends (a level above
// the range's end, a threshold equal to the next one) stay at the ends.
juce::uint8 clampedChannel(double value)
{
    return static_cast<juce::uint8>(ql_clampToInt32(value, 0, 255, 0));
}

}   // namespace

QLSignalMeterComponent::QLSignalMeterComponent(int intervalMs, double yellow, double red, double decayFactor,
                                               QLFRange ledRange, QLSignalMeterMode meterMode)
    : mode(meterMode),
      interval(intervalMs),
      yellowThreshold(yellow),
      redThreshold(red),
      decay(decayFactor),
      range(ledRange),
      barImage(QLInterfaceLibGlobals::getInstance()->getImage(kImageLevelMeter))
{
    setOpaque(false);
    // Ticks begin at once but return early until a poll function is registered.
    startTimer(interval);
}

QLSignalMeterComponent::~QLSignalMeterComponent()
{
    stopTimer();
}

void QLSignalMeterComponent::registerValuePollingCallback(QLSignalPollFunc fn, void* user, long long source,
                                                          int channel, int reserved)
{
    pollCallback = fn;
    pollUser = user;
    pollSource = source;
    pollChannel = channel;
    pollReserved = reserved;
}

bool QLSignalMeterComponent::setCurrentValue(double value)
{
    if (std::isnan(value))
        return false;
    // With a current value of 0 and a held value of 0.3, an offer of 0.5 replaces the held value
    // and 1.5 is stored as 1.2. An offer of 0 passes neither test and leaves 0.3.
    const double clamped = std::clamp(value, 0.0, kMaxValue);
    bool changed = false;
    double comparison = heldValue;
    if (std::fabs(value) > currentValue)
    {
        heldValue = clamped;
        changed = true;
        comparison = clamped;
    }
    if (std::fabs(value) > comparison)
    {
        heldValue = clamped;
        changed = true;
    }
    return changed;
}

void QLSignalMeterComponent::timerCallback()
{
    if (pollCallback == nullptr)
        return;
    const double old = heldValue;
    // The decay comes before the poll, so any polled value above 0 replaces even a higher decayed
    // value. With decay 0.9, a held 0.5 becomes 0.45 and a poll of 0.3 then makes it 0.3. A poll
    // of 0 keeps 0.45 and still repaints because the value fell.
    heldValue = old * decay;
    const double polled = pollCallback(pollUser, pollSource, pollChannel, pollReserved);
    const bool replaced = setCurrentValue(polled);
    // One request covers both reasons for a repaint.
    if (replaced || heldValue != old)
        postCommandMessage(QL_CMD_REPAINT);
}

juce::Colour QLSignalMeterComponent::ledColour(double level) const
{
    const double rangeEnd = range.start + range.length;
    if (level > redThreshold)
        return juce::Colour(clampedChannel((level - redThreshold) / (rangeEnd - redThreshold) * 128.0 + 128.0), 0, 0);
    if (level > yellowThreshold)
    {
        const juce::uint8 yellow = clampedChannel((level - yellowThreshold) / (redThreshold - yellowThreshold) * 128.0 + 128.0);
        return juce::Colour(yellow, yellow, 0);
    }
    return juce::Colour(0, clampedChannel(level / yellowThreshold * 255.0), 0);
}

void QLSignalMeterComponent::paint(juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    if (mode == kSignalMeterLed)
    {
        // The light follows the held value: the current value is only a comparison level and
        // is 0 whenever the meter paints.
        g.setColour(ledColour(heldValue));
        g.fillEllipse(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    }
    else
    {
        g.fillAll(juce::Colours::black);
        // The lower part of the picture, as high as the held value; 1 or more shows it whole.
        const double shown = std::min(1.0, heldValue);
        const double hidden = std::max(0.0, 1.0 - heldValue);
        const int imageHeight = barImage.getHeight();
        // With a 200-pixel-high picture, a 100-pixel-high component and a held value of 0.3, the
        // source starts near row 140 and is about 60 rows high. It is drawn at about y 70 over 30
        // rows.
        const int sourceY = ql_clampToInt32(imageHeight * hidden, 0, imageHeight, imageHeight);
        const int sourceHeight = ql_clampToInt32(imageHeight * shown, 0, imageHeight, 0);
        const int destY = ql_clampToInt32(height * hidden, 0, height, height);
        const int destHeight = ql_clampToInt32(height * shown, 0, height, 0);
        if (barImage.isValid() && sourceHeight > 0 && destHeight > 0)
            g.drawImage(barImage, 0, destY, width, destHeight, 0, sourceY, barImage.getWidth(), sourceHeight);
    }
    currentValue = 0.0;
}

void QLSignalMeterComponent::handleCommandMessage(int commandId)
{
    if (commandId == QL_CMD_REPAINT)
        repaint();
    else
        juce::Component::handleCommandMessage(commandId);
}

}   // namespace quorlane
