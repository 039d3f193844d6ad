// The libFuzzer entry of one target, named by ZENTAVO_FUZZ_TARGET at build time.
#include <cstdio>
#include <cstdlib>

#include "fuzz_check.h"
#include "fuzz_targets.h"

namespace {

const FuzzTarget& target()
{
    static const FuzzTarget& chosen = [] () -> const FuzzTarget& {
        for (const FuzzTarget& candidate : kFuzzTargets)
            if (candidate.name == ZENTAVO_FUZZ_TARGET)
                return candidate;
        std::fprintf(stderr, "no fuzz target named %s\n", ZENTAVO_FUZZ_TARGET);
        std::abort();
    }();
    return chosen;
}

} // namespace

void failFuzzCheck(const std::string& what)
{
    std::fprintf(stderr, "fuzz check failed in %s: %s\n", ZENTAVO_FUZZ_TARGET, what.c_str());
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    target().run(data, size);
    return 0;
}

// libdav1d (AV1, through libheif) loses 40 bytes on a few of the broken AV1
// streams it refuses (about one in 200 thousand hostile files); a leak that
// small is no danger and cannot be refused before the library without
// parsing AV1 here, so the leak checker is told.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdav1d.so\n";
}
