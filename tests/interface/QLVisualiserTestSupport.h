#pragma once
// What the visualiser tests share: the plug-in's colours on the component under test.

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/QLLookAndFeel.h"
#include "interface/QLPLLWaveformDisplay.h"
#include "interface/QLSpectrogram3d.h"
#include "interface/QLSpectrogramDisplay.h"
#include "interface/QLSpectrumDisplay.h"
#include "interface/QLStrangeAttractor.h"
#include "interface/QLWaveformDisplay.h"

namespace quorlane::test {

/** Puts the plug-in's look-and-feel on a component for as long as it lives. Message thread. */
class QLScopedVisualiserColours
{
public:
    explicit QLScopedVisualiserColours(juce::Component& shown) : component(shown)
    {
        component.setLookAndFeel(&laf);
    }
    ~QLScopedVisualiserColours() { component.setLookAndFeel(nullptr); }
    QLScopedVisualiserColours(const QLScopedVisualiserColours&) = delete;
    QLScopedVisualiserColours& operator=(const QLScopedVisualiserColours&) = delete;

    /** The colour of one of the plug-in's ids. */
    juce::Colour colour(int id) const { return laf.findColour(id); }

private:
    QLLookAndFeel laf{lumivaneColours.data(), static_cast<int>(lumivaneColours.size())};
    juce::Component& component;
};

/** The number of visualiser kinds makeVisualiser knows. */
constexpr int kVisualiserKinds = 6;

/** One of the six visualisers with the main window's settings, by kind (taken modulo
    kVisualiserKinds): waveform, phase-locked, spectrum, spectrogram, 3-D spectrogram,
    attractor. Message thread. */
inline std::unique_ptr<QLDataAnimator> makeVisualiser(int kind)
{
    switch (kind % kVisualiserKinds)
    {
    case 0: return std::make_unique<QLWaveformDisplay>(100, 44100, 64);
    case 1: return std::make_unique<QLPLLWaveformDisplay>(100, 44100, 146);
    case 2: return std::make_unique<QLSpectrumDisplay>(100, 44100, 512, kScaleLinear);
    case 3: return std::make_unique<QLSpectrogramDisplay>(100, 44100, 256, juce::Rectangle<int>(0, 0, 194, 122), kScaleLog);
    case 4: return std::make_unique<QLSpectrogram3d>(100, 44100, 1024, kScaleLog);
    default: return std::make_unique<QLStrangeAttractor>(12, 44100, 0);
    }
}

}   // namespace quorlane::test
