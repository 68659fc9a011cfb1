#include "storage/QLAppPersistentProps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

/** Expands the zlib stream of bytes; false when it would exceed cap bytes. The stream is
    measured first, keeping nothing, and then expanded into a block of that size: a stream beyond
    the cap costs no memory, and nothing is copied as the block grows. */
bool expand(const void* bytes, std::size_t size, std::int64_t cap, juce::MemoryBlock& out)
{
    std::int64_t total = 0;
    {
        juce::MemoryInputStream source(bytes, size, false);
        juce::GZIPDecompressorInputStream zipped(source);
        juce::HeapBlock<char> piece(kExpandPieceBytes);
        for (;;)
        {
            const int got = zipped.read(piece.get(), kExpandPieceBytes);
            if (got <= 0)
                break;
            total += got;
            if (total > cap)
                return false;
        }
    }
    out.setSize(static_cast<std::size_t>(total));
    juce::MemoryInputStream source(bytes, size, false);
    juce::GZIPDecompressorInputStream zipped(source);
    for (std::int64_t done = 0; done < total;)
    {
        const int want = static_cast<int>(std::min<std::int64_t>(total - done, kExpandPieceBytes));
        const int got = zipped.read(static_cast<char*>(out.getData()) + done, want);
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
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
    (nothing read) when there is no count or it is negative. */
bool parsePairs(const char* p, const char* end, juce::StringPairArray& values)
{
    if (end - p < 4)
        return false;
    std::int32_t count = 0;
    std::memcpy(&count, p, sizeof count);
    p += 4;
    if (count < 0)
        return false;
    for (; count > 0 && p < end; --count)
    {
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
std::int64_t expandedBytes(const juce::StringPairArray& values)
{
    std::int64_t bytes = 4;
    for (int i = 0; i < values.size(); ++i)
        bytes += static_cast<std::int64_t>(std::strlen(values.getAllKeys()[i].toRawUTF8())
                                           + std::strlen(values.getAllValues()[i].toRawUTF8()) + 2);
    return bytes;
}

juce::MemoryBlock serialise(const juce::StringPairArray& values)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(kMagicCompressed);
    {
        juce::GZIPCompressorOutputStream zipped(out, kCompressionLevel);
        zipped.writeInt(values.size());
        for (int i = 0; i < values.size(); ++i)
        {
            writeText(zipped, values.getAllKeys()[i]);
            writeText(zipped, values.getAllValues()[i]);
        }
    }   // the compressor finishes its stream here
    out.flush();
    return block;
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

QLAppPersistentProps::QLAppPersistentProps(const juce::String& folderName, const juce::String& applicationName,
                                           QLFileSystem& fileSystem, std::int64_t expandedCap)
    : files(&fileSystem), maxExpandedBytes(expandedCap)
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
    juce::StringPairArray values(options.ignoreCaseOfKeyNames);
    read(values);
    const int index = values.getAllKeys().indexOf(key, options.ignoreCaseOfKeyNames);
    return index >= 0 ? values.getAllValues()[index] : juce::String();
}

bool QLAppPersistentProps::getBoolForKey(const juce::String& key) const
{
    juce::StringPairArray values(options.ignoreCaseOfKeyNames);
    read(values);
    const int index = values.getAllKeys().indexOf(key, options.ignoreCaseOfKeyNames);
    return index >= 0 && values.getAllValues()[index].getIntValue() != 0;
}

int QLAppPersistentProps::getIntegerForKey(const juce::String& key) const
{
    juce::StringPairArray values(options.ignoreCaseOfKeyNames);
    read(values);
    const int index = values.getAllKeys().indexOf(key, options.ignoreCaseOfKeyNames);
    return index >= 0 ? values.getAllValues()[index].getIntValue() : -1;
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
        [&](juce::StringPairArray& values) {
            const int index = values.getAllKeys().indexOf(key, options.ignoreCaseOfKeyNames);
            const juce::String value = changeValue(index >= 0 ? values.getAllValues()[index] : juce::String());
            if (!isStorable(value))
                return false;   // it would read back as other bytes, or not at all
            values.set(key, value);
            return true;
        },
        false);
}

bool QLAppPersistentProps::save()
{
    return change([](juce::StringPairArray&) { return true; }, true);
}

//==== the file ====

bool QLAppPersistentProps::change(const std::function<bool(juce::StringPairArray&)>& edit, bool rewrite)
{
    const juce::File file = getSettingsFile();
    if (!QLFileSystem::makeFolder(file.getParentDirectory()))
        return false;
    // Held from the read to the rename: another program's write in between would be lost.
    const QLFileLock lock = files->lockForChange(file);
    if (!lock.isHeld())
    {
        QL_LOG("ERROR", "QLAppPersistentProps", "The settings file is locked by another program: %s",
               file.getFullPathName().toRawUTF8());
        return false;
    }
    juce::StringPairArray values(options.ignoreCaseOfKeyNames);
    const ReadOutcome outcome = read(values);
    if (outcome == ReadOutcome::kUnreadable)
        return false;   // writing now would lose every other key in it
    const juce::StringPairArray before = values;
    if (!edit(values))
        return false;
    if (outcome == ReadOutcome::kRead && !rewrite && values == before)
        return true;   // nothing changes: the file is left as it is

    // Only what the reader takes back is written: a file it would refuse would lose every key.
    // Its expanded size and its size on disk are checked first, then the file is read back.
    juce::MemoryBlock block;
    bool fits = expandedBytes(values) <= maxExpandedBytes;
    if (fits)
    {
        block = serialise(values);
        fits = static_cast<std::int64_t>(block.getSize()) <= kMaxFileBytes;
    }
    juce::StringPairArray readBack(options.ignoreCaseOfKeyNames);
    if (!fits || parse(block, readBack) != ReadOutcome::kRead || !(readBack == values))
    {
        QL_LOG("ERROR", "QLAppPersistentProps", "The settings would exceed what the file can hold");
        return false;
    }

    // A file the reader refuses still holds keys someone may recover: it is kept, beside.
    juce::File aside;
    if (outcome == ReadOutcome::kMalformed && file.getSize() > 0 && !keepAside(file, aside))
        return false;
    if (files->replaceWithData(file, block.getData(), block.getSize()))
        return true;
    if (aside != juce::File())
        files->replaceFile(aside, file);   // the write failed: the old file goes back
    return false;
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

QLAppPersistentProps::ReadOutcome QLAppPersistentProps::read(juce::StringPairArray& values) const
{
    values.clear();
    const juce::File file = getSettingsFile();
    if (!file.exists())
        return ReadOutcome::kNoFile;
    if (!file.existsAsFile())
        return ReadOutcome::kUnreadable;
    std::unique_ptr<juce::InputStream> in = files->openInput(file);
    if (in == nullptr)
        return ReadOutcome::kUnreadable;
    const juce::int64 length = in->getTotalLength();
    if (length < 0)
        return ReadOutcome::kUnreadable;
    if (length > kMaxFileBytes)
        return ReadOutcome::kMalformed;
    juce::MemoryBlock bytes;
    if (in->readIntoMemoryBlock(bytes, static_cast<juce::pointer_sized_int>(length)) != static_cast<std::size_t>(length))
        return ReadOutcome::kUnreadable;
    return parse(bytes, values);
}

QLAppPersistentProps::ReadOutcome QLAppPersistentProps::parse(const juce::MemoryBlock& bytes,
                                                              juce::StringPairArray& values) const
{
    values.clear();
    if (static_cast<std::int64_t>(bytes.getSize()) > kMaxFileBytes || bytes.getSize() < 4)
        return ReadOutcome::kMalformed;
    std::int32_t magic = 0;
    std::memcpy(&magic, bytes.getData(), sizeof magic);
    const char* body = static_cast<const char*>(bytes.getData()) + 4;
    const std::size_t bodySize = bytes.getSize() - 4;
    if (magic == kMagicPlain)
        return parsePairs(body, body + bodySize, values) ? ReadOutcome::kRead : ReadOutcome::kMalformed;
    if (magic != kMagicCompressed)
        return ReadOutcome::kMalformed;
    juce::MemoryBlock expanded;
    if (!expand(body, bodySize, maxExpandedBytes, expanded))
        return ReadOutcome::kMalformed;
    const char* p = static_cast<const char*>(expanded.getData());
    return parsePairs(p, p + expanded.getSize(), values) ? ReadOutcome::kRead : ReadOutcome::kMalformed;
}

}   // namespace quorlane
