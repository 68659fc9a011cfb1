/*
 * Registers a factory for each operator class that QLOperatorClasses lists, and maps a class id to
 * the node type reported outside the engine.
 */
#include "engine/QLOperatorFactories.h"

#include "engine/QLOperatorClassFactory.h"
#include "operators/QLOperatorClasses.h"

namespace quorlane {

namespace {

template <class T>
void registerClass(QLRenderEngineAttributes& attributes)
{
    attributes.addOpFactory(T::kClassId, new QLOperatorClassFactory<T>());
}

// Numbers below the unassigned one give their number plus one as node type.
constexpr std::int32_t kUnassignedClassNumber = 0x0A;
// This check guarantees that the shifted and unshifted ranges never meet: class 0x09 becomes 0x0A,
// and 0x0B stays 0x0B.
static_assert(!QLOperatorClasses::hasClassNumber(kUnassignedClassNumber));

}   // namespace

void registerOperatorFactories(QLRenderEngineAttributes& attributes)
{
    QLOperatorClasses::forEach([&attributes](auto c) { registerClass<typename decltype(c)::type>(attributes); });
}

std::int32_t ql_externalNodeType(std::int32_t classId) noexcept
{
    // The subtraction is done in 64 bits, so an id near the int32 limits cannot overflow.
    const std::int64_t number = std::int64_t(classId) - QLRenderEngineAttributes::kOperatorClassIdBase;
    if (!QLOperatorClasses::hasClassNumber(number))
        return 1;
    return number < kUnassignedClassNumber ? std::int32_t(number) + 1 : std::int32_t(number);
}

}   // namespace quorlane
