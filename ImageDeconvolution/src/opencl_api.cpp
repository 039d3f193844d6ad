#include "opencl_api.h"

#include <dlfcn.h>

namespace {

// The ICD loader's file name; it finds the installed OpenCL platforms.
constexpr const char* kIcdLoader = "libOpenCL.so.1";

// Never closed: a thread may still call into the library at exit.
const OpenClApi* loadOpenClApi()
{
    void* handle = dlopen(kIcdLoader, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto* api = new OpenClApi;
    bool complete = true;
#define ZENTAVO_OPENCL_RESOLVE(name)                                                                                   \
    api->name = reinterpret_cast<decltype(api->name)>(dlsym(handle, #name));                                           \
    complete = complete && api->name != nullptr;
    ZENTAVO_OPENCL_FUNCTIONS(ZENTAVO_OPENCL_RESOLVE)
#undef ZENTAVO_OPENCL_RESOLVE
    if (!complete) {
        delete api;
        dlclose(handle);
        return nullptr;
    }
    return api;
}

} // namespace

const OpenClApi* openClApi()
{
    static const OpenClApi* const api = loadOpenClApi();
    return api;
}
