// The decoder search worker: every installed filter that the filter mapper finds for the kind's
// media type is bound under the abort guard, screened against the kind's reject list and
// test-connected; those that pass become the dialog's candidate list. The system's own AC-3
// decoder or the maker's QuickSync decoder goes first, untested, where the kind has one.
//
// A decoder entry whose display name is a DMO's ("@device:dmo:{class id}...") binds here straight
// to a filter that reports its own class id: this platform keeps no DMO wrapper filter, so the
// list holds that class id as it holds any other.

#include "decoders/AbortFaultGuard.h"
#include "decoders/DecoderSelectDialog.h"

#include "com/DevEnum.h"
#include "com/OleAuto.h"
#include "core/base/ProcessHelpers.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/codecs/MakerCodecInterfaces.h"
#include "core/text/StatusText.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

namespace {

bool IsPlatform63OrLater()
{
    return WindowsVersion.major > 6 || (WindowsVersion.major == 6 && WindowsVersion.minor >= 3);
}

} // namespace

void DecoderSelectDialog::AddFirstEntry()
{
    if (m_kind.firstEntry == DecoderFirstEntry::QuickSync) {
        IBaseFilter* decoder = nullptr;
        if (FAILED(s_createMakerCodec(*m_kind.quickSyncClsid, &decoder)) || !decoder)
            return;
        IQuickSyncInfo* info = nullptr;
        DWORD code = 0;
        if (SUCCEEDED(decoder->QueryInterface(IID_IQuickSyncInfo, reinterpret_cast<void**>(&info))) && info) {
            if (FAILED(info->GetImplementation(&code)))
                code = 0;
            info->Release();
        }
        decoder->Release();
        code &= 0xFF;
        if (code == 0)
            return;
        CString name(m_kind.quickSyncName);
        if (code == 1) {
            name += " (software)";
        } else {
            name += " (hardware)";
            m_quickSyncHardware = 1;
        }
        m_candidateClsids.push_back(*m_kind.quickSyncClsid);
        m_candidateNames.push_back(name);
        m_firstIsQuickSync = 1;
    } else if (m_kind.firstEntry == DecoderFirstEntry::BuiltInAc3 && IsPlatform63OrLater()) {
        HRESULT hr = E_FAIL;
        auto* filter = new (std::nothrow) CMFTAudioDecoderFilter(&hr);
        if (filter && SUCCEEDED(hr)) {
            m_candidateClsids.push_back(CLSID_MFTAudioDecoderFilter);
            m_candidateNames.push_back(kBuiltInAc3DecoderName);
            m_firstIsBuiltIn = 1;
        }
        delete filter;
    }
}

void DecoderSelectDialog::EnumerateCandidates()
{
    m_firstIsBuiltIn = 0;
    m_firstIsQuickSync = 0;
    AddFirstEntry();
    IFilterMapper2* mapper = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IFilterMapper2, reinterpret_cast<void**>(&mapper))) ||
        !mapper)
        return;
    const GUID types[2] = {*m_kind.majorType, *m_kind.subtype};
    IEnumMoniker* monikers = nullptr;
    const HRESULT hr = mapper->EnumMatchingFilters(&monikers, 0, TRUE, MERIT_DO_NOT_USE + 1, TRUE, 1, types, nullptr,
                                                   nullptr, FALSE, TRUE, 0, nullptr, nullptr, nullptr);
    if (SUCCEEDED(hr) && monikers) {
        IMoniker* moniker = nullptr;
        while (monikers->Next(1, &moniker, nullptr) == S_OK && moniker) {
            TestMoniker(moniker);
            moniker->Release();
            moniker = nullptr;
        }
        if (m_abortFaultCount > 0)
            WarnThirdPartyAbortFault(m_hWnd, 0);
        monikers->Release();
    }
    mapper->Release();
}

void DecoderSelectDialog::TestMoniker(IMoniker* moniker)
{
    IPropertyBag* bag = nullptr;
    if (FAILED(AbortFaultGuard::BindToStorage(moniker, &bag, &m_abortFaultCount)))
        return;
    VARIANT friendly;
    VariantInit(&friendly);
    const bool named = SUCCEEDED(bag->Read("FriendlyName", &friendly, nullptr)) && friendly.vt == VT_BSTR;
    bag->Release();
    if (!named) {
        VariantClear(&friendly);
        return;
    }
    const std::string name = KobuUtf8FromBstr(friendly.bstrVal);
    VariantClear(&friendly);

    if (m_showTestReport) {
        char prompt[600];
        std::snprintf(prompt, sizeof prompt, "Test this decoder ?\n\n%s", name.c_str());
        if (::MessageBox(nullptr, prompt, m_kind.promptCaption, MB_YESNO | MB_ICONQUESTION) == IDNO)
            return;
    }
    IBaseFilter* decoder = nullptr;
    HRESULT hr = AbortFaultGuard::BindToObject(moniker, &decoder, &m_abortFaultCount);
    if (FAILED(hr)) {
        Report("Decoder:\t%s\r\nStatus:\tFailed\r\nReason:\tBind 0x%08X", name.c_str(), hr);
        return;
    }
    CLSID clsid{};
    if (FAILED(decoder->GetClassID(&clsid))) {
        Report("Decoder:\t%s\r\nStatus:\tFailed\r\nReason:\tNo Class ID", name.c_str());
    } else if (std::find(m_kind.rejects.begin(), m_kind.rejects.end(), clsid) != m_kind.rejects.end()) {
        Report("Decoder:\t%s\r\nStatus:\tFailed\r\nReason:\tRejected", name.c_str());
    } else if (TestDecoderConnection(decoder, name.c_str())) {
        Report("Decoder:\t%s\r\nStatus:\tOK", name.c_str());
        m_candidateClsids.push_back(clsid);
        m_candidateNames.push_back(CString(name.c_str()));
    }
    decoder->Release();
}
