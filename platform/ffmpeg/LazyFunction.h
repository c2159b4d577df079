#pragma once
// Functions of an FFmpeg library defined under their own names and resolved in the library at
// their first call, so that the library is opened only by a program that calls it, and no caller
// changes. The declarations come from the library's headers, so a change of signature fails to
// compile. A function the library lacks, or a missing library, fails the way the function reports
// failure (null, or AVERROR(ENOSYS)), and the reason is written once to standard error.
//
// In one source per library:
//     KOBU_LAZY_FUNCTION("libavcodec.so.59", const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <type_traits>

// The named function of the library (opened once, RTLD_NOW | RTLD_LOCAL, never closed); null with
// the reason on standard error when either is missing.
void* KobuLazySymbol(const char* libraryFile, const char* name);

template <class R>
R KobuLazyMissing()
{
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else if constexpr (std::is_same_v<R, int>)
        return AVERROR(ENOSYS);
    else
        static_assert(std::is_void_v<R>, "say how this function fails");
}

#define KOBU_LAZY_STRINGIZE2(x) #x
#define KOBU_LAZY_STRINGIZE(x) KOBU_LAZY_STRINGIZE2(x)

#define KOBU_LAZY_FUNCTION(library, R, name, params, args)                                         \
    extern "C" R name params                                                                      \
    {                                                                                              \
        static const auto real = reinterpret_cast<decltype(&::name)>(KobuLazySymbol(library, #name)); \
        if (!real)                                                                                 \
            return KobuLazyMissing<R>();                                                           \
        return real args;                                                                          \
    }
