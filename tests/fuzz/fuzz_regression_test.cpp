// Every fuzz target over the inputs that once broke one of them (kept in
// fuzz/regressions/TARGET/, or made by hostile_files.h) and over the seed
// files: each must run to its end with every property it checks holding.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "damaged_files.h"
#include "fuzz_check.h"
#include "fuzz_targets.h"
#include "hostile_files.h"
#include "seed_files.h"

namespace fs = std::filesystem;

namespace {

struct FuzzCheckFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Replay {
    std::string name; // for the test's name: the target and the input
    const FuzzTarget* target;
    FileBytes input;
};

void PrintTo(const Replay& replay, std::ostream* out)
{
    *out << replay.name;
}

std::string testName(std::string text)
{
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return text;
}

// The findings of each target, then every target over the hostile and seed files.
std::vector<Replay> replays()
{
    std::vector<Replay> all;
    for (const FuzzTarget& target : kFuzzTargets) {
        const fs::path folder = fs::path(ZENTAVO_FUZZ_REGRESSIONS_DIR) / target.name;
        if (!fs::is_directory(folder))
            continue;
        for (const fs::directory_entry& file : fs::directory_iterator(folder))
            all.push_back({std::string(target.name) + "_finding_" + file.path().filename().string(), &target,
                           readBytes(file.path().string())});
    }
    std::vector<std::pair<std::string, FileBytes>> files;
    for (HostileFile& hostile : hostileFiles())
        files.emplace_back("hostile_" + hostile.name, std::move(hostile.bytes));
    for (SeedFile& seed : seedFiles())
        files.emplace_back("seed_" + seed.name, std::move(seed.bytes));
    for (const FuzzTarget& target : kFuzzTargets)
        for (const auto& [name, bytes] : files)
            all.push_back({std::string(target.name) + "_" + name, &target, bytes});
    return all;
}

class FuzzRegressionTest : public testing::TestWithParam<Replay> {};

} // namespace

void failFuzzCheck(const std::string& what)
{
    throw FuzzCheckFailed(what);
}

TEST_P(FuzzRegressionTest, KeepsEveryProperty)
{
    const Replay& replay = GetParam();
    try {
        replay.target->run(replay.input.data(), replay.input.size());
    } catch (const FuzzCheckFailed& failure) {
        FAIL() << failure.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegressionTest, testing::ValuesIn(replays()),
                         [](const testing::TestParamInfo<Replay>& info) { return testName(info.param.name); });
