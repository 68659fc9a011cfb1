// Fuzz target "state": the 320-byte state record a host hands back (setStateInformation), read
// and made safe as the controller applies it.

#include <cstddef>
#include <cstdint>

#include "fuzz/QLFuzzRecordSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    quorlane::fuzz::checkRecordRead(data, size);
    return 0;
}
