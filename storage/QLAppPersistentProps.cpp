#include "storage/QLAppPersistentProps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/QLLogger.h"
#include "core/QLString.h"
#include "storage/QLFileSystem.h"
#include "storage/QLOutsideText.h"
#include "storage/QLPrompter.h"

namespace quorlane {

namespace {

// The framework's properties file: a magic int, then (zlib-compressed after the compressed
// magic) an int32 count and that many pairs of NUL-terminated UTF-8 texts, key first.
constexpr int kMagicPlain = static_cast<int>(juce::ByteOrder::makeInt('P', 'R', 'O', 'P'));
constexpr int kMagicCompressed = static_cast<int>(juce::ByteOrder::makeInt('C', 'P', 'R', 'P'));
constexpr int kCompressionLevel = 9;   // the framework's own level for this format
constexpr int kExpandPieceBytes = 1 << 16;

const char* const kBeyondCapsTitle = "Settings File";
const char* const kNotRead = "The settings file holds more than it may and was not read: every setting has its "
                             "default value until the file is replaced.";
const char* const kNotWritten = "A setting could not be saved: the settings file would then hold more than it may.";

/** Expands the zlib stream of bytes in one pass; false when it would exceed cap bytes (overCap
    set). The block grows as the stream is read (by doubling, so the copies add up to the size
    once more) and never beyond the cap and one piece: a stream beyond the cap costs no more
    memory than that. */
bool expand(const void* bytes, std::size_t size, std::int64_t cap, juce::MemoryBlock& out, bool& overCap)
{
    overCap = false;
    juce::MemoryInputStream source(bytes, size, false);
    juce::GZIPDecompressorInputStream zipped(source);
    juce::HeapBlock<char> piece(kExpandPieceBytes);
    juce::MemoryOutputStream expanded(out, false);
    std::int64_t total = 0;
    for (;;)
    {
        const int got = zipped.read(piece.get(), kExpandPieceBytes);
        if (got <= 0)
            return true;
        total += got;
        if (total > cap)
        {
            overCap = true;
            return false;
        }
        if (!expanded.write(piece.get(), static_cast<std::size_t>(got)))
            return false;
    }
}

/** The text from p up to its NUL or the end; p is moved past the NUL. */
juce::String takeText(const char*& p, const char* end, bool& validUtf8)
{
    const char* start = p;
    while (p < end && *p != 0)
        ++p;
    const auto length = static_cast<int>(p - start);
    if (p < end)
        ++p;
    // Only well-formed text is taken: JUCE's decoder accepts overlong forms, which the writer
    // would then store as other bytes than were read.
    juce::String text;
    validUtf8 = ql_wellFormedTextFromBytes(start, static_cast<std::size_t>(length), text);
    return text;
}

/** Reads the pairs as the framework does: a count beyond the data stops at the end, a pair
    with an empty key is skipped. A pair that is not well-formed UTF-8 is skipped too. False
    (nothing read) when there is no count or it is negative, or when the data hold more than
    QLAppPersistentProps::kMaxKeys pairs (tooMany set). */
template <typename Values>
bool parsePairs(const char* p, const char* end, Values& values, bool& tooMany)
{
    tooMany = false;
    if (end - p < 4)
        return false;
    std::int32_t count = 0;
    std::memcpy(&count, p, sizeof count);
    p += 4;
    if (count < 0)
        return false;
    for (int pairs = 0; count > 0 && p < end; --count)
    {
        if (++pairs > QLAppPersistentProps::kMaxKeys)
        {
            tooMany = true;
            values.clear();
            return false;
        }
        bool keyOk = false;
        bool valueOk = false;
        const juce::String key = takeText(p, end, keyOk);
        const juce::String value = takeText(p, end, valueOk);
        if (keyOk && valueOk && key.isNotEmpty())
            values.set(key, value);
    }
    return true;
}

/** The text's own bytes and their NUL, as the reader takes them back. (JUCE's writeString
    counts the bytes of the decoded text, which differ from the stored ones when the text holds
    an overlong form, and then drops the NUL.) */
void writeText(juce::OutputStream& out, const juce::String& text)
{
    const char* bytes = text.toRawUTF8();
    out.write(bytes, std::strlen(bytes) + 1);
}

/** True when the text's bytes are what the reader would read back. */
bool isStorable(const juce::String& text)
{
    const char* bytes = text.toRawUTF8();
    return ql_isWellFormedUtf8(bytes, std::strlen(bytes));
}

/** The bytes serialise compresses: the count, then each text's bytes and its NUL. */
template <typename Values>
std::int64_t expandedBytes(const Values& values)
{
    std::int64_t bytes = 4;
    for (const auto& [key, value] : values.all())
        bytes += static_cast<std::int64_t>(std::strlen(key.toRawUTF8()) + std::strlen(value.toRawUTF8()) + 2);
    return bytes;
}

template <typename Values>
juce::MemoryBlock serialise(const Values& values)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(kMagicCompressed);
    {
        juce::GZIPCompressorOutputStream zipped(out, kCompressionLevel);
        zipped.writeInt(static_cast<int>(values.size()));
        for (const auto& [key, value] : values.all())
        {
            writeText(zipped, key);
            writeText(zipped, value);
        }
    }   // the compressor finishes its stream here
    out.flush();
    return block;
}

/** A size in the user's words (KiB, MiB). */
juce::String sizeText(std::int64_t bytes)
{
    return bytes >= (std::int64_t{1} << 20) && bytes % (std::int64_t{1} << 20) == 0
               ? juce::String(bytes >> 20) + " MiB"
               : juce::String(bytes >> 10) + " KiB";
}

/** The folder an XDG variable names, else fallback. The XDG rule: the variable counts only when it
    holds an absolute path; it comes from outside, so it is taken as an outside path (well-formed,
    bounded), and anything else falls back too. */
juce::File xdgFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (juce::File folder; value != nullptr && ql_fileFromPathBytes(value, std::strlen(value), folder))
        return folder;
    return juce::File(fallback);
}

}   // namespace

/** The pairs of a settings file in the file's order (the order they are written back in),
    found by key through an index. Keys are compared exactly (the options ignore no case). */
class QLAppPersistentProps::Values
{
public:
    using Pair = std::pair<juce::String, juce::String>;

    /** The key's value, or null. */
    const juce::String* find(const juce::String& key) const
    {
        const auto it = index.find(key);
        return it != index.end() ? &pairs[it->second].second : nullptr;
    }
    /** Sets the key's value; a new key goes last, a key already there keeps its place. */
    void set(const juce::String& key, const juce::String& value)
    {
        const auto [it, isNew] = index.emplace(key, pairs.size());
        if (isNew)
        {
            pairs.emplace_back(key, value);
            ++changes;
            return;
        }
        juce::String& stored = pairs[it->second].second;
        if (stored != value)
        {
            stored = value;
            ++changes;
        }
    }
    std::size_t size() const { return pairs.size(); }
    const std::vector<Pair>& all() const { return pairs; }
    /** How many sets changed something so far. */
    std::uint64_t changeCount() const { return changes; }
    bool holdsTheSame(const Values& other) const { return pairs == other.pairs; }
    void clear()
    {
        pairs.clear();
        index.clear();
    }

private:
    struct Hash
    {
        std::size_t operator()(const juce::String& text) const noexcept { return text.hash(); }
    };
    std::vector<Pair> pairs;
    std::unordered_map<juce::String, std::size_t, Hash> index;
    std::uint64_t changes = 0;
};

/** What the bytes last read (or written) hold, so that a read of the same bytes is not
    expanded and parsed again. */
struct QLAppPersistentProps::Snapshot
{
    std::mutex mutex;
    bool held = false;   // bytes, outcome and values are those of one reading
    juce::MemoryBlock bytes;
    ReadOutcome outcome = ReadOutcome::kNoFile;
    Values values;
    /** The size of the last file refused for its size unread, so that it is told once. */
    std::int64_t toldLength = -1;
    /** Why the bytes read last were refused, until the user has been told. */
    juce::String untold;
    /** Counts the readings of new bytes (or sizes). */
    std::uint64_t reading = 0;
};

QLAppPersistentProps::QLAppPersistentProps(const juce::String& folderName, const juce::String& applicationName,
                                           QLFileSystem& fileSystem, std::int64_t expandedCap)
    : files(&fileSystem), maxExpandedBytes(expandedCap), snapshot(std::make_unique<Snapshot>())
{
    options.applicationName = applicationName;
    options.folderName = folderName;
    options.filenameSuffix = "props";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.millisecondsBeforeSaving = 100;
    options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
}

QLAppPersistentProps::~QLAppPersistentProps() = default;

//==== places ====

juce::File QLAppPersistentProps::getApplicationSupportFolder()
{
    // JUCE's own userApplicationDataDirectory reads ~/.config/user-dirs.dirs instead of the
    // variable.
    return xdgFolder("XDG_CONFIG_HOME", "~/.config");
}

juce::File QLAppPersistentProps::getUserDataFolder()
{
    return xdgFolder("XDG_DATA_HOME", "~/.local/share");
}

juce::File QLAppPersistentProps::getSettingsFile() const
{
    const juce::String folder = options.folderName.isNotEmpty() ? options.folderName : "." + options.applicationName;
    return getApplicationSupportFolder().getChildFile(folder).getChildFile(options.applicationName + "."
                                                                           + options.filenameSuffix);
}

juce::String QLAppPersistentProps::getPersistentFilesPath(std::uint8_t* existed)
{
    const juce::File folder = getSettingsFile().getParentDirectory();
    std::uint8_t hadFolder = 1;
    if (!folder.isDirectory())
    {
        hadFolder = 0;
        if (folder.exists())
            // Someone's file: never deleted to make room (the user is told below).
            QL_LOG("ERROR", "getPersistentFilesPath", "A file stands where the settings folder should be: %s",
                   folder.getFullPathName().toRawUTF8());
        else
            QLFileSystem::makeFolder(folder);
    }
    if (existed != nullptr)
        *existed = hadFolder;
    if (folder.isDirectory())
        return folder.getFullPathName();
    QLPrompter::tell("Application Permissions Failure",
                     "Persistent application settings directory could not be created, resulting in an unknown "
                     "state.  Please check your file system permissions and restart.");
    return {};
}

//==== values ====

juce::String QLAppPersistentProps::getStringForKey(const juce::String& key) const
{
    bool found = false;
    return valueOf(key, found);
}

bool QLAppPersistentProps::getBoolForKey(const juce::String& key) const
{
    bool found = false;
    const juce::String value = valueOf(key, found);
    return found && value.getIntValue() != 0;
}

int QLAppPersistentProps::getIntegerForKey(const juce::String& key) const
{
    bool found = false;
    const juce::String value = valueOf(key, found);
    return found ? value.getIntValue() : -1;
}

juce::String QLAppPersistentProps::valueOf(const juce::String& key, bool& found) const
{
    juce::String value;
    {
        const std::lock_guard<std::mutex> hold(snapshot->mutex);
        refresh();
        const juce::String* stored = snapshot->values.find(key);
        found = stored != nullptr;
        if (found)
            value = *stored;
    }
    tellUntold();
    return value;
}

bool QLAppPersistentProps::setKeyString(const juce::String& key, const juce::String& value)
{
    return changeKeyString(key, [&value](const juce::String&) { return value; });
}

bool QLAppPersistentProps::setKeyBoolean(const juce::String& key, bool value)
{
    return setKeyString(key, value ? "1" : "0");
}

bool QLAppPersistentProps::setKeyInteger(const juce::String& key, int value)
{
    return setKeyString(key, juce::String(value));
}

bool QLAppPersistentProps::changeKeyString(const juce::String& key,
                                           const std::function<juce::String(const juce::String&)>& changeValue)
{
    if (key.isEmpty() || !isStorable(key))
        return false;   // the file cannot hold a pair without a key, or it would not read back
    return change(
        [&](Values& values) {
            const juce::String* stored = values.find(key);
            const juce::String value = changeValue(stored != nullptr ? *stored : juce::String());
            if (!isStorable(value))
                return false;   // it would read back as other bytes, or not at all
            values.set(key, value);
            return true;
        },
        false);
}

bool QLAppPersistentProps::save()
{
    return change([](Values&) { return true; }, true);
}

//==== the file ====

bool QLAppPersistentProps::change(const std::function<bool(Values&)>& edit, bool rewrite)
{
    const juce::File file = getSettingsFile();
    if (!QLFileSystem::makeFolder(file.getParentDirectory()))
        return false;
    // Told once the file's lock is let go: a notice waits for the user, and another program's
    // write would wait for it.
    juce::String writeNotice;
    const bool written = [&] {
        // Held from the read to the rename: another program's write in between would be lost.
        const QLFileLock lock = files->lockForChange(file);
        if (!lock.isHeld())
        {
            QL_LOG("ERROR", "QLAppPersistentProps", "The settings file is locked by another program: %s",
                   file.getFullPathName().toRawUTF8());
            return false;
        }
        Values values;
        ReadOutcome outcome = ReadOutcome::kNoFile;
        {
            const std::lock_guard<std::mutex> hold(snapshot->mutex);
            outcome = refresh();
            values = snapshot->values;
        }
        if (outcome == ReadOutcome::kUnreadable)
            return false;   // writing now would lose every other key in it
        const std::uint64_t changesBefore = values.changeCount();
        if (!edit(values))
            return false;
        if (outcome == ReadOutcome::kRead && !rewrite && values.changeCount() == changesBefore)
            return true;   // nothing changes: the file is left as it is

        // Only what the reader takes back is written: a file it would refuse would lose every
        // key. Its keys, its expanded size and its size on disk are checked first, then the file
        // is read back.
        juce::MemoryBlock block;
        juce::String cause;
        if (values.size() > static_cast<std::size_t>(kMaxKeys))
            cause = "It would hold more than the " + juce::String(kMaxKeys) + " settings a settings file may hold.";
        else if (expandedBytes(values) > maxExpandedBytes)
            cause = "It would expand to more than a settings file may hold (" + sizeText(maxExpandedBytes) + ").";
        else
        {
            block = serialise(values);
            if (static_cast<std::int64_t>(block.getSize()) > kMaxFileBytes)
                cause = "It would be larger than a settings file may be (" + sizeText(kMaxFileBytes) + ").";
        }
        if (cause.isNotEmpty())
        {
            writeNotice = cause;
            return false;
        }
        Values readBack;
        juce::String readBackCause;
        if (parse(block, readBack, readBackCause) != ReadOutcome::kRead || !readBack.holdsTheSame(values))
        {
            QL_LOG("ERROR", "QLAppPersistentProps", "The settings would not read back as written");
            return false;
        }

        // A file the reader refuses still holds keys someone may recover: it is kept, beside
        // (beside the file a link leads to, so that the link stays).
        juce::File aside;
        const juce::File target = QLFileSystem::resolveLinks(file);
        if (outcome == ReadOutcome::kMalformed && target.getSize() > 0 && !keepAside(target, aside))
            return false;
        if (!files->replaceWithData(file, block.getData(), block.getSize()))
        {
            if (aside != juce::File())
                files->replaceFile(aside, file);   // the write failed: the old file goes back
            return false;
        }
        // What was written is what the next read of these bytes holds.
        const std::lock_guard<std::mutex> hold(snapshot->mutex);
        snapshot->held = true;
        snapshot->bytes = std::move(block);
        snapshot->outcome = ReadOutcome::kRead;
        snapshot->values = std::move(readBack);
        return true;
    }();
    tellUntold();
    if (writeNotice.isNotEmpty())
        tellBeyondCaps(kNotWritten, writeNotice);
    return written;
}

bool QLAppPersistentProps::tellBeyondCaps(const juce::String& message, const juce::String& cause) const
{
    return QLPrompter::tell(kBeyondCapsTitle, message + "\n\n" + getSettingsFile().getFullPathName() + "\n" + cause);
}

void QLAppPersistentProps::tellUntold() const
{
    juce::String cause;
    std::uint64_t reading = 0;
    {
        const std::lock_guard<std::mutex> hold(snapshot->mutex);
        cause = std::exchange(snapshot->untold, {});
        reading = snapshot->reading;
    }
    if (cause.isEmpty() || tellBeyondCaps(kNotRead, cause))
        return;
    // Nobody could be told now (a host's thread, no window yet): kept for the next call that
    // can, unless the file has been read afresh meanwhile.
    const std::lock_guard<std::mutex> hold(snapshot->mutex);
    if (snapshot->reading == reading)
        snapshot->untold = cause;
}

bool QLAppPersistentProps::keepAside(const juce::File& file, juce::File& aside)
{
    // Under the file's lock: no other writer of ours picks the same name meanwhile.
    constexpr int kAsideNames = 100;
    for (int n = 1; n <= kAsideNames; ++n)
    {
        const juce::File candidate(file.getFullPathName() + "_unreadable" + (n > 1 ? "_" + juce::String(n) : ""));
        if (candidate.exists() || candidate.isSymbolicLink())
            continue;
        if (!files->replaceFile(file, candidate))
            return false;
        QL_LOG("ERROR", "QLAppPersistentProps", "An unreadable settings file was kept as %s",
               candidate.getFullPathName().toRawUTF8());
        aside = candidate;
        return true;
    }
    return false;
}

QLAppPersistentProps::ReadOutcome QLAppPersistentProps::refresh() const
{
    Snapshot& last = *snapshot;
    auto nothing = [&last](ReadOutcome outcome) {
        last.held = false;
        last.bytes.reset();
        last.values.clear();
        last.outcome = outcome;
        return outcome;
    };
    const juce::File file = getSettingsFile();
    if (!file.exists())
        return nothing(ReadOutcome::kNoFile);
    if (!file.existsAsFile())
        return nothing(ReadOutcome::kUnreadable);
    std::unique_ptr<juce::InputStream> in = files->openInput(file);
    if (in == nullptr)
        return nothing(ReadOutcome::kUnreadable);
    const juce::int64 length = in->getTotalLength();
    if (length < 0)
        return nothing(ReadOutcome::kUnreadable);
    if (length > kMaxFileBytes)
    {
        if (last.toldLength != length)
        {
            ++last.reading;
            last.untold = "It is larger than a settings file may be (" + sizeText(kMaxFileBytes) + ").";
        }
        last.toldLength = length;
        return nothing(ReadOutcome::kMalformed);
    }
    last.toldLength = -1;
    juce::MemoryBlock bytes;
    if (in->readIntoMemoryBlock(bytes, static_cast<juce::pointer_sized_int>(length)) != static_cast<std::size_t>(length))
        return nothing(ReadOutcome::kUnreadable);
    // The same bytes hold the same values. (Compared here: JUCE's comparison hands an empty
    // block's null data to memcmp.)
    if (last.held && bytes.getSize() == last.bytes.getSize()
        && (bytes.getSize() == 0 || std::memcmp(bytes.getData(), last.bytes.getData(), bytes.getSize()) == 0))
        return last.outcome;
    ++last.reading;
    last.values.clear();
    last.untold.clear();
    last.outcome = parse(bytes, last.values, last.untold);
    last.bytes = std::move(bytes);
    last.held = true;
    return last.outcome;
}

QLAppPersistentProps::ReadOutcome QLAppPersistentProps::parse(const juce::MemoryBlock& bytes, Values& values,
                                                              juce::String& cause) const
{
    values.clear();
    if (static_cast<std::int64_t>(bytes.getSize()) > kMaxFileBytes)
    {
        cause = "It is larger than a settings file may be (" + sizeText(kMaxFileBytes) + ").";
        return ReadOutcome::kMalformed;
    }
    if (bytes.getSize() < 4)
        return ReadOutcome::kMalformed;
    std::int32_t magic = 0;
    std::memcpy(&magic, bytes.getData(), sizeof magic);
    const char* body = static_cast<const char*>(bytes.getData()) + 4;
    const std::size_t bodySize = bytes.getSize() - 4;
    const juce::String tooManyKeys = "It holds more than the " + juce::String(kMaxKeys)
                                     + " settings a settings file may hold.";
    bool tooMany = false;
    if (magic == kMagicPlain)
    {
        if (parsePairs(body, body + bodySize, values, tooMany))
            return ReadOutcome::kRead;
        if (tooMany)
            cause = tooManyKeys;
        return ReadOutcome::kMalformed;
    }
    if (magic != kMagicCompressed)
        return ReadOutcome::kMalformed;
    juce::MemoryBlock expanded;
    bool overCap = false;
    if (!expand(body, bodySize, maxExpandedBytes, expanded, overCap))
    {
        if (overCap)
            cause = "It expands to more than a settings file may hold (" + sizeText(maxExpandedBytes) + ").";
        return ReadOutcome::kMalformed;
    }
    const char* p = static_cast<const char*>(expanded.getData());
    if (parsePairs(p, p + expanded.getSize(), values, tooMany))
        return ReadOutcome::kRead;
    if (tooMany)
        cause = tooManyKeys;
    return ReadOutcome::kMalformed;
}

}   // namespace quorlane
