/*
 * Carries one photo through read, fit, enlarge and write, each step returning a PhotoProblem that
 * names the input or the output, or nothing. read fills m_photo and first m_parameters, fit
 * refines m_parameters from m_fit, enlarge fills m_result, and write sends m_result with the
 * photo's metadata to disk. read must come before the other steps, and write comes last, since it
 * releases the photo's pixels.
 */
#include "photo_job.h"

#include <filesystem>
#include <utility>

#include "atomic_write.h"
#include "available_memory.h"
#include "image_format.h"
#include "result_size.h"
#include "run_forecast.h"
#include "run_memory.h"
#include "upsampling_job.h"

namespace {

const char* const kInterrupted = "interrupted; no output written";

} // namespace

// The output's extension picks the format whose write cost per pixel byte is counted in the run's
// memory check.
PhotoJob::PhotoJob(std::string input, std::string output, const EnlargementSettings& settings)
    : m_input(std::move(input)), m_output(std::move(output)), m_settings(settings),
      m_parameters(settings.parameters)
{
    // The run's memory counts the write of its result in the output's format.
    m_settings.limits.writeBytesPerResultByte =
        traitsOf(imageFormatForExtension(std::filesystem::path(m_output).extension().string())).writeBytesPerPixelByte;
}

std::optional<PhotoProblem> PhotoJob::read()
{
    const RunLimits& limits = m_settings.limits;
    // The memory limit set in the settings, else the memory available at this moment.
    const std::uint64_t budget = limits.memoryBytes.value_or(availableMemoryBytes());
    // Called by readImageFile with the header's size before decoding: a target-size problem from
    // parametersFor is returned as it is, else checkRunFits decides whether the run fits the
    // budget.
    const auto runFits = [&](cv::Size size) {
        std::string problem;
        const RunParameters parameters = parametersFor(m_settings, size, problem);
        return problem.empty() ? checkRunFits(size, parameters, budget, limits) : problem;
    };
    ImageReading reading = readImageFile(m_input, {.availableMemory = limits.memoryBytes, .sizeCheck = runFits});
    // An empty image means the read failed, and reading.error says why.
    if (reading.image.empty())
        return PhotoProblem{m_input, reading.error};
    m_photo = std::move(reading.image);
    m_readWarning = reading.warning;
    std::string problem;
    // The parameters are worked out again from the decoded size, since the lambda's were only used
    // for the check.
    m_parameters = parametersFor(m_settings, m_photo.pixels.size(), problem);
    if (!problem.empty()) // the file changed since its size was checked
        return PhotoProblem{m_input, problem};
    // The result's size, the input's size times the zoom factor, must fit the output's format, so
    // the problem names the output.
    problem = imageSizeProblem(m_output, upsampledSize(m_photo.pixels.size(), m_parameters.zoomFactor));
    if (!problem.empty())
        return PhotoProblem{m_output, problem};
    return std::nullopt;
}

std::optional<PhotoProblem> PhotoJob::fit(std::atomic<float>* progress, const CancelFlag* cancel)
{
    if (!m_settings.fitParameters)
        return std::nullopt;
    // With every value given no fit runs, and m_fit is checked and merged as it stands.
    if (needsFit())
        m_fit = fitParameters(m_photo.pixels, m_parameters.zoomFactor, progress, cancel,
                              heldParameters(m_parameters, m_settings.given), m_settings.fitGoal);
    if (m_fit.cancelled)
        return PhotoProblem{m_input, kInterrupted};
    if (!m_fit.error.empty())
        return PhotoProblem{m_input, m_fit.error};
    m_parameters = withFittedValues(m_parameters, m_settings.given, m_fit);
    return std::nullopt;
}

std::string PhotoJob::fittedValues() const
{
    return describeFittedValues(m_parameters, m_settings.given, m_fit);
}

std::string PhotoJob::fitChoice() const
{
    return describeFitChoice(m_fit, m_parameters, m_photo.pixels.size(), m_photo.pixels.type(), m_settings.limits);
}

std::optional<PhotoProblem> PhotoJob::enlarge(JobProgress* progress, const CancelFlag* cancel)
{
    JobOutcome outcome = upsampleImage(m_photo.pixels, m_parameters, progress, cancel, m_settings.limits);
    if (outcome.cancelled)
        return PhotoProblem{m_input, kInterrupted};
    if (!outcome.error.empty())
        return PhotoProblem{m_input, outcome.error};
    m_result = std::move(outcome.result);
    m_runningTime = outcome.runningTime;
    return std::nullopt;
}

ProgressWork PhotoJob::enlargementWork() const
{
    const RunLimits& limits = m_settings.limits;
    const RunPlan plan = planRun(m_photo.pixels.size(), m_photo.pixels.type(), m_parameters, limits,
                                 limits.memoryBytes.value_or(availableMemoryBytes()));
    return forecastRun(plan, m_parameters).progressWork();
}

std::optional<PhotoProblem> PhotoJob::write(std::string& warning, const CancelFlag* cancel)
{
    warning.clear();
    // Enlarge cannot run again after this line, but the metadata is kept for the write.
    m_photo.pixels.release();
    const std::string error =
        writeImageFile(m_output, {m_result, m_photo.metadata}, m_settings.writeOptions, &warning, cancel);
    // Only the cancel error with the flag set counts as interrupted; any other error is reported
    // against the output.
    if (isCancelled(cancel) && error == kWriteCancelled)
        return PhotoProblem{m_output, kInterrupted};
    if (!error.empty())
        return PhotoProblem{m_output, error};
    return std::nullopt;
}
