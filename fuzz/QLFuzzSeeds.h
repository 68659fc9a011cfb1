#pragma once
// Seed inputs for the fuzz targets, each made by the system's own writers (the chunk writer,
// the voice's patch writer, the managers' writers), so no binary seed is kept in the tree.

#include <cstdint>
#include <string>
#include <vector>

namespace quorlane::fuzz {

/** The names of the targets that have seeds, as the fuzz CMake list names them. */
std::vector<std::string> seedTargets();

/** The seed inputs of the target with that name; none for an unknown name. Allocates. */
std::vector<std::vector<std::uint8_t>> seedsFor(const std::string& target);

}   // namespace quorlane::fuzz
