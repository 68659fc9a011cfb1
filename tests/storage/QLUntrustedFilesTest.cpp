// What others can put into the folders the storage classes write and read: links and files
// planted where a writer makes its temporary file, and FIFOs (or other non-files) standing
// where a reader expects a file.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/QLMetaData.h"
#include "core/QLString.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFile.h"
#include "storage/QLBankFileManager.h"
#include "storage/QLFilePacker.h"
#include "storage/QLFileSystem.h"
#include "tests/storage/QLStorageTestSupport.h"

namespace quorlane {
namespace untrusted_files_test {

constexpr std::uint32_t kMagic = ql_fourcc("test");
constexpr std::uint32_t kKey = ql_fourcc("abcd");
const std::string kVictimBytes = "someone else's file, never to be touched";

bool isLink(const juce::File& file)
{
    struct stat info
    {};
    return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool isPlainFile(const juce::File& file)
{
    struct stat info
    {};
    return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}

/** What an attacker with write access to the folder plants at a temporary file's name. */
enum class Plant
{
    kLinkToVictim,
    kDanglingLink,
    kHardLinkToVictim,
};

/** The real file system, with an attacker who wins every race: whatever name the writer is
    about to use for its temporary file (the fixed name of old, after its leftover was deleted,
    or the name createTemporary tries first) has the plant in it by the time it is opened. */
class QLAttackedFileSystem : public QLFileSystem
{
public:
    QLAttackedFileSystem(Plant p, juce::File v) : plant(p), victim(std::move(v)) {}

    bool deleteFile(const juce::File& file) override
    {
        const bool gone = QLFileSystem::deleteFile(file);
        if (file.getFileName().endsWith("_ql_tmp"))
            plantAt(file);
        return gone;
    }

    int planted = 0;

protected:
    juce::File temporaryNameFor(const juce::File& target, int attempt) override
    {
        const juce::File name(target.getFullPathName() + "_ql_tmp." + juce::String(attempt));
        if (attempt == 0)
            plantAt(name);
        return name;
    }

private:
    void plantAt(const juce::File& name)
    {
        const std::string from = name.getFullPathName().toStdString();
        const std::string to = victim.getFullPathName().toStdString();
        switch (plant)
        {
        case Plant::kLinkToVictim: planted += ::symlink(to.c_str(), from.c_str()) == 0; break;
        case Plant::kDanglingLink: planted += ::symlink((to + "_absent").c_str(), from.c_str()) == 0; break;
        case Plant::kHardLinkToVictim: planted += ::link(to.c_str(), from.c_str()) == 0; break;
        }
    }

    Plant plant;
    juce::File victim;
};

struct PlantCase
{
    const char* name;
    Plant plant;
};

const PlantCase kPlants[] = {
    {"LinkToVictim", Plant::kLinkToVictim},
    {"DanglingLink", Plant::kDanglingLink},
    {"HardLinkToVictim", Plant::kHardLinkToVictim},
};

/** One writer of a user's file, run against the attacked file system: it writes target and
    answers whether it reported success; expected is what target must hold afterwards. */
struct WriterCase
{
    const char* name;
    std::function<bool(QLFileSystem& files, const juce::File& target)> write;
    std::function<void(const juce::File& target)> prepare;
};

QLSmartPtr<QLMetaData> named(const char* name)
{
    QLSmartPtr<QLMetaData> metadata(new QLMetaData());
    metadata->setName(QLString(name));
    return metadata;
}

std::vector<WriterCase> writers()
{
    return {
        {"ReplaceWithData",
         [](QLFileSystem& files, const juce::File& target) { return files.replaceWithData(target, "new bytes", 9); },
         [](const juce::File& target) { writeFileBytes(target, "old bytes"); }},
        {"CompartmentChange",
         [](QLFileSystem& files, const juce::File& target) {
             QLFilePacker packer(files);
             return packer.loadFile(target, 1) == QLRESULT_OK
                    && packer.insertMemoryBlock(kKey, 0, juce::MemoryBlock("new", 3)) == QLRESULT_OK;
         },
         [](const juce::File& target) { QLFilePacker().createFile(target, kMagic); }},
        {"CompartmentCreate",
         [](QLFileSystem& files, const juce::File& target) {
             QLFilePacker packer(files);
             return packer.createFile(target, kMagic) == QLRESULT_OK;
         },
         [](const juce::File& target) { writeFileBytes(target, "old bytes"); }},
        {"BankMetadata",
         [](QLFileSystem& files, const juce::File& target) {
             QLBankFile bank(files);
             return bank.loadFile(target, 1) == QLRESULT_OK && bank.setPatchMetadata(3, named("new"));
         },
         [](const juce::File& target) { QLBankFile().createFile(target); }},
        {"BankList",
         [](QLFileSystem& files, const juce::File& target) {
             QLBankFileManager manager(files);
             manager.setAutosavePath(target.getFullPathName());
             return manager.saveAll();
         },
         [](const juce::File& target) { writeFileBytes(target, ""); }},
    };
}

class QLTemporaryFileRace : public ::testing::TestWithParam<PlantCase>
{
protected:
    QLScratchFolder scratch;
    QLScratchFolder elsewhere;   // the victim lives outside the folder the writers use
    juce::File victim = elsewhere.file("victim");
};

TEST_P(QLTemporaryFileRace, NoWriterFollowsOrReusesWhatIsPlantedAtItsTemporaryName)
{
    for (const WriterCase& writer : writers())
    {
        SCOPED_TRACE(writer.name);
        writeFileBytes(victim, kVictimBytes);
        const juce::File target = scratch.file(writer.name);
        writer.prepare(target);
        const std::string before = fileBytes(target);

        QLAttackedFileSystem files(GetParam().plant, victim);
        const bool ok = writer.write(files, target);
        ASSERT_GT(files.planted, 0) << "the attacker never got a chance";

        EXPECT_EQ(fileBytes(victim), kVictimBytes) << "the planted link was written through";
        EXPECT_FALSE(juce::File(victim.getFullPathName() + "_absent").exists()) << "a file was made through a link";
        EXPECT_TRUE(isPlainFile(target)) << "the target was replaced by what was planted";
        if (ok)
            EXPECT_NE(fileBytes(target), before);
        else
            EXPECT_EQ(fileBytes(target), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Plants, QLTemporaryFileRace, ::testing::ValuesIn(kPlants),
                         [](const ::testing::TestParamInfo<PlantCase>& info) { return std::string(info.param.name); });

TEST(QLTemporaryFiles, EachWriteUsesANewNameAndLeavesNothingBehind)
{
    QLScratchFolder scratch;
    const juce::File target = scratch.file("settings");
    QLFileSystem& files = QLFileSystem::getDefault();
    juce::File first;
    juce::File second;
    {
        auto a = files.createTemporary(target, first);
        auto b = files.createTemporary(target, second);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(first, second);
        EXPECT_EQ(first.getParentDirectory(), scratch.folder());
        EXPECT_TRUE(first.getFileName().startsWith("settings_ql_tmp"));
    }
    files.deleteFile(first);
    files.deleteFile(second);
    ASSERT_TRUE(files.replaceWithData(target, "x", 1));
    EXPECT_EQ(scratch.fileNames(), std::vector<std::string>{"settings"});
}

/** A temporary file found beside the target: how long ago it was last written, whether a
    writer holds its lock, and whether the next writer may delete it. */
struct Leftover
{
    const char* name;
    std::int64_t ageSeconds;
    bool held;
    bool goes;
};

TEST(QLTemporaryFiles, OnlyProvablyStaleLeftoversGo)
{
    QLScratchFolder scratch;
    const juce::File target = scratch.file("bank");
    QLFileSystem& files = QLFileSystem::getDefault();
    ASSERT_TRUE(files.replaceWithData(target, "old", 3));

    const std::int64_t bound = QLFileSystem::kLeftoverAgeSeconds;
    const Leftover leftovers[] = {
        {"bank_ql_tmp", bound + 60, false, true},            // an older version's writer died
        {"bank_ql_tmp.0badf00d", bound + 60, false, true},   // a writer died
        // Another program's writer closed it (dropping its lock) and is about to rename it.
        {"bank_ql_tmp.00000001", 0, false, false},
        {"bank_ql_tmp.00000002", bound - 60, false, false},
        {"bank_ql_tmp.00000003", bound + 60, true, false},   // a writer still holds it
    };
    std::vector<int> holders;
    for (const Leftover& l : leftovers)
    {
        const juce::File file = scratch.file(l.name);
        writeFileBytes(file, "half");
        ASSERT_TRUE(file.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::seconds((double) l.ageSeconds)));
        if (l.held)
        {
            holders.push_back(::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(holders.back(), LOCK_EX | LOCK_NB), 0);
        }
    }
    // A live writer's own file, and a link of that name (not followed, never deleted).
    juce::File live;
    std::unique_ptr<juce::OutputStream> liveStream = files.createTemporary(target, live);
    ASSERT_NE(liveStream, nullptr);
    ASSERT_EQ(::symlink("/nowhere", scratch.file("bank_ql_tmp.link").getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE(files.replaceWithData(target, "new", 3));
    EXPECT_EQ(fileBytes(target), "new");
    for (const Leftover& l : leftovers)
        EXPECT_EQ(!scratch.file(l.name).exists(), l.goes) << l.name;
    EXPECT_TRUE(live.existsAsFile()) << "a live writer's file was deleted under it";
    EXPECT_TRUE(isLink(scratch.file("bank_ql_tmp.link")));
    liveStream.reset();
    files.deleteFile(live);
    for (const int fd : holders)
        ::close(fd);
}

//==== non-files where files belong ====

/** Runs read on a thread. A reader that opens the FIFO and waits for a writer is let go (the
    FIFO is opened for writing and closed, which ends its wait with an empty read) and the test
    fails: the message thread would have hung there. */
void expectNoWaitOn(const juce::File& fifo, const std::function<void()>& read)
{
    std::packaged_task<void()> task(read);
    std::future<void> done = task.get_future();
    std::thread reader(std::move(task));
    bool hung = false;
    while (done.wait_for(std::chrono::seconds(hung ? 0 : 5)) != std::future_status::ready)
    {
        hung = true;
        const int fd = ::open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    EXPECT_FALSE(hung) << "the reader waited on the FIFO";
}

void makeFifo(const juce::File& where)
{
    where.deleteRecursively();
    ASSERT_EQ(::mkfifo(where.getFullPathName().toRawUTF8(), 0600), 0);
}

class QLNonFiles : public ::testing::Test
{
protected:
    QLScratchFolder scratch;
    QLScriptedPrompter prompter;
    QLNonFiles() { prompter.answerAlways(false); }
};

TEST_F(QLNonFiles, ReadersRefuseAFifoWithoutWaiting)
{
    const juce::File fifo = scratch.file("fifo");
    makeFifo(fifo);
    EXPECT_EQ(QLFileSystem::getDefault().openInput(fifo), nullptr);
    EXPECT_EQ(QLFileSystem::getDefault().openInput(scratch.folder()), nullptr);
    EXPECT_EQ(QLFileSystem::getDefault().openInput(juce::File("/dev/null")), nullptr);

    struct ReaderCase
    {
        const char* name;
        std::function<void()> read;
    };
    const std::vector<ReaderCase> readers{
        {"CompartmentFile", [&] { EXPECT_NE(QLFilePacker().loadFile(fifo, 1), QLRESULT_OK); }},
        {"BankFile", [&] { EXPECT_NE(QLBankFile().loadFile(fifo, 1), QLRESULT_OK); }},
        {"BankList",
         [&] {
             QLBankFileManager manager;
             manager.setAutosavePath(fifo.getFullPathName());
             manager.loadAll();
             EXPECT_EQ(manager.getFileCount(), 0);
         }},
    };
    for (const ReaderCase& c : readers)
    {
        SCOPED_TRACE(c.name);
        expectNoWaitOn(fifo, c.read);
    }
}

TEST_F(QLNonFiles, AListedBankOrSelectionThatBecameAFifoIsNotWaitedOn)
{
    const juce::File list = scratch.file("list.ql_bankmgr");
    const juce::File bankPath = scratch.file("one.ql_bnbank");
    {
        QLBankFileManager manager;
        manager.setAutosavePath(list.getFullPathName());
        ASSERT_TRUE(manager.loadAll());
        ASSERT_EQ(manager.createNewBankFile(bankPath), 1);
        ASSERT_TRUE(manager.insertFile(0, bankPath));
        ASSERT_EQ(manager.getFileCount(), 1);
    }
    makeFifo(bankPath);
    expectNoWaitOn(bankPath, [&] {
        QLBankFileManager manager;
        manager.setAutosavePath(list.getFullPathName());
        manager.loadAll();
        EXPECT_TRUE(manager.getFileCount() == 0 || manager.getBankMissing(0));
    });

    const juce::File selection = list.getSiblingFile(QLBankFileManager::kSelectionFileName);
    makeFifo(selection);
    expectNoWaitOn(selection, [&] {
        QLBankFileManager manager;
        manager.setAutosavePath(list.getFullPathName());
        int bank = 0;
        int slot = 0;
        EXPECT_NE(manager.getGlobalPatchSelected(&bank, &slot), QLRESULT_OK);
        EXPECT_EQ(bank, -1);
    });
}

TEST_F(QLNonFiles, ASettingsFileThatIsAFifoIsNeitherWaitedOnNorReplaced)
{
    const juce::File config = scratch.file("config");
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    QLAppPersistentProps props("Lumivane", "Lumivane");
    const juce::File settings = props.getSettingsFile();
    ASSERT_TRUE(settings.getParentDirectory().createDirectory());
    makeFifo(settings);
    expectNoWaitOn(settings, [&] {
        EXPECT_EQ(props.getStringForKey("k"), "");
        EXPECT_FALSE(props.setKeyString("k", "v"));
    });
    if (previous != nullptr)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

}   // namespace untrusted_files_test
}   // namespace quorlane
