/*
 * Looks up one function by name in a shared library, opening each library file at its first
 * request and keeping the handle in a mutex-guarded map for the rest of the process.
 */
#include "ffmpeg/LazyFunction.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

void* KobuLazySymbol(const char* libraryFile, const char* name)
{
    static std::mutex mutex;
    static std::map<std::string, void*> opened;
    void* handle;
    {
        std::lock_guard<std::mutex> guard(mutex);
        auto [it, fresh] = opened.try_emplace(libraryFile, nullptr);
        // A failed open stays in the map as null, so later lookups return null without another
        // attempt or message.
        if (fresh) {
            // RTLD_NOW: a library that cannot resolve its own symbols fails here, not mid-file.
            it->second = dlopen(libraryFile, RTLD_NOW | RTLD_LOCAL);
            if (!it->second) {
                const char* why = dlerror();
                std::fprintf(stderr, "%s\n", why ? why : libraryFile);
            }
        }
        handle = it->second;
    }
    if (!handle)
        return nullptr;
    void* symbol = dlsym(handle, name);
    if (!symbol)
        std::fprintf(stderr, "%s has no %s\n", libraryFile, name);
    return symbol;
}
