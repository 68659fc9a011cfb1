#pragma once
// What the effects hear in the plug-in's benchmarks, here and in the side-by-side comparison
// with another synthesizer, so that both time the effects on the same input.

#include <cmath>
#include <cstddef>
#include <vector>

namespace quorlane::bench_input {

/** A 110 Hz tone with a few harmonics at about -12 dBFS, its level swelling twice a second (so
    followers and gates move), one second long at rate, to be looped. The same in every channel. */
inline std::vector<float> makeInputLoop(double rate)
{
    std::vector<float> s(static_cast<std::size_t>(rate));
    const double pi = 3.14159265358979323846;
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double tone = std::sin(2 * pi * 110 * t) + 0.5 * std::sin(2 * pi * 220 * t) + 0.25 * std::sin(2 * pi * 330 * t)
                            + 0.125 * std::sin(2 * pi * 550 * t);
        const double swell = 0.6 + 0.4 * std::sin(2 * pi * 2 * t);
        s[i] = static_cast<float>(0.15 * swell * tone);
    }
    return s;
}

}   // namespace quorlane::bench_input
