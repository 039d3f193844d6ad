/*
 * Checks a batch's planned outputs before any photo is written, returning the first problem as one
 * line, or an empty string if there is none. checkOutputs compares files by device and inode,
 * which catches another path or link to an input. It also compares weakly canonical paths, which
 * catches two plans naming one output even before that file exists. checkTargetSizes reads each
 * input to test whether the target size can be made from it.
 */
#include "output_checks.h"

#include <filesystem>
#include <map>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "atomic_write.h"
#include "image_file.h"

namespace fs = std::filesystem;

namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

bool identify(const std::string& path, FileIdentity& identity)
{
    // Fails when nothing exists at the path yet, the usual case for an output.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    identity = {status.st_dev, status.st_ino};
    return true;
}

// What stands in the way of writing `output`, or an empty string.
std::string outputProblem(const fs::path& output, bool replaceWriteProtected)
{
    std::error_code error;
    // Errors are ignored here: a missing path is not a folder, and the checks below report on the
    // folder itself.
    if (fs::is_directory(fs::status(output, error)))
        return "It is a folder";
    WriteTarget target;
    const std::string problem = findWriteTarget(output.string(), target);
    if (!problem.empty())
        return problem;
    if (!fs::is_directory(target.folder, error))
        return "The folder \"" + target.folder + "\" does not exist";
    if (::access(target.folder.c_str(), W_OK) != 0)
        return "The folder \"" + target.folder + "\" is not writable";
    // Write protection is a problem only when the caller did not ask to replace such files.
    if (target.writeProtected && !replaceWriteProtected)
        return "It is write-protected";
    return imageFormatProblem(output.string());
}

} // namespace

std::string checkOutputs(const std::vector<OutputPlan>& plans, bool replaceWriteProtected)
{
    // Inputs that cannot be stat'ed are left out, so only existing files are guarded.
    std::map<FileIdentity, const std::string*> inputs;
    for (const OutputPlan& plan : plans) {
        FileIdentity identity;
        if (identify(plan.input, identity))
            inputs.emplace(identity, &plan.input);
    }

    std::map<fs::path, const std::string*> claimed; // output -> the input written there
    for (const OutputPlan& plan : plans) {
        const std::string problem = outputProblem(plan.output, replaceWriteProtected);
        if (!problem.empty())
            return plan.output + ": " + problem;
        FileIdentity identity;
        if (identify(plan.output, identity) && inputs.count(identity))
            return plan.output + ": It would replace the input file " + *inputs[identity];
        std::error_code error;
        const fs::path key = fs::weakly_canonical(plan.output, error);
        // When canonicalizing fails, the output is keyed by its path as written.
        const auto [earlier, isNew] = claimed.emplace(error ? fs::path(plan.output) : key, &plan.input);
        if (!isNew)
            return *earlier->second + " and " + plan.input + " would both be written to " + plan.output;
    }
    return {};
}

std::string checkTargetSizes(const std::vector<OutputPlan>& plans, const EnlargementSettings& settings)
{
    if (!hasTargetSize(settings))
        return {};
    for (const OutputPlan& plan : plans) {
        // The image is read to learn its size. An input that reads empty gets no parameters here
        // and so adds no problem.
        const ImageReading reading = readImageFile(plan.input, {.availableMemory = settings.limits.memoryBytes});
        std::string problem;
        if (!reading.image.empty())
            parametersFor(settings, reading.image.pixels.size(), problem);
        if (!problem.empty())
            return plan.input + ": " + problem;
    }
    return {};
}

std::string batchOutputPath(const std::string& input, const std::string& folder, const std::string& format)
{
    fs::path name = fs::path(input).filename();
    // An explicit format sets the extension. Otherwise, only a name that imageFormatProblem
    // objects to gets kDefaultBatchFormat, and the result is placed in folder.
    if (!format.empty())
        name.replace_extension(format);
    else if (!imageFormatProblem(name.string()).empty())
        name.replace_extension(kDefaultBatchFormat);
    return (fs::path(folder) / name).string();
}
