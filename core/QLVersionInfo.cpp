/*
 * Reports this program's version from its four compile-time version constants.
 */
#include "core/QLVersionInfo.h"

namespace quorlane {

QLVersion QLVER_getVersion() noexcept
{
    return QLVersion{kQLVersionMajor, kQLVersionMinor, kQLVersionPatch, kQLVersionBuild};
}

}   // namespace quorlane
