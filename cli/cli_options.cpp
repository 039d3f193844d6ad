/*
 * Turns the command-line arguments into a CliOptions in two passes. The first pass sorts each
 * argument into a flag that is set at once, a valued option whose text goes into a map under its
 * name, or a positional file name; -h, --help and --list-devices stop parsing there and return at
 * once. The second pass reads the map in a fixed order, converting each number with parseNumber
 * and checking it against its ValueRange through readNumber, and then settles which options may go
 * together. The zoom is read before sigma and weight because their defaults are derived from it.
 * Any failure writes one message into the caller's error string and returns no options.
 */
#include "cli_options.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <map>
#include <type_traits>

#include "output_checks.h"

// The help text; every option it lists is one parseCliOptions accepts, either as a flag or in its
// list of valued options, so a new option needs adding in both places.
const char* const kCliUsage =
    "Usage: zentavo-cli [options] INPUT OUTPUT\n"
    "  or:  zentavo-cli [options] --output-dir DIR INPUT...\n"
    "  or:  zentavo-cli --plan-ffts\n"
    "\n"
    "Enlarges photographs while keeping edges sharp. The output format follows\n"
    "the output file's extension (.png, .jpg, .bmp, .tif, .webp, ...). With\n"
    "--output-dir, each result is written into DIR under its input's file name,\n"
    "in the input's format, or as JPEG (.jpg) for inputs in formats results\n"
    "cannot be written in (HEIC, HEIF, AVIF); --format chooses one for all.\n"
    "Inputs are PNG, JPEG, BMP, TIFF and WebP files, HEIC/HEIF and AVIF photos as\n"
    "phones make them, and the other formats OpenCV reads whose header gives\n"
    "their size (PNM, PAM, PFM, Sun raster, Radiance, JPEG 2000; not OpenEXR).\n"
    "The input is read upright (its EXIF orientation applied). The output keeps\n"
    "the input's colour profile and metadata where its format holds them (JPEG,\n"
    "PNG, TIFF, WebP), its transparency in PNG, TIFF and WebP (elsewhere it is\n"
    "flattened over white), and 16 bits per channel in PNG and TIFF.\n"
    "\n"
    "Options:\n"
    "  --zoom F              enlargement factor, 1 to 10000 (default 2)\n"
    "  --width W             make the result exactly W pixels wide; the zoom\n"
    "                        follows from each input's width\n"
    "  --height H            make the result exactly H pixels high; with --width\n"
    "                        too, the result fits inside W x H, keeping the\n"
    "                        aspect ratio: exact in the side that binds\n"
    "  --iterations N        deconvolution iterations per pass, 0 to 1000 (default 10)\n"
    "  --sigma S             standard deviation of the blur kernel, 0.1 to 5\n"
    "                        (default derived from the zoom: 1.3 at zoom 2)\n"
    "  --weight W            deconvolution weight, 0.001 to 100\n"
    "                        (default derived from the zoom: 0.02 at zoom 2)\n"
    "  --auto                fit sigma, weight and iterations to each input from\n"
    "                        its own copy shrunk by the zoom: the quickest run\n"
    "                        within 0.05 dB of the best values found. Prints the\n"
    "                        values chosen, the gain they promise over the zoom's\n"
    "                        defaults and their run time against the defaults';\n"
    "                        a --sigma, --weight or --iterations given keeps its\n"
    "                        value (fitting takes a few seconds)\n"
    "  --auto=best           as --auto, but the best values found, however long\n"
    "                        their run takes\n"
    "  --processor P         cpu, gpu or auto (default auto: the GPU when one is\n"
    "                        usable, else the CPU); gpu fails when none is usable.\n"
    "                        Should the GPU stop working, auto goes on on the CPU\n"
    "                        and gpu stops. The GPU is the first CUDA device, else\n"
    "                        the first OpenCL GPU\n"
    "  --device ID           run on the device ID of --list-devices (cpu, cuda:N or\n"
    "                        opencl:P:D), such as an OpenCL device that is a CPU,\n"
    "                        which gpu and auto never choose; not with --processor\n"
    "  --list-devices        list the devices a run can use, one per line: id, kind,\n"
    "                        memory and name; then exit\n"
    "  --output-dir DIR      write results into DIR (must exist)\n"
    "  --format F            with --output-dir: write every result as png, jpg,\n"
    "                        tif or webp\n"
    "  --force               replace write-protected output files (without write\n"
    "                        permission), which are otherwise refused\n"
    "  --quality Q           JPEG and WebP quality, 1 to 100 (default 95)\n"
    "  --strip-metadata      leave out EXIF, XMP and IPTC (camera, date, GPS);\n"
    "                        the colour profile is kept\n"
    "  --memory SIZE         memory a run may use, such as 512M or 2G (K, M, G, T:\n"
    "                        powers of 1024, as messages give sizes: KiB, MiB,\n"
    "                        GiB; at least 1M); default: what the system has\n"
    "                        available. Tiles are made smaller to fit it; the\n"
    "                        write of the result counts too\n"
    "  --tile N              enlarge in tiles of at most N x N pixels of each pass's\n"
    "                        input; 0 enlarges the whole image as one tile (slower,\n"
    "                        and it needs far more memory). Default: a size that\n"
    "                        runs fast and fits the memory\n"
    "  --plan-ffts           measure FFT plans for the sizes runs use on this\n"
    "                        machine and save them in ~/.cache/zentavo (or\n"
    "                        $XDG_CACHE_HOME/zentavo) for every later run, which\n"
    "                        then runs up to a third faster; takes a few minutes,\n"
    "                        best on an otherwise idle machine, once\n"
    "  -h, --help            show this help and exit\n"
    "\n"
    "Large images are enlarged in overlapping tiles, one on each core at a time; a\n"
    "tiled result differs from the whole image's by at most one level in 255, at few\n"
    "pixels.\n"
    "\n"
    "--width and --height take the place of --zoom. Every output is checked before\n"
    "any work starts, through any symbolic link: its folder must exist and be\n"
    "writable, its extension name a format that holds colour images, its name fit\n"
    "the file system, it must not be write-protected (unless --force), and no two\n"
    "inputs may share an output; with --width or --height, no input may be larger\n"
    "than the size asked for (Zentavo only enlarges) or need a zoom above 10000.\n"
    "A run that needs more memory than is available (or than --memory allows) is\n"
    "refused before it starts; an image whose header claims too much is not decoded.\n"
    "\n"
    "Exit status: 0 on success, 1 when a file could not be processed, 2 on bad usage\n"
    "(including an output that cannot be written).\n"
    "A failed or interrupted run leaves no output file behind and never replaces an\n"
    "existing file with a partial one. Interrupted (Ctrl+C, SIGTERM, SIGHUP) while\n"
    "a result is written, the file is either not written (status 1) or, when the\n"
    "interruption comes as it is put in place, written whole (status 0 for the\n"
    "last input). A closed standard output (as '| head -1' leaves it) does not\n"
    "stop a batch: every input is processed, and the lost lines are reported at\n"
    "the end (status 1).\n";

namespace {

// Quality applies to JPEG and WebP output; a tile size of 0 is allowed and means the whole image
// as one tile.
constexpr ValueRange<int> kQualityRange{1, 100};
constexpr ValueRange<int> kTileSizeRange{0, 100000};
// Sides of results beyond any screen or print; the memory check refuses what does not fit.
constexpr ValueRange<int> kTargetSideRange{1, 100000};

// The whole of `text` as a finite number of type T.
template <typename T>
bool parseNumber(const std::string& text, T& value)
{
    // std::from_chars takes no leading spaces and no '+', so " 2" and "+2" fail, and the end check
    // rejects trailing text: "2.5x" fails, and for an int "2.5" fails because parsing stops at the
    // point. std::isfinite turns away the "inf" and "nan" that from_chars accepts for floating
    // types.
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(static_cast<double>(value));
}

// Reads the value given for `option`, if any, into `value`. False, with
// `error` naming the option and its range, when it is no number in `range`.
template <typename T>
bool readNumber(const std::map<std::string, std::string>& values, const char* option, ValueRange<T> range,
                T& value, std::string& error)
{
    // An option that was not given leaves `value` as it was, so the caller's default stands. A
    // value that parses but is out of range has already been written into `value` when false is
    // returned, so callers drop the options on any failure.
    const auto given = values.find(option);
    if (given == values.end() || (parseNumber(given->second, value) && range.contains(value)))
        return true;
    // The message names the option and its range in whole numbers or decimals by T, e.g.
    // "--quality takes a whole number from 1 to 100, not '0'"; 96 bytes hold the fixed part, and
    // the given text is appended afterwards at any length.
    char text[96];
    std::snprintf(text, sizeof text, "%s takes %s from %g to %g, not '", option,
                  std::is_integral_v<T> ? "a whole number" : "a number", static_cast<double>(range.min),
                  static_cast<double>(range.max));
    error = text + given->second + "'";
    return false;
}

// 1 MiB, 1048576 bytes: the smallest --memory accepted.
constexpr std::uint64_t kMinimumMemory = 1ULL << 20;

// "512M", "1.5G", "1073741824": a number with an optional K, M, G or T suffix
// (powers of 1024), in bytes; none when it is no such size or out of range.
std::optional<std::uint64_t> parseByteSize(const std::string& text)
{
    // The suffix is matched case-insensitively and only as the last character, so "2g" and "2G"
    // are the same while "2GB" fails to parse.
    static const std::string suffixes = "KMGT";
    std::string number = text;
    double unit = 1.0;
    if (!number.empty()) {
        const auto suffix = suffixes.find(static_cast<char>(std::toupper(static_cast<unsigned char>(number.back()))));
        if (suffix != std::string::npos) {
            // The suffix's index picks the power of 1024: K is 2^10, M 2^20, G 2^30 and T 2^40;
            // "1.5G" gives 1.5 x 2^30 = 1610612736 bytes.
            unit = std::ldexp(1.0, 10 * static_cast<int>(suffix + 1));
            number.pop_back();
        }
    }
    double value = 0.0;
    // Text that is only a suffix ("G") leaves an empty number, which parseNumber rejects; zero and
    // negative sizes are rejected here too.
    if (!parseNumber(number, value) || value <= 0.0)
        return std::nullopt;
    const double bytes = value * unit;
    // Sizes under 1 MiB are refused, so "512K" (524288 bytes) fails, and the upper bound keeps the
    // conversion below within std::uint64_t.
    if (bytes < static_cast<double>(kMinimumMemory) || bytes >= 0x1p64)
        return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
}

} // namespace

std::optional<CliOptions> parseCliOptions(const std::vector<std::string>& arguments, std::string& error)
{
    CliOptions options;
    std::map<std::string, std::string> values;
    std::vector<std::string> positional;
    // Options that take a value, given either as "--name=value" or as the next argument.
    static const char* const valued[] = {"--zoom",    "--width",  "--height",    "--iterations",
                                         "--sigma",   "--weight", "--processor", "--output-dir",
                                         "--quality", "--memory", "--tile",      "--device",
                                         "--format"};

    // After "--" every argument is a file name, so a file whose name starts with '-' can still be
    // given.
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Anything not starting with '-', and a lone "-" or an empty argument, is a file name.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Help and the device list return before any later argument is looked at: "--help --bogus"
        // shows help, while "--bogus --help" fails on the unknown option first.
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            return options;
        }
        if (argument == "--list-devices") {
            options.listDevices = true;
            return options;
        }
        // The name is the part before any '=': "--zoom=3" gives "--zoom" with value "3"; without
        // '=' the whole argument is the name.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        // Only "--auto=best" takes a value; it also chooses the quality-first goal, while a plain
        // --auto leaves fitGoal as CliOptions sets it.
        if (name == "--auto" && equals != std::string::npos) {
            if (argument.substr(equals + 1) != "best") {
                error = "option '--auto' takes no value or 'best', not '" + argument.substr(equals + 1) + "'";
                return std::nullopt;
            }
            options.fitParameters = true;
            options.fitGoal = FitGoal::BestQuality;
            continue;
        }
        // These flags take no value, so "--force=yes" is refused rather than ignored.
        if (name == "--strip-metadata" || name == "--auto" || name == "--plan-ffts" || name == "--force") {
            if (equals != std::string::npos) {
                error = "option '" + name + "' takes no value";
                return std::nullopt;
            }
            if (name == "--auto")
                options.fitParameters = true;
            else if (name == "--plan-ffts")
                options.planFfts = true;
            else if (name == "--force")
                options.writeOptions.replaceWriteProtected = true;
            else
                options.writeOptions.stripMetadata = true;
            continue;
        }
        bool known = false;
        for (const char* option : valued)
            known = known || name == option;
        if (!known) {
            error = "unknown option '" + name + "'";
            return std::nullopt;
        }
        // Without '=', the next argument is taken as the value whatever it looks like, so "--sigma
        // -1" reads "-1" and the range check refuses it. Given twice, an option keeps its later
        // value because the map entry is replaced.
        if (equals != std::string::npos) {
            values[name] = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            values[name] = arguments[++i];
        } else {
            error = "option '" + name + "' needs a value";
            return std::nullopt;
        }
    }

    // These four come first: the zoom must be settled before sigma and weight get its defaults,
    // and the target sides before the zoom conflict is checked.
    RunParameters& parameters = options.parameters;
    if (!readNumber(values, "--zoom", kZoomRange, parameters.zoomFactor, error) ||
        !readNumber(values, "--width", kTargetSideRange, options.target.width, error) ||
        !readNumber(values, "--height", kTargetSideRange, options.target.height, error) ||
        !readNumber(values, "--iterations", kIterationRange, parameters.nIteration, error))
        return std::nullopt;
    // A zoom given together with a target side is refused; with only a target side, the zoom read
    // above keeps its default.
    if (values.count("--zoom") && hasTargetSize(options)) {
        error = "--zoom cannot be given with --width or --height, which choose the zoom";
        return std::nullopt;
    }
    // The defaults follow the zoom; given values replace them.
    parameters.sigma = defaultSigmaForZoom(parameters.zoomFactor);
    parameters.wtDeconv = defaultWeightForZoom(parameters.zoomFactor);
    // Records which values came from the command line, as distinct from the zoom's defaults set
    // just above, since the parameters alone cannot tell them apart.
    options.given.sigma = values.count("--sigma") != 0;
    options.given.weight = values.count("--weight") != 0;
    if (!readNumber(values, "--sigma", kSigmaRange, parameters.sigma, error) ||
        !readNumber(values, "--weight", kWeightRange, parameters.wtDeconv, error) ||
        !readNumber(values, "--quality", kQualityRange, options.writeOptions.quality, error))
        return std::nullopt;
    options.given.iterations = values.count("--iterations") != 0;
    // Without --processor, options.processor keeps the choice CliOptions starts with.
    if (values.count("--processor")) {
        const std::string& processor = values["--processor"];
        if (processor == "cpu")
            options.processor = ProcessorChoice::Cpu;
        else if (processor == "gpu")
            options.processor = ProcessorChoice::Gpu;
        else if (processor == "auto")
            options.processor = ProcessorChoice::Auto;
        else {
            error = "--processor takes cpu, gpu or auto, not '" + processor + "'";
            return std::nullopt;
        }
    }

    if (values.count("--device")) {
        options.device = values["--device"];
        // The processor's own value is checked first, so "--processor xyz --device cpu" reports
        // the bad processor rather than this conflict.
        if (values.count("--processor")) {
            error = "--device chooses the processor: leave out --processor";
            return std::nullopt;
        }
    }

    if (values.count("--memory")) {
        // A bad size leaves memoryBytes empty, which doubles as the failure signal; without
        // --memory it stays as RunLimits sets it.
        options.limits.memoryBytes = parseByteSize(values["--memory"]);
        if (!options.limits.memoryBytes) {
            error = "--memory takes a size such as 512M or 2G, at least 1M, not '" + values["--memory"] + "'";
            return std::nullopt;
        }
    }

    if (values.count("--tile")) {
        // Read into a local and stored only when given, so limits.tileSize keeps its default
        // otherwise.
        int tile = 0;
        if (!readNumber(values, "--tile", kTileSizeRange, tile, error))
            return std::nullopt;
        options.limits.tileSize = tile;
    }

    // Planning FFTs needs no files, so it returns before the format and output checks, which would
    // otherwise ask for files.
    if (options.planFfts) {
        if (!positional.empty()) {
            error = "--plan-ffts takes no input or output files";
            return std::nullopt;
        }
        return options;
    }

    // The format must be one of kBatchFormats and only goes with --output-dir; with a single
    // output its extension decides.
    if (values.count("--format")) {
        options.format = values["--format"];
        bool known = false;
        for (const char* format : kBatchFormats)
            known = known || options.format == format;
        if (!known) {
            error = "--format takes png, jpg, tif or webp, not '" + options.format + "'";
            return std::nullopt;
        }
        if (!values.count("--output-dir")) {
            error = "--format is for --output-dir; a single output's extension chooses its format";
            return std::nullopt;
        }
    }

    // With --output-dir every positional argument is an input, however many there are.
    if (values.count("--output-dir")) {
        options.outputDir = values["--output-dir"];
        if (options.outputDir.empty() || positional.empty()) {
            error = "--output-dir needs a folder and at least one input file";
            return std::nullopt;
        }
        options.inputs = positional;
    } else {
        // Without it there must be exactly two: the input, then the output.
        if (positional.size() != 2) {
            error = "expected an input file and an output file";
            return std::nullopt;
        }
        options.inputs = {positional[0]};
        options.output = positional[1];
    }
    return options;
}
