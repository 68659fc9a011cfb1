#pragma once
// The maker of operators of one class, registered in the engine settings record.

#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"

namespace quorlane {

class QLOperator;
class QLRenderEngineAttributes;

/** Makes operators of one class, from a stored 'op  ' chunk or with the class's default
    settings. One concrete factory exists per operator class; the engine allocates them and
    hands them to QLRenderEngineAttributes::addOpFactory, which owns them from then on.

    The settings record sits below the operator library and never sees QLOperator's
    definition, so it cannot delete an operator itself: the factory that made an operator
    also destroys it (destroyInstance), which is how the record frees its reference
    operators. A concrete factory implements it as a plain delete. */
class QLVirtualOperatorFactory
{
public:
    virtual ~QLVirtualOperatorFactory() = default;

    /** A new operator that the caller owns: built from chunk when the chunk is present and
        holds an 'attr' child, with default settings otherwise (chunk may be empty).
        attrs is borrowed by the operator and must outlive it. Event thread. Allocates. */
    virtual QLOperator* getNewInstance(const QLRenderEngineAttributes* attrs, QLSmartPtr<QLRiffPacker> chunk) = 0;

    /** Destroys an operator this factory made; null is ignored. Event thread. Frees. */
    virtual void destroyInstance(QLOperator* op) = 0;
};

}   // namespace quorlane
