#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "cancellation.h"
#include "enlargement_settings.h"
#include "image_file.h"
#include "job_progress.h"
#include "parameter_fit.h"
#include "time_left.h"

// Why a photo was not enlarged: the file concerned (the input, or the output)
// and one line for the user.
struct PhotoProblem {
    std::string file;
    std::string reason;
};

// One photo of a batch, from its file to its result's file, a step at a time:
// read, fit (when the settings ask for it), enlarge, write. Each step returns
// the problem that stops the photo, or none; a caller shows each step's
// progress and stops between them. The pixels and the metadata written come
// from one read of the file.
class PhotoJob {
public:
    PhotoJob(std::string input, std::string output, const EnlargementSettings& settings);

    // Reads the photo upright. Its size is checked from the header first, so
    // that a photo whose run would not fit the memory is never decoded; a
    // target size that this photo cannot make, and a result larger than the
    // output's format holds, are refused before any work.
    std::optional<PhotoProblem> read();
    // Damaged metadata left out by read(); the photo is still enlarged.
    const std::string& readWarning() const { return m_readWarning; }

    bool needsFit() const { return m_settings.fitParameters && !m_settings.given.all(); }
    // Fits the values not given to the photo (see fitParameters), writing 0 to
    // 100 to `progress`. Does nothing unless the settings ask for a fit.
    std::optional<PhotoProblem> fit(std::atomic<float>* progress, const CancelFlag* cancel);
    // The values the run uses and where each came from (see describeFittedValues).
    std::string fittedValues() const;
    // What the fit promises for them and why it chose them (see describeFitChoice).
    std::string fitChoice() const;

    std::optional<PhotoProblem> enlarge(JobProgress* progress, const CancelFlag* cancel);
    // How enlarge's progress maps to its work, from the plan of its passes and
    // tiles: what the time it has left is estimated from. After read and fit.
    ProgressWork enlargementWork() const;
    float runningTime() const { return m_runningTime; }

    // Writes the result atomically, having let go of the photo's pixels so
    // that the write has their memory. `warning` says what the format could
    // not take. Once `cancel` is set, up to the moment the file is put in
    // place, nothing is written and the photo is reported interrupted.
    std::optional<PhotoProblem> write(std::string& warning, const CancelFlag* cancel = nullptr);

    const std::string& input() const { return m_input; }
    const std::string& output() const { return m_output; }
    const RunParameters& parameters() const { return m_parameters; }

private:
    std::string m_input;
    std::string m_output;
    EnlargementSettings m_settings;
    Image m_photo;
    std::string m_readWarning;
    RunParameters m_parameters;
    FitOutcome m_fit;
    cv::Mat m_result;
    float m_runningTime = 0.0f;
};
