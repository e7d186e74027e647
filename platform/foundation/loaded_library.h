#pragma once
// A library opened the first time it is needed rather than when the program starts, and the
// few functions taken from it: what only some runs use is not loaded and bound in every start.

#include <dlfcn.h>

#include <cstdio>
#include <optional>

// Looks `name` up in `library` as `function`; false when the library lacks it.
template <class Function>
bool bindFunction(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Opens `library` and has `bindAll(handle, functions)` fill `functions` in. Nothing when the
// library or one of its functions is missing: the reason is then written to standard error,
// after `consequence`. A caller keeps the answer in a static, so that the library is opened,
// and a failure told, once per process.
template <class Functions, class BindAll>
std::optional<Functions> openLibrary(const char* library, const char* consequence,
                                     BindAll bindAll) {
    Functions functions{};
    // Never closed: the functions are used until the process ends.
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle && bindAll(handle, functions)) return functions;
    const char* reason = dlerror();
    std::fprintf(stderr, "Quarvel: %s: %s\n", consequence, reason ? reason : library);
    return std::nullopt;
}
