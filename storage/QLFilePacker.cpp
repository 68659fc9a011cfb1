#include "storage/QLFilePacker.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/QLException.h"
#include "core/QLLogger.h"
#include "core/QLRiffPacker.h"

namespace quorlane {

namespace {

constexpr std::uint32_t kChecksumModulus = 134217727;   // 2^27 - 1
constexpr std::uint64_t kChecksumPieceBytes = 128;
constexpr std::uint64_t kChecksumFrom = 4;   // the checksum covers the file after itself
constexpr int kCopyPieceBytes = 512;
constexpr int kCopyBufferBytes = 1 << 16;
constexpr int kReadPieceBytes = 1024;
// The checksum reads in large pieces: a bank is checked whole at every open, and reads of 1024
// bytes cost as much in calls as the check itself.
constexpr int kScanPieceBytes = 1 << 16;

// Exception codes of the compartment file (its own numbering, caught inside each operation).
constexpr QLERROR kErrorCannotCreate = 12;
constexpr QLERROR kErrorIo = 13;

/** The file checksum, fed in any pieces: the position within the 128-byte pieces of the
    algorithm runs on across calls. */
class ChecksumRun
{
public:
    void add(const std::uint8_t* bytes, std::size_t count) noexcept
    {
        std::size_t k = 0;
        for (; k < count && position % kChecksumPieceBytes != 0; ++k)
            step(bytes[k]);
        for (; count - k >= kChecksumPieceBytes; k += kChecksumPieceBytes)
            piece(bytes + k);
        for (; k < count; ++k)
            step(bytes[k]);
    }
    std::uint32_t value() const noexcept { return h; }

private:
    /** One byte, exactly as the algorithm says. */
    void step(std::uint8_t byte) noexcept
    {
        const auto i = static_cast<std::uint32_t>(position % kChecksumPieceBytes);
        // The byte is sign-extended and shifted as a 32-bit pattern; unsigned arithmetic gives
        // the same bits without a shift of a negative value.
        const auto widened = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(byte)));
        const std::uint32_t sum = h + i + (widened << (i & 7));
        // sum mod (2^27 - 1) without a division: 2^27 is 1 modulo that, so the bits above the
        // 27th add to those below, which gives less than twice the modulus.
        const std::uint32_t folded = (sum & kChecksumModulus) + (sum >> 27);
        h = folded >= kChecksumModulus ? folded - kChecksumModulus : folded;
        ++position;
    }

    /** A whole 128-byte piece. Each byte adds i + (byte << (i & 7)), less than 2^14 either
        way, to a value kept in [0, 2^27 - 1), so a piece moves it by less than 2^21 at any of
        its bytes. While the value lies that far from both ends of its range no step wraps or
        reduces, and the piece adds the plain sum of its terms: the sum of i over the piece,
        and each byte column i & 7 summed and shifted once. That sum does not wait on the value
        and is summed several bytes at a time, where the steps wait on each other one byte at a
        time; a piece that starts near an end (about one in thirty) is taken step by step. */
    void piece(const std::uint8_t* bytes) noexcept
    {
        constexpr std::int64_t kReach = std::int64_t{kChecksumPieceBytes} << 14;
        constexpr std::int64_t kIndexSum = std::int64_t{kChecksumPieceBytes} * (kChecksumPieceBytes - 1) / 2;
        const auto start = static_cast<std::int64_t>(h);
        if (start < kReach || start >= static_cast<std::int64_t>(kChecksumModulus) - kReach)
        {
            for (std::uint32_t i = 0; i < kChecksumPieceBytes; ++i)
                step(bytes[i]);
            return;
        }
        std::int32_t columns[8] = {};
        for (std::uint32_t group = 0; group < kChecksumPieceBytes; group += 8)
            for (std::uint32_t column = 0; column < 8; ++column)
                columns[column] += static_cast<std::int8_t>(bytes[group + column]);
        std::int64_t sum = kIndexSum;
        for (std::uint32_t column = 0; column < 8; ++column)
            sum += static_cast<std::int64_t>(columns[column]) * (std::int64_t{1} << column);
        h = static_cast<std::uint32_t>(start + sum);
        position += kChecksumPieceBytes;
    }

    std::uint32_t h = 0;
    std::uint64_t position = 0;
};

/** The 40-byte header as stored. */
struct Header
{
    std::uint32_t checksum = 0;
    std::uint32_t magic = 0;
    std::uint64_t tableOffset = 0;
    std::uint32_t version[4] = {};
    std::int32_t count = 0;
    std::uint32_t reserved = 0;
};
static_assert(sizeof(Header) == QLFilePacker::kHeaderBytes && offsetof(Header, version) == 16
                  && offsetof(Header, count) == 32 && std::is_trivially_copyable_v<Header>,
              "the header is stored byte for byte");

Header makeHeader(std::uint32_t magic, std::uint64_t tableOffset, std::int32_t count)
{
    const QLVersion v = QLVER_getVersion();
    Header h;
    h.magic = magic;
    h.tableOffset = tableOffset;
    h.version[0] = static_cast<std::uint32_t>(v.major);
    h.version[1] = static_cast<std::uint32_t>(v.minor);
    h.version[2] = static_cast<std::uint32_t>(v.patch);
    h.version[3] = static_cast<std::uint32_t>(v.build);
    h.count = count;
    return h;
}

/** Reads up to count bytes in reads of at most pieceBytes, as many as the stream gives;
    answers how many arrived. */
std::uint64_t readUpTo(juce::InputStream& in, void* dest, std::uint64_t count, int pieceBytes = kReadPieceBytes)
{
    auto* out = static_cast<char*>(dest);
    std::uint64_t done = 0;
    while (done < count)
    {
        const int want = static_cast<int>(std::min<std::uint64_t>(count - done, static_cast<std::uint64_t>(pieceBytes)));
        const int got = in.read(out + done, want);
        if (got <= 0)
            break;
        done += static_cast<std::uint64_t>(got);
    }
    return done;
}

/** The checksum of the next count bytes of the stream, which start at file offset 4; false
    when the stream ends before them. */
bool checksumOfRest(juce::InputStream& in, std::uint64_t count, std::uint32_t& checksum)
{
    ChecksumRun run;
    std::vector<std::uint8_t> piece(kScanPieceBytes);
    for (std::uint64_t left = count; left > 0;)
    {
        const auto want = std::min<std::uint64_t>(left, piece.size());
        if (readUpTo(in, piece.data(), want, kScanPieceBytes) != want)
            return false;
        run.add(piece.data(), want);
        left -= want;
    }
    checksum = run.value();
    return true;
}

}   // namespace

/** One compartment of the file being written: copied from the old file or taken from a block. */
struct QLFilePacker::Piece
{
    std::uint32_t key = 0;
    std::uint32_t type = 0;
    std::uint64_t size = 0;
    ql_file_compartment old{};                  // where to copy from, when block is null
    const juce::MemoryBlock* block = nullptr;   // new contents, owned by the caller's change
};

/** A file to be written: its pieces in order, the table that describes them, and its size. */
struct QLFilePacker::Layout
{
    std::vector<Piece> pieces;
    std::vector<ql_file_compartment> entries;
    std::uint64_t tableOffset = kHeaderBytes;
    std::uint64_t totalBytes = kHeaderBytes;
    bool withinLimits = true;
};

QLFilePacker::QLFilePacker() : QLFilePacker(QLFileSystem::getDefault())
{
}

QLFilePacker::QLFilePacker(QLFileSystem& fileSystem) : files(&fileSystem), version(QLVER_getVersion())
{
}

QLFilePacker::~QLFilePacker() = default;

std::int32_t QLFilePacker::createFile(const juce::File& file, std::uint32_t fileMagic)
{
    createFileWith(file, fileMagic, {});
    return QLRESULT_OK;
}

void QLFilePacker::createFileWith(const juce::File& file, std::uint32_t fileMagic,
                                  const std::vector<ql_compartment_change>& changes)
{
    const Layout layout = plan({}, changes);
    if (!layout.withinLimits)
        throw QLException(kErrorIo, "Could not write to file");

    // Another program's change of an older file of that name ends before this one replaces it.
    const QLFileLock lock = files->lockForChange(file);
    if (!lock.isHeld())
        throw QLException(kErrorCannotCreate, "Could not create file");
    juce::File temp;
    std::unique_ptr<juce::OutputStream> out = files->createTemporary(file, temp);
    if (out == nullptr)
    {
        if (temp == juce::File())
            throw QLException(kErrorCannotCreate, "Could not create file");
        files->deleteFile(temp);
        throw QLException(kErrorIo, "Could not open output stream.  Permissions issue?");
    }
    try
    {
        writeFile(*out, nullptr, fileMagic, layout, temp);
    }
    catch (const QLException&)
    {
        out.reset();
        files->deleteFile(temp);
        throw QLException(kErrorIo, "Could not write to file");
    }
    out.reset();
    // Until this rename an existing file of that name stays as it was.
    if (!files->replaceFile(temp, file))
    {
        files->deleteFile(temp);
        throw QLException(kErrorIo, "Could not write to file");
    }

    loadedFile = file;
    magic = fileMagic;
    version = QLVER_getVersion();
    tableOffset = layout.tableOffset;
    compartments = layout.entries;
}

std::int32_t QLFilePacker::loadFile(const juce::File& file, std::uint8_t verify)
{
    unloadFile();
    headerMagic = 0;
    headerVersion = QLVER_getVersion();
    headerTableOffset = 0;
    if (file == juce::File() || !file.existsAsFile())
    {
        loadProblem = LoadProblem::kNotFound;
        return QLRESULT_NOT_FOUND;
    }
    std::unique_ptr<juce::InputStream> in = files->openInput(file);
    if (in == nullptr)
    {
        loadProblem = LoadProblem::kNoStream;
        return QLRESULT_NO_STREAM;
    }
    Table table;
    const std::int32_t read = readTable(*in, verify, table);
    // The header's fields as soon as it was read, also for a file refused after that.
    loadProblem = table.problem;
    if (table.problem != LoadProblem::kNoHeader)
    {
        headerMagic = table.magic;
        headerVersion = table.version;
        headerTableOffset = table.tableOffset;
    }
    if (read != QLRESULT_OK)
        return read;
    loadedFile = file;
    take(table);
    return QLRESULT_OK;
}

std::int32_t QLFilePacker::readTable(juce::InputStream& in, std::uint8_t verify, Table& table)
{
    const juce::int64 length = in.getTotalLength();
    Header header;
    auto refuse = [&table](LoadProblem problem) {
        table.problem = problem;
        return QLRESULT_BAD_DATA;
    };
    if (length < static_cast<juce::int64>(kHeaderBytes) || !in.setPosition(0)
        || readUpTo(in, &header, kHeaderBytes) != kHeaderBytes)
        return refuse(LoadProblem::kNoHeader);
    const auto fileBytes = static_cast<std::uint64_t>(length);
    table.magic = header.magic;
    table.version = QLVersion{static_cast<std::int32_t>(header.version[0]), static_cast<std::int32_t>(header.version[1]),
                              static_cast<std::int32_t>(header.version[2]), static_cast<std::int32_t>(header.version[3])};
    table.tableOffset = header.tableOffset;

    // The table must lie inside the file; its end is computed only once the offset is known to
    // be inside, so the 64-bit sum cannot wrap. A table beyond the end is a file cut short.
    if (header.count < 0 || header.count > kMaxCompartmentCount)
        return refuse(LoadProblem::kBadTable);
    if (header.tableOffset > fileBytes)
        return refuse(LoadProblem::kCutShort);
    const auto count = static_cast<std::uint64_t>(header.count);
    if (count > 0 && header.tableOffset < kHeaderBytes)
        return refuse(LoadProblem::kBadTable);
    const std::uint64_t tableEnd = header.tableOffset + count * kEntryBytes;
    if (tableEnd > fileBytes)
        return refuse(LoadProblem::kCutShort);

    std::uint32_t checksum = 0;
    if (verify != 0
        && (!in.setPosition(static_cast<juce::int64>(kChecksumFrom))
            || !checksumOfRest(in, fileBytes - kChecksumFrom, checksum) || checksum != header.checksum))
        return refuse(LoadProblem::kChecksum);

    std::vector<ql_file_compartment> entries(count);
    if (count > 0
        && (!in.setPosition(static_cast<juce::int64>(header.tableOffset))
            || readUpTo(in, entries.data(), count * kEntryBytes) != count * kEntryBytes))
        return refuse(LoadProblem::kCutShort);
    if (!entriesWithin(entries, header.tableOffset))
        return refuse(LoadProblem::kBadTable);
    table.entries = std::move(entries);
    table.problem = LoadProblem::kNone;
    return QLRESULT_OK;
}

bool QLFilePacker::entriesWithin(const std::vector<ql_file_compartment>& table, std::uint64_t end)
{
    for (const ql_file_compartment& e : table)
    {
        if (e.offset == 0 && e.size == 0)
            continue;   // an empty entry without a place: it reads as absent
        // The contents lie between the header and the end; the subtraction cannot wrap once
        // the offset is known to be at most the end.
        if (e.offset < kHeaderBytes || e.offset > end || e.size > end - e.offset || e.size > kMaxCompartmentBytes)
            return false;
    }
    return true;
}

std::vector<QLFilePacker::ql_found_piece> QLFilePacker::scanContents(const juce::File& file)
{
    std::vector<ql_found_piece> found;
    std::unique_ptr<juce::InputStream> opened = files->openInput(file);
    if (opened == nullptr)
        return found;
    // Through a buffer: the pieces lie back to back, and an empty slot's piece is one byte.
    std::unique_ptr<juce::InputStream> in = std::make_unique<juce::BufferedInputStream>(opened.release(), kCopyBufferBytes, true);
    const juce::int64 length = in->getTotalLength();
    if (length < static_cast<juce::int64>(kHeaderBytes))
        return found;
    // The contents end where the header puts the table when that lies inside the file (the
    // table's bytes would read as pieces), else at the end of what is left.
    auto end = static_cast<std::uint64_t>(length);
    if (headerTableOffset >= kHeaderBytes && headerTableOffset < end)
        end = headerTableOffset;

    // A packed chunk tree starts with its magic, and its total size is at byte 12.
    constexpr std::uint64_t kTreeHead = 16;
    std::uint64_t at = kHeaderBytes;
    while (at < end && found.size() < static_cast<std::size_t>(kMaxCompartmentCount))
    {
        std::uint8_t head[kTreeHead] = {};
        if (!in->setPosition(static_cast<juce::int64>(at)))
            break;
        const std::uint64_t got = readUpTo(*in, head, std::min(kTreeHead, end - at));
        if (got >= 1 && head[0] == 0)
        {
            found.push_back({at, 1, 0});   // an empty slot's single zero byte
            ++at;
            continue;
        }
        std::uint32_t treeMagic = 0;
        std::uint32_t total = 0;
        if (got < kTreeHead)
            break;
        std::memcpy(&treeMagic, head, sizeof treeMagic);
        std::memcpy(&total, head + 12, sizeof total);
        if (treeMagic != QLRiffPacker::kMagic || total < QLRiffPacker::kPackedOverhead || total > end - at
            || total > kMaxCompartmentBytes)
            break;
        juce::MemoryBlock bytes(total, false);
        if (!in->setPosition(static_cast<juce::int64>(at)) || readUpTo(*in, bytes.getData(), total) != total)
            break;
        const QLRiffPacker tree(static_cast<const std::uint8_t*>(bytes.getData()), static_cast<std::int32_t>(total), 0);
        if (!tree.getValid())
            break;
        found.push_back({at, total, tree.getId()});
        at += total;
    }
    return found;
}

bool QLFilePacker::checksumMatches(const juce::File& file)
{
    std::unique_ptr<juce::InputStream> in = files->openInput(file);
    if (in == nullptr)
        return false;
    const juce::int64 length = in->getTotalLength();
    std::uint32_t stored = 0;
    std::uint32_t computed = 0;
    return length >= static_cast<juce::int64>(kHeaderBytes) && readUpTo(*in, &stored, sizeof stored) == sizeof stored
           && checksumOfRest(*in, static_cast<std::uint64_t>(length) - kChecksumFrom, computed) && computed == stored;
}

std::int32_t QLFilePacker::loadWithTable(const juce::File& file, std::vector<ql_file_compartment> table)
{
    unloadFile();
    std::unique_ptr<juce::InputStream> in = files->openInput(file);
    if (in == nullptr)
        return QLRESULT_NO_STREAM;
    const juce::int64 length = in->getTotalLength();
    Header header;
    if (length < static_cast<juce::int64>(kHeaderBytes) || readUpTo(*in, &header, kHeaderBytes) != kHeaderBytes
        || table.size() > static_cast<std::size_t>(kMaxCompartmentCount)
        || !entriesWithin(table, static_cast<std::uint64_t>(length)))
        return QLRESULT_BAD_DATA;
    loadedFile = file;
    magic = header.magic;
    version = QLVersion{static_cast<std::int32_t>(header.version[0]), static_cast<std::int32_t>(header.version[1]),
                        static_cast<std::int32_t>(header.version[2]), static_cast<std::int32_t>(header.version[3])};
    tableOffset = static_cast<std::uint64_t>(length);
    compartments = std::move(table);
    loadProblem = LoadProblem::kNone;
    return QLRESULT_OK;
}

void QLFilePacker::take(Table& table)
{
    magic = table.magic;
    version = table.version;
    tableOffset = table.tableOffset;
    compartments = std::move(table.entries);
}

void QLFilePacker::unloadFile()
{
    loadedFile = juce::File();
    tableOffset = 0;
    compartments.clear();
}

std::uint32_t QLFilePacker::getMagicNumber() const
{
    return loadedFile != juce::File() ? magic : 0;
}

QLVersion QLFilePacker::getVersion() const
{
    return loadedFile != juce::File() ? version : QLVER_getVersion();
}

std::int32_t QLFilePacker::getCompartmentCount(std::uint32_t key, int& count) const
{
    count = static_cast<int>(std::count_if(compartments.begin(), compartments.end(),
                                           [key](const ql_file_compartment& e) { return e.key == key; }));
    return QLRESULT_OK;
}

const QLFilePacker::ql_file_compartment* QLFilePacker::find(std::uint32_t key, int index) const
{
    if (loadedFile == juce::File() || index < 0)
        return nullptr;
    int seen = 0;
    for (const ql_file_compartment& e : compartments)
        if (e.key == key && seen++ == index)
            return &e;
    return nullptr;
}

std::int32_t QLFilePacker::getCompartmentAsBlock(std::uint32_t key, int index, juce::MemoryBlock& block)
{
    const ql_file_compartment* entry = find(key, index);
    if (entry == nullptr || entry->offset == 0)
        return QLRESULT_NOT_FOUND;
    block = blockFromCompartment(*entry);
    return QLRESULT_OK;
}

std::int32_t QLFilePacker::getCompartmentAsRiffPacker(std::uint32_t key, int index, QLSmartPtr<QLRiffPacker>& tree)
{
    juce::MemoryBlock block;
    const std::int32_t found = getCompartmentAsBlock(key, index, block);
    if (found != QLRESULT_OK)
        return found;
    // kMaxCompartmentBytes keeps every compartment within the parser's int32 length.
    QLSmartPtr<QLRiffPacker> parsed(new QLRiffPacker(static_cast<const std::uint8_t*>(block.getData()),
                                                     static_cast<std::int32_t>(block.getSize()), 0));
    if (!parsed->getValid())
    {
        tree = QLSmartPtr<QLRiffPacker>();
        return QLRESULT_BAD_DATA;
    }
    tree = parsed;
    return QLRESULT_OK;
}

juce::MemoryBlock QLFilePacker::blockFromCompartment(const ql_file_compartment& entry)
{
    std::unique_ptr<juce::InputStream> in = loadedFile != juce::File() ? files->openInput(loadedFile) : nullptr;
    if (in == nullptr)
        throw QLException(kErrorIo, "No input stream.  File moved?");
    if (entry.size > kMaxCompartmentBytes || !in->setPosition(static_cast<juce::int64>(entry.offset)))
        throw QLException(kErrorIo, "File I/O failure");
    juce::MemoryBlock block(static_cast<std::size_t>(entry.size), false);
    if (readUpTo(*in, block.getData(), entry.size) != entry.size)
        throw QLException(kErrorIo, "File I/O failure");
    return block;
}

std::int32_t QLFilePacker::changeCompartment(std::uint32_t key, int index, ql_compartment_type type,
                                             const juce::MemoryBlock& contents, std::uint8_t insert)
{
    return changeCompartments({ql_compartment_change{key, index, type, contents, insert}});
}

std::int32_t QLFilePacker::replaceCompartmentRiff(std::uint32_t key, int index, const QLSmartPtr<QLRiffPacker>& tree)
{
    if (!tree)
        return QLRESULT_FAILED;
    return changeCompartment(key, index, QL_COMPARTMENT_RIFF, packRiff(tree), 0);
}

std::int32_t QLFilePacker::insertMemoryBlock(std::uint32_t key, int index, const juce::MemoryBlock& block)
{
    return changeCompartment(key, index, QL_COMPARTMENT_MEMORY_BLOCK, block, 1);
}

std::int32_t QLFilePacker::insertRiffPacker(std::uint32_t key, int index, const QLSmartPtr<QLRiffPacker>& tree)
{
    if (!tree)
        return QLRESULT_FAILED;
    return changeCompartment(key, index, QL_COMPARTMENT_RIFF, packRiff(tree), 1);
}

std::int32_t QLFilePacker::changeCompartments(const std::vector<ql_compartment_change>& changes)
{
    return changeCompartmentsWith([&changes] { return changes; });
}

std::int32_t QLFilePacker::changeCompartmentsWith(const std::function<std::vector<ql_compartment_change>()>& makeChanges)
{
    return changeUnderLock(makeChanges, false);
}

std::int32_t QLFilePacker::rewriteDamagedWith(const std::function<std::vector<ql_compartment_change>()>& makeChanges)
{
    return changeUnderLock(makeChanges, true);
}

std::int32_t QLFilePacker::changeUnderLock(const std::function<std::vector<ql_compartment_change>()>& makeChanges,
                                           bool damaged)
{
    if (loadedFile == juce::File())
        return QLRESULT_NOT_FOUND;

    juce::File temp;
    std::unique_ptr<juce::InputStream> in;
    std::unique_ptr<juce::OutputStream> out;
    try
    {
        // Held from reading the table to the rename: another program may have rewritten the
        // file since this object read it, and its change must be kept, so the table is read
        // again now and this change applied to the file as it is.
        const QLFileLock lock = files->lockForChange(loadedFile);
        if (!lock.isHeld())
            throw QLException(kErrorCannotCreate, "File is locked by another program");
        // The original is opened first: leftover temporary files are deleted only while the
        // original is known to be in place.
        in = files->openInput(loadedFile);
        if (in == nullptr)
            throw QLException(kErrorCannotCreate, "File permission problem");
        Table current;
        // The file is read with its checksum: one whose bytes were damaged since it was loaded
        // is not rewritten, which would give the damage a checksum that matches it. A file
        // that lost its table keeps the table this object rebuilt for it and is written whole,
        // unless another program has made it whole meanwhile: it is then taken as it is now,
        // like any other.
        const bool whole = readTable(*in, 1, current) == QLRESULT_OK && current.magic == magic;
        if (whole)
            take(current);
        else if (!damaged)
            throw QLException(kErrorIo, "File I/O failure");
        const std::vector<ql_compartment_change> changes = makeChanges();
        if (changes.empty() && whole)
            return QLRESULT_OK;   // nothing to change: the file stays as it is
        const Layout layout = plan(compartments, changes);
        if (!layout.withinLimits)
            throw QLException(kErrorIo, "Compartment limits exceeded");

        out = files->createTemporary(loadedFile, temp);
        if (out == nullptr)
            throw QLException(kErrorCannotCreate, "File permission problem");
        writeFile(*out, in.get(), magic, layout, temp);
        out.reset();
        in.reset();
        if (!files->replaceFile(temp, loadedFile))
            throw QLException(kErrorIo, "Unexpected file switch failure.");

        version = QLVER_getVersion();
        tableOffset = layout.tableOffset;
        compartments = layout.entries;
    }
    catch (const QLException& e)
    {
        out.reset();
        in.reset();
        // The rename is the last step: when it failed, the original is still there and the
        // temporary file is only a spare copy. Should the original be gone all the same, the
        // temporary file is the only copy and stays.
        if (temp != juce::File() && loadedFile.existsAsFile())
            files->deleteFile(temp);
        QL_LOG("ERROR", "QLFilePacker::changeCompartment", "%s: %s", loadedFile.getFullPathName().toRawUTF8(),
               e.getMessageText());
        return QLRESULT_FAILED;
    }
    return QLRESULT_OK;
}

QLFilePacker::Layout QLFilePacker::plan(const std::vector<ql_file_compartment>& old,
                                        const std::vector<ql_compartment_change>& changes)
{
    Layout layout;
    layout.pieces.reserve(old.size() + changes.size());
    // How many pieces each key has, kept up to date as the changes apply: a change whose index
    // lies beyond its key's count has no target, known without a walk. The changes of a new
    // file and of a repair are all of that kind (appends), so they cost no walk at all.
    std::unordered_map<std::uint32_t, std::int64_t> counts;
    for (const ql_file_compartment& e : old)
    {
        layout.pieces.push_back(Piece{e.key, e.type, e.size, e, nullptr});
        ++counts[e.key];
    }

    for (const ql_compartment_change& change : changes)
    {
        std::vector<Piece>& pieces = layout.pieces;
        std::int64_t& count = counts[change.key];   // stays valid: the map's nodes never move
        auto target = pieces.end();
        if (change.index >= 0 && change.index < count)
        {
            int seen = 0;
            for (auto it = pieces.begin(); it != pieces.end(); ++it)
                if (it->key == change.key && seen++ == change.index)
                {
                    target = it;
                    break;
                }
        }
        const Piece fresh{change.key, change.type, change.contents.getSize(), {}, &change.contents};
        if (change.rekey != 0)
        {
            if (target == pieces.end() || change.rekey == change.key)
                continue;
            std::int64_t moved = 1;
            target->key = change.rekey;
            if (change.rekeyThroughLast)
                for (auto it = target + 1; it != pieces.end(); ++it)
                    if (it->key == change.key)
                    {
                        it->key = change.rekey;
                        ++moved;
                    }
            count -= moved;
            counts[change.rekey] += moved;
        }
        else if (target != pieces.end())
        {
            if (change.insert == 0)
            {
                target = pieces.erase(target);
                --count;
            }
            if (fresh.size > 0)
            {
                pieces.insert(target, fresh);
                ++count;
            }
        }
        else if (change.insert != 0)
        {
            pieces.push_back(fresh);
            ++count;
        }
    }

    std::uint64_t at = kHeaderBytes;
    layout.entries.reserve(layout.pieces.size());
    for (const Piece& p : layout.pieces)
    {
        layout.withinLimits = layout.withinLimits && p.size <= kMaxCompartmentBytes;
        layout.entries.push_back(ql_file_compartment{at, p.size, p.key, p.type});
        at += p.size;
    }
    layout.withinLimits = layout.withinLimits && layout.pieces.size() <= static_cast<std::size_t>(kMaxCompartmentCount);
    layout.tableOffset = at;
    layout.totalBytes = at + layout.entries.size() * kEntryBytes;
    return layout;
}

void QLFilePacker::writeFile(juce::OutputStream& out, juce::InputStream* old, std::uint32_t fileMagic,
                             const Layout& layout, const juce::File& written)
{
    ChecksumRun run;
    auto put = [&](const void* bytes, std::size_t count, const char* failure) {
        if (count > 0 && !out.write(bytes, count))
            throw QLException(kErrorIo, failure);
        run.add(static_cast<const std::uint8_t*>(bytes), count);
    };

    // The header goes first with every field but the checksum, which is known only at the end.
    Header header = makeHeader(fileMagic, layout.tableOffset, static_cast<std::int32_t>(layout.entries.size()));
    if (!out.write(&header, kHeaderBytes))
        throw QLException(kErrorIo, "Unexpected file write failure");
    run.add(reinterpret_cast<const std::uint8_t*>(&header) + kChecksumFrom, kHeaderBytes - kChecksumFrom);

    // The old compartments are read through a buffer: they lie back to back in the old file,
    // so a file of many small compartments is read in large reads, not one read each.
    std::optional<juce::BufferedInputStream> source;
    if (old != nullptr)
        source.emplace(old, kCopyBufferBytes, false);
    std::array<char, kCopyPieceBytes> buffer{};
    for (const Piece& p : layout.pieces)
    {
        if (p.block != nullptr)
        {
            const auto* bytes = static_cast<const char*>(p.block->getData());
            for (std::uint64_t done = 0; done < p.size; done += kCopyPieceBytes)
                put(bytes + done, static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPieceBytes, p.size - done)),
                    "Unexpected file write failure");
            continue;
        }
        if (p.size > 0 && (!source || !source->setPosition(static_cast<juce::int64>(p.old.offset))))
            throw QLException(kErrorIo, "File I/O failure");
        for (std::uint64_t done = 0; done < p.size;)
        {
            const int want = static_cast<int>(std::min<std::uint64_t>(kCopyPieceBytes, p.size - done));
            const int got = source->read(buffer.data(), want);
            if (got <= 0)
                throw QLException(kErrorIo, "File I/O failure");
            put(buffer.data(), static_cast<std::size_t>(got), "File I/O failure");
            done += static_cast<std::uint64_t>(got);
        }
    }

    put(layout.entries.data(), layout.entries.size() * kEntryBytes, "Unexpected file write failure");

    header.checksum = run.value();
    if (!out.setPosition(0) || !out.write(&header.checksum, sizeof header.checksum)
        || !files->finishOutput(out, written, layout.totalBytes) || !readsBack(written, layout.totalBytes, header.checksum))
        throw QLException(kErrorIo, "Unexpected file write failure");
}

bool QLFilePacker::readsBack(const juce::File& written, std::uint64_t size, std::uint32_t checksum)
{
    // A write that was lost without a word (the file has the right size but not the bytes)
    // would otherwise replace a good file with a damaged one: the file is read back and
    // verified as a reader will, before it may replace anything.
    std::unique_ptr<juce::InputStream> in = files->openInput(written);
    if (in == nullptr || in->getTotalLength() != static_cast<juce::int64>(size))
        return false;
    std::uint32_t stored = 0;
    std::uint32_t computed = 0;
    return readUpTo(*in, &stored, sizeof stored) == sizeof stored && stored == checksum
           && checksumOfRest(*in, size - kChecksumFrom, computed) && computed == checksum;
}

std::uint32_t QLFilePacker::computeChecksum(const std::uint8_t* bytes, std::size_t count) noexcept
{
    ChecksumRun run;
    run.add(bytes, count);
    return run.value();
}

juce::MemoryBlock QLFilePacker::packRiff(const QLSmartPtr<QLRiffPacker>& tree)
{
    if (!tree)
        return {};
    juce::MemoryBlock block(tree->getPackedByteCount(), true);
    tree->packToAddress(block.getData(), 0);
    return block;
}

}   // namespace quorlane
