#include <gtest/gtest.h>

#include "cli_options.h"
#include "output_checks.h"

namespace {

std::optional<CliOptions> parse(std::vector<std::string> arguments, std::string* errorOut = nullptr)
{
    std::string error;
    auto options = parseCliOptions(arguments, error);
    if (errorOut)
        *errorOut = error;
    return options;
}

} // namespace

TEST(CliOptions, DefaultsDeriveSigmaAndWeightFromTheZoom)
{
    const auto options = parse({"in.jpg", "out.png"});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->parameters.zoomFactor, 2.0f);
    EXPECT_EQ(options->parameters.nIteration, 10);
    EXPECT_FLOAT_EQ(options->parameters.sigma, 1.3f);
    EXPECT_FLOAT_EQ(options->parameters.wtDeconv, 0.02f);
    EXPECT_EQ(options->processor, ProcessorChoice::Auto);
    EXPECT_EQ(options->inputs, std::vector<std::string>{"in.jpg"});
    EXPECT_EQ(options->output, "out.png");

    const struct {
        float zoom, sigma, weight;
    } derived[] = {{1.0f, 1.1f, 0.01f},   {3.0f, 1.5f, 0.03f},  {4.0f, 1.7f, 0.04f},
                   {2.5f, 1.4f, 0.025f},  {16.0f, 1.7f, 0.04f}, // no pass enlarges by more than 4
                   {10000.0f, 1.7f, 0.04f}};
    for (const auto& d : derived) {
        EXPECT_FLOAT_EQ(defaultSigmaForZoom(d.zoom), d.sigma) << d.zoom;
        EXPECT_FLOAT_EQ(defaultWeightForZoom(d.zoom), d.weight) << d.zoom;
    }
}

TEST(CliOptions, ExplicitValuesAndTheBatchForm)
{
    const auto options = parse({"--zoom=3", "--sigma", "2.2", "--weight", "0.05", "--iterations", "4",
                                "--processor", "cpu", "--output-dir", "big", "a.jpg", "b.png"});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->parameters.zoomFactor, 3.0f);
    EXPECT_FLOAT_EQ(options->parameters.sigma, 2.2f);
    EXPECT_FLOAT_EQ(options->parameters.wtDeconv, 0.05f);
    EXPECT_EQ(options->parameters.nIteration, 4);
    EXPECT_EQ(options->processor, ProcessorChoice::Cpu);
    EXPECT_EQ(options->outputDir, "big");
    EXPECT_EQ(options->inputs, (std::vector<std::string>{"a.jpg", "b.png"}));
}

TEST(CliOptions, TargetSizeChoosesTheZoomOfEachInput)
{
    const auto options = parse({"--width", "3840", "--height=2160", "--sigma", "2", "in.jpg", "out.png"});
    ASSERT_TRUE(options);
    EXPECT_TRUE(hasTargetSize(*options));
    EXPECT_EQ(options->target.width, 3840);
    EXPECT_EQ(options->target.height, 2160);
    std::string problem;
    const RunParameters forPhoto = parametersFor(*options, {1920, 1280}, problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(upsampledSize({1920, 1280}, forPhoto.zoomFactor), cv::Size(3240, 2160));
    EXPECT_FLOAT_EQ(forPhoto.sigma, 2.0f); // given
    EXPECT_FLOAT_EQ(forPhoto.wtDeconv, defaultWeightForZoom(forPhoto.zoomFactor)); // derived from the zoom chosen
    parametersFor(*options, {4000, 3000}, problem);
    EXPECT_NE(problem, "");

    const auto zoomOnly = parse({"--zoom", "3", "in.jpg", "out.png"});
    ASSERT_TRUE(zoomOnly);
    EXPECT_FALSE(hasTargetSize(*zoomOnly));
    EXPECT_EQ(parametersFor(*zoomOnly, {4000, 3000}, problem).zoomFactor, 3.0f);
    EXPECT_EQ(problem, "");
}

TEST(CliOptions, QualityAndStrippingChooseHowResultsAreWritten)
{
    const auto defaults = parse({"in.jpg", "out.jpg"});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->writeOptions.quality, 95);
    EXPECT_FALSE(defaults->writeOptions.stripMetadata);

    const auto chosen = parse({"--quality", "80", "in.jpg", "--strip-metadata", "--force", "out.jpg"});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->writeOptions.quality, 80);
    EXPECT_TRUE(chosen->writeOptions.stripMetadata);
    EXPECT_TRUE(chosen->writeOptions.replaceWriteProtected);
    EXPECT_FALSE(defaults->writeOptions.replaceWriteProtected);
    EXPECT_EQ(chosen->output, "out.jpg");
}

// A batch writes each result under its input's name, in the input's format
// unless results cannot be written in it (phone formats become JPEG), or in
// the one --format chooses.
TEST(CliOptions, FormatChoosesWhatABatchWrites)
{
    const auto options = parse({"--format", "tif", "--output-dir", "big", "a.heic"});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->format, "tif");
    const struct {
        const char* input;
        const char* format;
        const char* output;
    } cases[] = {
        {"photos/a.png", "", "big/a.png"},      {"a.JPG", "", "big/a.JPG"},
        {"phone/IMG_1.HEIC", "", "big/IMG_1.jpg"}, {"a.avif", "", "big/a.jpg"},
        {"a.heif", "", "big/a.jpg"},             {"scan.pgm", "", "big/scan.jpg"},
        {"a.heic", "png", "big/a.png"},         {"a.png", "webp", "big/a.webp"},
        {"a.b.tiff", "jpg", "big/a.b.jpg"},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(batchOutputPath(testCase.input, "big", testCase.format), testCase.output) << testCase.input;
}

TEST(CliOptions, RejectsBadUsageWithAReason)
{
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"only-input.jpg"},
        {"a", "b", "c"},
        {"--zoom", "0", "a", "b"},
        {"--zoom", "two", "a", "b"},
        {"--zoom", "nan", "a", "b"},
        {"--iterations", "-1", "a", "b"},
        {"--iterations", "2.5", "a", "b"},
        {"--sigma", "-1", "a", "b"},
        {"--weight", "0", "a", "b"},
        {"--processor", "tpu", "a", "b"},
        {"--quality", "0", "a", "b"},
        {"--quality", "101", "a", "b"},
        {"--quality", "high", "a", "b"},
        {"--strip-metadata=yes", "a", "b"},
        {"--frobnicate", "a", "b"},
        {"a", "b", "--zoom"},
        {"--output-dir", "dir"},
        {"--width", "0", "a", "b"},
        {"--height", "-2", "a", "b"},
        {"--width", "wide", "a", "b"},
        {"--zoom", "2", "--height", "100", "a", "b"},
        {"--format", "png", "a", "b"},
        {"--format", "gif", "--output-dir", "dir", "a"},
        {"--force=yes", "a", "b"},
        {"--device", "opencl:0:0", "--processor", "gpu", "a", "b"},
        {"--device", "a", "b"},
    };
    for (const auto& arguments : bad) {
        std::string error;
        EXPECT_FALSE(parse(arguments, &error)) << testing::PrintToString(arguments);
        EXPECT_FALSE(error.empty());
    }
    const auto help = parse({"a", "--help"});
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->help);
}

// --list-devices stands alone like --help; --device takes any id, which the
// run checks against the devices it finds.
TEST(CliOptions, DevicesAreListedAndNamed)
{
    const auto list = parse({"--list-devices"});
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->listDevices);
    const auto named = parse({"--device=opencl:0:1", "a", "b"});
    ASSERT_TRUE(named);
    EXPECT_EQ(named->device, "opencl:0:1");
    EXPECT_EQ(named->processor, ProcessorChoice::Auto);
}

TEST(CliOptions, AcceptsEveryRangeBoundAndRejectsJustOutsideNamingTheRange)
{
    const struct {
        const char* option;
        const char* lowest;
        const char* highest;
        const char* below;
        const char* above;
        const char* range;
    } ranges[] = {
        {"--zoom", "1", "10000", "0.99", "10001", "from 1 to 10000"},
        {"--iterations", "0", "1000", "-1", "1001", "from 0 to 1000"},
        {"--sigma", "0.1", "5", "0.09", "5.01", "from 0.1 to 5"},
        {"--weight", "0.001", "100", "0.0009", "100.1", "from 0.001 to 100"},
        {"--tile", "0", "100000", "-1", "100001", "from 0 to 100000"},
    };
    for (const auto& r : ranges) {
        for (const char* inside : {r.lowest, r.highest})
            EXPECT_TRUE(parse({r.option, inside, "a", "b"})) << r.option << " " << inside;
        for (const char* outside : {r.below, r.above}) {
            std::string error;
            EXPECT_FALSE(parse({r.option, outside, "a", "b"}, &error)) << r.option << " " << outside;
            EXPECT_NE(error.find(std::string(r.option) + " takes "), std::string::npos) << error;
            EXPECT_NE(error.find(r.range), std::string::npos) << error;
        }
    }
}

TEST(CliOptions, TileSetsTheLargestTileAndZeroTheWholeImage)
{
    EXPECT_FALSE(parse({"a", "b"})->limits.tileSize); // chosen per run
    EXPECT_EQ(parse({"--tile", "512", "a", "b"})->limits.tileSize, 512);
    EXPECT_EQ(parse({"--tile=0", "a", "b"})->limits.tileSize, 0);
    std::string error;
    EXPECT_FALSE(parse({"--tile", "1.5", "a", "b"}, &error));
    EXPECT_NE(error.find("--tile takes a whole number"), std::string::npos) << error;
}

TEST(CliOptions, MemoryTakesSizesInPowersOf1024)
{
    EXPECT_FALSE(parse({"a", "b"})->limits.memoryBytes); // what the system has, decided per run
    const struct {
        const char* text;
        std::uint64_t bytes;
    } sizes[] = {
        {"1G", 1ULL << 30}, {"1.5g", 3ULL << 29}, {"512M", 512ULL << 20}, {"2048k", 2ULL << 20},
        {"1T", 1ULL << 40}, {"1048576", 1ULL << 20},
    };
    for (const auto& size : sizes) {
        const auto options = parse({"--memory", size.text, "a", "b"});
        ASSERT_TRUE(options) << size.text;
        EXPECT_EQ(options->limits.memoryBytes, size.bytes) << size.text;
    }
    for (const char* bad : {"0", "512", "1023K", "-1G", "G", "1X", "lots", "1e30", "nanG"}) {
        std::string error;
        EXPECT_FALSE(parse({"--memory", bad, "a", "b"}, &error)) << bad;
        EXPECT_NE(error.find("--memory takes a size"), std::string::npos) << error;
    }
}

TEST(CliOptions, AutoFitsWhatIsNotGiven)
{
    const struct {
        std::vector<std::string> arguments;
        bool fit;
        GivenParameters given;
    } cases[] = {
        {{"a", "b"}, false, {false, false, false}},
        {{"--auto", "a", "b"}, true, {false, false, false}},
        {{"a", "--auto", "--sigma", "0.8", "b"}, true, {true, false, false}},
        {{"--auto", "--weight=0.004", "--iterations", "7", "a", "b"}, true, {false, true, true}},
        {{"--sigma", "1", "--weight", "0.01", "--iterations", "3", "--auto", "a", "b"}, true, {true, true, true}},
    };
    for (const auto& c : cases) {
        const auto options = parse(c.arguments);
        ASSERT_TRUE(options) << testing::PrintToString(c.arguments);
        EXPECT_EQ(options->fitParameters, c.fit) << testing::PrintToString(c.arguments);
        const GivenParameters& given = options->given;
        EXPECT_EQ(given.sigma, c.given.sigma) << testing::PrintToString(c.arguments);
        EXPECT_EQ(given.weight, c.given.weight) << testing::PrintToString(c.arguments);
        EXPECT_EQ(given.iterations, c.given.iterations) << testing::PrintToString(c.arguments);
    }
    EXPECT_EQ(parse({"--auto", "a", "b"})->fitGoal, FitGoal::QuickNearBest);
    const auto best = parse({"--auto=best", "a", "b"});
    ASSERT_TRUE(best);
    EXPECT_TRUE(best->fitParameters);
    EXPECT_EQ(best->fitGoal, FitGoal::BestQuality);
    std::string error;
    EXPECT_FALSE(parse({"--auto=yes", "a", "b"}, &error));
    EXPECT_EQ(error, "option '--auto' takes no value or 'best', not 'yes'");
}

TEST(CliOptions, PlanFftsStandsAlone)
{
    const auto options = parse({"--plan-ffts"});
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->planFfts);
    EXPECT_FALSE(parse({"a", "b"})->planFfts);
    std::string error;
    EXPECT_FALSE(parse({"--plan-ffts", "a", "b"}, &error));
    EXPECT_EQ(error, "--plan-ffts takes no input or output files");
}

TEST(FittedValues, GivenValuesWinAndEachValueSaysWhereItCameFrom)
{
    RunParameters given;
    given.sigma = 0.75f;
    given.wtDeconv = 0.03f;
    given.nIteration = 7;
    FitOutcome fit;
    fit.chosen = {4, 5, 20};
    fit.fromPhoto = true;
    const struct {
        GivenParameters given;
        float sigma, weight;
        int iterations;
        const char* text;
    } cases[] = {
        {{false, false, false}, 0.4f, 0.005f, 20, "sigma 0.4 (fitted), weight 0.005 (fitted), iterations 20 (fitted)"},
        {{true, false, false}, 0.75f, 0.005f, 20, "sigma 0.75 (given), weight 0.005 (fitted), iterations 20 (fitted)"},
        {{false, true, true}, 0.4f, 0.03f, 7, "sigma 0.4 (fitted), weight 0.03 (given), iterations 7 (given)"},
    };
    for (const auto& c : cases) {
        const RunParameters run = withFittedValues(given, c.given, fit);
        EXPECT_EQ(run.sigma, c.sigma);
        EXPECT_EQ(run.wtDeconv, c.weight);
        EXPECT_EQ(run.nIteration, c.iterations);
        EXPECT_EQ(describeFittedValues(run, c.given, fit), c.text);

        const HeldParameters held = heldParameters(given, c.given);
        EXPECT_EQ(held.sigma.has_value(), c.given.sigma);
        EXPECT_EQ(held.weight.has_value(), c.given.weight);
        EXPECT_EQ(held.iterations.has_value(), c.given.iterations);
    }

    fit.fromPhoto = false; // too small to fit from: the zoom's defaults
    fit.chosen = {13, 20, 10};
    EXPECT_EQ(describeFittedValues(withFittedValues(given, {}, fit), {}, fit),
              "sigma 1.3 (zoom default), weight 0.02 (zoom default), iterations 10 (zoom default)");
}
