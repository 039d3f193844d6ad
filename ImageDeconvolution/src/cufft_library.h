#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tvl2_types.h"

// The part of the cuFFT C interface the solver calls, with the ABI of cufft.h
// (a plan handle is an int, statuses and transform types are C enums, a
// complex value is two floats), declared here so that the loader builds
// without the CUDA toolkit.
using CufftHandle = int;
using CufftResult = int; // 0 is success
inline constexpr int kCufftC2C = 0x29;
inline constexpr int kCufftForward = -1;
inline constexpr int kCufftInverse = 1; // unnormalised

struct CufftEntryPoints {
    CufftResult (*plan1d)(CufftHandle* plan, int nx, int type, int batch) = nullptr;
    CufftResult (*plan2d)(CufftHandle* plan, int nx, int ny, int type) = nullptr;
    CufftResult (*destroy)(CufftHandle plan) = nullptr;
    CufftResult (*execC2C)(CufftHandle plan, Complex* idata, Complex* odata, int direction) = nullptr;
    // The plan's work goes to `stream` (a cudaStream_t) instead of the default stream.
    CufftResult (*setStream)(CufftHandle plan, void* stream) = nullptr;
};

// A cuFFT plan, destroyed with the object.
class CufftPlan {
public:
    CufftPlan(const CufftEntryPoints& cufft, CufftHandle handle) : cufft_(cufft), handle_(handle) {}
    ~CufftPlan() { cufft_.destroy(handle_); }
    CufftPlan(const CufftPlan&) = delete;
    CufftPlan& operator=(const CufftPlan&) = delete;
    CufftHandle handle() const { return handle_; }

private:
    const CufftEntryPoints& cufft_;
    CufftHandle handle_;
};

// Makes a plan with `make`, a call of cufftPlan1d or cufftPlan2d that writes
// the handle; returns its status, with `plan` set when it succeeded. A handle
// the library wrote before it failed is destroyed, not leaked.
CufftResult makeCufftPlan(const CufftEntryPoints& cufft, const std::function<CufftResult(CufftHandle*)>& make,
                          std::unique_ptr<CufftPlan>& plan);

// A cuFFT library opened with dlopen, closed when the object goes.
class CufftLibrary {
public:
    // Opens `fileName` through the dynamic loader's ordinary search. Empty when
    // it does not load or lacks one of the entry points: a library that
    // cannot serve every call counts as missing.
    static std::optional<CufftLibrary> open(const char* fileName);

    const CufftEntryPoints& entryPoints() const { return entryPoints_; }

private:
    struct Close {
        void operator()(void* handle) const;
    };

    std::unique_ptr<void, Close> handle_;
    CufftEntryPoints entryPoints_;
};

// The first of `fileNames` that opens as cuFFT, looked for through the dynamic
// loader's search (LD_LIBRARY_PATH, the cache, the default folders) and then
// in `fallbackDir`, where a CUDA toolkit keeps it off the loader's path.
std::optional<CufftLibrary> findCufftLibrary(const std::vector<std::string>& fileNames, const std::string& fallbackDir);
