#pragma once
// The MP4 multiplexer filter ("MP4 Mux" in the burn-in graphs): encoded video and audio come in
// on its input pins, and one MP4 or QuickTime MOV file goes out through the file writer's stream.
// One more unconnected input pin than connected ones is always offered.

#include "dshow/base/BaseFilter.h"
#include "writers/MovieBuilder.h"
#include "writers/MuxInput.h"
#include "writers/MuxInterfaces.h"
#include "writers/MuxOutput.h"
#include "writers/RecoveryIndex.h"

#include <memory>
#include <vector>

namespace Mpeg4MuxNamespace {

class Mpeg4Mux : public CBaseFilter, public IMediaSeeking, public IMuxFilter {
public:
    explicit Mpeg4Mux(LPUNKNOWN pUnk, HRESULT* phr);
    ~Mpeg4Mux() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    HRESULT Pause() override;
    HRESULT Stop() override;

    // IMuxFilter
    HRESULT GetRecoveryIndex() override;
    HRESULT SetRecoveryIndex(BOOL on) override;
    HRESULT GetKeepStartTimes() override;
    HRESULT SetKeepStartTimes(BOOL keep) override;
    HRESULT GetMinimumDuration(REFERENCE_TIME* duration) override;
    HRESULT SetMinimumDuration(REFERENCE_TIME duration) override;
    HRESULT SetRotation(int degrees) override;
    HRESULT SetMetadata(DWORD creationLow, DWORD creationHigh, DWORD modificationLow, DWORD modificationHigh,
                        int timeZoneMinutes, DWORD sourceLow, DWORD sourceHigh, double latitude, double longitude,
                        double altitude, int dateSource, double timeLapse, const char* make,
                        const char* model) override;

    // IMediaSeeking
    HRESULT GetCapabilities(DWORD* pCapabilities) override;
    HRESULT CheckCapabilities(DWORD* pCapabilities) override;
    HRESULT IsFormatSupported(const GUID* pFormat) override;
    HRESULT QueryPreferredFormat(GUID* pFormat) override;
    HRESULT GetTimeFormat(GUID* pFormat) override;
    HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
    HRESULT SetTimeFormat(const GUID* pFormat) override;
    HRESULT GetDuration(LONGLONG* pDuration) override;
    HRESULT GetStopPosition(LONGLONG* pStop) override;
    HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
    HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                              const GUID* pSourceFormat) override;
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    HRESULT SetRate(double dRate) override;
    HRESULT GetRate(double* pdRate) override;
    HRESULT GetPreroll(LONGLONG* pllPreroll) override;

    int Rotation();
    std::string RecoveryIndexPath() { return m_recoveryIndex.Path(); }
    uint32_t RecoveryIndexRecords() { return m_recoveryIndex.Records(); }

private:
    friend class MuxInput;
    friend class MuxOutput;

    // From the pins.
    void OnInputConnected(MuxInput* pin);
    void OnInputDisconnected(MuxInput* pin);
    std::shared_ptr<TrackBuilder> MakeTrack(const AM_MEDIA_TYPE& mt);
    void DeliverEndOfStreamOnce();
    void NoteSample(int track, IMediaSample* sample, LONG bytes);
    CCritSec* FilterLock() { return &m_lock; }

    void OpenRecoveryIndex();
    // Connected input pins' peers that answer IMediaSeeking (each AddRef'd).
    std::vector<IMediaSeeking*> UpstreamSeeking();

    CCritSec m_lock;
    CCritSec m_trackCreationLock;
    std::vector<MuxInput*> m_inputs;
    // Pins taken off the list stay alive until the filter goes, since their references are the
    // filter's and a caller may still hold one.
    std::vector<MuxInput*> m_retiredInputs;
    MuxOutput* m_output = nullptr;
    std::shared_ptr<MovieBuilder> m_movie;
    bool m_endDelivered = false;
    REFERENCE_TIME m_finalDuration = 0;

    bool m_keepStartTimes = false;
    REFERENCE_TIME m_minimumDuration = 0;
    int m_rotation = 0;
    MovieMetadata m_metadata;
    bool m_recoveryIndexOn = false;
    RecoveryIndex m_recoveryIndex;
};

} // namespace Mpeg4MuxNamespace
