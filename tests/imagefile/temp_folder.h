#pragma once

#include <algorithm>
#include <filesystem>
#include <string>

#include <unistd.h>

// An empty folder of its own for one test, removed with the object. The name
// holds the test's name and the process id, so that tests run in parallel,
// by ctest or by several checkouts on one machine, never share a folder.
class TempFolder {
public:
    explicit TempFolder(const std::string& name) : path_(folderFor(name))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    static std::filesystem::path folderFor(std::string name)
    {
        std::replace(name.begin(), name.end(), '/', '-'); // a parameterised test's name holds a "/"
        return std::filesystem::temp_directory_path() /
               ("zentavo-" + name + "-" + std::to_string(static_cast<long>(::getpid())));
    }

    std::filesystem::path path_;
};
