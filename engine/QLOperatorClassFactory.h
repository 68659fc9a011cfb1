#pragma once
// The factory of one operator class, registered in the engine settings record.

#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "network/QLRenderEngineAttributes.h"
#include "network/QLVirtualOperatorFactory.h"
#include "operators/QLOperator.h"

namespace quorlane {

/** Makes operators of class T: from a stored 'op  ' chunk when it holds an 'attr' child,
    with T's default settings otherwise (no chunk, or a chunk without 'attr', whatever else it
    holds). T needs the two operator constructors (engine) and (engine, chunk). No data; one
    instance per class, owned by the settings record once registered. Event thread. */
template <class T>
class QLOperatorClassFactory : public QLVirtualOperatorFactory
{
public:
    ~QLOperatorClassFactory() override = default;

    /** A new T that the caller owns (see the class comment). attrs is borrowed by the operator
        and must outlive it. Allocates; an operator's chunk reader may throw QLException. */
    QLOperator* getNewInstance(const QLRenderEngineAttributes* attrs, QLSmartPtr<QLRiffPacker> chunk) override
    {
        if (chunk && chunk->getTaggedChildCount(QLOperator::kChunkAttr) > 0)
            return new T(attrs, chunk);
        return new T(attrs);
    }

    /** Deletes an operator this factory made; null is ignored. Frees. */
    void destroyInstance(QLOperator* op) override { delete op; }
};

}   // namespace quorlane
