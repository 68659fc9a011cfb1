#include "resources/QLPictureData.h"

#include <cstring>

namespace quorlane {

const QLPictureResource* ql_findPictureResource(const char* name) noexcept
{
    if (name == nullptr)
        return nullptr;
    // A few dozen entries, looked up once per picture: a plain walk is enough.
    for (int i = 0; i < qlPictureResourceCount; ++i)
        if (std::strcmp(qlPictureResources[i].name, name) == 0)
            return &qlPictureResources[i];
    return nullptr;
}

}   // namespace quorlane
