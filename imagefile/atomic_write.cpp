#include "atomic_write.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <filesystem>
#include <random>
#include <regex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kMaxSymlinkHops = 40; // as the kernel allows
constexpr int kNameAttempts = 100;

// The file the bytes are for, after following symbolic links.
struct Target {
    fs::path path;
    fs::path folder;
    bool exists = false;
    struct stat status = {};
};

const char* const kTemporaryPrefix = ".zentavo-";

std::string reasonFor(int code)
{
    switch (code) {
    case ENOSPC:
        return "The disk is full";
    case EDQUOT:
        return "The disk quota is exceeded";
    case EACCES:
    case EPERM:
        return "The folder is not writable";
    case EROFS:
        return "The file system is read-only";
    case ENAMETOOLONG:
        return "The file name is too long";
    case EFBIG:
        return "The file is too large";
    default:
        return "The file could not be written: " + std::error_code(code, std::generic_category()).message();
    }
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // Closes now, so that a failing close is seen; returns 0 or an errno value.
    int close()
    {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// The longest file name the folder's file system takes.
std::size_t longestName(const fs::path& folder)
{
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

std::string resolveTarget(const std::string& path, Target& target)
{
    fs::path resolved(path);
    for (int hop = 0;; ++hop) {
        if (resolved.native().size() >= PATH_MAX)
            return "The file name is too long: the path has " + std::to_string(resolved.native().size()) +
                   " bytes; at most " + std::to_string(PATH_MAX - 1);
        if (::lstat(resolved.c_str(), &target.status) != 0) {
            if (errno != ENOENT)
                return reasonFor(errno);
            break;
        }
        if (!S_ISLNK(target.status.st_mode)) {
            target.exists = true;
            break;
        }
        if (hop == kMaxSymlinkHops)
            return "There are too many levels of symbolic links";
        std::error_code error;
        const fs::path link = fs::read_symlink(resolved, error);
        if (error)
            return reasonFor(error.value());
        resolved = link.is_absolute() ? link : resolved.parent_path() / link;
    }
    if (target.exists && S_ISDIR(target.status.st_mode))
        return "A folder of that name exists";
    if (target.exists && !S_ISREG(target.status.st_mode))
        return "It is not a regular file";
    target.path = resolved;
    target.folder = resolved.has_parent_path() ? resolved.parent_path() : fs::path(".");
    const std::size_t name = resolved.filename().native().size();
    if (name > longestName(target.folder))
        return "The file name is too long: " + std::to_string(name) + " bytes; at most " +
               std::to_string(longestName(target.folder));
    return {};
}

bool isWriteProtected(const Target& target)
{
    return target.exists && ((target.status.st_mode & 0222) == 0 || ::access(target.path.c_str(), W_OK) != 0);
}

// A short hidden name in the target's folder, so that long target names still
// fit: the prefix, this process's id and six random characters.
fs::path temporaryName(const Target& target)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name = kTemporaryPrefix + std::to_string(::getpid()) + "-";
    for (int i = 0; i < 6; ++i)
        name += kLetters[random() % (sizeof kLetters - 1)];
    return target.folder / name;
}

// Removes the temporaries of writes whose process is gone (killed between
// naming its temporary and renaming it into place): files of this user in
// the folder named as temporaryName names them, whose process no longer runs.
void removeAbandonedTemporaries(const fs::path& folder)
{
    static const std::regex kName(R"(\.zentavo-([0-9]{1,9})-[a-z0-9]{6})");
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::smatch match;
        if (name.rfind(kTemporaryPrefix, 0) != 0 || !std::regex_match(name, match, kName))
            continue;
        struct stat status = {};
        const pid_t owner = static_cast<pid_t>(std::stol(match[1].str()));
        if (::lstat(entry->path().c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
            owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH)
            ::unlink(entry->path().c_str());
    }
}

bool cancelled(const AtomicWriteOptions& options)
{
    return options.cancel && options.cancel->load(std::memory_order_relaxed);
}

// Writes the bytes, gives the file the replaced file's owner and mode, and
// flushes it to the disk. Returns 0 or an errno value.
int fillFile(int fd, const Bytes& bytes, const Target& target)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno != EINTR)
            return errno;
        done += written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    if (target.exists) {
        // Only a privileged process may give the file away; others keep it as theirs.
        [[maybe_unused]] const int owned = ::fchown(fd, target.status.st_uid, target.status.st_gid);
        if (::fchmod(fd, target.status.st_mode & 07777) != 0)
            return errno;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Makes the new directory entry durable too.
void syncFolder(const Target& target)
{
    const FileDescriptor folder(::open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
}

std::string writeThroughNamedFile(const Target& target, const Bytes& bytes, const AtomicWriteOptions& options)
{
    fs::path name;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kNameAttempts; ++attempt) {
        name = temporaryName(target);
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return reasonFor(errno);
    }
    if (fd < 0)
        return reasonFor(EEXIST);
    FileDescriptor file(fd);
    int failure = fillFile(file.get(), bytes, target);
    if (failure == 0)
        failure = file.close();
    if (failure == 0 && cancelled(options)) {
        ::unlink(name.c_str());
        return kWriteCancelled;
    }
    if (failure == 0 && ::rename(name.c_str(), target.path.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(name.c_str());
        return reasonFor(failure);
    }
    syncFolder(target);
    return {};
}

// Links a complete unnamed file into place. A new name is linked directly; an
// existing file is replaced by renaming a short-lived link over it, since no
// call links over an existing name. Returns 0 or an errno value.
int linkIntoPlace(int fd, const Target& target)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (!target.exists) {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.path.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST) // a file of that name may have appeared meanwhile
            return errno;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const fs::path name = temporaryName(target);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        if (::rename(name.c_str(), target.path.c_str()) != 0) {
            const int failure = errno;
            ::unlink(name.c_str());
            return failure;
        }
        return 0;
    }
    return EEXIST;
}

std::string writeThroughUnnamedFile(const Target& target, const Bytes& bytes, const AtomicWriteOptions& options)
{
    FileDescriptor file(::open(target.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        // Kernels and file systems without unnamed files answer with one of these.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return writeThroughNamedFile(target, bytes, options);
        return reasonFor(errno);
    }
    int failure = fillFile(file.get(), bytes, target);
    if (failure == 0 && cancelled(options))
        return kWriteCancelled; // closing the unnamed file discards it
    if (failure == 0)
        failure = linkIntoPlace(file.get(), target);
    if (failure != 0)
        return reasonFor(failure); // closing the unnamed file discards it
    syncFolder(target);
    return {};
}

} // namespace

std::string findWriteTarget(const std::string& path, WriteTarget& target)
{
    Target resolved;
    const std::string problem = resolveTarget(path, resolved);
    target.folder = resolved.folder.string();
    target.writeProtected = isWriteProtected(resolved);
    return problem;
}

std::string writeFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes,
                                const AtomicWriteOptions& options)
{
    Target target;
    const std::string problem = resolveTarget(path, target);
    if (!problem.empty())
        return problem;
    if (isWriteProtected(target) && !options.replaceWriteProtected)
        return "The file is write-protected";
    removeAbandonedTemporaries(target.folder);
    return options.temporary == TemporaryFile::Unnamed ? writeThroughUnnamedFile(target, bytes, options)
                                                       : writeThroughNamedFile(target, bytes, options);
}
