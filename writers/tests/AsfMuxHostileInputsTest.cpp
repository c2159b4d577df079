// The WMV writer filter's reader of a user's profile file on every hostile file of
// core/testsupport/HostileInputs.h.

#include "AsfMuxProfileFile.h"

#include "com/ComPtr.h"
#include "core/testsupport/HostileInputs.h"
#include "writers/AsfMuxInterfaces.h"

namespace {

namespace fs = std::filesystem;
using testsupport::HostileReader;

bool LoadProfile(const fs::path& path)
{
    CComPtr<IBaseFilter> filter;
    if (FAILED(CreateAsfMuxFilter(&filter)))
        return false;
    CComQIPtr<IAsfMuxFilter> control(filter);
    return SUCCEEDED(control->LoadProfileFile(path.c_str()));
}

std::vector<HostileReader> AsfMuxReaders()
{
    return {
        {"WmvProfile", "burn-in.prx",
         [](const fs::path& path) {
             return asftest::WriteProfileFile(path, asftest::ProfileXml(640, 360, "Video", "CON2"));
         },
         nullptr, LoadProfile},
    };
}

} // namespace

KOBU_HOSTILE_INPUT_TESTS(AsfMuxHostileInputs, AsfMuxReaders);
