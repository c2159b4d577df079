// Fuzz target: a profile read from its XML form, then given to a writer, whose inputs and their
// formats are asked for as the WMV writer filter asks.

#include "com/ComPtr.h"
#include "wmf/Wmsdk.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Feeds the input as profile text through loading, stream inspection and a writer's input
// negotiation, looking for crashes. Text refused by the loader or the writer is a normal outcome
// and returns 0. The traps guard two promises of a loaded profile: each index below the stream
// count yields a stream, and its number lies from 1 to 127. The text ends at the first zero byte,
// as it is passed as a C string.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CComPtr<IWMProfileManager> manager;
    CComPtr<IWMProfile> profile;
    if (FAILED(WMCreateProfileManager(&manager)) || FAILED(manager->LoadProfileByData(text.c_str(), &profile)))
        return 0;
    DWORD streams = 0;
    profile->GetStreamCount(&streams);
    for (DWORD i = 0; i < streams; ++i) {
        CComPtr<IWMStreamConfig> stream;
        if (FAILED(profile->GetStream(i, &stream)))
            __builtin_trap();
        WORD number = 0;
        stream->GetStreamNumber(&number);
        if (number == 0 || number > 127)
            __builtin_trap();
        char name[64];
        WORD length = sizeof(name);
        stream->GetConnectionName(name, &length);
    }
    CComPtr<IWMWriter> writer;
    if (FAILED(WMCreateWriter(nullptr, &writer)) || FAILED(writer->SetProfile(profile)))
        return 0;
    DWORD inputs = 0;
    writer->GetInputCount(&inputs);
    for (DWORD i = 0; i < inputs; ++i) {
        DWORD formats = 0;
        writer->GetInputFormatCount(i, &formats);
        for (DWORD f = 0; f < formats; ++f) {
            CComPtr<IWMInputMediaProps> props;
            if (SUCCEEDED(writer->GetInputFormat(i, f, &props)))
                writer->SetInputProps(i, props);
        }
    }
    return 0;
}
