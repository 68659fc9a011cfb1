#pragma once
// The shared vocabulary of every subsystem: result codes, thread categories, port
// directions, attribute value types and the program version. One definition, used everywhere.

#include <bit>
#include <cstdint>

namespace quorlane {

static_assert(std::endian::native == std::endian::little,
              "stored formats are little-endian and are read and written in place");

/** Engine results, also passed to completion callbacks. 1 always means done. */
enum QLRESULT : std::int32_t
{
    QLRESULT_OK = 1,
    QLRESULT_PENDING = 2,
    QLRESULT_RETRY = 3,
    QLRESULT_FADE_FIRST = 4,
    QLRESULT_ACCEPTED = 6,
    QLRESULT_SUCCESS = 7,
    QLRESULT_BAD_SLOT = 8,
    QLRESULT_FAILED = 9,
    QLRESULT_BAD_ARGUMENT = 11,
    QLRESULT_INVALID_HANDLE = 12,
    QLRESULT_OUT_OF_RANGE = 13,
    QLRESULT_BAD_DATA = 14,
    QLRESULT_DECLINED = 15,
    QLRESULT_WRONG_FORM = 16,
    QLRESULT_REFUSED = 17,   // an operator attribute setter refused the value
    QLRESULT_NOT_FOUND = 18,
    QLRESULT_NOT_READY = 19,
    QLRESULT_BUSY = 20,
    QLRESULT_NOT_HANDLED = 21,
    QLRESULT_NO_RESOURCES = 22,
    QLRESULT_TOO_NEW = 25,
    QLRESULT_NO_STREAM = 28,
    QLRESULT_UNEXPECTED = 31,
};

/** Error codes that loaders return and QLException carries; the loaders of files, chunks
    and patches use 9 for bad data, the compartment file its own codes 12, 13, 15, 16, 17. */
using QLERROR = std::int32_t;
inline constexpr QLERROR QLERROR_OK = 1;
inline constexpr QLERROR QLERROR_BAD_DATA = 9;

/** The thread that consumes an event or a mail message. */
enum QLThreadCategory : std::int32_t
{
    QLTHREAD_CLEARED = 1,   // the category of a cleared event
    QLTHREAD_AUDIO = 4,     // pumped by the render call at the start of each block; never waits
    QLTHREAD_EVENT = 5,     // the engine's event thread, which waits for work
};

/** Event and mail priority; the event manager gives 2, 3 and 4 special queueing rules. */
using QLEventPriority = std::int32_t;

/** A port's side. */
enum QLIODIR : std::int32_t
{
    QLIODIR_INPUT = 1,
    QLIODIR_OUTPUT = 2,
};

/** The value type of an operator attribute. */
enum QLParameterType : std::int32_t
{
    QLPARAM_CONTINUOUS = 1,
    QLPARAM_INTEGER = 2,
    QLPARAM_ENUMERATION = 3,
    QLPARAM_BOOLEAN = 4,
    QLPARAM_FLOAT_ARRAY = 6,
    QLPARAM_BREAKPOINTS = 7,
};

/** The program version written into chunks: 1.4.0.1. */
inline constexpr std::int32_t kQLVersionMajor = 1;
inline constexpr std::int32_t kQLVersionMinor = 4;
inline constexpr std::int32_t kQLVersionPatch = 0;
inline constexpr std::int32_t kQLVersionBuild = 1;

/** The number by which readers compare versions: major x 100000 + minor x 1000 + patch x 100
    (the build takes no part). Formed in 64 bits: stored numbers come from outside, signed or
    unsigned 32-bit parts as the record has them, and none may overflow or wrap a newer version
    into an older one. */
constexpr std::int64_t ql_versionNumber(std::int64_t major, std::int64_t minor, std::int64_t patch)
{
    return std::int64_t{major} * 100000 + std::int64_t{minor} * 1000 + std::int64_t{patch} * 100;
}

/** Chunk ids are multi-character constants: 'ptch' is stored little-endian as "hctp". */
constexpr std::uint32_t ql_fourcc(const char (&id)[5])
{
    return (std::uint32_t(std::uint8_t(id[0])) << 24) | (std::uint32_t(std::uint8_t(id[1])) << 16)
           | (std::uint32_t(std::uint8_t(id[2])) << 8) | std::uint32_t(std::uint8_t(id[3]));
}

}   // namespace quorlane
