#pragma once
// The interface's read access to the settings store, as a plain function.

#include <functional>

#include <juce_core/juce_core.h>

namespace quorlane {

/** Answers the text value of one settings key, the empty text when it is absent. The plug-in
    passes a reader of its settings store; tests pass a table. Message thread. */
using QLSettingsLookup = std::function<juce::String(const juce::String& key)>;

}   // namespace quorlane
