#pragma once
// What every demo bank test through a built bundle starts from: the bank's recipes as
// ql_bank_slots lists them, a fixture with them read and the plug-in prepared at the tests'
// rate and block, takes of both output channels, and the wait for a VST3 host to show a loaded
// patch's knob names.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LumivaneHostPatchSupport.h"

namespace lumivane_host_demo_bank_test {

using namespace quorlane_host_test;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kVelocity = 100;

/** A patch of the demo bank as its recipe describes it. */
struct Recipe
{
    int slot = -1;
    std::string kind;    // tone, keys, effect
    std::string pitch;   // none, held, firstNote
    double release = 0.0;
    int homeKey = 60;
    std::string phrase;               // melody, held, beat, audio
    int lowestNote = 0;               // the notes it sounds over the keys its description names
    int highestNote = 0;              // (0 for a patch without a pitch)
    std::vector<std::string> knobs;   // each knob's effect
    juce::StringArray knobNames;
    std::string name;
};

inline void PrintTo(const Recipe& r, std::ostream* out)
{
    *out << r.name;
}

inline std::vector<Recipe> readRecipes(std::string& error)
{
    std::vector<Recipe> recipes;
    const juce::String output = runBankSlots({"--demo-recipes"}, error);
    juce::StringArray lines;
    lines.addLines(output);
    for (const juce::String& line : lines)
    {
        juce::StringArray f;
        f.addTokens(line, "\t", "");
        if (f.size() == 4 && f[0] == "notes")
        {
            for (Recipe& r : recipes)
                if (r.slot == f[1].getIntValue())
                {
                    r.lowestNote = f[2].getIntValue();
                    r.highestNote = f[3].getIntValue();
                }
            continue;
        }
        if (f.size() != 10 || f[0] != "recipe")
            continue;
        Recipe r;
        r.slot = f[1].getIntValue();
        r.kind = f[2].toStdString();
        r.pitch = f[3].toStdString();
        r.release = f[4].getDoubleValue();
        r.homeKey = f[5].getIntValue();
        r.phrase = f[6].toStdString();
        juce::StringArray knobs;
        knobs.addTokens(f[7], ",", "");
        for (const juce::String& k : knobs)
            if (k != "-")
                r.knobs.push_back(k.toStdString());
        r.knobNames.addTokens(f[8], ",", "");
        r.knobNames.removeString("-");
        r.name = f[9].toStdString();
        recipes.push_back(r);
    }
    if (recipes.empty() && error.empty())
        error = "ql_bank_slots listed no recipes: " + output.toStdString();
    return recipes;
}

/** One rendering: both output channels. */
struct Take
{
    std::vector<float> left;
    std::vector<float> right;
};

/** The demo bank's recipes read and the plug-in prepared at kRate and kBlock. */
class DemoRecipesHostTest : public PatchHostTest
{
protected:
    void SetUp() override
    {
        PatchHostTest::SetUp();
        if (HasFatalFailure())
            return;
        std::string error;
        recipes = readRecipes(error);
        ASSERT_TRUE(error.empty()) << error;
        prepare(kRate, kBlock);
    }

    /** Plays blocks until the host's knobs (the plug-in's own parameters, in order) bear names,
        or until deadline: how a VST3 host sees that a patch it restored has been taken in. */
    void awaitKnobNames(const juce::StringArray& names, std::chrono::steady_clock::time_point deadline)
    {
        while (std::chrono::steady_clock::now() < deadline)
        {
            const auto knobs = ownParameters();
            bool named = true;
            for (int k = 0; k < names.size() && k < (int) knobs.size(); ++k)
                named = named && knobs[(size_t) k]->getName(64) == names[k];
            if (named)
                break;
            play(kBlock);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    static juce::MidiMessage on(int key, int velocity = kVelocity) { return juce::MidiMessage::noteOn(1, key, (juce::uint8) velocity); }
    static juce::MidiMessage off(int key) { return juce::MidiMessage::noteOff(1, key); }
    static std::size_t at(double seconds) { return (std::size_t)(seconds * kRate); }

    std::vector<Recipe> recipes;
};

}   // namespace lumivane_host_demo_bank_test
