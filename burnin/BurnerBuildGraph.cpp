// BuildGraph: the source side and the output chain, step by step in one order for every family,
// with the family's hooks where the families differ.

#include "burnin/Burner.h"

#include "core/graph/GraphPins.h"

#include <algorithm>
#include <numeric>
#include <string>

// Multiplies in 64 bits so large frames cannot overflow, then reduces the ratio. For 720 by 576
// with 16:15 pixels, 11520:8640 is divided by 2880 to give 4:3. The lower bound of 1 avoids
// dividing by zero when both products are 0.
void CBurner::SetDisplayAspectFromPixels()
{
    const int64_t x = int64_t(m_nSourceWidth) * m_nPixelAspectX, y = int64_t(m_nSourceHeight) * m_nPixelAspectY;
    const int64_t divisor = std::max<int64_t>(std::gcd(x, y), 1);
    m_nAspectX = int32_t(x / divisor);
    m_nAspectY = int32_t(y / divisor);
}

// A source without an audio pin is not an error; no branch is built for it.
HRESULT CBurner::BuildSourceAudio(IPin* audio)
{
    return audio ? BuildAudioBranch(audio, BurnInDecoderChoice{}) : S_OK;
}

// Stops at the first step that fails and returns its code; m_bBuilt is set only when all have
// succeeded.
HRESULT CBurner::BuildGraph(const BurnInBuildRequest& request)
{
    m_nBuildFailureDetail = 0;
    HRESULT hr = CheckDecoderChoices(request);
    if (FAILED(hr) || FAILED(hr = ChooseVideoEncoder(request)) || FAILED(hr = OpenChainGraph(request)) ||
        FAILED(hr = LoadSource(request)) || FAILED(hr = CheckFrameRate()))
        return hr;
    if (m_traits.frameSizeCheck == BurnInFrameSizeCheck::BeforeReader && FAILED(hr = CheckMpegFrameSize()))
        return hr;
    // A null name means the reader is not added at this point.
    if (const char* name = ReaderName(); name && FAILED(hr = m_pGraph->AddFilter(m_pReader, name)))
        return Fail(("Could not add " + std::string(name)).c_str(), hr);
    CComPtr<IPin> video, audio;
    GUID videoType = GUID_NULL, audioType = GUID_NULL;
    GetPinByMediaType(m_pReader, &video, &audio, &videoType, &audioType);
    if (!video)
        return Fail(m_traits.noVideoPinText, E_FAIL);
    // Runs once per build, before or after the video chain as audioAfterVideo says, but always
    // ahead of ConnectAudioToMultiplexer, which needs its output pin.
    const auto sourceAudio = [&] { return m_request.includeAudio ? BuildSourceAudio(audio) : S_OK; };
    if (!m_traits.audioAfterVideo && FAILED(hr = sourceAudio()))
        return hr;
    if (m_traits.frameSizeCheck == BurnInFrameSizeCheck::AfterAudio && FAILED(hr = CheckMpegFrameSize()))
        return hr;

    // Called at three points with different places, so the one matching the family's setting adds
    // the grabber and the others do nothing.
    const auto metaBranchAt = [&](BurnInMetaBranchPlace place) {
        return m_traits.metaBranchPlace == place ? AddMetadataGrabber() : S_OK;
    };
    BurnInVideoDecoder decoder;
    if (FAILED(hr = AddVideoDecoder(video, &decoder)) ||
        FAILED(hr = BuildLayerToEncoder(decoder.filter, decoder.choice, decoder.texts)) ||
        FAILED(hr = metaBranchAt(BurnInMetaBranchPlace::AfterLayer)))
        return hr;
    if (m_traits.audioAfterVideo && FAILED(hr = sourceAudio()))
        return hr;
    if (FAILED(hr = ConnectAudioToMultiplexer()) || FAILED(hr = metaBranchAt(BurnInMetaBranchPlace::AfterAudio)) ||
        FAILED(hr = AddFileWriter()) || FAILED(hr = CheckDecoderConnected(video, decoder.filter, decoder.choice)) ||
        FAILED(hr = metaBranchAt(BurnInMetaBranchPlace::AfterDecoderCheck)) || FAILED(hr = FinishChain()))
        return hr;
    if (m_bRangeSet)
        ApplyRange(m_rangeStart, m_rangeStop);
    m_bBuilt = true;
    return S_OK;
}
