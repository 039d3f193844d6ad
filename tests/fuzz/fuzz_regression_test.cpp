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

struct Input {
    std::string name;
    FileBytes bytes;
};

// The hostile and seed files, which every target replays, made once.
const std::vector<Input>& sharedInputs()
{
    static const std::vector<Input> inputs = [] {
        std::vector<Input> all;
        for (HostileFile& hostile : hostileFiles())
            all.push_back({"hostile " + hostile.name, std::move(hostile.bytes)});
        for (SeedFile& seed : seedFiles())
            all.push_back({"seed " + seed.name, std::move(seed.bytes)});
        for (SeedFile& seed : seedXmpPackets())
            all.push_back({"seed " + seed.name, std::move(seed.bytes)});
        return all;
    }();
    return inputs;
}

// The inputs that once broke `target`.
std::vector<Input> findings(const FuzzTarget& target)
{
    std::vector<Input> found;
    const fs::path folder = fs::path(ZENTAVO_FUZZ_REGRESSIONS_DIR) / target.name;
    if (fs::is_directory(folder))
        for (const fs::directory_entry& file : fs::directory_iterator(folder))
            found.push_back({"finding " + file.path().filename().string(), readBytes(file.path().string())});
    return found;
}

class FuzzRegressionTest : public testing::TestWithParam<FuzzTarget> {};

} // namespace

void failFuzzCheck(const std::string& what)
{
    throw FuzzCheckFailed(what);
}

TEST_P(FuzzRegressionTest, KeepsEveryPropertyOnEveryInput)
{
    const FuzzTarget& target = GetParam();
    std::vector<Input> inputs = findings(target);
    inputs.insert(inputs.end(), sharedInputs().begin(), sharedInputs().end());
    for (const Input& input : inputs) {
        try {
            target.run(input.bytes.data(), input.bytes.size());
        } catch (const FuzzCheckFailed& failure) {
            ADD_FAILURE() << input.name << ": " << failure.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressionTest, testing::ValuesIn(kFuzzTargets),
                         [](const testing::TestParamInfo<FuzzTarget>& info) { return std::string(info.param.name); });
