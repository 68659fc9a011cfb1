/*
 * Checks and builds the 'ver ' leaf of stored chunks: the check turns the stored major, minor and
 * patch into one number and compares it with this program's, and the builders wrap bytes or this
 * program's QLVersion record in new leaf chunks.
 */
#include "network/QLChunkFields.h"

#include "core/QLVersionInfo.h"

namespace quorlane {

namespace {

constexpr std::uint32_t kVersionId = ql_fourcc("ver ");

}   // namespace

QLRESULT ql_checkStoredVersion(const QLRiffPacker& chunk, QLRESULT whenMissing)
{
    std::int32_t parts[3];
    // Only the first 'ver ' child is read; fewer than 12 data bytes count as missing.
    if (!ql_readLeading(chunk.getTaggedChild(kVersionId, 0), parts))
        return whenMissing;
    const std::int64_t stored = ql_versionNumber(parts[0], parts[1], parts[2]);
    const QLVersion own = QLVER_getVersion();
    // An equal version is accepted; only a strictly higher stored number is too new.
    return stored > ql_versionNumber(own.major, own.minor, own.patch) ? QLRESULT_TOO_NEW : QLRESULT_OK;
}

QLSmartPtr<QLRiffPacker> ql_makeLeafChunk(std::uint32_t id, const void* data, std::uint32_t size)
{
    return QLSmartPtr<QLRiffPacker>(new QLRiffPacker(id, data, size));
}

QLSmartPtr<QLRiffPacker> ql_makeVersionChunk()
{
    const QLVersion version = QLVER_getVersion();
    return ql_makeLeafChunk(kVersionId, &version, sizeof version);
}

}   // namespace quorlane
