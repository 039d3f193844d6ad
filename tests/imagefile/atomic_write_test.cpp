// Writing a file so that it is whole or not there: permissions, symbolic
// links, long names and failures, with both kinds of temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "atomic_write.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The bytes every write stores by default; the checks read them back as "new", distinct from the
// "old" left in existing files.
const std::vector<unsigned char> kContent = {'n', 'e', 'w'};

// Reads the whole file as raw bytes; a missing or unreadable file gives an empty string.
std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test runs once per TemporaryFile kind and gets a fresh folder named after the test, so
// tests never see each other's files.
class AtomicWriteTest : public testing::TestWithParam<TemporaryFile> {
protected:
    void SetUp() override
    {
        temporary = std::make_unique<TempFolder>(std::string("atomic-") +
                                                 testing::UnitTest::GetInstance()->current_test_info()->name());
        folder = temporary->path();
    }
    void TearDown() override { temporary.reset(); }

    std::string write(const fs::path& path, const std::vector<unsigned char>& bytes = kContent,
                      AtomicWriteOptions options = {}) const
    {
        // The parameter overrides whatever the caller passed, so every write in a test uses the
        // same temporary kind; the returned string is the error, empty on success.
        options.temporary = GetParam();
        return writeFileAtomically(path.string(), bytes, options);
    }
    // Every entry of the folder, hidden ones included.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Sorted so the comparisons do not depend on directory order.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<TempFolder> temporary;
    fs::path folder;
};

mode_t modeOf(const fs::path& path)
{
    struct stat status = {};
    ::stat(path.c_str(), &status);
    // Only the permission bits, set-id and sticky included, so file-type bits do not spoil
    // comparisons; if stat fails the zeroed struct gives 0.
    return status.st_mode & 07777;
}

} // namespace

TEST_P(AtomicWriteTest, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode)
{
    // The umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t umask = ::umask(0);
    ::umask(umask);
    ASSERT_EQ(write(folder / "new.png"), "");
    // A fresh file gets 0666 less the umask, e.g. umask 022 gives 0644, not the temporary's own
    // mode.
    EXPECT_EQ(modeOf(folder / "new.png"), 0666 & ~umask);

    for (const mode_t mode : {0600, 0640, 0755}) {
        const fs::path existing = folder / "existing.png";
        // The temporary stream writes "old" and closes when destroyed, before chmod runs.
        std::ofstream(existing) << "old";
        ::chmod(existing.c_str(), mode);
        ASSERT_EQ(write(existing), "");
        EXPECT_EQ(contentsOf(existing), "new");
        EXPECT_EQ(modeOf(existing), mode);
    }
    // Neither write left a temporary behind.
    EXPECT_EQ(entries(), (std::vector<std::string>{"existing.png", "new.png"}));
}

TEST_P(AtomicWriteTest, WritesThroughSymbolicLinks)
{
    fs::create_directories(folder / "real");
    std::ofstream(folder / "real" / "photo.png") << "old";
    fs::create_symlink("real/photo.png", folder / "link.png"); // relative to the link's folder
    // An absolute link to a link: the write has to follow both and keep both as links.
    fs::create_symlink(folder / "link.png", folder / "chain.png");
    // Its target does not exist yet; writing through it must create the target and leave the link
    // in place.
    fs::create_symlink("real/not-yet.png", folder / "dangling.png");

    ASSERT_EQ(write(folder / "chain.png"), "");
    EXPECT_TRUE(fs::is_symlink(folder / "link.png"));
    EXPECT_TRUE(fs::is_symlink(folder / "chain.png"));
    EXPECT_EQ(contentsOf(folder / "real" / "photo.png"), "new");

    ASSERT_EQ(write(folder / "dangling.png"), "");
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.png"));
    EXPECT_EQ(contentsOf(folder / "real" / "not-yet.png"), "new");
}

TEST_P(AtomicWriteTest, NamesUpToTheFileSystemLimitWork)
{
    const std::string longest = std::string(251, 'n') + ".png"; // 255 bytes
    ASSERT_EQ(write(folder / longest), "");
    ASSERT_EQ(write(folder / longest), ""); // and replace
    EXPECT_EQ(contentsOf(folder / longest), "new");

    // One byte more, 256, fails and must leave nothing behind, not even a temporary.
    EXPECT_NE(write(folder / ("n" + longest)), "");
    EXPECT_EQ(entries(), std::vector<std::string>{longest});
}

TEST_P(AtomicWriteTest, AFailedWriteLeavesNothingAndKeepsTheOldFile)
{
    std::ofstream(folder / "existing.png") << "old";
    fs::create_directories(folder / "folder.png");

    // A file size limit makes the write itself fail halfway, as a full disk would.
    const std::vector<unsigned char> large(1 << 20, 'x');
    rlimit original = {};
    ::getrlimit(RLIMIT_FSIZE, &original);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignored, the write
    // instead fails with EFBIG and the writer can report it.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = original;
    // 4096 bytes, far under the 1 MiB written, so the write fails partway.
    limited.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const std::string newFailure = write(folder / "new.png", large);
    const std::string replaceFailure = write(folder / "existing.png", large);
    ::setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(newFailure, "The file is too large");
    EXPECT_EQ(replaceFailure, "The file is too large");
    // A folder in the way and a missing parent folder must both fail without creating anything.
    EXPECT_NE(write(folder / "folder.png"), "");
    EXPECT_NE(write(folder / "missing" / "new.png"), "");
    EXPECT_EQ(contentsOf(folder / "existing.png"), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"existing.png", "folder.png"}));
}

// A file without write permission is refused, as the shell refuses
// `echo > file`, unless the write is asked to replace it; then it keeps its mode.
TEST_P(AtomicWriteTest, WriteProtectedFilesAreReplacedOnlyWhenAsked)
{
    std::ofstream(folder / "protected.png") << "old";
    // owner_read | group_read is 0440, checked again after the replacement.
    fs::permissions(folder / "protected.png", fs::perms::owner_read | fs::perms::group_read);
    WriteTarget target;
    EXPECT_EQ(findWriteTarget((folder / "protected.png").string(), target), "");
    EXPECT_TRUE(target.writeProtected);

    EXPECT_EQ(write(folder / "protected.png"), "The file is write-protected");
    EXPECT_EQ(contentsOf(folder / "protected.png"), "old");
    EXPECT_EQ(write(folder / "protected.png", kContent, {.replaceWriteProtected = true}), "");
    EXPECT_EQ(contentsOf(folder / "protected.png"), "new");
    EXPECT_EQ(modeOf(folder / "protected.png"), 0440u);
    EXPECT_EQ(entries(), std::vector<std::string>{"protected.png"});
}

// Asked to stop, the write stops before the file is put in place: nothing changes.
TEST_P(AtomicWriteTest, ACancelledWriteChangesNothing)
{
    std::ofstream(folder / "existing.png") << "old";
    // Set before the call, so the write must notice it before putting either file in place.
    const std::atomic<bool> cancel{true};
    for (const char* name : {"existing.png", "new.png"})
        EXPECT_EQ(write(folder / name, kContent, {.cancel = &cancel}), kWriteCancelled) << name;
    EXPECT_EQ(contentsOf(folder / "existing.png"), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"existing.png"});
}

// A process killed between naming its temporary and renaming it leaves a
// ".zentavo-PID-XXXXXX"; the next write into the folder removes it, and only
// it: a live process's temporary and files merely named alike stay.
TEST_P(AtomicWriteTest, TemporariesOfDeadProcessesAreRemovedByTheNextWrite)
{
    // The child exits at once; once reaped, its id names no process unless reused.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0); // its id now names no process
    // Kept: this live process's own temporary, a name without the pid-and-suffix shape, and one
    // for pid 1, a running process.
    const std::vector<std::string> kept = {".zentavo-" + std::to_string(::getpid()) + "-abc123", ".zentavo-notes",
                                           ".zentavo-1-abc"};
    for (const std::string& name : kept)
        std::ofstream(folder / name) << "kept";
    std::ofstream(folder / (".zentavo-" + std::to_string(child) + "-x0y1z2")) << "left by a killed write";

    ASSERT_EQ(write(folder / "out.png"), "");
    std::vector<std::string> expected = kept;
    expected.push_back("out.png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
}

// Runs every test with both temporary kinds, naming the instances Unnamed and Named instead of 0
// and 1.
INSTANTIATE_TEST_SUITE_P(BothTemporaries, AtomicWriteTest,
                         testing::Values(TemporaryFile::Unnamed, TemporaryFile::Named),
                         [](const testing::TestParamInfo<TemporaryFile>& info) {
                             return info.param == TemporaryFile::Unnamed ? "Unnamed" : "Named";
                         });
