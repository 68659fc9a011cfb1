#pragma once
// Large files of the user's kinds, written in one go: the inputs that measure how reading and
// writing grow with a file's size (the storage benchmarks), that hold the caps (the storage
// tests) and that replay the files which once took unbounded time (the fuzz regressions).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

namespace quorlane {

/** Writes a bank list file naming banks, in order, as the bank list writes one: a checksummed
    'bmgr' tree with one 'bank' entry per file (a fresh id, the path, a default metadata record
    named after the file, not selected). With keepListed, the entries of the list file as it is
    come first, as they are. True when the file is in place. Allocates. */
bool ql_writeCraftedBankList(const juce::File& listFile, const std::vector<juce::File>& banks, bool keepListed = false);

/** The bytes of a settings file holding keys pairs "key_0", "key_1", ... each with a value of
    valueBytes letters, in the framework's compressed binary form; with shortestKeys the keys
    are instead the shortest distinct texts (the printable ASCII letters, then pairs of them),
    so that many keys take few bytes. Allocates. */
juce::MemoryBlock ql_craftedSettingsBytes(int keys, int valueBytes, bool shortestKeys = false);

/** The bytes of a settings file holding the pairs (key, value), in order, in the framework's
    compressed binary form. Allocates. */
juce::MemoryBlock ql_craftedSettingsBytes(const std::vector<std::pair<std::string, std::string>>& pairs);

/** Writes a bank file holding compartments compartments: a bank's own 129 (its metadata, then
    each slot's metadata and empty data) followed by surplus empty-slot 'pdat' compartments up
    to the count (at least 129), through the compartment file's own writer, in one rewrite. A
    bank with surplus is damaged: opening it offers the repair. True when the file is in
    place. Allocates. */
bool ql_writeCraftedBank(const juce::File& file, int compartments);

}   // namespace quorlane
