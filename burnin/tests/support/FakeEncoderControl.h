/*
 * Stands in for an encoder's control object in tests: the setters accept anything and keep
 * nothing, while the two queries give back what the constructor was handed.
 */
#pragma once
// A maker encoder's control interface that answers the information queries with given values.

#include "core/codecs/MakerCodecs.h"

#include <atomic>
#include <string>

namespace burnintest {

class CFakeEncoderControl final : public IMakerEncoderControl {
public:
    // The count starts at 1, so the creator owns the object and must Release it rather than delete
    // it.
    CFakeEncoderControl(LONG value, HRESULT answer, std::u16string text)
        : m_value(value), m_answer(answer), m_text(std::move(text))
    {
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IMakerEncoderControl) {
            *ppv = static_cast<IMakerEncoderControl*>(this);
            // The caller gets its own reference, to be released separately.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE SetCodec(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetEncodedSize(LONG, LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetBitrate(WORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
    // The value is written even when the chosen answer is a failure code.
    HRESULT STDMETHODCALLTYPE GetInfoValue(LONG* value) override
    {
        *value = m_value;
        return m_answer;
    }
    HRESULT STDMETHODCALLTYPE GetInfoText(LPWSTR text, DWORD size) override
    {
        // The size counts characters and must leave room for the terminating zero: a text of 5
        // needs at least 6.
        if (size <= m_text.size())
            return E_INVALIDARG;
        std::char_traits<char16_t>::copy(text, m_text.c_str(), m_text.size() + 1);
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{1};
    LONG m_value;
    HRESULT m_answer;
    std::u16string m_text;
};

} // namespace burnintest
