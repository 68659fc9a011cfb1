#pragma once
// A registered callback, as kept in the lists of registered callbacks.

#include <cstdint>

namespace quorlane {

/** One registered callback: the function, the user pointer passed back to it, an int32, a
    flag and a further pointer whose use the registering class defines. A plain value:
    brace-initialise it, e.g. QLCallbackInfo<F>{func, user, -1, false, nullptr}. */
template <class F>
struct QLCallbackInfo
{
    F func = nullptr;
    void* user = nullptr;
    std::int32_t value = 0;
    bool flag = false;
    void* extra = nullptr;

    bool operator==(const QLCallbackInfo&) const = default;
};

}   // namespace quorlane
