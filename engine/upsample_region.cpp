#include "upsample_region.h"

#include <chrono>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "available_memory.h"
#include "part_resize.h"
#include "run_memory.h"
#include "upsample_pass.h"

namespace {

// The rows and columns of an image a pass needs, or makes.
struct Area {
    Ranges rows;
    Ranges cols;
};

Area wholeArea(cv::Size size)
{
    return {{cv::Range(0, size.height)}, {cv::Range(0, size.width)}};
}

bool intersects(const Ranges& ranges, cv::Range range)
{
    for (const cv::Range& r : ranges)
        if (r.start < range.end && range.start < r.end)
            return true;
    return false;
}

// The tiles along a side whose kept part, enlarged z times, meets `enlarged`.
std::vector<int> tilesMeeting(const AxisTiling& side, int z, const Ranges& enlarged)
{
    std::vector<int> tiles;
    for (int i = 0; i < side.count(); ++i)
        if (intersects(enlarged, cv::Range(side.keepBegin(i) * z, side.keepEnds[static_cast<std::size_t>(i)] * z)))
            tiles.push_back(i);
    return tiles;
}

// What a tiled pass reads and writes for the `needed` part of its output.
struct PassArea {
    std::vector<int> rowTiles, colTiles; // the tiles that make it
    Area enlarged;                       // what they keep of the enlarged colour
    Area input;                          // what they and the alpha read
};

PassArea passArea(const PassPlan& pass, const Area& needed, bool alpha)
{
    const int z = pass.integerZoom;
    const cv::Size enlargedSize(pass.input.width * z, pass.input.height * z);
    const bool shrunk = pass.output != enlargedSize;
    Area fromEnlarged = needed;
    if (shrunk)
        fromEnlarged = {resizeSourceRanges(enlargedSize.height, pass.output.height, needed.rows, cv::INTER_LINEAR),
                        resizeSourceRanges(enlargedSize.width, pass.output.width, needed.cols, cv::INTER_LINEAR)};
    const TileGrid& grid = pass.tiling.grid;
    PassArea area;
    area.rowTiles = tilesMeeting(grid.rows, z, fromEnlarged.rows);
    area.colTiles = tilesMeeting(grid.cols, z, fromEnlarged.cols);
    const auto side = [z](const AxisTiling& axis, const std::vector<int>& tiles, Ranges& kept, Ranges& read) {
        for (const int i : tiles) {
            kept.emplace_back(axis.keepBegin(i) * z, axis.keepEnds[static_cast<std::size_t>(i)] * z);
            for (const cv::Range& piece : axis.pieces(i))
                read.push_back(piece);
        }
    };
    side(grid.rows, area.rowTiles, area.enlarged.rows, area.input.rows);
    side(grid.cols, area.colTiles, area.enlarged.cols, area.input.cols);
    const auto add = [](Ranges& to, const Ranges& more) { to.insert(to.end(), more.begin(), more.end()); };
    // The chroma is resized bicubically from the input's, for what the tiles keep.
    add(area.input.rows,
        resizeSourceRanges(pass.input.height, enlargedSize.height, mergeRanges(area.enlarged.rows), cv::INTER_CUBIC));
    add(area.input.cols,
        resizeSourceRanges(pass.input.width, enlargedSize.width, mergeRanges(area.enlarged.cols), cv::INTER_CUBIC));
    if (alpha) { // resized bicubically from the input's alpha
        add(area.input.rows, resizeSourceRanges(pass.input.height, pass.output.height, needed.rows, cv::INTER_CUBIC));
        add(area.input.cols, resizeSourceRanges(pass.input.width, pass.output.width, needed.cols, cv::INTER_CUBIC));
    }
    area.enlarged = {mergeRanges(area.enlarged.rows), mergeRanges(area.enlarged.cols)};
    area.input = {mergeRanges(area.input.rows), mergeRanges(area.input.cols)};
    return area;
}

// The part of the input a pass needs for `needed` of its output.
Area inputNeeded(const PassPlan& pass, const Area& needed, bool alpha)
{
    if (pass.tiling.grid.isWhole())
        return wholeArea(pass.input);
    return passArea(pass, needed, alpha).input;
}

// A channel of a part, as a part of its own.
ImagePart channelOf(const ImagePart& part, int channel)
{
    ImagePart plane{part.imageSize, part.rows, part.cols, cv::Mat()};
    cv::extractChannel(part.pixels, plane.pixels, channel);
    return plane;
}

// The `wanted` part of a chroma plane enlarged bicubically to `size` from
// `plane`, a part of it. A whole plane is enlarged whole, as the whole run
// enlarges it, since the image library's coefficients depend on where a
// pixel lies; a part (of a later pass) is enlarged within a level of that.
ImagePart enlargedChromaPart(const ImagePart& plane, cv::Size size, const Area& wanted)
{
    if (!plane.isWhole())
        return resizePart(plane, size, wanted.rows, wanted.cols, cv::INTER_CUBIC);
    cv::Mat whole;
    cv::resize(plane.pixels, whole, size, 0, 0, cv::INTER_CUBIC);
    ImagePart part = ImagePart::allocate(size, wanted.rows, wanted.cols, whole.type());
    for (const cv::Range& rows : part.rows)
        for (const cv::Range& cols : part.cols)
            whole(rows, cols).copyTo(part.block(rows, cols));
    return part;
}

// Runs one pass for the `needed` part of its output from `input`, which holds what it reads.
ImagePart runPass(const ImagePart& input, const PassPlan& pass, const Area& needed, const RunParameters& parameters,
                  float weight, std::atomic<float>* progress, const CancelFlag* cancel)
{
    if (pass.tiling.grid.isWhole()) {
        CV_Assert(input.isWhole());
        cv::Mat output;
        upsampleTiledPass(input.pixels, output, pass.zoomFactor, parameters.sigma, weight, parameters.nIteration,
                          parameters.processor, pass.tiling, progress, cancel);
        return ImagePart::whole(output);
    }
    reportProgress(progress, 0.0f);
    const bool alpha = input.pixels.channels() == 4;
    const PassArea area = passArea(pass, needed, alpha);
    const int z = pass.integerZoom;
    const TileGrid& grid = pass.tiling.grid;
    const cv::Size enlargedSize(pass.input.width * z, pass.input.height * z);
    // The chroma of the part from the input's, the luminance from the tiles, as the whole pass makes them.
    const std::vector<cv::Mat> planes = ycrcbPlanes(input.pixels);
    const auto planeOf = [&](int channel) {
        return ImagePart{input.imageSize, input.rows, input.cols, planes[static_cast<std::size_t>(channel)]};
    };
    ImagePart enlarged = ImagePart::allocate(enlargedSize, area.enlarged.rows, area.enlarged.cols,
                                             CV_MAKETYPE(input.pixels.depth(), 3));
    for (const int channel : {1, 2}) {
        const ImagePart chroma = enlargedChromaPart(planeOf(channel), enlargedSize, area.enlarged);
        const int fromTo[] = {0, channel};
        cv::mixChannels(&chroma.pixels, 1, &enlarged.pixels, 1, fromTo, 1);
    }
    const ImagePart luminance = planeOf(0);
    DeconvBuffersCache deconvolutions;
    std::vector<int> tiles;
    for (const int row : area.rowTiles)
        for (const int col : area.colTiles)
            tiles.push_back(row * grid.cols.count() + col);
    // The tiles share one device backend on the GPU, and take turns on it.
    GpuPassResources gpu;
    runTiles(
        tiles, parameters.processor == kProcessorCpu ? pass.tiling.concurrency : 1,
        [&](int k, std::atomic<float>* tileProgress) {
            const cv::Mat enlargedTile =
                upsampleLuminance(grid.tile(luminance, k), z, parameters.sigma, weight, parameters.nIteration,
                                  parameters.processor, pass.tiling.fftThreads, tileProgress, cancel,
                                  &deconvolutions, &gpu);
            const cv::Rect kept = grid.kept(k);
            const cv::Rect keptInTile = grid.keptInTile(k);
            insertLuminance(enlargedTile(cv::Rect(keptInTile.tl() * z, keptInTile.size() * z)),
                            enlarged.block(cv::Range(kept.y * z, (kept.y + kept.height) * z),
                                           cv::Range(kept.x * z, (kept.x + kept.width) * z)));
        },
        progress, cancel);
    cv::cvtColor(enlarged.pixels, enlarged.pixels, cv::COLOR_YCrCb2BGR);

    // The pass's last steps on the part: the shrink and the alpha.
    ImagePart colour = pass.output == enlarged.imageSize
                           ? enlarged
                           : resizePart(enlarged, pass.output, needed.rows, needed.cols, cv::INTER_LINEAR);
    if (alpha) {
        const ImagePart alphaPart = resizePart(channelOf(input, 3), pass.output, colour.rows, colour.cols, cv::INTER_CUBIC);
        const cv::Mat parts[] = {colour.pixels, alphaPart.pixels};
        cv::Mat merged;
        cv::merge(parts, 2, merged);
        colour.pixels = merged;
    }
    reportProgress(progress, 100.0f);
    return colour;
}

// What each pass of `plan` must make for `resultRegion` of its result, from the last back to the first.
std::vector<Area> neededAreas(const RunPlan& plan, cv::Rect resultRegion, bool alpha)
{
    std::vector<Area> needed(plan.passes.size());
    if (needed.empty())
        return needed;
    needed.back() = {{cv::Range(resultRegion.y, resultRegion.y + resultRegion.height)},
                     {cv::Range(resultRegion.x, resultRegion.x + resultRegion.width)}};
    for (std::size_t i = plan.passes.size() - 1; i > 0; --i)
        needed[i - 1] = inputNeeded(plan.passes[i], needed[i], alpha);
    return needed;
}

} // namespace

std::vector<int> regionTileCounts(const RunPlan& plan, cv::Rect resultRegion, bool alpha)
{
    const std::vector<Area> needed = neededAreas(plan, resultRegion, alpha);
    std::vector<int> counts;
    for (std::size_t i = 0; i < plan.passes.size(); ++i) {
        const PassPlan& pass = plan.passes[i];
        if (pass.tiling.grid.isWhole()) {
            counts.push_back(1);
            continue;
        }
        const PassArea area = passArea(pass, needed[i], alpha);
        counts.push_back(static_cast<int>(area.rowTiles.size() * area.colTiles.size()));
    }
    return counts;
}

JobOutcome upsampleImageRegion(const cv::Mat& image, const RunParameters& parameters, cv::Rect resultRegion,
                               JobProgress* progress, const CancelFlag* cancel, const RunLimits& limits)
{
    JobOutcome outcome;
    outcome.error = checkRunInput(image, parameters);
    if (!outcome.error.empty())
        return outcome;
    // The tiles of the whole run, so that the region has its pixels.
    const RunPlan plan =
        planRun(image.size(), image.type(), parameters, limits, limits.memoryBytes.value_or(availableMemoryBytes()));
    // A region needs far less memory than the whole run: only the sizes and the GPU's memory are checked.
    outcome.error = checkPlanFits(plan, std::numeric_limits<std::uint64_t>::max());
    if (!outcome.error.empty())
        return outcome;
    const cv::Size resultSize = plan.passes.back().output;
    if (resultRegion.empty() || (resultRegion & cv::Rect(cv::Point(), resultSize)) != resultRegion) {
        outcome.error = "The region lies outside the result";
        return outcome;
    }

    // What each pass must make, from the last back to the first.
    const std::vector<Area> needed = neededAreas(plan, resultRegion, image.channels() == 4);

    const auto started = std::chrono::steady_clock::now();
    runCatchingFailures(outcome, [&] {
        std::atomic<float>* passProgress = progress ? &progress->passProgress : nullptr;
        float weight = parameters.wtDeconv;
        ImagePart current = ImagePart::whole(image);
        for (std::size_t i = 0; i < plan.passes.size(); ++i) {
            throwIfCancelled(cancel);
            startPassProgress(progress, i, plan.passes.size());
            current = runPass(current, plan.passes[i], needed[i], parameters, weight, passProgress, cancel);
            weight = nextPassWeight(weight);
        }
        outcome.result =
            current.block(cv::Range(resultRegion.y, resultRegion.y + resultRegion.height),
                          cv::Range(resultRegion.x, resultRegion.x + resultRegion.width))
                .clone();
    });
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    outcome.runningTime = static_cast<float>(elapsed.count());
    return outcome;
}
