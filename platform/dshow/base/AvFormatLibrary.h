#pragma once
// KobuAvFormatLibrary: libavformat, opened at its first use instead of by the loader at every
// program's start (it brings dozens of libraries of its own, and only the muxers of the program
// stream encoder and the Windows Media writer call it). Opened once, never closed.

#include "win32/WinError.h"

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

// The functions of the same names, typed after their declarations so that a change of signature
// fails to compile.
struct KobuAvFormatFunctions {
    decltype(&::avformat_alloc_output_context2) avformat_alloc_output_context2 = nullptr;
    decltype(&::avformat_new_stream) avformat_new_stream = nullptr;
    decltype(&::avformat_write_header) avformat_write_header = nullptr;
    decltype(&::av_interleaved_write_frame) av_interleaved_write_frame = nullptr;
    decltype(&::av_write_trailer) av_write_trailer = nullptr;
    decltype(&::avformat_free_context) avformat_free_context = nullptr;
    decltype(&::av_stream_new_side_data) av_stream_new_side_data = nullptr;
    decltype(&::avformat_get_riff_audio_tags) avformat_get_riff_audio_tags = nullptr;
    decltype(&::av_codec_get_id) av_codec_get_id = nullptr;
    decltype(&::avio_alloc_context) avio_alloc_context = nullptr;
    decltype(&::avio_context_free) avio_context_free = nullptr;
    decltype(&::avio_flush) avio_flush = nullptr;
};

class KobuAvFormatLibrary : public KobuAvFormatFunctions {
public:
    // The installed libavformat, of the major version the code was compiled with.
    static const KobuAvFormatLibrary& Get();

    // The library of that file name; Get() is this with the installed one's name.
    explicit KobuAvFormatLibrary(const char* fileName);
    KobuAvFormatLibrary(const KobuAvFormatLibrary&) = delete;
    KobuAvFormatLibrary& operator=(const KobuAvFormatLibrary&) = delete;

    // S_OK with every function; otherwise the library is not there
    // (HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)) or lacks a function (ERROR_PROC_NOT_FOUND), every
    // function is null and Error() says which.
    HRESULT Status() const { return m_status; }
    const std::string& Error() const { return m_error; }

private:
    HRESULT m_status = S_OK;
    std::string m_error;
};
