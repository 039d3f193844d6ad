#pragma once

#include <string>

// A property every input must keep. Where it fails, the program that runs the
// targets decides what follows: the fuzzer stops with a crash report and the
// input, the regression tests fail the case.
[[noreturn]] void failFuzzCheck(const std::string& what);

inline void fuzzCheck(bool holds, const std::string& what)
{
    if (!holds)
        failFuzzCheck(what);
}
