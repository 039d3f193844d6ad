/*
 * Opens cuFFT at run time with dlopen and binds the five functions the solver calls, so a missing
 * or incomplete library shows up as an empty optional. findCufftLibrary tries each name on the
 * loader's search before the fallback folder, and makeCufftPlan wraps a successful plan in an
 * owning CufftPlan.
 */
#include "cufft_library.h"

#include <dlfcn.h>

namespace {

template <typename Function>
bool resolve(void* handle, const char* name, Function& slot)
{
    // dlsym yields null for a symbol the library lacks; the slot is written either way.
    slot = reinterpret_cast<Function>(dlsym(handle, name));
    return slot != nullptr;
}

} // namespace

CufftResult makeCufftPlan(const CufftEntryPoints& cufft, const std::function<CufftResult(CufftHandle*)>& make,
                          std::unique_ptr<CufftPlan>& plan)
{
    // No handle cuFFT gives out: tells whether the call wrote one.
    constexpr CufftHandle kNoHandle = -1;
    CufftHandle handle = kNoHandle;
    const CufftResult status = make(&handle);
    if (status == 0)
        plan = std::make_unique<CufftPlan>(cufft, handle);
    else if (handle != kNoHandle)
        cufft.destroy(handle);
    return status;
}

void CufftLibrary::Close::operator()(void* handle) const
{
    dlclose(handle);
}

std::optional<CufftLibrary> CufftLibrary::open(const char* fileName)
{
    CufftLibrary library;
    // RTLD_NOW binds every symbol at load, so an unresolved dependency fails here and not at the
    // first call; RTLD_LOCAL keeps cuFFT's symbols out of the global namespace.
    library.handle_.reset(dlopen(fileName, RTLD_NOW | RTLD_LOCAL));
    if (!library.handle_)
        return std::nullopt;
    void* handle = library.handle_.get();
    CufftEntryPoints& slots = library.entryPoints_;
    // Returning here drops library, whose handle_ then closes the incomplete library.
    if (!resolve(handle, "cufftPlan1d", slots.plan1d) || !resolve(handle, "cufftPlan2d", slots.plan2d) ||
        !resolve(handle, "cufftDestroy", slots.destroy) || !resolve(handle, "cufftExecC2C", slots.execC2C) ||
        !resolve(handle, "cufftSetStream", slots.setStream))
        return std::nullopt;
    return library;
}

std::optional<CufftLibrary> findCufftLibrary(const std::vector<std::string>& fileNames, const std::string& fallbackDir)
{
    // Every name goes through the loader's search before any fallback path is tried, so a library
    // the loader finds wins over the toolkit's copy.
    for (const std::string& name : fileNames)
        if (auto library = CufftLibrary::open(name.c_str()))
            return library;
    for (const std::string& name : fileNames)
        if (auto library = CufftLibrary::open((fallbackDir + "/" + name).c_str()))
            return library;
    return std::nullopt;
}
