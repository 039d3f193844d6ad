// Writing a file so that it is whole or not there: permissions, symbolic
// links, long names and failures, with both kinds of temporary file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "atomic_write.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

const std::vector<unsigned char> kContent = {'n', 'e', 'w'};

std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AtomicWriteTest : public testing::TestWithParam<TemporaryFile> {
protected:
    void SetUp() override
    {
        temporary = std::make_unique<TempFolder>(std::string("atomic-") +
                                                 testing::UnitTest::GetInstance()->current_test_info()->name());
        folder = temporary->path();
    }
    void TearDown() override { temporary.reset(); }

    std::string write(const fs::path& path, const std::vector<unsigned char>& bytes = kContent) const
    {
        return writeFileAtomically(path.string(), bytes, {.temporary = GetParam()});
    }
    // Every entry of the folder, hidden ones included.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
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
    return status.st_mode & 07777;
}

} // namespace

TEST_P(AtomicWriteTest, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode)
{
    const mode_t umask = ::umask(0);
    ::umask(umask);
    ASSERT_EQ(write(folder / "new.png"), "");
    EXPECT_EQ(modeOf(folder / "new.png"), 0666 & ~umask);

    for (const mode_t mode : {0600, 0640, 0755}) {
        const fs::path existing = folder / "existing.png";
        std::ofstream(existing) << "old";
        ::chmod(existing.c_str(), mode);
        ASSERT_EQ(write(existing), "");
        EXPECT_EQ(contentsOf(existing), "new");
        EXPECT_EQ(modeOf(existing), mode);
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"existing.png", "new.png"}));
}

TEST_P(AtomicWriteTest, WritesThroughSymbolicLinks)
{
    fs::create_directories(folder / "real");
    std::ofstream(folder / "real" / "photo.png") << "old";
    fs::create_symlink("real/photo.png", folder / "link.png"); // relative to the link's folder
    fs::create_symlink(folder / "link.png", folder / "chain.png");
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
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = original;
    limited.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const std::string newFailure = write(folder / "new.png", large);
    const std::string replaceFailure = write(folder / "existing.png", large);
    ::setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(newFailure, "The file is too large");
    EXPECT_EQ(replaceFailure, "The file is too large");
    EXPECT_NE(write(folder / "folder.png"), "");
    EXPECT_NE(write(folder / "missing" / "new.png"), "");
    EXPECT_EQ(contentsOf(folder / "existing.png"), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"existing.png", "folder.png"}));
}

INSTANTIATE_TEST_SUITE_P(BothTemporaries, AtomicWriteTest,
                         testing::Values(TemporaryFile::Unnamed, TemporaryFile::Named),
                         [](const testing::TestParamInfo<TemporaryFile>& info) {
                             return info.param == TemporaryFile::Unnamed ? "Unnamed" : "Named";
                         });
