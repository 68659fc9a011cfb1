#include "network/QLRenderEngineAttributes.h"

#include <algorithm>

#include "core/QLTypes.h"

namespace quorlane {

QLRenderEngineAttributes::QLRenderEngineAttributes() = default;

QLRenderEngineAttributes::~QLRenderEngineAttributes()
{
    // Reference operators first: each one is destroyed by the factory that made it.
    for (auto& [classId, op] : referenceOps.getItems())
    {
        QLVirtualOperatorFactory* factory = nullptr;
        if (opFactories.valueForKey(classId, factory))
            factory->destroyInstance(op);
    }
    referenceOps.getItems().clear();
    for (auto& [classId, factory] : opFactories.getItems())
        delete factory;
    opFactories.getItems().clear();
}

const char* QLRenderEngineAttributes::getClassName() const
{
    return "QLRenderEngineAttributes";
}

void QLRenderEngineAttributes::addOpFactory(std::int32_t classId, QLVirtualOperatorFactory* factory)
{
    if (factory == nullptr)
        return;
    if (opFactories.getItems().count(classId) != 0)
    {
        delete factory;   // the first registration of an id stays; the record owns what it is given
        return;
    }
    opFactories.addItem(classId, factory);
    if (QLOperator* reference = factory->getNewInstance(this, QLSmartPtr<QLRiffPacker>()))
        referenceOps.addItem(classId, reference);
}

QLOperator* QLRenderEngineAttributes::getOpInstance(QLSmartPtr<QLRiffPacker> chunk) const
{
    if (!chunk)
        return nullptr;
    QLSmartPtr<QLRiffPacker> clas = chunk->getTaggedChild(ql_fourcc("clas"), 0);
    if (!clas)
        return nullptr;
    // Only the low 16 bits of the stored class id count; a chunk too short to hold them
    // names no class.
    const std::int32_t byteCount = clas->getDataByteCount();
    const std::uint8_t* data = static_cast<const QLRiffPacker&>(*clas).getData();
    if (byteCount < 2 || data == nullptr)
        return nullptr;
    const std::int32_t classNumber = std::int32_t(data[0]) | (std::int32_t(data[1]) << 8);
    QLVirtualOperatorFactory* factory = nullptr;
    if (!opFactories.valueForKey(kOperatorClassIdBase + classNumber, factory))
        return nullptr;
    return factory->getNewInstance(this, chunk);
}

QLOperator* QLRenderEngineAttributes::getReferenceOpInstance(std::int32_t classId) const
{
    QLOperator* op = nullptr;
    referenceOps.valueForKey(classId, op);
    return op;
}

void QLRenderEngineAttributes::clearSilenceBuffer() noexcept
{
    std::fill(std::begin(silenceBuffer), std::end(silenceBuffer), 0.0);
}

}   // namespace quorlane
