/*
 * Destroys, copies through the copy constructor and names a route; nothing more.
 */
#include "network/QLNetRoute.h"

namespace quorlane {

QLNetRoute::~QLNetRoute() = default;

QLNetRoute* QLNetRoute::ptrCopy() const
{
    return new QLNetRoute(*this);
}

const char* QLNetRoute::getClassName() const
{
    return "QLNetRoute";
}

}   // namespace quorlane
