#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_support.h"

int main(int argc, char** argv)
{
    // A case run in a process of its own, so that its peak memory is its own.
    if (argc > 1 && std::strcmp(argv[1], kChildRunFlag) == 0)
        return runChildCase(argc - 2, argv + 2);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
