/*
 * Opens libavformat with dlopen and fills a table of function pointers from it, so that callers
 * reach the muxer through the table. Get() builds the one shared instance; the constructor either
 * resolves the whole table or leaves it null with a status and a message.
 */
#include "dshow/base/AvFormatLibrary.h"

#include <dlfcn.h>

#include <type_traits>

extern "C" {
#include <libavformat/version_major.h>
}

// Two steps, so that the argument is expanded before # quotes it; one macro alone would quote the
// name LIBAVFORMAT_VERSION_MAJOR itself.
#define KOBU_STRINGIZE2(x) #x
#define KOBU_STRINGIZE(x) KOBU_STRINGIZE2(x)

const KobuAvFormatLibrary& KobuAvFormatLibrary::Get()
{
    // With a major version of 60 the name is libavformat.so.60. A failed opening is kept as well:
    // later calls return the same failed instance without a retry.
    static const KobuAvFormatLibrary library("libavformat.so." KOBU_STRINGIZE(LIBAVFORMAT_VERSION_MAJOR));
    return library;
}

KobuAvFormatLibrary::KobuAvFormatLibrary(const char* fileName)
{
    // RTLD_NOW: a library that cannot resolve its own symbols fails here, not in the middle of a file.
    void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        m_status = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        m_error = why ? why : std::string(fileName) + ": cannot be opened";
        return;
    }
    bool complete = true;
    auto resolve = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        if (!function && complete) {
            complete = false;
            m_error = std::string(fileName) + " has no " + name;
        }
    };
#define KOBU_RESOLVE(name) resolve(name, #name)
    KOBU_RESOLVE(avformat_alloc_output_context2);
    KOBU_RESOLVE(avformat_new_stream);
    KOBU_RESOLVE(avformat_write_header);
    KOBU_RESOLVE(av_interleaved_write_frame);
    KOBU_RESOLVE(av_write_trailer);
    KOBU_RESOLVE(avformat_free_context);
    KOBU_RESOLVE(av_stream_new_side_data);
    KOBU_RESOLVE(avformat_get_riff_audio_tags);
    KOBU_RESOLVE(av_codec_get_id);
    KOBU_RESOLVE(avio_alloc_context);
    KOBU_RESOLVE(avio_context_free);
    KOBU_RESOLVE(avio_flush);
#undef KOBU_RESOLVE
    if (complete)
        return;
    // All or nothing: a caller checks Status() once, never a function.
    m_status = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    // The cast limits the reset to the pointers; m_status and m_error stay.
    static_cast<KobuAvFormatFunctions&>(*this) = {};
}
