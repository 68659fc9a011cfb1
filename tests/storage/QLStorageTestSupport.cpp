/*
 * Implements the storage tests' support: a uniquely named scratch folder removed with its contents
 * when it dies, byte-level file helpers, a prompter that installs itself for its lifetime and
 * answers from a queue, and a file system with faults on request. QLFaultyFileSystem wraps each
 * real output stream in its Stream, so every write passes the fault checks and updates the
 * counters kept on the owner. finishOutput unwraps that stream again, so the real finishing step
 * sees the real stream. Faults are plain flags read at each call, so a test sets them before the
 * step it means to break.
 */
#include "tests/storage/QLStorageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorlane {

namespace {

/** Where scratch folders go: the memory file system when there is one, since every rewrite
    syncs the file to the disk and the tests rewrite files thousands of times; else the
    system's temporary folder. */
juce::File scratchParent()
{
    // The memory file system is used only when it exists as a folder and may be written; otherwise
    // the system's temporary folder.
    const juce::File shm("/dev/shm");
    return shm.isDirectory() && shm.hasWriteAccess() ? shm : juce::File::getSpecialLocation(juce::File::tempDirectory);
}

}   // namespace

// The Uuid keeps each scratch folder apart, so two of them, such as a test's scratch and
// elsewhere, never share a path.
QLScratchFolder::QLScratchFolder() : root(scratchParent().getChildFile("ql_storage_test_" + juce::Uuid().toString()))
{
    root.createDirectory();
}

QLScratchFolder::~QLScratchFolder()
{
    root.deleteRecursively();
}

std::vector<std::string> QLScratchFolder::fileNames() const
{
    std::vector<std::string> names;
    // Not recursive: files inside subfolders are not listed.
    for (const juce::File& f : root.findChildFiles(juce::File::findFiles, false))
        if (!isLockFile(f))
            names.push_back(f.getFileName().toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

bool isLockFile(const juce::File& file)
{
    const juce::String name = file.getFileName();
    // The leading dot and the five characters of ".lock" are stripped to get the sibling's name
    // (".bank.lock" gives "bank"). The name counts only if QLFileLock names exactly this file as
    // that sibling's lock.
    return name.startsWithChar('.') && name.endsWith(".lock")
           && QLFileLock::lockFileOf(file.getSiblingFile(name.substring(1, name.length() - 5))) == file;
}

std::string fileBytes(const juce::File& file)
{
    juce::MemoryBlock block;
    // An unreadable file and an empty one both give "", so comparing results cannot tell them
    // apart.
    if (!file.loadFileAsData(block) || block.getSize() == 0)
        return {};
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

void writeFileBytes(const juce::File& file, const std::string& bytes)
{
    if (bytes.empty())   // JUCE deletes the file when asked to write nothing into it
    {
        ASSERT_TRUE(file.deleteFile() && file.create().wasOk()) << file.getFullPathName();
        return;
    }
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size())) << file.getFullPathName();
}

// previous holds whatever prompter was installed before and is put back by the destructor, so
// nested prompters unwind correctly when destroyed in reverse order.
QLScriptedPrompter::QLScriptedPrompter(std::initializer_list<bool> answers)
    : script(answers), previous(QLPrompter::install(this))
{
}

QLScriptedPrompter::~QLScriptedPrompter()
{
    QLPrompter::install(previous);
}

bool QLScriptedPrompter::askYesNo(const juce::String& title, const juce::String& message)
{
    // Recorded before the script is consulted, so questions also lists those asked beyond the
    // script.
    questions.push_back(Prompt{title.toStdString(), message.toStdString()});
    if (script.empty() && endless)
        return afterScript;
    if (script.empty())
    {
        ADD_FAILURE() << "unscripted question \"" << title << "\": " << message;
        return false;
    }
    const bool yes = script.front();
    script.pop_front();
    return yes;
}

void QLScriptedPrompter::notify(const juce::String& title, const juce::String& message)
{
    notices.push_back(Prompt{title.toStdString(), message.toStdString()});
}

/** A stream on the real file that applies the owner's write faults. */
class QLFaultyFileSystem::Stream : public juce::OutputStream
{
public:
    Stream(QLFaultyFileSystem& owner, std::unique_ptr<juce::OutputStream> inner)
        : owner(owner), inner(std::move(inner))
    {
    }

    bool write(const void* data, size_t bytes) override
    {
        // Call numbers start at 0 and run across every stream of this file system, because the
        // counter lives on the owner. The stop check comes first, so if both faults name one call,
        // it throws.
        const long call = owner.writeCalls++;
        if (call == owner.stopAtWrite)
            throw Stopped{};
        if (call == owner.failWriteCall)
            return false;
        // With diskBytes 10, 8 bytes already written and a 5-byte write, fits is 2: those 2 go
        // through and the call fails unless silent. Every later write fits 0 and writes nothing.
        std::size_t fits = bytes;
        if (owner.diskBytes >= 0)
            fits = static_cast<std::size_t>(
                std::clamp<long long>(owner.diskBytes - owner.bytesWritten, 0, static_cast<long long>(bytes)));
        if (fits > 0 && !inner->write(data, fits))
            return false;
        owner.bytesWritten += static_cast<long long>(fits);
        return fits == bytes || owner.diskFullIsSilent;
    }
    void flush() override { inner->flush(); }
    juce::int64 getPosition() override { return inner->getPosition(); }
    bool setPosition(juce::int64 position) override { return inner->setPosition(position); }

    juce::OutputStream& real() { return *inner; }

private:
    QLFaultyFileSystem& owner;
    std::unique_ptr<juce::OutputStream> inner;
};

std::unique_ptr<juce::InputStream> QLFaultyFileSystem::openInput(const juce::File& file)
{
    return failOpenInput ? nullptr : QLFileSystem::openInput(file);
}

bool QLFaultyFileSystem::createFile(const juce::File& file)
{
    return !failCreate && QLFileSystem::createFile(file);
}

std::unique_ptr<juce::OutputStream> QLFaultyFileSystem::openOutput(const juce::File& file)
{
    if (failOpenOutput)
        return nullptr;
    std::unique_ptr<juce::OutputStream> inner = QLFileSystem::openOutput(file);
    if (inner == nullptr)
        return nullptr;
    return std::make_unique<Stream>(*this, std::move(inner));
}

std::unique_ptr<juce::OutputStream> QLFaultyFileSystem::createTemporary(const juce::File& target, juce::File& temporary)
{
    // Cleared first, so a refused create leaves the caller with no name. Under failOpenOutput the
    // real temporary file is already made and its name stays set.
    temporary = juce::File();
    if (failCreate)
        return nullptr;
    std::unique_ptr<juce::OutputStream> inner = QLFileSystem::createTemporary(target, temporary);
    if (inner == nullptr || failOpenOutput)
        return nullptr;
    return std::make_unique<Stream>(*this, std::move(inner));
}

bool QLFaultyFileSystem::finishOutput(juce::OutputStream& stream, const juce::File& file, std::uint64_t expectedSize)
{
    // A stream not made here is passed on unchanged.
    auto* faulty = dynamic_cast<Stream*>(&stream);
    juce::OutputStream& real = faulty != nullptr ? faulty->real() : stream;
    // The real check runs first, so a silent full disk is caught by the size check itself.
    return QLFileSystem::finishOutput(real, file, expectedSize) && !failFinish;
}

bool QLFaultyFileSystem::deleteFile(const juce::File& file)
{
    return !failDelete && QLFileSystem::deleteFile(file);
}

bool QLFaultyFileSystem::replaceFile(const juce::File& source, const juce::File& target)
{
    return !failRename && QLFileSystem::replaceFile(source, target);
}

}   // namespace quorlane
