#pragma once
// "AVI Mux" (CLSID_AviDest): writes an AVI file through the file writer downstream. Inputs appear
// as they are connected ("Input 01", "Input 02", ...): interleaved DV becomes an 'iavs' stream (a
// type-1 DV AVI), video and audio 'vids' and 'auds' streams (type 2 when they carry DV). Chunks go
// to the file as they arrive. The first RIFF holds the header (with the standard offsets: the
// first stream's 'strf' at byte 164), an INFO list from the media property bag ("INFO/xxxx"
// properties), the 'movi' list and 'idx1'; the OpenDML indexes ('indx' super indexes, 'ix##'
// standard indexes, 'dmlh') cover every chunk, and data beyond the RIFF size limit goes into
// 'RIFF AVIX' extents. Sound coded in frames whose size may vary (AAC, MPEG audio) is written a
// frame a chunk, with the frame as the stream's unit, never at a byte rate it does not have. The
// file is finished at the end of every stream, or at Stop when the streams did not end. Chunks go
// out as they arrive, or, with full interleaving (IConfigInterleaving), held back and written in
// turns of the interleaving time, stream by stream, once every stream has passed the turn.

#include "dshow/base/BaseFilter.h"
#include "dshow/base/MediaPropertyBag.h"
#include "dshow/base/PosPassThru.h"
#include "dshow/filters/GatherWrite.h"

#include "com/ComPtr.h"

#include <deque>
#include <string>
#include <vector>

class CAviMuxFilter;

enum InterleavingMode {
    INTERLEAVE_NONE = 0,
    INTERLEAVE_CAPTURE = 1,
    INTERLEAVE_FULL = 2,
    INTERLEAVE_NONE_BUFFERED = 3,
};

struct IConfigInterleaving : IUnknown {
    virtual HRESULT put_Mode(InterleavingMode mode) = 0;
    virtual HRESULT get_Mode(InterleavingMode* pMode) = 0;
    // The turn of full interleaving and how much earlier the streams after the first are due.
    virtual HRESULT put_Interleaving(const REFERENCE_TIME* prtInterleave, const REFERENCE_TIME* prtPreroll) = 0;
    virtual HRESULT get_Interleaving(REFERENCE_TIME* prtInterleave, REFERENCE_TIME* prtPreroll) = 0;
};
KOBU_INTERFACE_ID(IConfigInterleaving, 0xBEE3D220, 0x157B, 0x11D0, 0xBD, 0x23, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);

class CAviMuxInputPin : public CBaseInputPin {
public:
    CAviMuxInputPin(CAviMuxFilter* pFilter, HRESULT* phr, LPCSTR pName, int index);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;

    int Index() const { return m_index; }
    bool m_bEndOfStream = false;

private:
    CAviMuxFilter* m_pMux;
    int m_index;
};

class CAviMuxOutputPin : public CBaseOutputPin {
public:
    CAviMuxOutputPin(CAviMuxFilter* pFilter, HRESULT* phr);

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

private:
    CAviMuxFilter* m_pMux;
    KobuPosPassThru m_position;
};

class CAviMuxFilter : public CBaseFilter, public IPersistMediaPropertyBag, public IConfigInterleaving {
public:
    CAviMuxFilter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CAviMuxFilter() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

    // IPersist, IPersistMediaPropertyBag
    HRESULT GetClassID(CLSID* pClsID) override { return CBaseFilter::GetClassID(pClsID); }
    HRESULT InitNew() override;
    HRESULT Load(IMediaPropertyBag* pPropBag, IErrorLog* pErrorLog) override;
    HRESULT Save(IMediaPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) override;

    // IConfigInterleaving (set while stopped)
    HRESULT put_Mode(InterleavingMode mode) override;
    HRESULT get_Mode(InterleavingMode* pMode) override;
    HRESULT put_Interleaving(const REFERENCE_TIME* prtInterleave, const REFERENCE_TIME* prtPreroll) override;
    HRESULT get_Interleaving(REFERENCE_TIME* prtInterleave, REFERENCE_TIME* prtPreroll) override;

    // Largest size of a RIFF chunk before the data goes on in a new 'RIFF AVIX' (1 GiB unless set;
    // tests set small values).
    void SetRiffSizeLimit(LONGLONG bytes);
    LONGLONG RiffSizeLimit() const { return m_riffLimit; }

private:
    friend class CAviMuxInputPin;
    friend class CAviMuxOutputPin;
    friend class CAviMuxPosition;

    struct IndexEntry {
        ULONGLONG offset;  // of the chunk's data
        DWORD size;
    };
    struct SuperEntry {
        ULONGLONG offset;  // of the 'ix##' chunk
        DWORD size;
        DWORD duration;
    };
    struct Stream {
        CAviMuxInputPin* pin = nullptr;
        DWORD type = 0;     // 'iavs', 'vids' or 'auds'
        DWORD handler = 0;
        DWORD chunkId = 0;
        DWORD ixId = 0;
        DWORD scale = 1;
        DWORD rate = 1;
        DWORD sampleSize = 0;
        std::vector<BYTE> format;  // strf
        // Sound coded in frames of a fixed sample count (AAC, MPEG audio) at a rate that may vary:
        // a frame a chunk, timed in frames (scale the frame's samples, rate the sample rate).
        bool framed = false;
        bool timingFromFirstFrame = false;  // MPEG audio: its frame header tells
        LONG width = 0;
        LONG height = 0;
        ULONGLONG chunks = 0;
        ULONGLONG bytes = 0;
        DWORD maxChunk = 0;
        ULONGLONG firstRiffChunks = 0;
        std::vector<IndexEntry> riffEntries;  // the extent being written
        std::vector<SuperEntry> superIndex;
        size_t superIndexPos = 0;  // of its 'indx' chunk in the header
        DWORD Length() const;
        // What the stream's data take a second; of framed sound, what the frames written took.
        ULONGLONG BytesPerSecond() const;
    };
    // A chunk held back for interleaving.
    struct PendingChunk {
        std::vector<BYTE> data;
        REFERENCE_TIME start = 0;
    };
    struct Idx1Entry {
        DWORD id;
        DWORD offset;  // from the 'movi' list's type
        DWORD size;
    };

    void UpdateInputPins();
    HRESULT StartFile();
    HRESULT WriteChunk(int pin, IMediaSample* pSample);
    // Writes one chunk of the stream at the end of the file.
    HRESULT AppendChunk(Stream& s, const BYTE* pData, LONG length);
    // Holds the chunk back, then writes every turn that all streams have passed (all: everything).
    HRESULT HoldChunk(size_t stream, const BYTE* pData, LONG length, REFERENCE_TIME start, REFERENCE_TIME end);
    HRESULT WriteHeldTurns(bool all);
    // Before the first turn: a picture stream that starts frames after the earliest stream gets its
    // first picture repeated in front.
    void FillVideoLead();
    HRESULT PinEnded();
    HRESULT Finish();
    // Closes the extent being written: its standard indexes, the 'movi' list, 'idx1' in the first
    // RIFF, and the RIFF's size.
    HRESULT CloseRiff();
    HRESULT OpenRiff();
    std::vector<BYTE> BuildHeader(bool final) const;
    size_t HeaderSize() const;
    HRESULT WriteAt(ULONGLONG position, const BYTE* pData, size_t length);
    // The parts one after the other: in one write when the file writer takes them so.
    HRESULT WriteParts(ULONGLONG position, const KobuWritePart* parts, int count);
    HRESULT WriteDword(ULONGLONG position, DWORD value);
    void SetStreamFormat(Stream& s, const CMediaType& mt);
    // Framed sound: its timing from the format (AAC's configuration), then from its first frame.
    static void SetFrameTiming(Stream& s, const WAVEFORMATEX& wfx, size_t formatLength);
    static void TakeFirstFrameTiming(Stream& s, const BYTE* pData, LONG length);
    // The 'strf' as written: of framed sound, the block align is the frame's samples and the byte
    // rate the frames' own.
    static std::vector<BYTE> WrittenFormat(const Stream& s);

    CCritSec m_lock;
    CCritSec m_writeLock;
    std::vector<CAviMuxInputPin*> m_inputs;  // always one free pin
    CAviMuxOutputPin* m_pOutput = nullptr;
    std::vector<std::pair<std::string, std::string>> m_info;  // INFO items

    // Streaming state, under m_writeLock.
    std::vector<Stream> m_streams;
    std::vector<int> m_streamOfPin;
    std::vector<Idx1Entry> m_idx1;
    LONGLONG m_riffLimit = 1LL << 30;
    bool m_started = false;
    bool m_finished = false;
    HRESULT m_hrWrite = S_OK;
    IStream* m_pStream = nullptr;  // after the graph stopped
    CComPtr<IKobuGatherWrite> m_gather;  // while streaming, when downstream offers it
    ULONGLONG m_pos = 0;           // end of what was written
    ULONGLONG m_riffStart = 0;
    ULONGLONG m_moviListPos = 0;   // 'LIST' of the extent being written
    int m_riffs = 0;
    DWORD m_firstRiffSize = 0;
    size_t m_headerSize = 0;
    REFERENCE_TIME m_lastTime = 0;  // end of the latest sample written
    bool m_haveTime = false;

    // Interleaving: the settings, and under m_writeLock the chunks held back per stream, how far
    // each stream has come and the start of the turn being gathered.
    InterleavingMode m_interleaveMode = INTERLEAVE_NONE;
    REFERENCE_TIME m_interleave = 0, m_preroll = 0;
    std::vector<std::deque<PendingChunk>> m_held;
    std::vector<REFERENCE_TIME> m_reached;
    REFERENCE_TIME m_turnStart = 0;
    bool m_turnSet = false;
    bool m_leadFilled = false;
};
