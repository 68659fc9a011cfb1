#pragma once
// Seeds for the targets of the plug-in's own records (the state record, preset files, the preset
// list and the colour map), each made by the writer the plug-in uses for it.

#include <cstdint>
#include <vector>

namespace quorlane::fuzz {

/** State records as a new plug-in writes them and as a session with a patch, knobs and maps
    writes them. Allocates. */
std::vector<std::vector<std::uint8_t>> stateRecords();
/** Preset files: a record as SAVE PRESET writes it, and one with bytes after it. Allocates. */
std::vector<std::vector<std::uint8_t>> presetFiles();
/** Preset lists as the preset list writer writes them (empty, one file, several with odd
    characters). Allocates. */
std::vector<std::vector<std::uint8_t>> presetLists();
/** Colour maps written by the XML writer in the form the look-and-feel reads. Allocates. */
std::vector<std::vector<std::uint8_t>> colourMaps();

}   // namespace quorlane::fuzz
