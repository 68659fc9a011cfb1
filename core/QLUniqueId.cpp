/*
 * Holds a 16-byte identifier filled from Boost's random UUID generator and moves it into and out
 * of RIFF chunks. getRiff wraps the bytes in a 'uuid' child of a new chunk, and the chunk
 * constructor reads them back from the first such child. Equality is a byte compare, and the
 * all-zero value stands for none.
 */
#include "core/QLUniqueId.h"

#include <algorithm>
#include <cstring>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include "core/QLRiffPacker.h"
#include "core/QLTypes.h"

namespace quorlane {

namespace {
constexpr std::uint32_t kUuidChunkId = ql_fourcc("uuid");
}

QLUniqueId::QLUniqueId()
{
    boost::uuids::random_generator generator;
    const boost::uuids::uuid id = generator();
    static_assert(sizeof(id.data) == sizeof(bytes));
    std::memcpy(bytes, id.data, sizeof bytes);
}

QLUniqueId::QLUniqueId(const QLSmartPtr<QLRiffPacker>& chunk)
{
    // Zeroed first so that every early return leaves the none id.
    nullify();
    if (!chunk)
        return;
    const QLSmartPtr<QLRiffPacker> child = chunk->getTaggedChild(kUuidChunkId, 0);
    if (child && child->getDataByteCount() >= static_cast<std::int32_t>(sizeof bytes))
        std::memcpy(bytes, child->getData(), sizeof bytes);
}

QLSmartPtr<QLRiffPacker> QLUniqueId::getRiff(std::uint32_t id) const
{
    QLSmartPtr<QLRiffPacker> chunk(new QLRiffPacker(id));
    chunk->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(kUuidChunkId, bytes, sizeof bytes)));
    return chunk;
}

bool QLUniqueId::isEqualTo(const QLUniqueId& other) const
{
    return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

void QLUniqueId::nullify()
{
    std::fill(std::begin(bytes), std::end(bytes), std::uint8_t{0});
}

}   // namespace quorlane
